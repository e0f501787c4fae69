// The interactive session against a scripted server, scripted keys and a
// clock that moves only when the loop waits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_socket.h"
#include "fakes/fake_terminal.h"
#include "fakes/fake_title.h"
#include "net/net.h"
#include "platform/console.h"
#include "platform/screen_dump.h"
#include "shell/completion.h"
#include "shell/event_view.h"
#include "shell/main_loop.h"
#include "shell/screen.h"
#include "shell/shell_session.h"
#include "shell/title.h"
#include "util/settings.h"

namespace {

constexpr std::int64_t kSecond = 1000;
constexpr int kInputRow = 23;  // first row of the input area with 25 rows

class MainLoopTest : public ::testing::Test {
   protected:
    void SetUp() override {
        fake_clock::Reset();
        StartShellSession([] {
            Settings.PartString = "bye";
            Settings.Channel = "#os2";
            SetOnJoinedChannel(ShowJoinedChannel);
            SetOnText(ShowText);
            SetOnChannelMessage(ShowChannelMessage);
            SetOnLeftChannel(ShowLeftChannel);
            SetOnAlert(ShowAlert);
        });
        ResetInput();
    }
    void TearDown() override {
        Disconnect();
        CurrentChannel = Str();
    }

    // Joined, and the NAMES that the join asked for answered.
    void JoinChannel() {
        fake_socket::Feed(":kim!x@h JOIN :#os2\r\n");
        ProcessIncoming();
        ASSERT_EQ(fake_socket::TakeSent(), "NAMES #os2\r\n");
        fake_socket::TakeTimedSends();
        AnswerNames();
    }

    static void AnswerNames() {
        fake_socket::Feed(":srv 366 kim #os2 :End of /NAMES list.\r\n");
        ProcessIncoming();
    }

    // What the keys sent, once the pace has let all of it go.
    static std::string SentOnceAllGone() {
        while (NetQueuedLines() > 0) NetIdleWait(10 * kSecond);
        return fake_socket::TakeSent();
    }

    // Types the bytes, then Alt+X, and runs the session until it ends.
    void TypeAndRun(const std::string& keys) {
        fake_terminal::Type(keys + "\x1bx");
        MainLoop();
    }

    // The server closes the connection at `atMs`, which ends the session.
    static void ServerClosesAt(std::int64_t atMs) {
        fake_socket::FeedAfter(atMs - fake_clock::Ms(), "ERROR :Closing link\r\n");
        fake_socket::PeerClose();
    }

    // A line that needs no answer and shows nothing, every 100 s up to
    // `untilMs`, so that the server is never silent long enough to be
    // asked whether it is still there.
    static void ServerTalksUntil(std::int64_t untilMs) {
        for (std::int64_t at = 100 * kSecond; at < untilMs; at += 100 * kSecond)
            fake_socket::FeedAfter(at - fake_clock::Ms(), ":srv 372 kim :- news\r\n");
    }

