// What the engine keeps and forgets from one connection of a run to the
// next, and its watch on a server gone silent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/engine_session.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_socket.h"
#include "net/net.h"
#include "util/settings.h"

namespace {

constexpr std::int64_t kSecond = 1000;
// The PING and the end fall on the first 55-ms tick past 120 s and past 60 s
// more: 2185 and 1093 ticks.
constexpr std::int64_t kPingAtMs = 2185 * 55;
constexpr std::int64_t kLostAtMs = (2185 + 1093) * 55;

class Connection : public ::testing::Test {
   protected:
    void SetUp() override {
        UseTestSettings();
        StartSession();
    }
    void TearDown() override { Disconnect(); }

    // Registered, the message of the day over and the JOIN gone.
    static void Register() {
        Receive(":srv 001 me :Welcome");
        Receive(":srv 376 me :End of MOTD");
        PassTime(2 * kSecond);
    }

    static std::vector<fake_socket::TimedSend> Sends() { return fake_socket::TakeTimedSends(); }
};

TEST_F(Connection, ASilentServerIsAskedAt120SecondsAndGivenUpAt180) {
    PassTime(kPingAtMs - 1);
    EXPECT_EQ(Sent(), "");
    PassTime(1);
    EXPECT_EQ(Sent(), "PING :vimo\r\n");
    PassTime(kLostAtMs - kPingAtMs - 1);
    EXPECT_TRUE(NetConnected());
    PassTime(1);
    EXPECT_FALSE(NetConnected());
    EXPECT_STREQ(NetEndReason(), "no answer from the server for 180 s");
    EXPECT_EQ(fake_socket::OpenSockets(), 0);
}

// Any line starts both times again: one before the PING puts the PING off,
// one after it (the answer, or anything else) keeps the connection.
TEST_F(Connection, AnyLineReceivedStartsTheWatchAgain) {
    struct Case {
        const char* what;
        std::int64_t lineAtMs;
        std::vector<std::int64_t> pingsAtMs;
    } cases[] = {
        {"a line before the PING", 100 * kSecond, {100 * kSecond + kPingAtMs}},
        {"the answer to the PING", 170 * kSecond, {kPingAtMs, 170 * kSecond + kPingAtMs}},
    };
    for (const Case& c : cases) {
        if (&c != cases) {
            TearDown();
            SetUp();
        }
        Sends();
        fake_socket::FeedAfter(c.lineAtMs, ":srv PONG srv :vimo\r\n");
        // Each time starts at the tick the line came in: up to a tick sooner.
        std::int64_t lostAtMs = c.lineAtMs + kLostAtMs;
        PassTime(lostAtMs - 55 - fake_clock::Ms());
        EXPECT_TRUE(NetConnected()) << c.what;
        PassTime(55);
        EXPECT_FALSE(NetConnected()) << c.what;
        std::vector<fake_socket::TimedSend> sends = Sends();
        ASSERT_EQ(sends.size(), c.pingsAtMs.size()) << c.what;
        for (std::size_t i = 0; i < sends.size(); ++i) {
            EXPECT_EQ(sends[i].bytes, "PING :vimo\r\n") << c.what;
            EXPECT_NEAR(double(sends[i].atMs), double(c.pingsAtMs[i]), 55) << c.what;
        }
    }
}

// The next connection joins the channel the client was in when the last
// one was lost: none after leaving it, the configured one when the loss
// came before the JOIN went.
TEST_F(Connection, TheNextConnectionJoinsTheChannelTheClientWasIn) {
    struct Case {
        const char* what;
        std::vector<std::string> received;  // after the registration
        bool registered;
        std::string joinedNext;
    } cases[] = {
        {"in the channel", {":me!x@h JOIN :#os2"}, true, "JOIN #os2\r\n"},
        {"left it", {":me!x@h JOIN :#os2", ":me!x@h PART #os2 :bye"}, true, ""},
        {"in another one",
         {":me!x@h JOIN :#os2", ":me!x@h PART #os2", ":me!x@h JOIN #other"},
         true,
         "JOIN #other\r\n"},
        {"lost during the registration", {}, false, "JOIN #os2\r\n"},
    };
    for (const Case& c : cases) {
        if (&c != cases) {
            TearDown();
            SetUp();
        }
        if (c.registered) Register();
        for (const std::string& line : c.received) Receive(line);
        Receive("ERROR :Closing link");
        ConnectionLost();
        EXPECT_TRUE(CurrentChannel.Empty()) << c.what;
        EXPECT_FALSE(NetConnected()) << c.what;
        Sent();

        ASSERT_TRUE(ConnectAndRegister()) << c.what;
        EXPECT_TRUE(LastServerError.Empty()) << c.what;
        EXPECT_FALSE(EngineRegistered()) << c.what;
        EXPECT_EQ(Sent(), "CAP LS 302\r\nNICK me\r\nUSER login host server :Full Name\r\n")
            << c.what;
        Register();
        EXPECT_TRUE(EngineRegistered()) << c.what;
        EXPECT_EQ(Sent(), c.joinedNext) << c.what;
    }
}

// A JOIN still waiting for its pause is not sent into no connection, and
// lines still queued are reported, not dropped unseen.
TEST_F(Connection, ALostConnectionLeavesNothingPending) {
    Receive(":srv 001 me :Welcome");
    for (int i = 0; i < 7; ++i) SendLine("PRIVMSG #os2 :line " + IntToStr(i));
    Receive(":srv 376 me :End of MOTD");
    TakeEvents();
    ConnectionLost();
    PassTime(5 * kSecond);
    EXPECT_EQ(EngineDueMs(), kEngineNothingDueMs);
    std::vector<std::string> events = TakeEvents();
    ASSERT_EQ(events.size(), 4u) << "the burst less NICK and USER went";
    EXPECT_EQ(events[0],
              "OnAlert(None) text=not sent (the connection was lost): PRIVMSG #os2 :line 3 chan=");
    SendToChannel("typed");
    EXPECT_EQ(TakeEvents(),
              std::vector<std::string>{"OnAlert(None) text=not sent (not connected): typed chan="});
}

}  // namespace
