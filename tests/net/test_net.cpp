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

// A line the queue reported: when, what, and why it was dropped.
struct Reported {
    std::int64_t atMs;
    std::string line;
    std::string dropped;  // "" for a line sent
    bool operator==(const Reported&) const = default;
};

// Filled by the two reporters below in the order they are called, and emptied by the Transport
// set-up; sent and dropped lines share it, so tests can check their order against each other.
std::vector<Reported> reports;

void NoteSent(const Str& line) {
    reports.push_back({fake_clock::Ms(), line.ToString(), ""});
}

void NoteDropped(const Str& line, NetDropReason why) {
    // Indexed by the value of the drop reason, so the names must stand in the order of that
    // enumeration.
    const char* names[] = {"no room",     "not taken",     "send failed",
                           "left behind", "not connected", "lost"};
    reports.push_back({fake_clock::Ms(), line.ToString(), names[int(why)]});
}

// Lets googletest show a report as readable text when a comparison fails.
std::ostream& operator<<(std::ostream& out, const Reported& r) {
    return out << "{" << r.atMs << ", \"" << r.line << "\", \"" << r.dropped << "\"}";
}

// Each test here starts with an open plain connection to the scripted peer, the clock at 0 and no
// reports. The reporters go in before the connect and come out after the close, so they cover the
// whole life of the connection.
class Transport : public ::testing::Test {
   protected:
    void SetUp() override {
        fake_clock::Reset();
        fake_socket::Reset();
        reports.clear();
        NetSetReporters(NoteSent, NoteDropped);
        ASSERT_EQ(NetConnect("127.0.0.1", 6667), kNetOk);
        fake_socket::TakeSendOffers();
    }
    void TearDown() override {
        NetClose();
        NetSetReporters(nullptr, nullptr);
    }

    // NetReadLine as a main loop calls it, while received bytes wait: the
    // line, or "<none>" when the bytes at hand hold no whole line.
    std::string ReadLine() {
        // Starts at a value no read should leave behind: a first call that returns false without
        // setting the length to 0 shows up as "<bad len>".
        std::int32_t len = -1;
        // A false return from NetReadLine means its bytes finished no line, so the loop goes on
        // until nothing more is at hand. The loop condition also receives, which is how the end of
        // the stream gets noticed here.
        while (NetDataWaiting()) {
            if (NetReadLine(buf_, kCapacity, len))
                return std::string(reinterpret_cast<const char*>(buf_), len);
            if (len != 0) return "<bad len>";
        }
        return "<none>";
    }

    // The idle waits of a main loop with nothing else to do, until `untilMs`.
    static void IdleUntil(std::int64_t untilMs) {
        while (fake_clock::Ms() < untilMs) NetIdleWait(std::int32_t(untilMs - fake_clock::Ms()));
        // NetIdleWait sends before it waits and not after, so a line that comes due exactly at
        // `untilMs` needs this last send.
        NetSendQueued();
    }