    // Feeds each key as the terminal would deliver it, without the loop.
    void Press(const std::string& bytes) {
        fake_terminal::Type(bytes);
        while (host::KeyWaiting()) ActOnKey(host::ReadKey());
    }
};

// Commands are whole words in any case; what they send, and the row they
// show under the join line (in the channel) or at the top (in none).
TEST_F(MainLoopTest, EnterRunsEachCommandSendsThenEchoes) {
    const std::string kUnknown = " (/help lists them)";
    struct Case {
        bool inChannel;
        const char* typed;
        std::string sent;
        std::string shown;
    } cases[] = {
        {true, "hello", "PRIVMSG #os2 :hello\r\n", "kim: hello"},
        {true, "//etc/motd is fine", "PRIVMSG #os2 :/etc/motd is fine\r\n",
         "kim: /etc/motd is fine"},
        {true, "//", "PRIVMSG #os2 :/\r\n", "kim: /"},
        {true, " /me", "PRIVMSG #os2 : /me\r\n", "kim:  /me"},
        {true, "/msg bob hi there", "PRIVMSG bob :hi there\r\n", "[→bob] hi there"},
        {true, "/MSG bob hi", "PRIVMSG bob :hi\r\n", "[→bob] hi"},
        {true, "/msgbob hi", "", "unknown command: /msgbob" + kUnknown},
        {true, "/nick kim2", "NICK kim2\r\n", ""},
        {true, "/NiCk kim2", "NICK kim2\r\n", ""},
        {true, "/me waves",
         "PRIVMSG #os2 :\x01"
         "ACTION waves\x01\r\n",
         "*kim waves*"},
        {true, "/ME waves",
         "PRIVMSG #os2 :\x01"
         "ACTION waves\x01\r\n",
         "*kim waves*"},
        {true, "/me",
         "PRIVMSG #os2 :\x01"
         "ACTION\x01\r\n",
         "*kim*"},
        {true, "/meow", "", "unknown command: /meow" + kUnknown},
        {true, "/mode +i", "", "unknown command: /mode" + kUnknown},
        {true, "/", "", "unknown command: /" + kUnknown},
        {true, "/join #other", "PART #os2 :bye\r\nJOIN #other\r\n", ""},
        {true, "/JOIN #other secret", "PART #os2 :bye\r\nJOIN #other secret\r\n", ""},
        {true, "/join other", "PART #os2 :bye\r\nJOIN #other\r\n", ""},
        {true, "/join", "", "usage: /join #channel [key]"},
        {true, "/joinx #other", "", "unknown command: /joinx" + kUnknown},
        {true, "/part", "PART #os2 :bye\r\n", ""},
        {true, "/Part see you later", "PART #os2 :see you later\r\n", ""},
        {true, "/topic", "TOPIC #os2\r\n", ""},
        {true, "/TOPIC new: topic", "TOPIC #os2 :new: topic\r\n", ""},
        {true, "/whois bob", "WHOIS bob\r\n", ""},
        {true, "/WHOIS  bob ", "WHOIS bob\r\n", ""},
        {true, "/whois", "", "usage: /whois nick"},
        {true, "/away gone to lunch", "AWAY :gone to lunch\r\n", ""},
        {true, "/AWAY", "AWAY\r\n", ""},
        {true, "/notice bob psst, there", "NOTICE bob :psst, there\r\n", "-→bob- psst, there"},
        {true, "/NOTICE #os2 hi all", "NOTICE #os2 :hi all\r\n", "-→#os2- hi all"},
        {true, "/notice bob", "", "usage: /notice target text"},
        {true, "/quote MODE #os2 +m", "MODE #os2 +m\r\n", ""},
        {true, "/RAW PRIVMSG bob :a b", "PRIVMSG bob :a b\r\n", ""},
        {true, "/quote", "", "usage: /quote line"},
        {true, "", "", ""},
        {false, "JOIN #room", "JOIN #room\r\n", "kim: JOIN #room"},
        {false, "//x", "/x\r\n", "kim: /x"},
        {false, "/join #room", "JOIN #room\r\n", ""},
        {false, "/part", "", "not in a channel: /part"},
        {false, "/topic hi", "", "not in a channel: /topic"},
        {false, "/quote JOIN #room", "JOIN #room\r\n", ""},
        {false, "/meow", "", "unknown command: /meow" + kUnknown},
    };
    for (const Case& c : cases) {
        if (&c != cases) {
            TearDown();
            SetUp();
        }
        int row = 4;
        if (c.inChannel) {
            JoinChannel();
            EXPECT_EQ(RowText(row++), "kim is joining #os2 (09:05:07)") << c.typed;
        }
        Press(std::string(c.typed) + "\r");
        EXPECT_EQ(SentOnceAllGone(), c.sent) << c.typed;
        EXPECT_EQ(RowText(row), c.shown) << c.typed;
        EXPECT_EQ(RowText(row + 1), "") << c.typed;
        EXPECT_EQ(RowText(kInputRow), "█") << "input emptied after " << c.typed;
    }
}

TEST_F(MainLoopTest, UnknownCommandsAndUsageHintsAreLightRed) {
    JoinChannel();
    Press("/meow\r/whois\r");
    EXPECT_EQ(RowAttrs(5, {{0x1C, 'R'}}).substr(0, 42), std::string(41, 'R') + "?");
    EXPECT_EQ(RowAttrs(6, {{0x1C, 'R'}}).substr(0, 19), std::string(18, 'R') + "?");
}

// /join moves the one-channel layout along as the server's answers come.
TEST_F(MainLoopTest, JoinLeavesForTheOtherChannelAndPartStaysConnected) {
    JoinChannel();
    Press("/join #other\r");
    EXPECT_EQ(SentOnceAllGone(), "PART #os2 :bye\r\nJOIN #other\r\n");
    fake_socket::Feed(":kim!x@h PART #os2 :bye\r\n:kim!x@h JOIN :#other\r\n");
    ProcessIncoming();
    ProcessIncoming();
    EXPECT_EQ(CurrentChannel.ToString(), "#other");
    EXPECT_NE(RowText(3).find("#other"), std::string::npos) << RowText(3);
    EXPECT_EQ(SentOnceAllGone(), "NAMES #other\r\n");
    Press("hi\r/part going\r");
    EXPECT_EQ(SentOnceAllGone(), "PRIVMSG #other :hi\r\nPART #other :going\r\n");
    fake_socket::Feed(":kim!x@h PART #other :going\r\n");
    ProcessIncoming();
    EXPECT_TRUE(CurrentChannel.Empty());
    EXPECT_TRUE(NetConnected());
}

// /quit is Alt+X with the message in the QUIT: the same pause, the same end.
TEST_F(MainLoopTest, QuitEndsTheSessionAsAltXDoes) {
    struct Case {
        const char* typed;
        const char* sent;
    } cases[] = {
        {"/quit gone fishing\r", "PART #os2 :bye\r\nQUIT :gone fishing\r\n"},
        {"/QUIT\r", "PART #os2 :bye\r\nQUIT\r\n"},
    };
    for (const Case& c : cases) {
        if (&c != cases) {
            TearDown();
            SetUp();
        }
        JoinChannel();
        fake_terminal::Type(std::string(c.typed) + "typed after\r");
        std::int64_t before = fake_clock::Ms();
        EXPECT_EQ(MainLoop(), SessionEnd::Quit) << c.typed;
        EXPECT_EQ(fake_socket::TakeSent(), c.sent) << "keys after it do nothing";
        EXPECT_TRUE(CurrentChannel.Empty());
        EXPECT_GE(fake_clock::Ms() - before, 2000);
        EXPECT_LT(fake_clock::Ms() - before, 2100);
    }
}

TEST_F(MainLoopTest, HelpListsTheCommandsAndTheKeysInTheWindow) {
    Press("/HELP\r");
    EXPECT_EQ(fake_socket::TakeSent(), "");
    EXPECT_EQ(RowText(4), "  /join #channel [key]    leave this channel for another");
    std::string window = "\n";
    for (int row = 4; row <= 21; ++row) window += RowText(row) + "\n";
    for (const char* command : {"/join", "/part", "/quit", "/topic", "/whois", "/away", "/notice",
                                "/quote", "/raw", "/help", "/msg", "/nick", "/me", "/clear"}) {
        EXPECT_NE(window.find(std::string("\n  ") + command + " "), std::string::npos) << command;
    }
    EXPECT_NE(window.find("\nKeys: Tab completes"), std::string::npos) << window;
    EXPECT_NE(window.find("Alt+X: leave"), std::string::npos) << window;
}

// The nicks come from the names rows as the engine reports them, the order
// from who spoke; with nothing to complete Tab types a tab, as before.
TEST_F(MainLoopTest, TabCompletesNicksFromTheNamesAndCommands) {
    SetOnNames([] {
        ShowNames();
        NoteNames();
    });
    SetOnChannelMessage([] {
        ShowChannelMessage();
        NoteSpeaker();
    });
    JoinChannel();
    fake_socket::Feed(":srv 353 kim = #os2 :@kim +bob @+bobby\r\n:bobby!b@h PRIVMSG #os2 :yo\r\n");
    ProcessIncoming();
    ProcessIncoming();
    EXPECT_EQ(RowText(1), "@kim +bob @+bobby");
    Press("bo\t");
    EXPECT_EQ(RowText(kInputRow), "bobby: █");
    Press("\t");
    EXPECT_EQ(RowText(kInputRow), "bob: █");
    Press("hi\t\r");
    EXPECT_EQ(SentOnceAllGone(), "PRIVMSG #os2 :bob: hi\t\r\n");
    Press("/wh\tbo\t\r");
    EXPECT_EQ(SentOnceAllGone(), "WHOIS bobby\r\n");
}

TEST_F(MainLoopTest, ClearEmptiesTheWindowAndAsksForNames) {
    JoinChannel();
    for (const char* typed : {"/clear\r", "/Clear\r", "/CLEAR \r"}) {
        Press(typed);
        EXPECT_EQ(SentOnceAllGone(), "NAMES #os2\r\n");
        EXPECT_EQ(RowText(4), "");
        EXPECT_EQ(CursorRow(), 4);
        EXPECT_EQ(CursorColumn(), 1);
        AnswerNames();
    }
    // While one NAMES waits for its answer, another waits for that.
    Press("/clear\r/clear\r/clear\r");
    EXPECT_EQ(SentOnceAllGone(), "NAMES #os2\r\n");
    AnswerNames();
    EXPECT_EQ(SentOnceAllGone(), "NAMES #os2\r\n");
    AnswerNames();
    EXPECT_EQ(SentOnceAllGone(), "");
}

// The echo names the nick the server confirmed; the settings keep their own.
TEST_F(MainLoopTest, EchoesShowTheNickTheServerGaveUs) {
    JoinChannel();
    fake_socket::Feed(":kim!x@h NICK :kim2\r\n");
    ProcessIncoming();
    EXPECT_EQ(fake_socket::TakeSent(), "NAMES #os2\r\n");
    Press("hello\r/me waves\r");
    EXPECT_EQ(SentOnceAllGone(),
              "PRIVMSG #os2 :hello\r\nPRIVMSG #os2 :\x01"
              "ACTION waves\x01\r\n");
    EXPECT_EQ(RowText(5), "You are now known as kim2");
    EXPECT_EQ(RowText(6), "kim2: hello");
    EXPECT_EQ(RowText(7), "*kim2 waves*");
    EXPECT_EQ(Settings.UserNick.ToString(), "kim");
}

TEST_F(MainLoopTest, InputLineEditing) {
    Press(std::string(239, 'a'));
    EXPECT_EQ(RowText(kInputRow) + RowText(24) + RowText(25), std::string(239, 'a') + "█");
    Press("b");  // the 240th character is dropped
    EXPECT_EQ(RowText(25), std::string(79, 'a') + "█");

    Press("\x15");  // Ctrl+U
    EXPECT_EQ(RowText(kInputRow), "█");
    Press("\x7f");  // Backspace on an empty line changes nothing
    EXPECT_EQ(RowText(kInputRow), "█");

    Press("x\xc3\xa9");  // x, e acute
    EXPECT_EQ(RowText(kInputRow), "xé█");
    Press("\x7f");
    EXPECT_EQ(RowText(kInputRow), "x█") << "Backspace removes the whole character";
    Press("yz\x08");  // Ctrl+Backspace as most terminals send it
    EXPECT_EQ(RowText(kInputRow), "█");

    Press("\x1bOP\x1b[2~\x1b[24~");  // function keys and Insert do nothing
    EXPECT_EQ(RowText(kInputRow), "█");
    EXPECT_EQ(fake_socket::TakeSent(), "");
}

TEST_F(MainLoopTest, NonAsciiFillsOnlyWhole) {
    Press(std::string(238, 'a'));
    Press("\xc3\xa9");  // two bytes do not fit in the one byte left
    EXPECT_EQ(RowText(25), std::string(78, 'a') + "█");
    Press("z");
    EXPECT_EQ(RowText(25), std::string(78, 'a') + "z█");
}

TEST_F(MainLoopTest, EditingKeysActAtTheCursorAndTheMarkStandsThere) {
    Press("helo\x1b[D");  // Left
    EXPECT_EQ(RowText(kInputRow), "hel█o");
    Press("l\x1b[H");  // Home
    EXPECT_EQ(RowText(kInputRow), "█hello");
    Press("\x1b[3~\x1b[1;5C");  // Delete, Ctrl+Right
    EXPECT_EQ(RowText(kInputRow), "ello█");
    Press(std::string(234, 'a') + "\x1b[H" + "xyz");  // 239 bytes: only x fits
    EXPECT_EQ(RowText(kInputRow), "x█ello" + std::string(74, 'a'));
    EXPECT_EQ(RowText(25), std::string(80, 'a')) << "239 bytes and the mark fill the area";
    Press("\x7f\x1b[F\r");  // Backspace, End, Enter
    EXPECT_EQ(SentOnceAllGone(), "ello" + std::string(234, 'a') + "\r\n");
    EXPECT_EQ(RowText(kInputRow), "█");
}

TEST_F(MainLoopTest, UpAndDownRecallSentLinesThatCanBeEditedAndSent) {
    JoinChannel();
    Press("first\r/me waves\rsecond\r");
    SentOnceAllGone();
    Press("draft\x1b[A\x1b[A\x1b[A");
    EXPECT_EQ(RowText(kInputRow), "first█");
    Press("\x1b[B");
    EXPECT_EQ(RowText(kInputRow), "/me waves█") << "commands are kept too";
    Press("\x1b[B\x1b[B");
    EXPECT_EQ(RowText(kInputRow), "draft█") << "the line being typed comes back";

    Press("\x1b[A\x1b[A\x1b[A\x1b[1;5Dthe \x1b[F!\r");  // "first", edited
    EXPECT_EQ(SentOnceAllGone(), "PRIVMSG #os2 :the first!\r\n");
    Press("\x1b[A");
    EXPECT_EQ(RowText(kInputRow), "the first!█");
    Press("\x1b[A");
    EXPECT_EQ(RowText(kInputRow), "second█");
}

// 40 messages after the join line: rows 1 to 24 of them have scrolled out
// of the 18-row window, which shows the rest above the cursor's empty row.
TEST_F(MainLoopTest, PageKeysShowOlderRowsAndTheCountBelowOnTheRule) {
    JoinChannel();
    auto message = [](int n) { return "bob: message " + std::to_string(n); };
    std::string flood;
    for (int n = 1; n <= 40; ++n)
        flood += ":bob!b@h PRIVMSG #os2 :message " + std::to_string(n) + "\r\n";
    fake_socket::Feed(flood);
    fake_terminal::TypeAt(1 * kSecond, "\x1b[5~");  // PgUp
    fake_socket::FeedAfter(2 * kSecond, ":bob!b@h PRIVMSG #os2 :message 41\r\n");
    fake_terminal::TypeAt(3 * kSecond, "\x1bx");
    MainLoop();
    EXPECT_EQ(RowText(4), message(7)) << "a page back: the window's height less one row";
    EXPECT_EQ(RowText(20), message(23));
    EXPECT_EQ(RowText(21), message(24));
    EXPECT_EQ(RowText(22), Repeat("─", 2) + " 18 more " + Repeat("─", 61) + "9:05am──")
        << "the new message went on below, unseen, and is counted; the clock stays";
    EXPECT_EQ(RowAttrs(22, {{0x10, 'r'}, {0x1E, 'Y'}}),
              "rrYYYYYYYYYr" + std::string(60, 'r') + "YYYYYYrr");

    Press("\x1b[6~");  // PgDn
    EXPECT_EQ(RowText(4), message(24));
    EXPECT_EQ(RowText(22).substr(0, 14), Repeat("─", 2) + " 1 more ");
    Press("\x1b[5~\x1b[5~hi\r");  // a line sent brings the live rows back
    EXPECT_EQ(RowText(19), message(41));
    EXPECT_EQ(RowText(20), "kim: hi");
    EXPECT_EQ(RowText(22), Repeat("─", 72) + "9:05am──");
}

// Highlights and private messages that come while paged back are counted in
// the title until the window shows its live rows again.
TEST_F(MainLoopTest, TheTitleCountsWhatCameWhilePagedBack) {
    SetSessionTitle(Str("Vimo v3.00"));
    SetOnPrivateMessage(ShowPrivateMessage);
    JoinChannel();
    std::string flood;
    for (int n = 1; n <= 30; ++n)
        flood += ":bob!b@h PRIVMSG #os2 :line " + std::to_string(n) + "\r\n";
    fake_socket::Feed(flood);
    fake_terminal::TypeAt(1 * kSecond, "\x1b[5~");  // PgUp
    fake_socket::FeedAfter(2 * kSecond, ":bob!b@h PRIVMSG kim :psst\r\n");
    fake_socket::FeedAfter(3 * kSecond, ":bob!b@h PRIVMSG #os2 :kimono\r\n");
    fake_socket::FeedAfter(4 * kSecond, ":bob!b@h PRIVMSG #os2 :kim: look\r\n");
    fake_terminal::TypeAt(5 * kSecond, "\x1b[6~\x1b[6~");  // PgDn to the live rows
    fake_terminal::TypeAt(6 * kSecond, "\x1bx");
    fake_title::Reset();
    MainLoop();
    std::vector<std::string> titles;
    for (const fake_title::Call& call : fake_title::Calls()) titles.push_back(call.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"(1) Vimo v3.00", "(2) Vimo v3.00", "Vimo v3.00"}));
    for (const std::string& row : ScreenText()) std::printf("|%s\n", row.c_str());
}

