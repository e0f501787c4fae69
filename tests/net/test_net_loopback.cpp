// The transport over real sockets: a peer on 127.0.0.1 started by each test,
// speaking plain TCP or TLS (libtls's server side, with certificates made
// for the run by scripts/make-certs).
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <tls.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "net/net.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr std::int32_t kCapacity = 511;

// A socket bound to a free port on 127.0.0.1, listening or not.
int BoundSocket(std::uint16_t& port, bool listening) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof addr;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), size) != 0) return -1;
    if (listening && listen(fd, 1) != 0) return -1;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size);
    port = ntohs(addr.sin_port);
    return fd;
}

std::int32_t OpenFds() {
    std::int32_t count = 0;
    for (auto it = std::filesystem::directory_iterator("/proc/self/fd");
         it != std::filesystem::directory_iterator(); ++it) {
        ++count;
    }
    return count;
}

std::int64_t MsSince(Clock::time_point start) {
    return std::chrono::duration_cast<milliseconds>(Clock::now() - start).count();
}

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's own count; g++ ships no header for it.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

// Bytes the process holds on its heap now (the sanitizers keep their own).
std::int64_t HeapInUse() {
#if defined(__SANITIZE_ADDRESS__)
    return std::int64_t(__sanitizer_get_current_allocated_bytes());
#else
    return std::int64_t(mallinfo2().uordblks);
#endif
}

class Loopback : public ::testing::Test {
   protected:
    void SetUp() override {
        std::uint16_t port = 0;
        listener_ = BoundSocket(port, true);
        ASSERT_GE(listener_, 0);
        ASSERT_EQ(NetConnect("127.0.0.1", port), kNetOk);
        peer_ = accept(listener_, nullptr, nullptr);
        ASSERT_GE(peer_, 0);
    }
    void TearDown() override {
        if (writer_.joinable()) writer_.join();
        NetClose();
        ClosePeer();
        close(listener_);
    }