    // One byte longer than the capacity given to NetReadLine, so a test can put a mark behind it
    // and see that it stays.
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
        // An IPv6 target is written in brackets, which keeps the port apart from the colons of the
        // address.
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
    // The first address connects at once, so the second is not tried and one socket is open.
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
        // Clears the failure the case before set up, so it must come before arrange. Without it
        // the failed socket creation would carry over into the refused case.
        fake_socket::Reset();
        c.arrange();
        EXPECT_EQ(NetConnect(c.server, 6667), c.code) << c.what;
        EXPECT_FALSE(NetConnected()) << c.what;
        // A single address gives the bare reason of the host; a name with several gives their
        // count and the reason of the last failure.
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
        // Holds one time for each connect begun, so a list shorter than the addresses also checks
        // that the later ones were left alone.
        std::vector<std::int64_t> startsMs;
        std::int64_t endsMs;
        std::uint8_t code;
        const char* reason;
    };
    const char* targets[] = {"10.0.0.1:6697", "[2001:db8::2]:6697", "10.0.0.3:6697"};
    // Each end follows from the starts. Where the first to connect wins, A would connect at 900, B
    // begins at 250 and connects at 650, and C would connect at 500 + 700 = 1200, so B wins at
    // 650. Where a refusal falls beside a silent attempt, B begins at 250 and is refused at 300,
    // so C begins at 300 and not at 500. When no address answers, the whole attempt ends at 30000,
    // not 30 seconds after the last start.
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
        // The name has three addresses in every case. One without a plan would connect at once, so
        // trying it by mistake would show in the starts.
        for (std::size_t i = 0; i < c.plans.size(); ++i) {
            fake_socket::PlanConnect(targets[i], c.plans[i].answer, c.plans[i].afterMs);
        }
        EXPECT_EQ(NetConnect("irc.example.org", 6697), c.code) << c.what;
        std::vector<std::int64_t> starts;
        for (const auto& start : fake_socket::TakeConnectStarts()) starts.push_back(start.atMs);
        EXPECT_EQ(starts, c.startsMs) << c.what;
        EXPECT_EQ(fake_clock::Ms(), c.endsMs) << c.what;
        EXPECT_STREQ(NetLastError(), c.reason) << c.what;
        // One socket left after a success means the attempts that lost were closed; none after a
        // failure means the silent ones were closed too.
        EXPECT_EQ(fake_socket::OpenSockets(), c.code == kNetOk ? 1 : 0) << c.what;
        if (c.code == kNetOk) {
            // An urgent line goes out inside the queue call, so it shows at once which socket the
            // transport kept.
            NetQueueLine("NICK me", NetSendKind::Urgent);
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

    // Connects again without a close in between, which the transport accepts. An address given in
    // place of a name is handed to the TLS stream as the server name.
    EXPECT_EQ(NetConnect("::1", 6697, NetTls{true, true, "", ""}), kNetOk);
    EXPECT_EQ(fake_socket::LastTlsStart().serverName, "::1");
    EXPECT_TRUE(fake_socket::LastTlsStart().verify);

    // Forgets the TLS stream started above, so an empty name afterwards shows that this connect
    // started none.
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
    // A plan lists the waits, then the failure, then whether the server is silent. The planned
    // waits are met at once, so the first two cases end at 0; the silent one moves the clock to
    // the 15-second limit. A failure text from the library comes back with "TLS: " in front.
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
        // The connection itself succeeded before the handshake began, so a failed handshake has to
        // close a socket that was already open.
        EXPECT_EQ(fake_socket::OpenSockets(), c.code == kNetOk ? 1 : 0) << c.what;
    }
}

TEST_F(Transport, LinesInAnyChunking) {
    // The length of 18 is given because the text holds a zero byte; without it the string would
    // stop after the "x".
    const std::string wire = std::string("ab\r\ncd\nx\0y\r\na\rb\n\r\n", 18) + "last\r\n";
    // A line ends at its LF with or without a CR before it. A CR inside a line is left out, so
    // "a\rb" gives "ab", while a zero byte is kept and an empty line is still a line.
    const std::vector<std::string> lines = {"ab", "cd", std::string("x\0y", 3), "ab", "", "last"};
    // A chunk of 1 parts each CR from its LF and each line into single bytes, so the line being
    // built must survive from one receive to the next; 0 hands over the whole text in one piece.
    for (std::int32_t chunk : {0, 1, 2, 5}) {
        fake_socket::SetReceiveChunk(chunk);
        fake_socket::Feed(wire);
        for (const std::string& line : lines) EXPECT_EQ(ReadLine(), line) << "chunk " << chunk;
        EXPECT_FALSE(NetDataWaiting()) << "chunk " << chunk;
    }
    EXPECT_EQ(fake_clock::Ms(), 0) << "every byte was there; nothing waited";
}

