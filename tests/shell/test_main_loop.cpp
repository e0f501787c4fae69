// The interactive session against a scripted server, scripted keys and a
// clock that moves only when the loop waits.
#include <gtest/gtest.h>

#include <string>

#include "engine/engine.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_socket.h"
#include "fakes/fake_terminal.h"
#include "net/net.h"
#include "platform/console.h"
#include "platform/screen_dump.h"
#include "shell/event_view.h"
#include "shell/main_loop.h"
#include "shell/screen.h"
#include "shell/shell_session.h"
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
            SetOnJoinedChannel(ShowJoinedChannel);
            SetOnText(ShowText);
            SetOnChannelMessage(ShowChannelMessage);
            SetOnLeftChannel(ShowLeftChannel);
        });
        ResetInput();
    }
    void TearDown() override {
        Disconnect();
        CurrentChannel = Str();
    }

    void JoinChannel() {
        fake_socket::Feed(":kim!x@h JOIN :#os2\r\n");
        ProcessIncoming();
        ASSERT_EQ(fake_socket::TakeSent(), "NAMES #os2\r\n");
    }

    // Types the bytes, then Alt+X, and runs the session until it ends.
    void TypeAndRun(const std::string& keys) {
        fake_terminal::Type(keys + "\x1bx");
        MainLoop();
    }

    // Feeds each key as the terminal would deliver it, without the loop.
    void Press(const std::string& bytes) {
        fake_terminal::Type(bytes);
        while (host::KeyWaiting()) ActOnKey(host::ReadKey());
    }
};

