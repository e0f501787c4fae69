// A session that loses its connection: the window says why and when, the
// client connects again after a wait that grows while sessions keep
// failing, and rejoins. Scripted peers, one for each connection, and a
// clock that moves only when the loop waits.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_socket.h"
#include "fakes/fake_terminal.h"
#include "net/net.h"
#include "platform/screen_dump.h"
#include "shell/event_view.h"
#include "shell/main_loop.h"
#include "shell/reconnect.h"
#include "shell/shell_session.h"
#include "util/settings.h"

namespace {

constexpr std::int64_t kSecond = 1000;
constexpr const char* kAltX = "\x1bx";
constexpr const char* kPgUp = "\x1b[5~";
constexpr const char* kUp = "\x1b[A";

class ReconnectTest : public ::testing::Test {
   protected:
    void SetUp() override {
        fake_clock::Reset();
        StartShellSession([] {
            Settings.Channel = "#os2";
            Settings.PartString = "bye";
            SetOnJoinedChannel(ShowJoinedChannel);
            SetOnLeftChannel(ShowLeftChannel);
            SetOnNames(ShowNames);
            SetOnText(ShowText);
            SetOnChannelMessage(ShowChannelMessage);
            SetOnAlert(ShowAlert);
        });
        ResetInput();
    }
    void TearDown() override {
        Disconnect();
        CurrentChannel = Str();
    }

    // The server's side of a registration that ends in the channel: the
    // welcome, the end of the message of the day, and once the JOIN has
    // gone (a second later) its echo and the names.
    static void WelcomeAndJoin() {
        fake_socket::Feed(":srv 001 kim :Welcome\r\n:srv 376 kim :End of MOTD\r\n");
        fake_socket::FeedAfter(2 * kSecond,
                               ":kim!x@h JOIN :#os2\r\n:srv 353 kim = #os2 :kim bob\r\n"
                               ":srv 366 kim #os2 :End of /NAMES list.\r\n");
    }

    // How often the screen shows `text`, which may be broken over rows.
    static int RowsWith(const std::string& text) {
        std::string shown;
        for (const std::string& row : ScreenText()) shown += row + " ";
        int found = 0;
        for (std::size_t at = 0; (at = shown.find(text, at)) != std::string::npos;
             at += text.size())
            ++found;
        return found;
    }