TEST_F(Transport, LineInPartIsKeptWithoutWaitingForItsSixtySeconds) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::int64_t, std::string>> pieces;  // arrival ms, bytes
        std::vector<std::string> lines;
    } cases[] = {
        {"the rest just in time", {{0, "abc"}, {kLimitEndsAtMs - 1, "def\r\n"}}, {"abcdef"}},
        {"the rest too late: dropped up to its LF, the next line stands",
         {{0, "lost"}, {kLimitEndsAtMs, " part\r\nnext\r\n"}},
         {"next"}},
        {"the time runs from the first byte, not the last piece",
         {{0, "a"}, {50000, "b"}, {kLimitEndsAtMs, "c\r\nnext\r\n"}},
         {"next"}},
        {"a tail that comes in pieces is dropped to its LF",
         {{0, "a"},
          {kLimitEndsAtMs, "b"},
          {kLimitEndsAtMs + 1000, "c"},
          {kLimitEndsAtMs + 2000, "\nnext\n"}},
         {"next"}},
        {"a CR alone starts the line's time",
         {{0, "\r"}, {kLimitEndsAtMs, "x\r\nnext\r\n"}},
         {"next"}},
        {"the next line has its own time",
         {{0, "one\r\ntw"}, {kLimitEndsAtMs - 1, "o\r\nthr"}, {kLimitEndsAtMs + 59000, "ee\r\n"}},
         {"one", "two", "three"}},
    };
    // In the last case "tw" begins at 0 and is finished one millisecond before its limit. "thr"
    // begins at that moment, and its rest comes 59001 ms later, inside a limit of its own,
    // although the connection is by then far older than 60 seconds.
    for (const Case& c : cases) {
        // Run by hand so that each case has a new connection and a clock back at 0; a line left
        // unfinished by one case would otherwise run into the next.
        TearDown();
        SetUp();
        std::vector<std::string> got;
        for (const auto& [atMs, bytes] : c.pieces) {
            fake_clock::SetMs(atMs);
            fake_socket::Feed(bytes);
            // One piece may finish several lines or none, so lines are gathered until the bytes at
            // hand hold no more.
            for (std::string line; (line = ReadLine()) != "<none>";) got.push_back(line);
            EXPECT_EQ(fake_clock::Ms(), atMs) << c.what << ": nothing waits for the rest";
        }
        EXPECT_EQ(got, c.lines) << c.what;
    }
}

TEST_F(Transport, LongLineKeepsItsHeadAndNeverYieldsItsTail) {
    // Fills the capacity exactly; the 700 bytes after it belong to the same line and are thrown
    // away up to its LF.
    const std::string head(kCapacity, 'h');
    buf_[kCapacity] = '#';
    fake_socket::Feed(head + std::string(700, 't') + "\r\nnext\r\n");
    EXPECT_EQ(ReadLine(), head);
    EXPECT_EQ(buf_[kCapacity], '#') << "nothing is stored past the capacity";
    EXPECT_EQ(ReadLine(), "next");

    // The rest of an over-long line that comes after the limit is still no line.
    fake_socket::Feed(head + "tt");
    EXPECT_EQ(ReadLine(), "<none>");
    // Runs the time out while the line is over-long and still without its LF.
    fake_clock::SetMs(kLimitEndsAtMs);
    // These bytes look like a line but are the rest of the one begun above. The reader must
    // remember that it is still skipping to an LF; if the time limit simply started it afresh, it
    // would hand over ":server 001 me :forged" as a line from the server.
    fake_socket::Feed(":server 001 me :forged\r\nnext\r\n");
    EXPECT_EQ(ReadLine(), "next");
}

// A read returns to its caller after one block even when no LF has come, which lets a main loop
// look after keys and sends in between. The helper then reads block after block, and the line
// keeps its first 511 bytes.
TEST_F(Transport, OneCallTakesOneBlockSoAnEndlessLineHoldsNobody) {
    fake_socket::Feed(std::string(100000, 'x'));
    std::int32_t len = -1;
    EXPECT_FALSE(NetReadLine(buf_, kCapacity, len));
    EXPECT_EQ(len, 0);
    EXPECT_TRUE(fake_socket::PeerDataPending()) << "one call took more than one block";
    fake_socket::Feed("\r\n");
    EXPECT_EQ(ReadLine(), std::string(kCapacity, 'x'));
}

TEST_F(Transport, OrderlyCloseCountsOnlyOnceReached) {
    fake_socket::Feed("one\r\ntwo\r\n");
    fake_socket::PeerClose();
    EXPECT_TRUE(NetDataWaiting());
    EXPECT_EQ(ReadLine(), "one");
    EXPECT_TRUE(NetDataWaiting());
    EXPECT_EQ(ReadLine(), "two");
    EXPECT_TRUE(NetConnected()) << "the end of the stream has not been read yet";
    // This call makes the receive that meets the end of the stream, and that receive is what turns
    // NetConnected false on the next line.
    EXPECT_FALSE(NetDataWaiting());
    EXPECT_FALSE(NetConnected());
}

TEST_F(Transport, CloseDuringALineEndsAtOnce) {
    fake_socket::Feed("partial");
    fake_socket::PeerClose();
    // The bytes of the unfinished line are not handed over as a line when the stream ends; the
    // same loop finds the end and stops without waiting.
    EXPECT_EQ(ReadLine(), "<none>");
    EXPECT_FALSE(NetConnected());
    EXPECT_EQ(fake_clock::Ms(), 0);
}