TEST_F(MainLoopTest, AltXInAChannelPartsQuitsAndPausesTwoSeconds) {
    JoinChannel();
    fake_terminal::Type("\x1bx");
    std::int64_t before = fake_clock::Ms();
    EXPECT_EQ(MainLoop(), SessionEnd::Quit);
    EXPECT_EQ(fake_socket::TakeSent(), "PART #os2 :bye\r\nQUIT\r\n");
    EXPECT_TRUE(CurrentChannel.Empty());
    EXPECT_GE(fake_clock::Ms() - before, 2000);
    EXPECT_LT(fake_clock::Ms() - before, 2100);
    EXPECT_TRUE(NetConnected()) << "the loop returns without waiting for the close";
}

TEST_F(MainLoopTest, AltXEndsAsSoonAsTheServerCloses) {
    JoinChannel();
    fake_terminal::Type("\x1bx");
    ServerClosesAt(300);
    EXPECT_EQ(MainLoop(), SessionEnd::Quit);
    EXPECT_EQ(fake_clock::Ms(), 300);
    EXPECT_EQ(fake_socket::TakeSent(), "PART #os2 :bye\r\nQUIT\r\n");
}

// PART and QUIT go ahead of the lines still waiting for the pace, which
// would reach the server after the QUIT; keys after Alt+X do nothing.
TEST_F(MainLoopTest, AltXGoesAheadOfTypedLinesStillWaiting) {
    JoinChannel();
    fake_terminal::Type("one\rtwo\rthree\rfour\r\x1bxfive\r");
    EXPECT_EQ(MainLoop(), SessionEnd::Quit);
    EXPECT_EQ(fake_socket::TakeSent(),
              "PRIVMSG #os2 :one\r\nPRIVMSG #os2 :two\r\nPART #os2 :bye\r\nQUIT\r\n");
    EXPECT_EQ(RowText(8), "kim: four");
    EXPECT_EQ(RowText(9), "not sent (the session ended first): PRIVMSG #os2 :three");
    EXPECT_EQ(RowText(10), "not sent (the session ended first): PRIVMSG #os2 :four");
    EXPECT_EQ(RowText(11), "");
}

