// The outgoing commands and the registration, as bytes on the wire.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "engine/engine.h"
#include "engine/engine_session.h"
#include "fakes/fake_resolve.h"
#include "fakes/fake_socket.h"
#include "net/net.h"
#include "util/settings.h"

namespace {

struct Case {
    const char* description;
    std::string in;  // CurrentChannel
    void (*command)();
    std::string sent;
};

// Longer than a sent line may be: "PRIVMSG #os2 :" takes 14 characters, so of these 250 the first
// 239 fit into the 253 that go out before CR LF.
const std::string kText250(250, 't');
const std::string kLine300(300, 'l');

// A captureless lambda converts to the plain function pointer in Case, so a row can use only
// globals such as kText250. That string stands above the table because the rows read it while they
// are built, and objects of one source file are initialised in the order they are written.
const Case kCases[] = {
    {"text to the channel", "#os2", [] { SendToChannel("hello"); }, "PRIVMSG #os2 :hello\r\n"},
    {"text in no channel goes raw", "", [] { SendToChannel("JOIN #os2"); }, "JOIN #os2\r\n"},
    {"empty text in no channel", "", [] { SendToChannel(""); }, "\r\n"},
    {"empty text to the channel", "#os2", [] { SendToChannel(""); }, "PRIVMSG #os2 :\r\n"},
    {"a long channel message is cut to 253 characters", "#os2",
     [] { SendToChannel(Str(kText250)); }, ("PRIVMSG #os2 :" + kText250).substr(0, 253) + "\r\n"},
    {"action", "#os2", [] { SendAction(" waves"); },
     "PRIVMSG #os2 :\x01"
     "ACTION waves\x01\r\n"},
    {"action without a leading blank", "#os2", [] { SendAction("waves"); },
     "PRIVMSG #os2 :\x01"
     "ACTIONwaves\x01\r\n"},
    {"action in no channel goes raw", "", [] { SendAction(" waves"); },
     "\x01"
     "ACTION waves\x01\r\n"},
    {"nick without its leading blanks", "", [] { SendNick("  bob"); }, "NICK bob\r\n"},
    {"empty nick", "", [] { SendNick(""); }, "NICK \r\n"},
    {"private message", "#os2", [] { SendPrivMsg(" alice hello there"); },
     "PRIVMSG alice :hello there\r\n"},
    {"only the first blank after the target goes", "", [] { SendPrivMsg("alice  hi"); },
     "PRIVMSG alice : hi\r\n"},
    {"a target with an empty message", "", [] { SendPrivMsg("bob "); }, "PRIVMSG bob :\r\n"},
    {"a target alone sends nothing", "#os2", [] { SendPrivMsg(" bob"); }, ""},
    {"no target sends nothing", "#os2", [] { SendPrivMsg("   "); }, ""},
    {"names of the channel", "#os2", [] { SendNames(); }, "NAMES #os2\r\n"},
    {"names in no channel", "", [] { SendNames(); }, ""},
    {"a line of 300 characters", "", [] { SendLine(Str(kLine300)); },
     kLine300.substr(0, 253) + "\r\n"},
    {"CTCP reply to the current sender", "",
     [] {
         // SendCtcpReply takes no recipient but reads it from the line being handled. No line is
         // being handled here, so the row fills in the sender by hand and clears the record
         // afterwards, or the next row would start with bob as its sender.
         ParsedLine.SenderNick = "bob";
         SendCtcpReply("VERSION x");
         ParsedLine = ParsedLineRecord{};
     },
     "NOTICE bob :\x01VERSION x\x01\r\n"},
};

TEST(Commands, SendExactlyTheseBytes) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.description);
        UseTestSettings();
        StartSession();
        // Set after StartSession, which empties the channel.
        CurrentChannel = Str(c.in);
        c.command();
        EXPECT_EQ(Sent(), c.sent);
        // No command changes the channel; only the server's answers do.
        EXPECT_EQ(CurrentChannel.ToString(), c.in);
        Disconnect();
    }
}