TEST_F(Transport, ReceiveErrorIsNotAnEnd) {
    fake_socket::FailNextReceive(ECONNRESET);
    // A failed receive counts as nothing waiting. The connection stays up until the end of the
    // stream is read, so bytes that come later are still delivered.
    EXPECT_FALSE(NetDataWaiting());
    EXPECT_TRUE(NetConnected());
    fake_socket::Feed("x\n");
    EXPECT_EQ(ReadLine(), "x");
}

// Why the connection ended: a reset is not hidden by the end of the stream
// that follows it.
TEST_F(Transport, TheConnectionsEndKeepsItsFirstReason) {
    struct Case {
        const char* what;
        void (*end)();
        const char* reason;
    } cases[] = {
        {"an orderly close", [] { fake_socket::PeerClose(); }, "the server closed the connection"},
        {"a reset, then the end of the stream",
         [] {
             // The receive between the two steps takes the error before the peer closes. The end
             // of the stream is then met second, and must not replace the reason already noted.
             fake_socket::FailNextReceive(ECONNRESET);
             NetDataWaiting();
             fake_socket::PeerClose();
         },
         "Connection reset by peer"},
        {"given up", [] { NetAbandon("no answer"); }, "no answer"},
    };
    for (const Case& c : cases) {
        // Each case needs its own connection, which also starts with an empty end reason.
        ASSERT_EQ(NetConnect("127.0.0.1", 6667), kNetOk);
        EXPECT_STREQ(NetEndReason(), "") << c.what;
        c.end();
        NetDataWaiting();
        EXPECT_FALSE(NetConnected()) << c.what;
        EXPECT_STREQ(NetEndReason(), c.reason) << c.what;
        // Clears the end of the stream left by the case before; the next connection must start on
        // an open one.
        fake_socket::Reset();
    }
}

// The queue and the pacer.

std::vector<Reported> Sent(std::initializer_list<std::pair<std::int64_t, const char*>> lines) {
    // Builds the reports expected for lines that went out, leaving the reason for a drop empty.
    std::vector<Reported> out;
    for (auto [atMs, line] : lines) out.push_back({atMs, line, ""});
    return out;
}

TEST_F(Transport, PacedLinesGoInABurstThenOneEveryTwoSeconds) {
    for (char c = 'a'; c <= 'g'; ++c) EXPECT_TRUE(NetQueueLine(CharToStr(c), NetSendKind::Paced));
    EXPECT_EQ(fake_socket::TakeSent(), "a\r\nb\r\nc\r\nd\r\ne\r\n") << "the burst goes at once";
    EXPECT_EQ(NetQueuedLines(), 2);
    // Nothing else sends here, so f and g leave from within the idle waits as the pace allows one
    // more line at 2000 and another at 4000.
    IdleUntil(20000);
    EXPECT_EQ(reports,
              Sent({{0, "a"}, {0, "b"}, {0, "c"}, {0, "d"}, {0, "e"}, {2000, "f"}, {4000, "g"}}));
    EXPECT_EQ(fake_socket::TakeSent(), "f\r\ng\r\n");
    EXPECT_EQ(NetQueuedLines(), 0);
}

TEST_F(Transport, UrgentLinesGoAheadOfPacedOnesAndCostNoPace) {
    // Five of the seven use up the burst, so 6 and 7 are waiting when the urgent line comes.
    for (int i = 1; i <= 7; ++i) NetQueueLine("PRIVMSG #c :" + IntToStr(i), NetSendKind::Paced);
    fake_socket::TakeSent();
    reports.clear();
    fake_clock::SetMs(500);
    NetQueueLine("PONG :x", NetSendKind::Urgent);
    EXPECT_EQ(fake_socket::TakeSent(), "PONG :x\r\n");
    IdleUntil(10000);
    EXPECT_EQ(reports, Sent({{500, "PONG :x"}, {2000, "PRIVMSG #c :6"}, {4000, "PRIVMSG #c :7"}}));
}