// The second between the end of the message of the day and the JOIN is a
// timer: a key and a received line in it are handled when they come.
TEST_F(MainLoopTest, TheJoinPauseKeepsKeysAndReceivedLinesGoing) {
    fake_socket::Feed(":srv 376 kim :End of MOTD\r\n");
    fake_terminal::TypeAt(300, "hi\r");
    fake_socket::FeedAfter(500, "PING :p\r\n");
    ServerClosesAt(3000);
    MainLoop();
    EXPECT_EQ(fake_socket::TakeTimedSends(),
              (std::vector<fake_socket::TimedSend>{
                  {300, "hi\r\n"}, {500, "PONG :p\r\n"}, {19 * 55, "JOIN #os2\r\n"}}));
}

// A line whose end does not come holds nothing up: keys typed meanwhile
// are handled at once, and the line is shown once its end arrives.
TEST_F(MainLoopTest, KeysGoOnWhileTheServerStallsInTheMiddleOfALine) {
    JoinChannel();
    fake_socket::Feed(":bob!x@h PRIVMSG #os2 :half of");
    fake_terminal::TypeAt(100, "a\r");
    fake_terminal::TypeAt(20000, "b\r");
    fake_socket::FeedAfter(30000, " a line\r\n");
    ServerClosesAt(31000);
    MainLoop();
    EXPECT_EQ(fake_socket::TakeTimedSends(),
              (std::vector<fake_socket::TimedSend>{{100, "PRIVMSG #os2 :a\r\n"},
                                                   {20000, "PRIVMSG #os2 :b\r\n"}}));
    EXPECT_EQ(RowText(5), "kim: a");
    EXPECT_EQ(RowText(6), "kim: b");
    EXPECT_EQ(RowText(7), "bob: half of a line");
}

