// The session log's bytes after short sessions against the fake peer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/engine_session.h"
#include "engine/session_log.h"
#include "fakes/fake_socket.h"
#include "util/settings.h"

namespace {

namespace fs = std::filesystem;

std::string Sent(const std::string& line) {
    return "S\xB3 " + line + "\r\n";
}
std::string Got(const std::string& line) {
    return "R\xB3 " + line + "\r\n";
}

class SessionLogTest : public ::testing::Test {
   protected:
    void SetUp() override {
        dir_ = ScratchDir("log");
        UseTestSettings();
        Settings.LogIt = true;
        ASSERT_LE(LogPath().string().size(), 80u) << "longer than a LogFile setting holds";
        Settings.LogFile = Str(LogPath().string());
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path LogPath() const { return dir_ / "session.log"; }

    std::string LogBytes() const {
        std::ifstream in(LogPath(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path dir_;
};

// Without a UserPass no PASS goes out; CAP LS goes ahead of it.
const std::string kCapLs = Sent("CAP LS 302");
const std::string kRegistration =
    kCapLs + Sent("NICK me") + Sent("USER login host server :Full Name");

TEST_F(SessionLogTest, RecordsEveryLineInOrderWithoutPasswords) {
    Settings.UserPass = "secret";
    Settings.Login = "PRIVMSG NickServ :IDENTIFY me secret";
    const std::string odd("\x80\xB3\xFF \0 \x01x\x01", 9);
    const std::string long_line = ":srv 372 me :" + std::string(387, 'm');

    StartSession();
    Receive("PING :x");
    Receive(":srv 376 me :End of MOTD");
    PassTime(1100);
    SendToChannel("PRIVMSG NickServ :IDENTIFY me typed");  // typed, so kept whole
    SendToChannel("");
    Receive(":bob!x@h PRIVMSG me :" + odd);
    Receive(long_line);
    PassTime(5000);
    Disconnect();

    // The burst is spent with the Login line and the JOIN: the two lines
    // typed leave, and are recorded, after the lines received meanwhile.
    ASSERT_EQ(long_line.size(), 400u);
    EXPECT_EQ(LogBytes(), kCapLs + Sent("PASS ") + kRegistration.substr(kCapLs.size()) + Got("PING :x") + Sent("PONG :x") +
                              Got(":srv 376 me :End of MOTD") + Sent("PRIVMSG ") +
                              Sent("JOIN #os2") + Got(":bob!x@h PRIVMSG me :" + odd) +
                              Got(long_line) + Sent("PRIVMSG NickServ :IDENTIFY me typed") +
                              Sent(""));
}

// A channel's key is a password: the JOIN that carries one is logged, and
// reported when not sent, without it.
TEST_F(SessionLogTest, AJoinIsRecordedWithoutItsKey) {
    StartSession();
    SendLine("JOIN #os2 sesame");
    SendLine("JOIN #a,#b k1,k2");
    SendLine("JOIN #plain");
    PassTime(5000);
    Disconnect();
    EXPECT_EQ(LogBytes(),
              kRegistration + Sent("JOIN #os2 ") + Sent("JOIN #a,#b ") + Sent("JOIN #plain"));
    EXPECT_EQ(WithoutPasswords("JOIN #os2 sesame").ToString(), "JOIN #os2 ");
}

TEST_F(SessionLogTest, ALoginLineWithoutBlanksIsRecordedWhole) {
    Settings.Login = "AWAY";
    StartSession();
    Receive(":srv 376 me :End");
    PassTime(1100);
    Disconnect();
    EXPECT_EQ(LogBytes(),
              kRegistration + Got(":srv 376 me :End") + Sent("AWAY") + Sent("JOIN #os2"));
}

// A line the socket never takes is not in the log; it is reported, and the
// report of the Login line, like its record, leaves its password out.
TEST_F(SessionLogTest, ALineNotSentIsReportedAndNotRecorded) {
    Settings.UserPass = "secret";
    Settings.Login = "PRIVMSG NickServ :IDENTIFY me sesame";
    StartSession();
    fake_socket::BlockSends(1000000);
    Receive(":srv 376 me :End");
    PassTime(65000);
    Disconnect();
    EXPECT_EQ(TakeEvents(),
              (std::vector<std::string>{
                  "OnAlert(None) text=not sent (the server took nothing for 60 seconds): PRIVMSG  "
                  "chan=",
                  "OnAlert(None) text=not sent (the server took nothing for 60 seconds): JOIN #os2 "
                  "chan="}));
    EXPECT_EQ(LogBytes(), kCapLs + Sent("PASS ") + kRegistration.substr(kCapLs.size()) + Got(":srv 376 me :End"));
    EXPECT_EQ(LogBytes().find("sesame"), std::string::npos);
}

// Neither the SASL password nor its base64 reaches the log or a report of
// lines not sent: AUTHENTICATE is kept as its first word.
TEST_F(SessionLogTest, NoSaslSecretReachesTheLogOrAReport) {
    Settings.SASLUser = "me";
    Settings.SASLPass = "sesame";
    const std::string ls = ":srv CAP * LS :sasl=PLAIN";
    for (bool blocked : {false, true}) {
        SCOPED_TRACE(blocked ? "not sent" : "sent");
        StartSession();
        Receive(ls);
        Receive(":srv CAP * ACK :sasl");
        if (blocked) fake_socket::BlockSends(1000000);
        Receive("AUTHENTICATE +");
        PassTime(65000);
        Disconnect();
        std::string log = LogBytes();
        std::string events;
        for (const std::string& event : TakeEvents()) events += event + "\n";
        for (const char* secret : {"sesame", "c2VzYW1l", "bWUAbWUAc2VzYW1l"}) {
            EXPECT_EQ(log.find(secret), std::string::npos) << log;
            EXPECT_EQ(events.find(secret), std::string::npos) << events;
        }
        EXPECT_NE(log.find(Sent("AUTHENTICATE ") + Got("AUTHENTICATE +")), std::string::npos)
            << log;
        if (blocked) {
            EXPECT_NE(events.find("not sent (the server took nothing for 60 seconds): "
                                  "AUTHENTICATE  chan="),
                      std::string::npos)
                << events;
        } else {
            EXPECT_NE(log.find(Got("AUTHENTICATE +") + Sent("AUTHENTICATE ") + Sent("QUIT")),
                      std::string::npos)
                << log;
        }
    }
}

// A run's first connection replaces the log of the run before; each
// connection made again in the run appends to it, in order.
TEST_F(SessionLogTest, ARunReplacesTheLogAndItsLaterConnectionsAppend) {
    StartSession();
    for (int i = 0; i < 20; ++i) Receive("PING :earlier run");
    Disconnect();
    ASSERT_GT(LogBytes().size(), 500u);

    StartSession();
    Receive("PING :first");
    ConnectionLost();
    ASSERT_TRUE(ConnectAndRegister());
    Receive("PING :second");
    ConnectionLost();
    ASSERT_TRUE(ConnectAndRegister());
    Receive("PING :third");
    Disconnect();
    EXPECT_EQ(LogBytes(), kRegistration + Got("PING :first") + Sent("PONG :first") + kRegistration +
                              Got("PING :second") + Sent("PONG :second") + kRegistration +
                              Got("PING :third") + Sent("PONG :third"));
}

TEST_F(SessionLogTest, ALogLongerThanItsBufferArrivesWhole) {
    std::string expected = kRegistration;
    StartSession();
    for (int i = 0; i < 100; ++i) {
        std::string line = ":srv 372 me :" + std::to_string(i) + std::string(380, '-');
        Receive(line);
        expected += Got(line);
    }
    Disconnect();
    ASSERT_GT(expected.size(), 32768u);
    EXPECT_EQ(LogBytes(), expected);
}

TEST_F(SessionLogTest, LogItOffCreatesNoFile) {
    Settings.LogIt = false;
    StartSession();
    Receive("PING :x");
    Disconnect();
    EXPECT_FALSE(fs::exists(LogPath()));
}

TEST_F(SessionLogTest, ALogThatCannotBeOpenedLeavesTheSessionAlone) {
    Settings.LogFile = Str((dir_ / "missing" / "session.log").string());
    StartSession();
    Receive("PING :x");
    EXPECT_EQ(::Sent(), "PONG :x\r\n");
    Disconnect();
    EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

}  // namespace