TEST_F(Transport, CtcpRepliesArePacedAndRefusedWhileThreeWait) {
    int queued = 0;
    for (int i = 0; i < 20; ++i)
        queued += NetQueueLine("NOTICE bob :r" + IntToStr(i), NetSendKind::CtcpReply);
    EXPECT_EQ(queued, 8) << "five in the burst, three waiting";
    EXPECT_EQ(NetQueuedLines(), 3);
    // At 2000 the reply r5 goes, which leaves two waiting and room for one more under the limit of
    // three.
    IdleUntil(2000);
    EXPECT_TRUE(NetQueueLine("NOTICE bob :late", NetSendKind::CtcpReply))
        << "one went, so one more may wait";
    EXPECT_FALSE(NetQueueLine("NOTICE bob :refused", NetSendKind::CtcpReply));
    EXPECT_TRUE(NetQueueLine("PRIVMSG #c :typed", NetSendKind::Paced))
        << "other lines are not capped";
    IdleUntil(30000);
    std::vector<std::string> lines;
    // A refused reply is told to the caller by the false return alone; other lines that find no
    // room are reported as dropped.
    for (const Reported& r : reports) {
        EXPECT_EQ(r.dropped, "") << r.line << ": refused replies are not reported";
        lines.push_back(r.line);
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"NOTICE bob :r0", "NOTICE bob :r1", "NOTICE bob :r2",
                                               "NOTICE bob :r3", "NOTICE bob :r4", "NOTICE bob :r5",
                                               "NOTICE bob :r6", "NOTICE bob :r7",
                                               "NOTICE bob :late", "PRIVMSG #c :typed"}));
    // The five lines after the burst follow in the order queued, whatever their kind: r5 at 2000,
    // r6 at 4000, r7 at 6000, the late reply at 8000 and the typed line at 10000.
    EXPECT_EQ(reports.back().atMs, 10000) << "one line every two seconds after the burst";
}

TEST_F(Transport, LineThatDoesNotFitIsDroppedAndReported) {
    int queued = 0;
    for (int i = 0; i < 300; ++i)
        queued += NetQueueLine("PRIVMSG #c :" + IntToStr(i), NetSendKind::Paced);
    EXPECT_EQ(queued, 240 + 5) << "the burst went; 240 lines wait";
    EXPECT_EQ(NetQueuedLines(), 240);
    ASSERT_EQ(reports.size(), 5u + 55u);
    EXPECT_EQ(reports[5], (Reported{0, "PRIVMSG #c :245", "no room"}));
    EXPECT_EQ(reports.back(), (Reported{0, "PRIVMSG #c :299", "no room"}));

    // Lines that go at once have room kept for them, up to the bound.
    fake_socket::BlockSends(1000000);
    int urgent = 0;
    for (int i = 0; i < 20; ++i)
        urgent += NetQueueLine("PONG :" + IntToStr(i), NetSendKind::Urgent);
    EXPECT_EQ(urgent, 16);
    EXPECT_EQ(NetQueuedLines(), 256);
    EXPECT_EQ(reports.back(), (Reported{0, "PONG :19", "no room"}));
}

TEST_F(Transport, LinesAreCutAndFramedWithCrLf) {
    // The text is cut to the line limit before the CRLF is added, so the ending is never what gets
    // cut off. The report carries the line as it was cut, without the CRLF, and an empty line goes
    // out as a bare CRLF.
    NetQueueLine(Str(std::string(300, 'x')), NetSendKind::Urgent);
    NetQueueLine(Str(), NetSendKind::Urgent);
    EXPECT_EQ(fake_socket::TakeSent(), std::string(kNetLineMax, 'x') + "\r\n\r\n");
    EXPECT_EQ(reports,
              (std::vector<Reported>{{0, std::string(kNetLineMax, 'x'), ""}, {0, "", ""}}));
}

TEST_F(Transport, LineNotTakenWithinSixtySecondsOfGoingIsDroppedAndReported) {
    fake_socket::BlockSends(1000000);
    NetQueueLine("PRIVMSG #c :first", NetSendKind::Paced);
    // The limit is counted in clock ticks, so starting on the first millisecond of a tick makes
    // the end of the second line's time exact.
    constexpr std::int64_t kLater = 546 * kMsPerTick;  // a tick's start, about 30 s on
    fake_clock::SetMs(kLater);
    NetQueueLine("PRIVMSG #c :second", NetSendKind::Paced);
    // Both lines are within the burst, so each is let go when queued and its 60 seconds run from
    // then: the first from 0, the second from `kLater`. The second does not share the limit of the
    // first.
    IdleUntil(kLimitEndsAtMs + kLater);
    EXPECT_EQ(reports, (std::vector<Reported>{
                           {kLimitEndsAtMs, "PRIVMSG #c :first", "not taken"},
                           {kLimitEndsAtMs + kLater, "PRIVMSG #c :second", "not taken"}}));
    EXPECT_EQ(fake_socket::TakeSent(), "");
    EXPECT_EQ(NetQueuedLines(), 0);

    // Taken a moment before its time runs out, a line goes whole.
    reports.clear();
    // Counted from now, so the socket has room again one millisecond before the time of the third
    // line runs out.
    fake_socket::BlockSends(kLimitEndsAtMs - 1);
    NetQueueLine("PRIVMSG #c :third", NetSendKind::Paced);
    IdleUntil(fake_clock::Ms() + 2 * kLimitEndsAtMs);
    EXPECT_EQ(fake_socket::TakeSent(), "PRIVMSG #c :third\r\n");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].dropped, "");
}