TEST(Registration, SendsCapLsPassNickAndUserInThisOrder) {
    const struct {
        const char* pass;
        const char* sent;
    } cases[] = {
        // An empty PASS would be a syntax error to a server that wants none.
        {"", "CAP LS 302\r\nNICK me\r\nUSER login host server :Full Name\r\n"},
        {"secret",
         "CAP LS 302\r\nPASS secret\r\nNICK me\r\nUSER login host server :Full Name\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pass);
        UseTestSettings();
        Settings.UserPass = c.pass;
        // StartSession would take the registration lines out of what was sent, and they are what
        // this test compares, so it resets the socket and connects by itself.
        fake_socket::Reset();
        EXPECT_TRUE(ConnectAndRegister());
        EXPECT_EQ(fake_socket::LastConnectTarget(), "127.0.0.1:6667");
        EXPECT_EQ(Sent(), c.sent);
        EXPECT_TRUE(CurrentChannel.Empty());
        Disconnect();
    }
}

TEST(Registration, EachConnectionStartsOverWithUserNick) {
    UseTestSettings();
    StartSession();
    // Each refusal names the nick tried last and is answered with that nick plus one underscore:
    // "me" gives "me_", and "me__" gives "me___". Three refusals use up the tries the engine makes
    // by itself.
    for (const char* nick : {"me", "me_", "me__"}) {
        Receive(":srv 433 * " + std::string(nick) + " :Nickname is already in use");
    }
    EXPECT_EQ(Sent(), "NICK me_\r\nNICK me__\r\nNICK me___\r\n");
    Receive(":srv 001 me___ :Welcome");
    EXPECT_EQ(OwnNick.ToString(), "me___");
    Disconnect();

    StartSession();
    EXPECT_EQ(OwnNick.ToString(), "me");
    // Answered only if both the welcome and the count of tries were forgotten: a refusal after a
    // welcome, or after three tries, is shown to the user and sends no NICK.
    Receive(":srv 433 * me :Nickname is already in use");
    EXPECT_EQ(Sent(), "NICK me_\r\n") << "neither the welcome nor the tries carry over";
    Disconnect();
}

TEST(Registration, TlsSettingsReachTheConnection) {
    UseTestSettings();
    // A host name, not the address the test settings use, so that the name handed to TLS can be
    // told from the address connected to.
    Settings.Server = "irc.example.org";
    fake_resolve::AddHost("irc.example.org", {"10.0.0.1"});
    Settings.TLS = true;
    Settings.TLSVerify = false;
    Settings.TLSCAFile = "ca.pem";
    Settings.TLSCert = "me.pem";
    fake_socket::Reset();
    EXPECT_TRUE(ConnectAndRegister());
    fake_socket::TlsStarted tls = fake_socket::LastTlsStart();
    EXPECT_EQ(tls.serverName, "irc.example.org");
    EXPECT_FALSE(tls.verify);
    EXPECT_EQ(tls.caFile, "ca.pem");
    EXPECT_EQ(tls.certFile, "me.pem");
    // The first 12 bytes are the 10 of "CAP LS 302" and its CR LF.
    EXPECT_EQ(Sent().substr(0, 12), "CAP LS 302\r\n") << "registration goes through the TLS stream";
    Disconnect();
    // Settings is global, so the TLS values would otherwise stay set for later code.
    UseTestSettings();
}

TEST(Registration, AFailedConnectionSendsNothing) {
    UseTestSettings();
    fake_socket::Reset();
    fake_socket::FailConnect(ECONNREFUSED);
    EXPECT_FALSE(ConnectAndRegister());
    EXPECT_EQ(Sent(), "");
    EXPECT_FALSE(NetConnected());
}

TEST(Registration, DisconnectClosesTheConnectionAndSendsNothing) {
    UseTestSettings();
    StartSession();
    // Without this the checks after Disconnect would also hold for a session that never connected.
    ASSERT_TRUE(NetConnected());
    Disconnect();
    EXPECT_FALSE(NetConnected());
    EXPECT_EQ(fake_socket::OpenSockets(), 0);
    EXPECT_EQ(Sent(), "");
}

}  // namespace