// Typing goes on while the server reads nothing; a line it has not taken
// 60 seconds after it was let go is reported in the window.
TEST_F(MainLoopTest, ALineTheServerDoesNotTakeIsReportedAfterSixtySeconds) {
    JoinChannel();
    fake_socket::BlockSends(1000 * kSecond);
    fake_terminal::TypeAt(1000, "hello\r");
    fake_terminal::TypeAt(30000, "typing on");
    ServerClosesAt(61000);
    MainLoop();
    EXPECT_EQ(RowText(5), "kim: hello");
    EXPECT_EQ(RowText(6), "Closing link") << "not reported before its 60 seconds";
    EXPECT_EQ(RowText(kInputRow), "typing on█");

    TearDown();
    SetUp();
    JoinChannel();
    fake_socket::BlockSends(1000 * kSecond);
    fake_terminal::TypeAt(1000, "hello\r");
    ServerClosesAt(62000);
    MainLoop();
    EXPECT_EQ(RowText(6), "not sent (the server took nothing for 60 seconds): PRIVMSG #os2 :hello");
    EXPECT_EQ(RowText(7), "Closing link");
    EXPECT_EQ(fake_socket::TakeSent(), "");
}

// Lines held back by the pace cost one wait each, not a busy loop.
TEST_F(MainLoopTest, APasteGoesAtThePaceWithoutBusyWaiting) {
    JoinChannel();
    std::string paste;
    for (int n = 1; n <= 12; ++n) paste += "line " + std::to_string(n) + "\r";
    fake_terminal::Type(paste);
    fake_socket::TakeWaits();
    ServerClosesAt(30000);
    MainLoop();
    std::vector<fake_socket::TimedSend> sent = fake_socket::TakeTimedSends();
    ASSERT_EQ(sent.size(), 12u);
    std::vector<std::int64_t> times;
    for (const fake_socket::TimedSend& s : sent) times.push_back(s.atMs);
    // Two lines are left of the burst after the registration and the NAMES.
    EXPECT_EQ(times, (std::vector<std::int64_t>{0, 0, 2000, 4000, 6000, 8000, 10000, 12000, 14000,
                                                16000, 18000, 20000}));
    EXPECT_EQ(sent.back().bytes, "PRIVMSG #os2 :line 12\r\n");
    EXPECT_LT(fake_socket::TakeWaits().size(), 30u);
}