TEST_F(Transport, ALineBegunIsFinishedAndNoLineHasAHole) {
    // The peer gets the first 5 bytes, "PRIVM", and then nothing until 100000.
    fake_socket::LimitNextSend(5);
    NetQueueLine("PRIVMSG #c :begun", NetSendKind::Paced);
    fake_socket::BlockSends(100000);
    NetQueueLine("PRIVMSG #c :behind", NetSendKind::Paced);
    EXPECT_EQ(reports, std::vector<Reported>{}) << "a line is reported once it is all gone";
    IdleUntil(100000);
    // The line behind is dropped at its limit because none of it has left. The one begun stays
    // past the same limit: giving it up would leave "PRIVM" on the wire, and the next line would
    // be joined to it.
    EXPECT_EQ(reports, (std::vector<Reported>{{kLimitEndsAtMs, "PRIVMSG #c :behind", "not taken"},
                                              {100000, "PRIVMSG #c :begun", ""}}));
    EXPECT_EQ(fake_socket::TakeSent(), "PRIVMSG #c :begun\r\n");
}

TEST_F(Transport, SendErrorDropsAndReportsEveryLineAtOnce) {
    for (int i = 0; i < 7; ++i) NetQueueLine("PRIVMSG #c :" + IntToStr(i), NetSendKind::Paced);
    // Five lines are gone by now; 5 and 6 wait for the pace, which lets the first of them go at
    // 2000.
    fake_socket::FailSends(ECONNRESET);
    fake_clock::SetMs(2000);
    NetSendQueued();
    NetQueueLine("PONG :x", NetSendKind::Urgent);
    std::vector<Reported> failed;
    for (int i = 5; i < 7; ++i)
        failed.push_back({2000, "PRIVMSG #c :" + std::to_string(i), "send failed"});
    failed.push_back({2000, "PONG :x", "send failed"});
    EXPECT_EQ(std::vector<Reported>(reports.begin() + 5, reports.end()), failed);
    EXPECT_EQ(NetQueuedLines(), 0);
    fake_socket::TakeWaits();
    NetIdleWait(10000);
    // The socket is still watched for reading after a failed send, since the end of the stream has
    // yet to arrive.
    EXPECT_EQ(fake_socket::TakeWaits(), (std::vector<fake_socket::Wait>{{true, false, 10000}}))
        << "a failed socket is not watched for room";
}

TEST_F(Transport, LinesWaitingForThePaceCanBeGivenUpAndAreReported) {
    for (int i = 0; i < 7; ++i) NetQueueLine("PRIVMSG #c :" + IntToStr(i), NetSendKind::Paced);
    NetQueueLine("NOTICE bob :r", NetSendKind::CtcpReply);
    NetQueueLine("QUIT", NetSendKind::Urgent);
    // The urgent QUIT has already gone when this is called, so the drop reaches the two paced
    // lines and the reply, reported in the order they were queued.
    NetDropWaiting();
    std::vector<Reported> tail(reports.begin() + 5, reports.end());
    EXPECT_EQ(tail, (std::vector<Reported>{{0, "QUIT", ""},
                                           {0, "PRIVMSG #c :5", "left behind"},
                                           {0, "PRIVMSG #c :6", "left behind"},
                                           {0, "NOTICE bob :r", "left behind"}}));
    EXPECT_EQ(NetQueuedLines(), 0);
    // The clock has not moved, so the burst is still spent and these replies must wait. All three
    // are accepted only if the dropped reply no longer counts towards the limit of three.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(NetQueueLine("NOTICE bob :again", NetSendKind::CtcpReply));
}