    void PeerSend(const std::string& bytes) {
        ASSERT_EQ(send(peer_, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
    }
    // The peer sends the pieces from another thread, `gapMs` apart.
    void PeerSendLater(std::vector<std::string> pieces, int gapMs, bool closeAfter = false) {
        writer_ = std::thread([this, pieces, gapMs, closeAfter] {
            for (const std::string& piece : pieces) {
                std::this_thread::sleep_for(milliseconds(gapMs));
                send(peer_, piece.data(), piece.size(), MSG_NOSIGNAL);
            }
            if (closeAfter) shutdown(peer_, SHUT_WR);
        });
    }
    std::string PeerReceive(std::size_t count) {
        std::string got;
        char chunk[512];
        while (got.size() < count) {
            pollfd one{peer_, POLLIN, 0};
            if (poll(&one, 1, 2000) <= 0) break;
            ssize_t n = recv(peer_, chunk, std::min(sizeof chunk, count - got.size()), 0);
            if (n <= 0) break;
            got.append(chunk, n);
        }
        return got;
    }
    void ClosePeer() {
        if (peer_ >= 0) close(peer_);
        peer_ = -1;
    }
    // The peer drops the connection with a reset instead of an orderly close.
    void ResetPeer() {
        linger abort{1, 0};
        setsockopt(peer_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        ClosePeer();
    }
    // The next line, as a main loop gets it: waiting while none is whole,
    // for up to two seconds.
    std::string ReadLine() {
        Clock::time_point start = Clock::now();
        std::int32_t len = 0;
        while (MsSince(start) < 2000) {
            if (NetReadLine(buf_, kCapacity, len)) {
                return std::string(reinterpret_cast<const char*>(buf_), len);
            }
            if (!NetDataWaiting()) NetIdleWait(100);
        }
        return "<none>";
    }

    int listener_ = -1;
    int peer_ = -1;
    std::thread writer_;
    unsigned char buf_[kCapacity + 1] = {};
};

TEST_F(Loopback, LineInPiecesAndLinesSentWithTheirEnds) {
    NetQueueLine("NICK me", NetSendKind::Paced);
    NetQueueLine("USER me 0 * :Me", NetSendKind::Paced);
    EXPECT_EQ(PeerReceive(26), "NICK me\r\nUSER me 0 * :Me\r\n");

    PeerSendLater({":srv 001 me :Wel", "come to the", " net\r", "\n"}, 40);
    EXPECT_EQ(ReadLine(), ":srv 001 me :Welcome to the net");
}

TEST_F(Loopback, TwoLinesInOnePacketWithCrInsideAndNulKept) {
    PeerSend(std::string("a\rb\0c\r\nsecond\n", 14));
    EXPECT_TRUE(NetDataWaiting());
    EXPECT_EQ(ReadLine(), std::string("ab\0c", 4));
    EXPECT_TRUE(NetDataWaiting());
    EXPECT_EQ(ReadLine(), "second");
}

TEST_F(Loopback, PeerCloseEndsTheConnectionAfterItsLastLine) {
    PeerSend("ERROR :Closing link\r\n");
    ClosePeer();
    EXPECT_TRUE(NetDataWaiting());
    EXPECT_EQ(ReadLine(), "ERROR :Closing link");
    EXPECT_TRUE(NetConnected());
    Clock::time_point start = Clock::now();
    while (NetConnected() && MsSince(start) < 2000) EXPECT_FALSE(NetDataWaiting());
    EXPECT_FALSE(NetConnected());
}

// Many lines in one go: they straddle every receive block, and the idle
// wait wakes for them as a main loop would use it.
TEST_F(Loopback, FloodArrivesWholeAndInOrder) {
    constexpr int kLines = 5000;
    std::vector<std::string> pieces;
    std::string batch;
    for (int i = 0; i < kLines; ++i) {
        batch += "line " + std::to_string(i) + " " + std::string(i % 300, 'x') + "\r\n";
        if (batch.size() > 50000) pieces.push_back(std::move(batch)), batch.clear();
    }
    pieces.push_back(batch);
    PeerSendLater(pieces, 1, true);

    int next = 0;
    bool inOrder = true;
    Clock::time_point start = Clock::now();
    while (NetConnected() && MsSince(start) < 20000) {
        if (!NetDataWaiting()) {
            NetIdleWait(100);
            continue;
        }
        std::string line = ReadLine();
        inOrder =
            inOrder && line == "line " + std::to_string(next) + " " + std::string(next % 300, 'x');
        ++next;
    }
    EXPECT_EQ(next, kLines);
    EXPECT_TRUE(inOrder);
    EXPECT_FALSE(NetConnected());
}

TEST_F(Loopback, SendingToAPeerThatIsGoneNeitherKillsNorWaits) {
    ResetPeer();
    std::this_thread::sleep_for(milliseconds(50));
    Clock::time_point start = Clock::now();
    for (int i = 0; i < 3; ++i) NetQueueLine("PRIVMSG #chan :nobody is there", NetSendKind::Paced);
    NetIdleWait(100);
    NetQueueLine("PONG :x", NetSendKind::Urgent);
    EXPECT_LT(MsSince(start), 2000);
    EXPECT_EQ(NetQueuedLines(), 0) << "a failed connection holds no line";
    EXPECT_TRUE(NetConnected()) << "a send failure leaves the flag to the receiving side";
}

std::string linesSent;  // each line the queue reported sent, with CR LF
std::int32_t linesDropped = 0;

// Queues lines of many lengths until the socket and the queue are full and
// 100 more were refused; the number of lines queued.
int QueueUntilAHundredAreDropped() {
    linesSent.clear();
    linesDropped = 0;
    NetSetReporters([](const Str& line) { linesSent += line.ToString() + "\r\n"; },
                    [](const Str&, NetDropReason) { ++linesDropped; });
    int lines = 0;
    for (; lines < 1000000 && linesDropped < 100; ++lines) {
        NetQueueLine(Str("PONG :" + std::to_string(lines) + " " + std::string(lines % 240, 'p')),
                     NetSendKind::Urgent);
    }
    return lines;
}

// A peer that reads nothing at first: queueing never waits, and once the
// peer reads, the bytes it gets are exactly the lines reported sent, whole
// and in order; every other line was reported as not sent.
TEST_F(Loopback, QueueNeverWaitsAndEveryLineGoesWholeOrNotAtAll) {
    Clock::time_point start = Clock::now();
    int lines = QueueUntilAHundredAreDropped();
    EXPECT_LT(MsSince(start), 5000);
    ASSERT_EQ(linesDropped, 100) << "the peer read nothing, yet every line fitted";
    EXPECT_GT(NetQueuedLines(), 0);

    std::string wire;
    char chunk[65536];
    while (NetQueuedLines() > 0 && MsSince(start) < 20000) {
        ssize_t got;
        while ((got = recv(peer_, chunk, sizeof chunk, MSG_DONTWAIT)) > 0) wire.append(chunk, got);
        NetIdleWait(10);
    }
    EXPECT_EQ(NetQueuedLines(), 0);
    wire += PeerReceive(linesSent.size() - std::min(wire.size(), linesSent.size()));
    EXPECT_EQ(wire.size(), linesSent.size());
    EXPECT_TRUE(wire == linesSent) << "the bytes on the wire are not the lines reported sent";
    EXPECT_EQ(std::count(linesSent.begin(), linesSent.end(), '\n') + linesDropped, lines);
    NetSetReporters(nullptr, nullptr);
}

TEST_F(Loopback, IdleWaitSleepsUntilDataComes) {
    int silent[2];
    ASSERT_EQ(pipe(silent), 0);  // a keyboard nobody types on
    int keyboard = dup(STDIN_FILENO);
    dup2(silent[0], STDIN_FILENO);

    Clock::time_point start = Clock::now();
    NetIdleWait(300);
    std::int64_t quiet = MsSince(start);
    PeerSendLater({"PING :x\r\n"}, 50);
    start = Clock::now();
    NetIdleWait(5000);
    std::int64_t woken = MsSince(start);

    dup2(keyboard, STDIN_FILENO);
    close(keyboard);
    close(silent[0]);
    close(silent[1]);
    EXPECT_GE(quiet, 290);
    EXPECT_LT(woken, 2000);
    EXPECT_TRUE(NetDataWaiting());
}

TEST(LoopbackConnect, RefusedGivesThreeAndClosesItsSocket) {
    std::uint16_t port = 0;
    int notListening = BoundSocket(port, false);
    ASSERT_GE(notListening, 0);
    std::int32_t fdsBefore = OpenFds();
    EXPECT_EQ(NetConnect("127.0.0.1", port), kNetConnectFailed);
    EXPECT_FALSE(NetConnected());
    EXPECT_STREQ(NetLastError(), "Connection refused");
    EXPECT_EQ(OpenFds(), fdsBefore);
    close(notListening);
}

TEST(LoopbackConnect, NameFromTheHostsFile) {
    std::uint16_t port = 0;
    int listener = BoundSocket(port, true);
    ASSERT_GE(listener, 0);
    EXPECT_EQ(NetConnect("localhost", port), kNetOk);
    EXPECT_TRUE(NetConnected());
    NetClose();
    EXPECT_FALSE(NetConnected());
    close(listener);
}

// A TLS server for one connection, with blocking calls: the handshake runs
// on a thread of its own while the client connects.
class TlsPeer {
   public:
    ~TlsPeer() {
        if (handshake_.joinable()) handshake_.join();
        if (conn_ != nullptr) tls_free(conn_);
        if (server_ != nullptr) tls_free(server_);
        if (config_ != nullptr) tls_config_free(config_);
        if (fd_ >= 0) close(fd_);
        if (listener_ >= 0) close(listener_);
    }

    // Listens on 127.0.0.1 and accepts one client on another thread.
    bool Start(const std::string& certDir, std::uint16_t& port) {
        listener_ = BoundSocket(port, true);
        config_ = tls_config_new();
        server_ = tls_server();
        std::string cert = certDir + "/server.pem", key = certDir + "/server.key";
        if (listener_ < 0 || tls_config_set_keypair_file(config_, cert.c_str(), key.c_str()) != 0 ||
            tls_configure(server_, config_) != 0) {
            return false;
        }
        handshake_ = std::thread([this] {
            fd_ = accept(listener_, nullptr, nullptr);
            timeval limit{10, 0};
            setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
            setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
            shaken_ = fd_ >= 0 && tls_accept_socket(server_, &conn_, fd_) == 0 &&
                      tls_handshake(conn_) == 0;
        });
        return true;
    }
    bool Shaken() {
        if (handshake_.joinable()) handshake_.join();
        return shaken_;
    }

    bool Send(const std::string& bytes) {
        for (std::size_t at = 0; at < bytes.size();) {
            ssize_t n = tls_write(conn_, bytes.data() + at, bytes.size() - at);
            if (n < 0) return false;
            at += std::size_t(n);
        }
        return true;
    }
    // Reads until `count` bytes came, the stream ended or 10 seconds passed.
    std::string Receive(std::size_t count) {
        std::string got;
        char chunk[16384];
        while (got.size() < count) {
            ssize_t n = tls_read(conn_, chunk, std::min(sizeof chunk, count - got.size()));
            if (n <= 0) break;
            got.append(chunk, std::size_t(n));
        }
        return got;
    }
    // What one read gives: "" when the stream ended or 10 seconds passed.
    std::string ReceiveSome() {
        char chunk[16384];
        ssize_t n = tls_read(conn_, chunk, sizeof chunk);
        return n > 0 ? std::string(chunk, std::size_t(n)) : std::string();
    }
    // Ends the stream with TLS's close notice, or only the TCP connection.
    void Close(bool notice) {
        if (notice) tls_close(conn_);
        shutdown(fd_, SHUT_RDWR);
    }

   private:
    int listener_ = -1;
    int fd_ = -1;
    tls_config* config_ = nullptr;
    tls* server_ = nullptr;
    tls* conn_ = nullptr;
    std::thread handshake_;
    bool shaken_ = false;
};

class TlsLoopback : public ::testing::Test {
   protected:
    static void SetUpTestSuite() {
        const char* source = std::getenv("VIMO_SOURCE_DIR");
        ASSERT_NE(source, nullptr) << "VIMO_SOURCE_DIR must name the source tree";
        std::string pattern = (std::filesystem::temp_directory_path() / "vimo-tls-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        certDir_ = pattern;
        std::string command = std::string(source) + "/scripts/make-certs " + certDir_;
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(certDir_); }

    // A new peer (the last one freed) and the client connected to it.
    void SetUp() override { Connect(certDir_ + "/ca.pem"); }
    // The same with `caFile` as TLSCAFile.
    void Connect(const std::string& caFile) {
        std::uint16_t port = 0;
        peer_ = std::make_unique<TlsPeer>();
        ASSERT_TRUE(peer_->Start(certDir_, port));
        NetTls tls;
        tls.on = true;
        tls.caFile = Str(caFile);
        ASSERT_EQ(NetConnect("127.0.0.1", port, tls), kNetOk) << NetLastError();
        ASSERT_TRUE(peer_->Shaken());
    }
    void TearDown() override { NetClose(); }

    // Reads lines as a main loop would, until the stream ends or 20 seconds
    // passed; each line must be the next of `expected`.
    int ReadAsTheMainLoop(const std::function<std::string(int)>& expected) {
        unsigned char buf[kCapacity + 1];
        int next = 0;
        Clock::time_point start = Clock::now();
        while (NetConnected() && MsSince(start) < 20000) {
            if (!NetDataWaiting()) {
                NetIdleWait(100);
                continue;
            }
            std::int32_t len = 0;
            if (!NetReadLine(buf, kCapacity, len)) continue;  // a line in part
            if (std::string(reinterpret_cast<char*>(buf), len) != expected(next)) break;
            ++next;
        }
        return next;
    }

    static std::string certDir_;
    std::unique_ptr<TlsPeer> peer_;
};

std::string TlsLoopback::certDir_;

std::string FloodLine(int i) {
    return "line " + std::to_string(i) + " " + std::string(i % 300, 'x');
}

// Records of 16 KiB are taken 4 KiB at a time: the rest waits inside the
// TLS stream, where no wait on the socket sees it.
TEST_F(TlsLoopback, LinesBothWaysAndAFloodWholeAndInOrder) {
    NetQueueLine("NICK me", NetSendKind::Paced);
    NetQueueLine("USER me 0 * :Me", NetSendKind::Paced);
    EXPECT_EQ(peer_->Receive(26), "NICK me\r\nUSER me 0 * :Me\r\n");

    constexpr int kLines = 5000;
    std::thread writer([this] {
        std::string batch;
        for (int i = 0; i < kLines; ++i) batch += FloodLine(i) + "\r\n";
        peer_->Send(batch);
        peer_->Close(true);
    });
    int got = ReadAsTheMainLoop(FloodLine);
    writer.join();
    EXPECT_EQ(got, kLines);
    EXPECT_FALSE(NetConnected()) << "the close notice ends the connection";
}

// A TLS stream needs the same bytes again after a write that would block:
// with a peer that reads nothing at first, queueing never waits, and once
// the peer reads, the bytes it gets are exactly the lines reported sent,
// whole and in order; every other line was reported as not sent.
TEST_F(TlsLoopback, QueueNeverWaitsAndEveryLineGoesWholeOrNotAtAll) {
    Clock::time_point start = Clock::now();
    int lines = QueueUntilAHundredAreDropped();
    EXPECT_LT(MsSince(start), 5000);
    ASSERT_EQ(linesDropped, 100) << "the peer read nothing, yet every line fitted";
    EXPECT_GT(NetQueuedLines(), 0);

    std::atomic<std::size_t> expected{SIZE_MAX};
    std::string received;
    std::thread reader([&] {
        while (received.size() < expected) {
            std::string some = peer_->ReceiveSome();
            if (some.empty()) break;
            received += some;
        }
    });
    while (NetQueuedLines() > 0 && MsSince(start) < 20000) NetIdleWait(10);
    EXPECT_EQ(NetQueuedLines(), 0);
    expected = linesSent.size();
    reader.join();
    EXPECT_EQ(received.size(), linesSent.size());
    EXPECT_TRUE(received == linesSent) << "the bytes on the wire are not the lines reported sent";
    EXPECT_EQ(std::count(linesSent.begin(), linesSent.end(), '\n') + linesDropped, lines);
    NetSetReporters(nullptr, nullptr);
}

TEST_F(TlsLoopback, PeerEndingWithOrWithoutACloseNoticeEndsTheConnection) {
    for (bool notice : {true, false}) {
        if (!notice) {
            NetClose();
            SetUp();
        }
        peer_->Send("ERROR :Closing link\r\n");
        peer_->Close(notice);
        int got = ReadAsTheMainLoop([](int) { return std::string("ERROR :Closing link"); });
        EXPECT_EQ(got, 1) << "notice " << notice;
        EXPECT_FALSE(NetConnected()) << "notice " << notice;
    }
}

// With no TLSCAFile the system's authorities are looked up one at a time in
// their hashed directory, beside the one SSL_CERT_DIR names, not parsed all
// from their bundle: the server is verified as well, for hundreds of KB
// less. A bundle that SSL_CERT_FILE names is still trusted.
TEST_F(TlsLoopback, SystemAuthoritiesAreReadOneAtATime) {
    const std::string system = "/etc/ssl/certs", dir = certDir_ + "/authorities",
                      bundle = certDir_ + "/bundle.pem", ca = certDir_ + "/ca.pem";
    ASSERT_TRUE(std::filesystem::exists(system + "/ca-certificates.crt"))
        << "the system's authorities are missing (scripts/install-deps installs them)";
    std::string command = "mkdir " + dir + " && cp " + ca + " " + dir + " && openssl rehash " +
                          dir + " && cat " + system + "/ca-certificates.crt " + ca + " >" + bundle;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    unsetenv("SSL_CERT_FILE");
    auto heldBy = [this](const std::string& caFile) {
        NetClose();
        std::int64_t before = HeapInUse();
        Connect(caFile);
        return HeapInUse() - before;
    };

    std::int64_t wholeBundle = heldBy(bundle);
    setenv("SSL_CERT_DIR", dir.c_str(), 1);
    std::int64_t oneAtATime = heldBy("");
    setenv("SSL_CERT_DIR", system.c_str(), 1);
    setenv("SSL_CERT_FILE", ca.c_str(), 1);
    heldBy("");
    unsetenv("SSL_CERT_DIR");
    unsetenv("SSL_CERT_FILE");
    ASSERT_FALSE(HasFailure());
    EXPECT_LT(oneAtATime + 400 * 1024, wholeBundle)
        << "one at a time " << oneAtATime << " bytes, the whole bundle " << wholeBundle;
}

}  // namespace