TEST_F(MainLoopTest, AltXOutsideAChannelSendsOnlyQuit) {
    fake_terminal::Type("\x1bX");
    MainLoop();
    EXPECT_EQ(fake_socket::TakeSent(), "QUIT\r\n");
}

// However far the clock is from its next redraw, the loop ends as soon as
// the close is seen.
TEST_F(MainLoopTest, ServerCloseEndsTheLoopAtOnceWheneverItComes) {
    for (std::int64_t closeAtMs : {0, 3500, 12300}) {
        if (closeAtMs != 0) {
            TearDown();
            SetUp();
        }
        fake_socket::FeedAfter(closeAtMs, "ERROR :Closing link\r\n");
        fake_socket::PeerClose();
        EXPECT_EQ(MainLoop(), SessionEnd::ServerClosed) << closeAtMs;
        EXPECT_FALSE(NetConnected());
        EXPECT_EQ(fake_socket::TakeSent(), "");
        EXPECT_LT(fake_clock::Ms() - closeAtMs, 100) << "closed at " << closeAtMs << " ms";
    }
}

// A failed SASL login has sent QUIT; the session then ends as after Alt+X,
// at the server's close or two seconds on, and says why it ended.
TEST_F(MainLoopTest, AFailedLoginEndsTheSession) {
    for (bool closes : {true, false}) {
        SCOPED_TRACE(closes ? "the server closes" : "the server stays");
        TearDown();
        fake_clock::Reset();
        StartShellSession([] {
            Settings.SASLUser = "kim";
            Settings.SASLPass = "sesame";
            SetOnAlert(ShowAlert);
        });
        fake_socket::Feed(":srv CAP * LS :server-time\r\n");
        if (closes) ServerClosesAt(300);
        EXPECT_EQ(MainLoop(), SessionEnd::LoginFailed);
        EXPECT_EQ(fake_socket::TakeSent(), "QUIT\r\n");
        if (closes) {
            EXPECT_EQ(fake_clock::Ms(), 300);
        } else {
            EXPECT_GE(fake_clock::Ms(), 2000);
            EXPECT_LT(fake_clock::Ms(), 2100);
        }
        EXPECT_EQ(RowText(4), "SASL login failed: the server does not offer SASL");
    }
}