TEST_F(Transport, ClosingForgetsTheQueueAndTheSpentPace) {
    // Spends the whole burst and leaves three lines waiting, which the close then empties from the
    // queue.
    for (int i = 0; i < 8; ++i) NetQueueLine("PRIVMSG #c :" + IntToStr(i), NetSendKind::Paced);
    NetClose();
    EXPECT_EQ(NetQueuedLines(), 0);
    EXPECT_FALSE(NetQueueLine("PRIVMSG #c :closed", NetSendKind::Paced));
    EXPECT_EQ(reports.back(), (Reported{0, "PRIVMSG #c :closed", "not connected"}));
    ASSERT_EQ(NetConnect("127.0.0.1", 6667), kNetOk);
    fake_socket::TakeSent();
    // The clock is still at 0, so it is the new connection and not the passing of time that gives
    // the burst back.
    for (int i = 0; i < 5; ++i) NetQueueLine("PRIVMSG #c :" + IntToStr(i), NetSendKind::Paced);
    EXPECT_EQ(NetQueuedLines(), 0) << "a new connection has its whole burst";
}

TEST_F(Transport, IdleWaitSleepsInOneGoUntilDataKeyOrTime) {
    NetIdleWait(10000);
    EXPECT_EQ(fake_clock::Ms(), 10000);
    // A single sleep for the whole time shows that the wait does not wake now and then to look.
    EXPECT_EQ(fake_clock::SleepCalls(), 1);

    fake_socket::FeedAfter(3000, "a\r\nb\r\n");
    NetIdleWait(10000);
    EXPECT_EQ(fake_clock::Ms(), 13000);
    EXPECT_EQ(ReadLine(), "a");
    NetIdleWait(10000);
    // Both lines came in one receive, so "b" is held by the transport where no wait on the socket
    // would show it; the idle wait has to look there before it sleeps.
    EXPECT_EQ(fake_clock::Ms(), 13000) << "a received line is still waiting";
    EXPECT_EQ(ReadLine(), "b");

    fake_socket::SetKeyboardReady(true);
    NetIdleWait(10000);
    EXPECT_EQ(fake_clock::Ms(), 13000);
    fake_socket::SetKeyboardReady(false);

    fake_socket::PeerClose();
    // Reads the end of the stream, which gives the caller something to act on; the idle wait after
    // it returns without moving the clock.
    EXPECT_FALSE(NetDataWaiting());
    NetIdleWait(10000);
    EXPECT_EQ(fake_clock::Ms(), 13000) << "the end of the stream is for the caller to see now";

    NetClose();
    // With the connection closed these bytes do not end the wait, which runs its full 500 ms from
    // 13000 to 13500.
    fake_socket::Feed("ignored\r\n");
    NetIdleWait(500);
    EXPECT_EQ(fake_clock::Ms(), 13500) << "without a connection only the time or a key count";
}

// A TLS stream may have to write before it can read: the idle wait asks
// for what it waits for.
TEST_F(Transport, WaitsAskForWhatTheStreamWaitsFor) {
    fake_socket::SetReceiveWaitsFor(host::Ready::kWritable);
    fake_socket::Feed("PING");
    fake_socket::FeedAfter(3000, " :x\r\n");
    // After "PING" this read receives once more, finds nothing and learns that the stream wants to
    // write before it can go on.
    EXPECT_EQ(ReadLine(), "<none>");
    fake_socket::TakeWaits();
    NetIdleWait(10000);
    // Watching for reading here would see nothing coming and sleep the full 10000; watching for
    // room wakes when the rest arrives at 3000.
    EXPECT_EQ(fake_socket::TakeWaits(), (std::vector<fake_socket::Wait>{{false, true, 10000}}));
    EXPECT_EQ(fake_clock::Ms(), 3000);
    EXPECT_EQ(ReadLine(), "PING :x");

    fake_socket::FeedAfter(2000, "next\r\n");
    // Takes the place of the read above: the receive inside it finds nothing and notes again what
    // the stream waits for. The bytes then arrive at 3000 + 2000 = 5000.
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
    // A wait on the socket alone would have moved the clock to 10000, because the second line
    // shows to no wait.
    EXPECT_EQ(fake_clock::Ms(), 0);
    EXPECT_EQ(ReadLine(), "second");
}