    static std::vector<std::int64_t> ConnectTimes() {
        std::vector<std::int64_t> times;
        for (const fake_socket::ConnectStart& c : fake_socket::TakeConnectStarts())
            times.push_back(c.atMs);
        return times;
    }
};

// The first connection: in the channel, a line from bob, then the server
// goes down at 5 s with an ERROR.
void FirstSessionEndsAtFiveSeconds() {
    fake_socket::FeedAfter(3 * kSecond, ":bob!x@h PRIVMSG #os2 :before the restart\r\n");
    fake_socket::FeedAfter(5 * kSecond - fake_clock::Ms(), "ERROR :Closing link (restart)\r\n");
    fake_socket::PeerClose();
}

// The session is back in its channel one wait after the loss, through the
// whole registration, and PgUp still shows what came before.
TEST_F(ReconnectTest, ALostSessionIsBackInItsChannelAfterTheFirstWait) {
    WelcomeAndJoin();
    FirstSessionEndsAtFiveSeconds();
    fake_socket::SetPeerScript([](int) { WelcomeAndJoin(); });
    fake_terminal::TypeAt(25 * kSecond, kPgUp);
    fake_terminal::TypeAt(30 * kSecond, kAltX);
    fake_socket::TakeConnectStarts();

    EXPECT_EQ(MainLoop(), SessionEnd::Quit);

    std::vector<std::int64_t> tries = ConnectTimes();
    ASSERT_EQ(tries.size(), 1u);
    EXPECT_NEAR(double(tries[0]), 15.0 * kSecond, 100.0) << "the loss at 5 s, then 10 s";
    std::string sent = fake_socket::TakeSent();
    std::string second = sent.substr(sent.rfind("NICK kim"));
    EXPECT_EQ(second,
              "NICK kim\r\nUSER  host server :\r\nJOIN #os2\r\nNAMES #os2\r\n"
              "PART #os2 :bye\r\nQUIT\r\n");
    EXPECT_EQ(RowText(1), "kim bob") << "the names of the channel joined again";
    EXPECT_EQ(RowText(3).substr(0, 7), "─#os2");
    EXPECT_EQ(RowsWith("bob: before the restart"), 1) << "paged back";
    EXPECT_EQ(RowsWith("Connection lost: Closing link (restart); reconnecting in 10 s"), 1);
    EXPECT_EQ(RowsWith("Connected again to 127.0.0.1 as kim"), 1);
    EXPECT_EQ(ConnectionsLost(), 1);
    EXPECT_EQ(Reconnections(), 1);
}

// While it waits the window says why the connection ended and when the
// next try comes, the names are gone, a typed line is reported as not
// sent and kept for Up, and Alt+X ends the session at once.
TEST_F(ReconnectTest, WhileWaitingTheWindowSaysWhyAndAltXEndsAtOnce) {
    struct Case {
        const char* what;
        void (*serverEnds)();
        std::int64_t altXAtMs;
        const char* shown;
    } cases[] = {
        {"the server's ERROR", FirstSessionEndsAtFiveSeconds, 8 * kSecond,
         "Connection lost: Closing link (restart); reconnecting in 10 s"},
        {"an orderly close without a word",
         [] { fake_socket::FeedAfter(5 * kSecond, ""), fake_socket::PeerClose(); }, 8 * kSecond,
         "Connection lost: the server closed the connection; reconnecting in 10 s"},
        {"a silent server", [] {}, 185 * kSecond,
         "Connection lost: no answer from the server for 180 s; reconnecting in 10 s"},
    };
    for (const Case& c : cases) {
        if (&c != cases) {
            TearDown();
            SetUp();
        }
        WelcomeAndJoin();
        c.serverEnds();
        fake_terminal::TypeAt(c.altXAtMs - 2 * kSecond, "hello\r");
        fake_terminal::TypeAt(c.altXAtMs - kSecond, kUp);
        fake_terminal::TypeAt(c.altXAtMs, kAltX);
        fake_socket::TakeConnectStarts();

        EXPECT_EQ(MainLoop(), SessionEnd::Quit) << c.what;
        EXPECT_EQ(fake_clock::Ms(), c.altXAtMs) << c.what;
        EXPECT_EQ(ConnectTimes(), std::vector<std::int64_t>{}) << c.what;
        EXPECT_EQ(RowText(1), "") << c.what << ": names emptied";
        EXPECT_EQ(RowText(3), Repeat("─", 80)) << c.what << ": no channel on the rule";
        EXPECT_EQ(RowsWith(c.shown), 1) << c.what;
        EXPECT_EQ(RowsWith("not sent (not connected): hello"), 1) << c.what;
        EXPECT_EQ(RowsWith("kim: hello"), 0) << c.what << ": not echoed as if sent";
        EXPECT_EQ(RowText(23), "hello█") << c.what << ": Up brings it back";
        EXPECT_EQ(fake_socket::TakeSent().find("QUIT"), std::string::npos) << c.what;
    }
}

// A server that ends every session right after the welcome: the waits grow
// to 300 s and stay there; a session that stays registered for 5 minutes
// brings them back to 10 s.
int goodConnection = 0;

void WelcomeThenClose(int connection) {
    fake_socket::Feed(":srv 001 kim :Welcome\r\n");
    if (connection == goodConnection) {
        for (int at = 100; at <= 300; at += 100)
            fake_socket::FeedAfter(at * kSecond, ":srv 372 kim :- news\r\n");
        fake_socket::FeedAfter(301 * kSecond, "ERROR :Closing link\r\n");
    }
    fake_socket::PeerClose();
}

TEST_F(ReconnectTest, WaitsGrowWhileSessionsEndAtOnceAndStartAgainAfterAGoodOne) {
    goodConnection = 8;  // the 7th try, at 910 s
    WelcomeThenClose(1);
    fake_socket::SetPeerScript(WelcomeThenClose);
    fake_terminal::TypeAt(1250 * kSecond, kAltX);
    fake_socket::TakeConnectStarts();

    EXPECT_EQ(MainLoop(), SessionEnd::Quit);

    std::vector<std::int64_t> tries = ConnectTimes();
    std::vector<double> gaps;
    std::int64_t last = 0;
    for (std::int64_t at : tries) {
        gaps.push_back(double(at - last) / kSecond);
        last = at;
    }
    std::vector<double> expected = {10, 20, 40, 80, 160, 300, 300, 301 + 10, 20};
    ASSERT_EQ(gaps.size(), expected.size()) << ::testing::PrintToString(gaps);
    for (std::size_t i = 0; i < gaps.size(); ++i) EXPECT_NEAR(gaps[i], expected[i], 0.5) << i;
    EXPECT_EQ(ConnectionsLost(), 10);
    EXPECT_EQ(Reconnections(), 9);
}

// A try that cannot connect says why and when the next comes; the waits
// grow as they do after sessions that end at once.
TEST_F(ReconnectTest, AFailedTrySaysWhyAndWhenTheNextComes) {
    fake_socket::Feed(":srv 001 kim :Welcome\r\n");
    fake_socket::PeerClose();
    fake_socket::FailConnect(ECONNREFUSED);
    fake_terminal::TypeAt(50 * kSecond, kAltX);
    fake_socket::TakeConnectStarts();

    EXPECT_EQ(MainLoop(), SessionEnd::Quit);

    EXPECT_EQ(ConnectTimes().size(), 2u) << "at 10 s and at 30 s";
    EXPECT_EQ(ScreenText()[3] + " " + ScreenText()[4],
              "Connection lost: the server closed the connection; reconnecting in 10 s");
    EXPECT_EQ(ScreenText()[5] + " " + ScreenText()[6],
              "Cannot connect to 127.0.0.1 port 6667: Connection refused; reconnecting in 20 s");
    EXPECT_EQ(ScreenText()[7] + " " + ScreenText()[8],
              "Cannot connect to 127.0.0.1 port 6667: Connection refused; reconnecting in 40 s");
    EXPECT_EQ(ConnectionsLost(), 1);
    EXPECT_EQ(Reconnections(), 0);
}

// The session ends with the connection when reconnecting is off, and when
// the connection never registered (a first connection that fails does not
// loop).
TEST_F(ReconnectTest, NoReconnectWhenItIsOffOrTheRunNeverRegistered) {
    struct Case {
        const char* what;
        bool reconnect;
        bool registered;
    } cases[] = {
        {"Reconnect=No", false, true},
        {"never registered", true, false},
    };
    for (const Case& c : cases) {
        if (&c != cases) {
            TearDown();
            SetUp();
        }
        Settings.Reconnect = c.reconnect;
        if (c.registered) fake_socket::Feed(":srv 001 kim :Welcome\r\n");
        fake_socket::FeedAfter(kSecond, "ERROR :Closing link\r\n");
        fake_socket::PeerClose();
        fake_socket::TakeConnectStarts();

        EXPECT_EQ(MainLoop(), SessionEnd::ServerClosed) << c.what;
        EXPECT_LT(fake_clock::Ms(), 1100) << c.what;
        EXPECT_EQ(ConnectTimes(), std::vector<std::int64_t>{}) << c.what;
        EXPECT_EQ(ConnectionsLost(), 0) << c.what;
    }
}

}  // namespace
