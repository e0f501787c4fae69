// The transport against a scripted peer and a fake clock: the waits, the
// time limits and the partial or failing sends, without real time passing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "fakes/fake_clock.h"
#include "fakes/fake_resolve.h"
#include "fakes/fake_socket.h"
#include "net/net.h"
#include "net/timers.h"

namespace {

using ::testing::ElementsAre;

constexpr std::int32_t kCapacity = 511;
// A 60-second limit started at ms 0 runs out at the start of tick 1093.
constexpr std::int64_t kLimitEndsAtMs = (1092 + 1) * kMsPerTick;

class Transport : public ::testing::Test {
   protected:
    void SetUp() override {
        fake_clock::Reset();
        fake_socket::Reset();
        ASSERT_EQ(NetConnect("127.0.0.1", 6667), kNetOk);
        fake_socket::TakeSendOffers();
    }
    void TearDown() override { NetClose(); }

    // One NetReadLine; the line, or "<none>" when it gave false.
    std::string ReadLine() {
        std::int32_t len = -1;
        if (!NetReadLine(buf_, kCapacity, len)) return len == 0 ? "<none>" : "<bad len>";
        return std::string(reinterpret_cast<const char*>(buf_), len);
    }

    unsigned char buf_[kCapacity + 1] = {};
};

// Each test starts from no names known, a clock at 0 and a peer that takes
// every connect at once.
class Connect : public ::testing::Test {
   protected:
    void SetUp() override {
        fake_clock::Reset();
        fake_socket::Reset();
        fake_resolve::Reset();
    }
    void TearDown() override { NetClose(); }
};

TEST_F(Connect, NumericAddressesOfEitherFamilyNeedNoLookUp) {
    const std::pair<const char*, const char*> cases[] = {
        {"127.0.0.1", "127.0.0.1:6667"},
        {"::1", "[::1]:6667"},
        {"2001:db8::1", "[2001:db8::1]:6667"},
    };
    for (auto [server, target] : cases) {
        EXPECT_EQ(NetConnect(server, 6667), kNetOk) << server;
        EXPECT_TRUE(NetConnected()) << server;
        EXPECT_EQ(fake_socket::LastConnectTarget(), target);
        EXPECT_STREQ(NetLastError(), "") << server;
        NetClose();
        EXPECT_FALSE(NetConnected()) << server;
        EXPECT_EQ(fake_socket::OpenSockets(), 0) << server;
    }
    EXPECT_EQ(fake_resolve::LookUps(), 0);
}

TEST_F(Connect, NameUsesItsLookedUpAddress) {
    fake_resolve::AddHost("irc.example.org", {"10.1.2.3", "10.1.2.4"});
    EXPECT_EQ(NetConnect("irc.example.org", 7000), kNetOk);
    EXPECT_EQ(fake_resolve::LookUps(), 1);
    EXPECT_EQ(fake_socket::LastConnectTarget(), "10.1.2.3:7000");
    EXPECT_EQ(fake_socket::OpenSockets(), 1);
}

TEST_F(Connect, FailuresGiveTheirCodeAndTheHostsReasonAndLeaveNoSocket) {
    struct Case {
        const char* what;
        const char* server;
        std::function<void()> arrange;
        std::uint8_t code;
        const char* reason;
    };
    const Case cases[] = {
        {"unknown name", "no.such.host", [] {}, kNetNoSuchHost, "Name or service not known"},
        {"no socket", "127.0.0.1", [] { fake_socket::FailSocket(EMFILE); }, kNetNoSocket,
         "Too many open files"},
        {"refused", "127.0.0.1", [] { fake_socket::FailConnect(ECONNREFUSED); }, kNetConnectFailed,
         "Connection refused"},
        {"every address refused", "two.example",
         [] {
             fake_resolve::AddHost("two.example", {"10.0.0.1", "::2"});
             fake_socket::FailConnect(ECONNREFUSED);
         },
         kNetConnectFailed, "none of its 2 addresses connected; the last: Connection refused"},
    };
    for (const Case& c : cases) {
        fake_socket::Reset();
        c.arrange();
        EXPECT_EQ(NetConnect(c.server, 6667), c.code) << c.what;
        EXPECT_FALSE(NetConnected()) << c.what;
        EXPECT_STREQ(NetLastError(), c.reason) << c.what;
        EXPECT_EQ(fake_socket::OpenSockets(), 0) << c.what;
    }
}

// A name's addresses are tried in their order: the next begins when the
// one before has failed, or has not connected after 250 ms; the first that
// connects is kept and every other socket is closed.
TEST_F(Connect, AddressesAreTriedInTurnAQuarterSecondApart) {
    using fake_socket::Answer;
    struct Plan {
        Answer answer;
        std::int64_t afterMs;
    };
    struct Case {
        const char* what;
        std::vector<Plan> plans;  // for A, B and C in turn
        std::vector<std::int64_t> startsMs;
        std::int64_t endsMs;
        std::uint8_t code;
        const char* reason;
    };
    const char* targets[] = {"10.0.0.1:6697", "[2001:db8::2]:6697", "10.0.0.3:6697"};
    const Case cases[] = {
        {"the first answers", {{Answer::kConnects, 0}}, {0}, 0, kNetOk, ""},
        {"the first is slow but in time",
         {{Answer::kConnects, 200}, {Answer::kConnects, 0}},
         {0},
         200,
         kNetOk,
         ""},
        {"a refusal starts the next at once",
         {{Answer::kRefuses, 0}, {Answer::kConnects, 0}},
         {0, 0},
         0,
         kNetOk,
         ""},
        {"a late refusal starts the next then",
         {{Answer::kRefuses, 100}, {Answer::kConnects, 30}},
         {0, 100},
         130,
         kNetOk,
         ""},
        {"a refusal beside a silent attempt starts the next at once",
         {{Answer::kSilent, 0}, {Answer::kRefuses, 50}, {Answer::kConnects, 0}},
         {0, 250, 300},
         300,
         kNetOk,
         ""},
        {"a silent address costs 250 ms",
         {{Answer::kSilent, 0}, {Answer::kSilent, 0}, {Answer::kConnects, 10}},
         {0, 250, 500},
         510,
         kNetOk,
         ""},
        {"the first to connect wins, not the first begun",
         {{Answer::kConnects, 900}, {Answer::kConnects, 400}, {Answer::kConnects, 700}},
         {0, 250, 500},
         650,
         kNetOk,
         ""},
        {"every address silent",
         {{Answer::kSilent, 0}, {Answer::kSilent, 0}, {Answer::kSilent, 0}},
         {0, 250, 500},
         30000,
         kNetConnectFailed,
         "none of its 3 addresses connected; the last: Connection timed out"},
        {"every address refuses",
         {{Answer::kRefuses, 0}, {Answer::kRefuses, 20}, {Answer::kRefuses, 0}},
         {0, 0, 20},
         20,
         kNetConnectFailed,
         "none of its 3 addresses connected; the last: Connection refused"},
    };
    for (const Case& c : cases) {
        fake_clock::Reset();
        fake_socket::Reset();
        fake_resolve::AddHost("irc.example.org", {"10.0.0.1", "2001:db8::2", "10.0.0.3"});
        for (std::size_t i = 0; i < c.plans.size(); ++i) {
            fake_socket::PlanConnect(targets[i], c.plans[i].answer, c.plans[i].afterMs);
        }
        EXPECT_EQ(NetConnect("irc.example.org", 6697), c.code) << c.what;
        std::vector<std::int64_t> starts;
        for (const auto& start : fake_socket::TakeConnectStarts()) starts.push_back(start.atMs);
        EXPECT_EQ(starts, c.startsMs) << c.what;
        EXPECT_EQ(fake_clock::Ms(), c.endsMs) << c.what;
        EXPECT_STREQ(NetLastError(), c.reason) << c.what;
        EXPECT_EQ(fake_socket::OpenSockets(), c.code == kNetOk ? 1 : 0) << c.what;
        if (c.code == kNetOk) {
            NetSendStr("NICK me\r\n");
            EXPECT_EQ(fake_socket::TakeSent(), "NICK me\r\n") << c.what << ": the kept socket";
        }
        NetClose();
    }
}

TEST_F(Connect, TlsIsSetUpWithTheServersNameAndTheSettings) {
    NetTls tls;
    tls.on = true;
    tls.verify = false;
    tls.caFile = "/etc/vimo/ca.pem";
    tls.certFile = "me.pem";
    fake_resolve::AddHost("irc.example.org", {"10.0.0.1"});
    EXPECT_EQ(NetConnect("irc.example.org", 6697, tls), kNetOk);
    fake_socket::TlsStarted started = fake_socket::LastTlsStart();
    EXPECT_EQ(started.serverName, "irc.example.org");
    EXPECT_FALSE(started.verify);
    EXPECT_EQ(started.caFile, "/etc/vimo/ca.pem");
    EXPECT_EQ(started.certFile, "me.pem");

    EXPECT_EQ(NetConnect("::1", 6697, NetTls{true, true, "", ""}), kNetOk);
    EXPECT_EQ(fake_socket::LastTlsStart().serverName, "::1");
    EXPECT_TRUE(fake_socket::LastTlsStart().verify);

    fake_socket::Reset();
    EXPECT_EQ(NetConnect("127.0.0.1", 6697), kNetOk);
    EXPECT_EQ(fake_socket::LastTlsStart().serverName, "") << "no TLS unless asked";
}

// The handshake waits for what the stream asks (readable or writable), ends
// with the library's reason on a failure, and gives up after 15 seconds.
TEST_F(Connect, TlsHandshakeWaitsAsAskedAndFailsWithItsReason) {
    using host::Ready;
    struct Case {
        const char* what;
        fake_socket::TlsPlan plan;
        std::uint8_t code;
        const char* reason;
        std::int64_t endsMs;
    };
    const Case cases[] = {
        {"waits both ways",
         {{Ready::kWritable, Ready::kReadable, Ready::kWritable}, "", false},
         kNetOk,
         "",
         0},
        {"unknown authority",
         {{Ready::kReadable}, "certificate verification failed: unable to get local issuer", false},
         kNetTlsFailed,
         "TLS: certificate verification failed: unable to get local issuer",
         0},
        {"silent server",
         {{}, "", true},
         kNetTlsFailed,
         "TLS: no handshake within 15 seconds; does the server speak TLS on this port?",
         15000},
    };
    for (const Case& c : cases) {
        fake_clock::Reset();
        fake_socket::Reset();
        fake_socket::PlanTls(c.plan);
        EXPECT_EQ(NetConnect("127.0.0.1", 6697, NetTls{true, true, "", ""}), c.code) << c.what;
        EXPECT_STREQ(NetLastError(), c.reason) << c.what;
        EXPECT_EQ(fake_clock::Ms(), c.endsMs) << c.what;
        EXPECT_EQ(NetConnected(), c.code == kNetOk) << c.what;
        EXPECT_EQ(fake_socket::OpenSockets(), c.code == kNetOk ? 1 : 0) << c.what;
    }
}

TEST_F(Transport, LinesInAnyChunking) {
    const std::string wire = std::string("ab\r\ncd\nx\0y\r\na\rb\n\r\n", 18) + "last\r\n";
    const std::vector<std::string> lines = {"ab", "cd", std::string("x\0y", 3), "ab", "", "last"};
    for (std::int32_t chunk : {0, 1, 2, 5}) {
        fake_socket::SetReceiveChunk(chunk);
        fake_socket::Feed(wire);
        for (const std::string& line : lines) EXPECT_EQ(ReadLine(), line) << "chunk " << chunk;
        EXPECT_FALSE(NetDataWaiting()) << "chunk " << chunk;
    }
    EXPECT_EQ(fake_clock::Ms(), 0) << "every byte was there; nothing waited";
}

TEST_F(Transport, LineMustBeCompleteWithinItsSixtySeconds) {
    fake_socket::Feed("abc");
    fake_socket::FeedAfter(kLimitEndsAtMs - 1, "def\r\n");
    EXPECT_EQ(ReadLine(), "abcdef");

    fake_clock::SetMs(0);
    fake_socket::Feed("lost");
    fake_socket::FeedAfter(kLimitEndsAtMs, " part\r\nnext\r\n");
    buf_[0] = '#';
    EXPECT_EQ(ReadLine(), "<none>");
    EXPECT_EQ(buf_[0], '#') << "a failed read leaves the buffer alone";
    EXPECT_EQ(fake_clock::Ms(), kLimitEndsAtMs);
    EXPECT_EQ(ReadLine(), " part") << "the bytes of the lost line are gone";
    EXPECT_EQ(ReadLine(), "next");
}

TEST_F(Transport, LongLineKeepsItsHeadAndNeverYieldsItsTail) {
    const std::string head(kCapacity, 'h');
    buf_[kCapacity] = '#';
    fake_socket::Feed(head + std::string(700, 't') + "\r\nnext\r\n");
    EXPECT_EQ(ReadLine(), head);
    EXPECT_EQ(buf_[kCapacity], '#') << "nothing is stored past the capacity";
    EXPECT_EQ(ReadLine(), "next");

    // The rest of an over-long line that comes after the limit is still no line.
    fake_socket::Feed(head + "tt");
    EXPECT_EQ(ReadLine(), "<none>");
    fake_socket::Feed(":server 001 me :forged\r\nnext\r\n");
    EXPECT_EQ(ReadLine(), "<none>");
    EXPECT_EQ(ReadLine(), "next");
}

TEST_F(Transport, OrderlyCloseCountsOnlyOnceReached) {
    fake_socket::Feed("one\r\ntwo\r\n");
    fake_socket::PeerClose();
    EXPECT_TRUE(NetDataWaiting());
    EXPECT_EQ(ReadLine(), "one");
    EXPECT_TRUE(NetDataWaiting());
    EXPECT_EQ(ReadLine(), "two");
    EXPECT_TRUE(NetConnected()) << "the end of the stream has not been read yet";
    EXPECT_FALSE(NetDataWaiting());
    EXPECT_FALSE(NetConnected());
}

TEST_F(Transport, CloseDuringALineStillWaitsOutTheLimit) {
    fake_socket::Feed("partial");
    fake_socket::PeerClose();
    EXPECT_EQ(ReadLine(), "<none>");
    EXPECT_FALSE(NetConnected());
    EXPECT_EQ(fake_clock::Ms(), kLimitEndsAtMs);
}

TEST_F(Transport, ReceiveErrorIsNotAnEnd) {
    fake_socket::FailNextReceive(ECONNRESET);
    EXPECT_FALSE(NetDataWaiting());
    EXPECT_TRUE(NetConnected());
    fake_socket::Feed("x\n");
    EXPECT_EQ(ReadLine(), "x");
}

TEST_F(Transport, SendEmptyStringOffersNothingMore) {
    NetSendStr("");
    EXPECT_THAT(fake_socket::TakeSendOffers(), ElementsAre(0));
    EXPECT_EQ(fake_socket::TakeSent(), "");
}

// What the stack did not take is offered again, whole, until it is taken:
// a TLS stream needs the same bytes again after a would-block.
TEST_F(Transport, ShortSendIsFinishedWithTheRestOfferedWhole) {
    const std::string line = "PRIVMSG #chan :thirty bytes\r\n.";
    ASSERT_EQ(line.size(), 30u);
    fake_socket::LimitNextSend(10);
    NetSendStr(Str(line));
    EXPECT_EQ(fake_socket::TakeSent(), line);
    EXPECT_THAT(fake_socket::TakeSendOffers(), ElementsAre(30, 20));

    fake_socket::LimitNextSend(10);
    fake_socket::BlockSends(500, 1);
    NetSendStr(Str(line));
    EXPECT_EQ(fake_socket::TakeSent(), line);
    EXPECT_THAT(fake_socket::TakeSendOffers(), ElementsAre(30, 20, 20));
    EXPECT_EQ(fake_clock::Ms(), 500);
}

TEST_F(Transport, FullSendBufferGivesEachStepSixtySeconds) {
    struct Case {
        std::int64_t blockedMs;
        const char* sent;
        std::int64_t endsAtMs;
    };
    for (Case c : {Case{30000, "ab", 30000}, Case{kLimitEndsAtMs - 1, "ab", kLimitEndsAtMs - 1},
                   Case{kLimitEndsAtMs, "", kLimitEndsAtMs}}) {
        fake_clock::SetMs(0);
        fake_socket::BlockSends(c.blockedMs);
        NetSendStr("ab");
        EXPECT_EQ(fake_socket::TakeSent(), c.sent) << "blocked for " << c.blockedMs << " ms";
        EXPECT_EQ(fake_clock::Ms(), c.endsAtMs) << "blocked for " << c.blockedMs << " ms";
    }

    // A dropped byte ends its string, so no line leaves with a hole in it;
    // the next string tries again with fresh 60 seconds.
    fake_clock::SetMs(0);
    fake_socket::BlockSends(1000000);
    NetSendStr("abc");
    EXPECT_EQ(fake_socket::TakeSent(), "");
    EXPECT_GE(fake_clock::Ms(), 60060);
    EXPECT_LT(fake_clock::Ms(), 60200);
    fake_socket::BlockSends(0);
    NetSendStr("def");
    EXPECT_EQ(fake_socket::TakeSent(), "def");
    EXPECT_TRUE(NetConnected());
}

TEST_F(Transport, HardSendErrorStopsTheRestOfTheString) {
    fake_socket::LimitNextSend(10);
    fake_socket::FailSends(ECONNRESET, 1);
    NetSendStr("0123456789abcdefghijklmnopqrst");
    EXPECT_EQ(fake_socket::TakeSent(), "0123456789");
    EXPECT_THAT(fake_socket::TakeSendOffers(), ElementsAre(30, 20));

    fake_socket::FailSends(EPIPE);
    NetSendStr("PING :x\r\n");
    NetSendByte('!');
    EXPECT_THAT(fake_socket::TakeSendOffers(), ElementsAre(9, 1));
    EXPECT_EQ(fake_clock::Ms(), 0) << "a peer that is gone costs no waiting";
    EXPECT_TRUE(NetConnected());
}

TEST_F(Transport, IdleWaitSleepsInOneGoUntilDataKeyOrTime) {
    NetIdleWait(10000);
    EXPECT_EQ(fake_clock::Ms(), 10000);
    EXPECT_EQ(fake_clock::SleepCalls(), 1);

    fake_socket::FeedAfter(3000, "a\r\nb\r\n");
    NetIdleWait(10000);
    EXPECT_EQ(fake_clock::Ms(), 13000);
    EXPECT_EQ(ReadLine(), "a");
    NetIdleWait(10000);
    EXPECT_EQ(fake_clock::Ms(), 13000) << "a received line is still waiting";
    EXPECT_EQ(ReadLine(), "b");

    fake_socket::SetKeyboardReady(true);
    NetIdleWait(10000);
    EXPECT_EQ(fake_clock::Ms(), 13000);
    fake_socket::SetKeyboardReady(false);

    fake_socket::PeerClose();
    EXPECT_FALSE(NetDataWaiting());
    NetIdleWait(10000);
    EXPECT_EQ(fake_clock::Ms(), 13000) << "the end of the stream is for the caller to see now";

    NetClose();
    fake_socket::Feed("ignored\r\n");
    NetIdleWait(500);
    EXPECT_EQ(fake_clock::Ms(), 13500) << "without a connection only the time or a key count";
}

// A TLS stream may have to write before it can read: the waits for the
// rest of a line and the idle wait ask for what it waits for.
TEST_F(Transport, WaitsAskForWhatTheStreamWaitsFor) {
    fake_socket::SetReceiveWaitsFor(host::Ready::kWritable);
    fake_socket::Feed("PING");
    fake_socket::FeedAfter(3000, " :x\r\n");
    EXPECT_EQ(ReadLine(), "PING :x");
    EXPECT_EQ(fake_clock::Ms(), 3000);

    fake_socket::FeedAfter(2000, "next\r\n");
    EXPECT_FALSE(NetDataWaiting());
    NetIdleWait(10000);
    EXPECT_EQ(fake_clock::Ms(), 5000);
    EXPECT_EQ(ReadLine(), "next");
}

// Bytes a TLS stream holds show to no wait on the socket: once bytes came,
// the idle wait receives again before it waits.
TEST_F(Transport, IdleWaitNeverSleepsOnBytesTheStreamHolds) {
    fake_socket::Feed("first\r\n");
    fake_socket::FeedHeld("second\r\n");
    EXPECT_EQ(ReadLine(), "first");
    NetIdleWait(10000);
    EXPECT_EQ(fake_clock::Ms(), 0);
    EXPECT_EQ(ReadLine(), "second");
}

}  // namespace
