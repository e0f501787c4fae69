// The transport against a scripted peer and a fake clock: the waits, the
// time limits and the partial or failing sends, without real time passing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "fakes/fake_clock.h"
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

TEST(Connect, DottedAddressNeedsNoLookUp) {
    fake_socket::Reset();
    EXPECT_EQ(NetConnect("127.0.0.1", 6667), kNetOk);
    EXPECT_TRUE(NetConnected());
    EXPECT_EQ(fake_socket::LookUps(), 0);
    EXPECT_EQ(fake_socket::LastConnectTarget(), "127.0.0.1:6667");
    EXPECT_STREQ(NetLastError(), "");
    NetClose();
    EXPECT_FALSE(NetConnected());
    EXPECT_EQ(fake_socket::OpenSockets(), 0);
}

TEST(Connect, NameUsesItsLookedUpAddress) {
    fake_socket::Reset();
    fake_socket::AddHost("irc.example.org", "10.1.2.3");
    EXPECT_EQ(NetConnect("irc.example.org", 7000), kNetOk);
    EXPECT_EQ(fake_socket::LookUps(), 1);
    EXPECT_EQ(fake_socket::LastConnectTarget(), "10.1.2.3:7000");
    NetClose();
}

TEST(Connect, FailuresGiveTheirCodeAndTheHostsReasonAndLeaveNoSocket) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::uint8_t code;
        const char* reason;
        std::int32_t lookUps;
    };
    const Case cases[] = {
        {"unknown name", [] {}, kNetNoSuchHost, "Name or service not known", 1},
        {"no socket", [] { fake_socket::FailSocket(EMFILE); }, kNetNoSocket, "Too many open files",
         0},
        {"refused", [] { fake_socket::FailConnect(ECONNREFUSED); }, kNetConnectFailed,
         "Connection refused", 0},
    };
    for (const Case& c : cases) {
        fake_socket::Reset();
        c.arrange();
        Str host = c.code == kNetNoSuchHost ? "no.such.host" : "127.0.0.1";
        EXPECT_EQ(NetConnect(host, 6667), c.code) << c.what;
        EXPECT_FALSE(NetConnected()) << c.what;
        EXPECT_STREQ(NetLastError(), c.reason) << c.what;
        EXPECT_EQ(fake_socket::LookUps(), c.lookUps) << c.what;
        EXPECT_EQ(fake_socket::OpenSockets(), 0) << c.what;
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

TEST_F(Transport, ShortSendIsFinishedByteByByte) {
    const std::string line = "PRIVMSG #chan :thirty bytes\r\n.";
    ASSERT_EQ(line.size(), 30u);
    fake_socket::LimitNextSend(10);
    NetSendStr(Str(line));
    EXPECT_EQ(fake_socket::TakeSent(), line);
    std::vector<std::int32_t> offers(21, 1);
    offers[0] = 30;
    EXPECT_EQ(fake_socket::TakeSendOffers(), offers);
}

TEST_F(Transport, FullSendBufferGivesEachByteSixtySeconds) {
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
    EXPECT_THAT(fake_socket::TakeSendOffers(), ElementsAre(30, 1));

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

}  // namespace