TEST_F(Transport, IdleWaitWatchesForRoomOnlyWhileALineMayGo) {
    using Wait = fake_socket::Wait;
    // Drops the waits noted so far, so that the lists below hold just the one call made before
    // each check.
    fake_socket::TakeWaits();
    for (int i = 0; i < 7; ++i) NetQueueLine("PRIVMSG #c :" + IntToStr(i), NetSendKind::Paced);
    fake_clock::SetMs(500);
    NetIdleWait(10000);
    // At 500 the pace next lets a line go at 2000, so the wait of 10000 is cut to 1500.
    EXPECT_EQ(fake_socket::TakeWaits(), (std::vector<Wait>{{true, false, 1500}}))
        << "lines held by the pacer: no room is needed, the wait ends when the next may go";
    EXPECT_EQ(fake_clock::Ms(), 2000);
    NetIdleWait(10000);
    EXPECT_EQ(fake_socket::TakeSent(),
              std::string("PRIVMSG #c :0\r\nPRIVMSG #c :1\r\nPRIVMSG #c :2\r\n") +
                  "PRIVMSG #c :3\r\nPRIVMSG #c :4\r\nPRIVMSG #c :5\r\n");
    // The sixth line went at 2000, before this wait, and the last one may go at 4000, which leaves
    // 2000.
    EXPECT_EQ(fake_socket::TakeWaits(), (std::vector<Wait>{{true, false, 2000}}));

    // Blocks the socket from 4000 to 9000. The wait then has no pace to end it early and wakes
    // when room appears at 9000.
    fake_socket::BlockSends(5000);
    NetIdleWait(10000);  // the last line is let go at 4000 to a full socket
    EXPECT_EQ(fake_socket::TakeWaits(), (std::vector<Wait>{{true, true, 10000}}))
        << "a line let go and not taken: the wait is for room too";
    EXPECT_EQ(fake_clock::Ms(), 9000);
    NetSendQueued();
    EXPECT_EQ(fake_socket::TakeSent(), "PRIVMSG #c :6\r\n");

    fake_socket::BlockSends(100000);
    NetQueueLine("PONG :x", NetSendKind::Urgent);
    // Asks for longer than the line has left, so the line's limit is what ends the wait. The limit
    // counts from the start of the tick that holds 9000, so it comes `9000 % kMsPerTick` sooner
    // than for a line let go on the first millisecond of a tick.
    NetIdleWait(kLimitEndsAtMs + 1000);
    EXPECT_EQ(fake_socket::TakeWaits(),
              (std::vector<Wait>{{true, true, std::int32_t(kLimitEndsAtMs - 9000 % kMsPerTick)}}))
        << "the wait ends when the line not taken runs out of time";
    NetSendQueued();
    EXPECT_EQ(reports.back(),
              (Reported{9000 + kLimitEndsAtMs - 9000 % kMsPerTick, "PONG :x", "not taken"}));
}

// A TLS stream may have sealed part of a line it would not take: the line
// is offered again, whole, and never given up, while the lines behind it
// are, after their 60 seconds.
TEST_F(Transport, ALineATlsStreamWouldNotTakeIsOfferedAgainAndNeverGivenUp) {
    // Closes the plain connection the fixture made, as this test needs a TLS one.
    NetClose();
    NetTls tls;
    tls.on = true;
    ASSERT_EQ(NetConnect("127.0.0.1", 6697, tls), kNetOk);
    fake_socket::TakeSendOffers();
    fake_socket::BlockSends(100000);
    NetQueueLine("PRIVMSG #c :sealed", NetSendKind::Paced);
    NetQueueLine("PRIVMSG #c :behind", NetSendKind::Paced);
    IdleUntil(100000);
    // On a plain socket a line of which nothing was taken is dropped at its limit. Over TLS the
    // first line has been offered, so it stays until the stream takes it at 100000, while the
    // second was not begun and is dropped.
    EXPECT_EQ(reports, (std::vector<Reported>{{kLimitEndsAtMs, "PRIVMSG #c :behind", "not taken"},
                                              {100000, "PRIVMSG #c :sealed", ""}}));
    EXPECT_EQ(fake_socket::TakeSent(), "PRIVMSG #c :sealed\r\n");
    // Each line is 18 characters and a CRLF, 20 bytes. A smaller offer would mean a line sent in
    // part, and 40 that the two were joined.
    for (std::int32_t offer : fake_socket::TakeSendOffers()) EXPECT_EQ(offer, 20);
}

}  // namespace