TEST_F(MainLoopTest, ReceivedLinesComeBeforeKeys) {
    JoinChannel();
    fake_socket::Feed("PING :first\r\n");
    TypeAndRun("hi\r");
    EXPECT_EQ(fake_socket::TakeSent(),
              "PONG :first\r\nPRIVMSG #os2 :hi\r\nPART #os2 :bye\r\nQUIT\r\n");
}

TEST_F(MainLoopTest, KeepAliveEvery500SecondsAndClockEvery10) {
    JoinChannel();
    ServerTalksUntil(1100 * kSecond);
    fake_terminal::TypeAt(1100 * kSecond, "\x1bx");
    MainLoop();
    // Two keep-alives (at about 500.7 s and 1001.4 s), then PART and QUIT.
    EXPECT_EQ(fake_socket::TakeSent(),
              "PRIVMSG #os2 :\r\nPRIVMSG #os2 :\r\nPART #os2 :bye\r\nQUIT\r\n");
    EXPECT_EQ(RowText(22), Repeat("─", 72) + "9:05am──");
}

TEST_F(MainLoopTest, ClockFirstDrawnAfterOneSecond) {
    fake_socket::FeedAfter(900, "ERROR :Closing link\r\n");
    fake_socket::PeerClose();
    MainLoop();
    EXPECT_EQ(RowText(22), Repeat("─", 80)) << "no clock before the first second";

    TearDown();
    SetUp();
    fake_socket::FeedAfter(1100, "ERROR :Closing link\r\n");
    fake_socket::PeerClose();
    MainLoop();
    EXPECT_EQ(RowText(22), Repeat("─", 72) + "9:05am──");
}

TEST_F(MainLoopTest, IdleSessionWakesOnlyForTheClock) {
    ServerTalksUntil(600 * kSecond);
    fake_terminal::TypeAt(600 * kSecond, "\x1bx");
    MainLoop();
    // About one screen update per clock redraw (60 in 600 s), not one per
    // millisecond.
    EXPECT_LT(fake_terminal::Flushes(), 200);
}

TEST_F(MainLoopTest, TimersKeepTheirScheduleOverThirtyDays) {
    constexpr std::int64_t kDays = 30;
    ServerTalksUntil(kDays * 86400 * kSecond);
    fake_terminal::TypeAt(kDays * 86400 * kSecond, "\x1bx");
    MainLoop();
    std::string sent = fake_socket::TakeSent();
    int keepAlives = 0;
    for (std::size_t at = 0; (at = sent.find("\r\n", at)) != std::string::npos; at += 2)
        ++keepAlives;
    --keepAlives;  // the final QUIT
    // One keep-alive every 9104 ticks of 55 ms (500.72 s).
    double expected = kDays * 86400.0 / (9104 * 0.055);
    EXPECT_NEAR(keepAlives, expected, 1.0);
}

}  // namespace