TEST_F(MainLoopTest, EnterRunsEachCommandSendsThenEchoes) {
    struct Case {
        const char* typed;
        const char* sent;
        const char* echoRow5;  // the row under the join line
    } cases[] = {
        {"hello", "PRIVMSG #os2 :hello\r\n", "kim: hello"},
        {"/msg bob hi there", "PRIVMSG bob :hi there\r\n", ""},
        {"/MSGbob hi", "PRIVMSG bob :hi\r\n", ""},
        {"/nick kim2", "NICK kim2\r\n", ""},
        {"/me waves",
         "PRIVMSG #os2 :\x01"
         "ACTION waves\x01\r\n",
         "*kim waves*"},
        {"/meow",
         "PRIVMSG #os2 :\x01"
         "ACTIONow\x01\r\n",
         "*kimow*"},
        {"/me",
         "PRIVMSG #os2 :\x01"
         "ACTION\x01\r\n",
         "*kim*"},
        {"/clear ", "PRIVMSG #os2 :/clear \r\n", "kim: /clear"},
        {"/join #other", "PRIVMSG #os2 :/join #other\r\n", "kim: /join #other"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        if (&c != cases) {
            TearDown();
            SetUp();
        }
        JoinChannel();
        Press(std::string(c.typed) + "\r");
        EXPECT_EQ(fake_socket::TakeSent(), c.sent) << c.typed;
        EXPECT_EQ(RowText(4), "kim is joining #os2 (09:05:07)") << c.typed;
        EXPECT_EQ(RowText(5), c.echoRow5) << c.typed;
        EXPECT_EQ(RowText(kInputRow), "█") << "input emptied after " << c.typed;
    }
}

TEST_F(MainLoopTest, ClearEmptiesTheWindowAndAsksForNames) {
    JoinChannel();
    for (const char* typed : {"/clear\r", "/Clear\r"}) {
        Press(typed);
        EXPECT_EQ(fake_socket::TakeSent(), "NAMES #os2\r\n");
        EXPECT_EQ(RowText(4), "");
        EXPECT_EQ(CursorRow(), 4);
        EXPECT_EQ(CursorColumn(), 1);
    }
}

// The echo names the nick the server confirmed; the settings keep their own.
TEST_F(MainLoopTest, EchoesShowTheNickTheServerGaveUs) {
    JoinChannel();
    fake_socket::Feed(":kim!x@h NICK :kim2\r\n");
    ProcessIncoming();
    EXPECT_EQ(fake_socket::TakeSent(), "NAMES #os2\r\n");
    Press("hello\r/me waves\r");
    EXPECT_EQ(fake_socket::TakeSent(),
              "PRIVMSG #os2 :hello\r\nPRIVMSG #os2 :\x01"
              "ACTION waves\x01\r\n");
    EXPECT_EQ(RowText(5), "kim2: hello");
    EXPECT_EQ(RowText(6), "*kim2 waves*");
    EXPECT_EQ(Settings.UserNick.ToString(), "kim");
}

TEST_F(MainLoopTest, OutsideAChannelTypedLinesGoRawAndAreStillEchoed) {
    Press("JOIN #room\r");
    EXPECT_EQ(fake_socket::TakeSent(), "JOIN #room\r\n");
    EXPECT_EQ(RowText(4), "kim: JOIN #room");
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
    EXPECT_EQ(fake_socket::TakeSent(), "ello" + std::string(234, 'a') + "\r\n");
    EXPECT_EQ(RowText(kInputRow), "█");
}

TEST_F(MainLoopTest, UpAndDownRecallSentLinesThatCanBeEditedAndSent) {
    JoinChannel();
    Press("first\r/me waves\rsecond\r");
    fake_socket::TakeSent();
    Press("draft\x1b[A\x1b[A\x1b[A");
    EXPECT_EQ(RowText(kInputRow), "first█");
    Press("\x1b[B");
    EXPECT_EQ(RowText(kInputRow), "/me waves█") << "commands are kept too";
    Press("\x1b[B\x1b[B");
    EXPECT_EQ(RowText(kInputRow), "draft█") << "the line being typed comes back";

    Press("\x1b[A\x1b[A\x1b[A\x1b[1;5Dthe \x1b[F!\r");  // "first", edited
    EXPECT_EQ(fake_socket::TakeSent(), "PRIVMSG #os2 :the first!\r\n");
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

TEST_F(MainLoopTest, ReceivedLinesComeBeforeKeys) {
    JoinChannel();
    fake_socket::Feed("PING :first\r\n");
    TypeAndRun("hi\r");
    EXPECT_EQ(fake_socket::TakeSent(),
              "PONG :first\r\nPRIVMSG #os2 :hi\r\nPART #os2 :bye\r\nQUIT\r\n");
}

TEST_F(MainLoopTest, KeepAliveEvery500SecondsAndClockEvery10) {
    JoinChannel();
    fake_terminal::TypeAt(1100 * kSecond, "\x1bx");
    MainLoop();
    // Two keep-alives (at about 500.7 s and 1001.4 s), then PART and QUIT.
    EXPECT_EQ(fake_socket::TakeSent(),
              "PRIVMSG #os2 :\r\nPRIVMSG #os2 :\r\nPART #os2 :bye\r\nQUIT\r\n");
    EXPECT_EQ(RowText(22), Repeat("─", 72) + "9:05am──");
}

TEST_F(MainLoopTest, ClockFirstDrawnAfterOneSecond) {
    fake_terminal::TypeAt(900, "\x1bx");
    MainLoop();
    EXPECT_EQ(RowText(22), Repeat("─", 80)) << "no clock before the first second";

    TearDown();
    SetUp();
    fake_terminal::TypeAt(1100, "\x1bx");
    MainLoop();
    EXPECT_EQ(RowText(22), Repeat("─", 72) + "9:05am──");
}

TEST_F(MainLoopTest, IdleSessionWakesOnlyForTheClock) {
    fake_terminal::TypeAt(600 * kSecond, "\x1bx");
    MainLoop();
    // About one screen update per clock redraw (60 in 600 s), not one per
    // millisecond.
    EXPECT_LT(fake_terminal::Flushes(), 200);
}

TEST_F(MainLoopTest, TimersKeepTheirScheduleOverThirtyDays) {
    constexpr std::int64_t kDays = 30;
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
