// The engine against a real IRC server (ngircd) started by the test, with
// a second user on a raw socket as its peer.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <list>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/engine_events.h"
#include "net/net.h"
#include "net/timers.h"
#include "platform/host_socket.h"
#include "util/settings.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kNgircd = "/usr/sbin/ngircd";
// The limit applies to one PumpUntil call, not to a whole test; each call starts its own ten
// seconds.
constexpr auto kWaitLimit = std::chrono::seconds(10);

bool StartsWith(const std::string& s, const std::string& head) {
    // Searching backwards from position 0 can match only at position 0, so the rest of the string
    // is not scanned. A head longer than the string gives npos, hence false.
    return s.rfind(head, 0) == 0;
}
bool EndsWith(const std::string& s, const std::string& tail) {
    // The size check must come first: with a longer tail the unsigned subtraction would wrap and
    // compare would throw. An empty tail matches any line, which JoinPeer relies on.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The second user: a plain client on its own socket.
class Peer {
   public:
    ~Peer() {
        // The fixture's members are destroyed after TearDown, so the peer's socket stays open
        // until the server has been told to stop.
        if (fd_ >= 0) host::CloseSocket(fd_);
    }

    bool Connect(std::uint16_t port) {
        host::Address address;
        if (!host::ParseNumericAddress("127.0.0.1", port, address)) return false;
        fd_ = host::OpenStreamSocket(address);
        if (fd_ < 0) return false;
        // The connection may be made at once or still be in progress; only the second case has to
        // wait and then ask how it ended. On failure fd_ keeps the open socket, and the destructor
        // closes it.
        host::Connecting started = host::StartConnect(fd_, address);
        return started == host::Connecting::kConnected ||
               (started == host::Connecting::kInProgress &&
                host::WaitConnectDecided(&fd_, 1, 5000) == 0 && host::ConnectSucceeded(fd_));
    }

    void Send(const std::string& line) {
        std::string bytes = line + "\r\n";
        // The line goes out in a single call and a partial send is not continued: it fails the
        // test instead.
        std::int32_t sent = host::Send(fd_, bytes.data(), std::int32_t(bytes.size()));
        EXPECT_EQ(sent, std::int32_t(bytes.size())) << "peer could not send " << line;
    }

    // Reads what has arrived; answers the server's keep-alives itself.
    void Poll() {
        char buffer[4096];
        std::int32_t got;
        while ((got = host::Receive(fd_, buffer, sizeof buffer, false)) > 0) {
            partial_.append(buffer, std::size_t(got));
        }
        std::size_t end;
        // Only complete lines are taken out; an unfinished one stays in partial_ for the next
        // Poll. If "PI" arrives first and "NG :x\r\n" later, the line is seen once, as "PING :x".
        while ((end = partial_.find("\r\n")) != std::string::npos) {
            std::string line = partial_.substr(0, end);
            partial_.erase(0, end + 2);
            // Dropping the five characters of "PING " keeps the token as it came: "PING :abc" is
            // answered with "PONG :abc".
            if (StartsWith(line, "PING ")) Send("PONG " + line.substr(5));
            lines_.push_back(line);
        }
    }

    // True when a line from `sender` ends with `tail`.
    bool Saw(const std::string& sender, const std::string& tail) {
        // The peer reads its socket nowhere else, so it answers keep-alives only while some
        // condition calls Saw.
        Poll();
        // Lines are never removed, so a match may be older than the latest command. The host part
        // between sender and tail is left unchecked, because only the two ends are compared.
        return std::any_of(lines_.begin(), lines_.end(), [&](const std::string& line) {
            return StartsWith(line, ":" + sender) && EndsWith(line, tail);
        });
    }

    std::string Transcript() const {
        std::string all;
        for (const std::string& line : lines_) all += line + "\n";
        return all;
    }

   private:
    int fd_ = -1;
    std::string partial_;
    std::vector<std::string> lines_;
};

// Each test gets its own server and its own engine connection. After SetUp the engine advances
// only inside PumpUntil, so a test that sends something must pump before it can expect an answer.
// GoogleTest runs TearDown even when SetUp fails, which is why started_ and connected_ record how
// far SetUp got.
class NgircdSession : public ::testing::Test {
   protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(kNgircd))
            << kNgircd << " is not installed; run scripts/install-deps (Debian package ngircd)";
        const char* source = std::getenv("VIMO_SOURCE_DIR");
        ASSERT_TRUE(source) << "VIMO_SOURCE_DIR must name the source tree";
        script_ = fs::path(source) / "tests" / "engine" / "ngircd_server.py";
        dir_ = ScratchDir("ngircd");
        // Set before the start command runs, so that TearDown also issues the stop when the start
        // fails halfway.
        started_ = true;
        // The keeper stops the server when this process is gone, even after a crash.
        ASSERT_EQ(Helper("start '" + dir_.string() + "' " + OwnPid()), 0)
            << "ngircd did not start (see " << (dir_ / "ngircd.out") << ")";
        std::ifstream portFile(dir_ / "port");
        // If the file is missing or holds no number, port_ is 0 and the next check ends SetUp.
        portFile >> port_;
        ASSERT_GT(port_, 0);
        ConnectEngine();
    }

    void TearDown() override {
        // The engine lets go of the connection before the server is stopped and before the
        // directory holding its log is removed.
        DisconnectEngine();
        if (started_) {
            EXPECT_EQ(Helper("stop '" + dir_.string() + "'"), 0);
        }
        if (!HasFailure()) fs::remove_all(dir_);  // kept for a look after a failure
    }

    int Helper(const std::string& args) {
        // The result is the raw status from system(); callers compare it only with 0, which means
        // that the script ran and succeeded.
        return std::system(("/usr/bin/python3 '" + script_.string() + "' " + args).c_str());
    }

    void ConnectEngine() {
        UseTestSettings();
        Settings.Port = std::uint16_t(port_);
        Settings.UserNick = "vimo";
        Settings.LoginName = "vimo";
        Settings.UserName = "Vimo Test";
        Settings.Channel = "#vimo";
        Settings.PartString = "see you";
        Settings.LogIt = true;
        std::string log = (dir_ / "session.log").string();
        ASSERT_LE(log.size(), 80u) << "longer than a LogFile setting holds";
        Settings.LogFile = Str(log);
        // Recording starts before the connection is made, so the events of registering and joining
        // are kept too.
        RecordEvents();
        // CurrentChannel is global. A "#vimo" left by an earlier test would satisfy the wait below
        // before this session had joined.
        CurrentChannel = Str();
        ASSERT_TRUE(ConnectAndRegister());
        connected_ = true;
        ASSERT_TRUE(PumpUntil([] { return CurrentChannel == "#vimo"; }))
            << "the engine did not join #vimo";
    }

    void DisconnectEngine() {
        // A second call does nothing, so a test may disconnect early to read the log and still
        // leave TearDown to run as usual.
        if (connected_) Disconnect();
        connected_ = false;
    }

    // Lets the engine handle what the server sends, as the main loop does,
    // until `done` holds or the wait limit is reached.
    bool PumpUntil(const std::function<bool()>& done) {
        auto limit = Clock::now() + kWaitLimit;
        // The condition is tested before the clock, so one that comes true during the last pass
        // still counts as success.
        while (!done()) {
            if (Clock::now() > limit) return false;
            NetSendQueued();
            if (NetDataWaiting()) {
                ProcessIncoming();
                // Events are collected only after incoming data was processed. Those raised
                // elsewhere, by a timer for instance, join seen_ with the next data that arrives.
                seen_.splice(seen_.end(), ToList(TakeEvents()));
            } else if (EngineDueMs() == 0) {
                RunEngineTimers();
            } else {
                // The wait is capped at 100 because the condition may depend on something other
                // than the engine's next timer, such as the peer's socket, and must be tested
                // again soon.
                NetIdleWait(std::min<std::int32_t>(EngineDueMs(), 100));
            }
        }
        return true;
    }

    // True once an event beginning with `head` was reported.
    bool Reported(const std::string& head) const {
        return std::any_of(seen_.begin(), seen_.end(),
                           [&](const std::string& e) { return StartsWith(e, head); });
    }

    std::string Events() const {
        std::string all;
        for (const std::string& e : seen_) all += e + "\n";
        return all;
    }

    void JoinPeer() {
        ASSERT_TRUE(peer_.Connect(std::uint16_t(port_)));
        peer_.Send("NICK peer");
        peer_.Send("USER peer 0 * :Peer Test");
        peer_.Send("JOIN #vimo");
        // Two waits are needed: the engine must have noticed the peer, and the peer must have its
        // own end of the names list (366). Only then are both sides ready for messages.
        ASSERT_TRUE(PumpUntil([&] { return Reported("OnText(Join) from=peer"); })) << Events();
        ASSERT_TRUE(PumpUntil([&] { return peer_.Saw("irc.vimo.test 366 peer", ""); }))
            << peer_.Transcript();
    }

    std::string LogBytes() const {
        // Binary mode keeps the line ends and the \xB3 bytes exactly as written.
        std::ifstream in(dir_ / "session.log", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    static std::list<std::string> ToList(std::vector<std::string> v) {
        return std::list<std::string>(v.begin(), v.end());
    }

    fs::path script_;
    fs::path dir_;
    bool started_ = false;
    bool connected_ = false;
    int port_ = 0;
    Peer peer_;
    std::list<std::string> seen_;
};

TEST_F(NgircdSession, RegistersAndJoinsAfterTheMessageOfTheDay) {
    EXPECT_TRUE(Reported("OnJoinedChannel(Join) from=vimo text=#vimo chan=#vimo")) << Events();
    EXPECT_TRUE(Reported("OnText(Join) from=vimo text=vimo is joining #vimo (")) << Events();
    EXPECT_TRUE(PumpUntil([&] { return Reported("OnNames(None) text= chan=#vimo line=@vimo"); }))
        << Events();
    // The log is buffered while the session runs, so it is read only after disconnecting.
    DisconnectEngine();

    std::string log = LogBytes();
    std::size_t welcome = log.find("R\xB3 :irc.vimo.test 001 vimo :");
    std::size_t endOfMotd = log.find("R\xB3 :irc.vimo.test 376 vimo :");
    std::size_t join = log.find("S\xB3 JOIN #vimo\r\n");
    std::size_t joined = log.find("R\xB3 :vimo!");
    // No password set, so no PASS, which this server would answer with 461.
    // It offers multi-prefix, which is asked for, and the negotiation ends.
    EXPECT_TRUE(StartsWith(log, "S\xB3 CAP LS 302\r\nS\xB3 NICK vimo\r\n"
                                "S\xB3 USER vimo host server :Vimo Test\r\n"))
        << log;
    EXPECT_NE(log.find("S\xB3 CAP REQ :multi-prefix\r\n"), std::string::npos) << log;
    // A missing CAP END gives npos, the largest value, and fails here; a missing welcome would
    // pass, but is caught by the assertion on it below.
    EXPECT_LT(log.find("S\xB3 CAP END\r\n"), welcome) << log;
    EXPECT_EQ(log.find(" 461 "), std::string::npos) << log;
    EXPECT_FALSE(Reported("OnAlert")) << Events();
    ASSERT_NE(welcome, std::string::npos) << log;
    ASSERT_NE(endOfMotd, std::string::npos) << log;
    ASSERT_NE(join, std::string::npos) << log;
    EXPECT_LT(welcome, endOfMotd);
    EXPECT_LT(endOfMotd, join);
    // This server sends the JOIN with the colon.
    EXPECT_NE(log.find(" JOIN :#vimo\r\n", joined), std::string::npos) << log;
}

TEST_F(NgircdSession, ThePeerSeesOurMessagesAndActions) {
    JoinPeer();
    SendToChannel("hello from vimo");
    // The text follows the word ACTION directly, so its leading blank is the separator the peer
    // sees in "ACTION waves".
    SendAction(" waves");
    SendPrivMsg(" peer just for you");
    EXPECT_TRUE(PumpUntil([&] {
        return peer_.Saw("vimo!", " PRIVMSG #vimo :hello from vimo") &&
               peer_.Saw("vimo!", " PRIVMSG #vimo :" + Ctcp("ACTION waves")) &&
               peer_.Saw("vimo!", " PRIVMSG peer :just for you");
    })) << peer_.Transcript();
}

TEST_F(NgircdSession, OurCtcpRepliesReachThePeer) {
    JoinPeer();
    peer_.Send("PRIVMSG vimo :" + Ctcp("VERSION"));
    peer_.Send("PRIVMSG vimo :" + Ctcp("PING 1234567890"));
    EXPECT_TRUE(PumpUntil([&] {
        return peer_.Saw("vimo!", " NOTICE peer :" + Ctcp("VERSION vimo v3.00")) &&
               peer_.Saw("vimo!", " NOTICE peer :" + Ctcp("PING 1234567890"));
    })) << peer_.Transcript();
    // Queries are answered, never shown.
    EXPECT_FALSE(Reported("OnPrivateMessage")) << Events();
}

TEST_F(NgircdSession, ThePeersTrafficReachesOurCallbacks) {
    JoinPeer();
    // The bold codes are sent to show that they are gone when the callback gets "hi vimo".
    peer_.Send("PRIVMSG #vimo :\x02hi\x02 vimo");
    peer_.Send("PRIVMSG #vimo :" + Ctcp("ACTION nods"));
    peer_.Send("PRIVMSG vimo :psst");
    peer_.Send("PART #vimo :gone");
    EXPECT_TRUE(PumpUntil([&] {
        return Reported("OnChannelMessage(PrivMsg) from=peer to=#vimo text=hi vimo chan=#vimo") &&
               Reported("OnChannelAction(PrivMsg) from=peer to=#vimo text=^AACTION nods^A") &&
               Reported("OnPrivateMessage(PrivMsg) from=peer to=vimo text=psst chan=#vimo") &&
               Reported("OnText(Leave) from=peer text=peer is leaving #vimo (");
    })) << Events();
    EXPECT_FALSE(Reported("OnLeftChannel")) << Events();

    // Without this the Join and Leave lines already seen would satisfy the next wait at once.
    seen_.clear();
    peer_.Send("JOIN #vimo");
    peer_.Send("QUIT :bye");
    EXPECT_TRUE(PumpUntil([&] {
        return Reported("OnText(Join) from=peer text=peer is joining #vimo (") &&
               Reported("OnText(Leave) from=peer text=peer is leaving #vimo (") &&
               Reported("OnNames(None) text= chan=#vimo line=@vimo");
    })) << Events();
}

TEST_F(NgircdSession, LeavingAndQuittingEndTheConnection) {
    SendQuit();
    // The channel is cleared by SendQuit itself, before any reply has been pumped.
    EXPECT_TRUE(CurrentChannel.Empty());
    EXPECT_TRUE(PumpUntil([] { return !NetConnected(); })) << Events();
    EXPECT_TRUE(Reported("OnLeftChannel(None) from=vimo text= chan=")) << Events();
}

}  // namespace
