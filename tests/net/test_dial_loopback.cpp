// Reaching a server by name over real loopback sockets, with made-up names
// from the fake resolver: one address that does not answer or refuses, and
// one that works. 127.0.0.2 and 127.0.0.3 are loopback addresses too.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "fakes/fake_resolve.h"
#include "net/net.h"

namespace {

using Clock = std::chrono::steady_clock;

// A listening socket on `address` at `port` (0: a free one, returned in it).
int Listen(int family, const char* address, std::uint16_t& port, int backlog) {
    int fd = socket(family, SOCK_STREAM, 0);
    sockaddr_storage storage{};
    socklen_t size;
    if (family == AF_INET) {
        auto* in = reinterpret_cast<sockaddr_in*>(&storage);
        in->sin_family = AF_INET;
        in->sin_port = htons(port);
        inet_pton(AF_INET, address, &in->sin_addr);
        size = sizeof *in;
    } else {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(port);
        inet_pton(AF_INET6, address, &in6->sin6_addr);
        size = sizeof *in6;
    }
    int on = 1;
    // Set before bind, so that a port with connections still lingering from an earlier run can be
    // bound again.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(fd, reinterpret_cast<sockaddr*>(&storage), size) != 0 || listen(fd, backlog) != 0) {
        close(fd);
        return -1;
    }
    // With port 0 the system picks the port at bind, so it has to be read back. The port lies at
    // the same place in the IPv4 and IPv6 address structures, so the IPv4 view serves both.
    getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &size);
    port = ntohs(reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
    return fd;
}

// A listener on 127.0.0.2 whose accept queue is full: the stack drops
// further connection requests, as a host that does not answer would.
class BlackHole {
   public:
    explicit BlackHole(std::uint16_t port) : listener_(Listen(AF_INET, "127.0.0.2", port, 0)) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        inet_pton(AF_INET, "127.0.0.2", &to.sin_addr);
        // The fillers do not block, so the constructor does not hang on those that the full queue
        // leaves unfinished. They stay open until the destructor to keep the queue full.
        for (int& filler : fillers_) {
            filler = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            connect(filler, reinterpret_cast<sockaddr*>(&to), sizeof to);
        }
    }
    ~BlackHole() {
        for (int filler : fillers_) close(filler);
        close(listener_);
    }
    bool Ok() const { return listener_ >= 0; }

   private:
    int listener_;
    int fillers_[3] = {-1, -1, -1};
};

std::int64_t MsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

class DialLoopback : public ::testing::Test {
   protected:
    void SetUp() override {
        fake_resolve::Reset();
        live_ = Listen(AF_INET, "127.0.0.1", port_, 8);
        ASSERT_GE(live_, 0);
    }
    void TearDown() override {
        NetClose();
        close(live_);
    }
    // True when a connection waits at the live listener.
    bool LiveWasReached() {
        // Bounds the accept to two seconds, so a connection that went elsewhere fails the test
        // instead of hanging it.
        timeval wait{2, 0};
        setsockopt(live_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        int peer = accept(live_, nullptr, nullptr);
        if (peer >= 0) close(peer);
        return peer >= 0;
    }

    std::uint16_t port_ = 0;
    int live_ = -1;
};

TEST_F(DialLoopback, AnAddressThatDoesNotAnswerCostsAQuarterSecond) {
    BlackHole silent(port_);
    ASSERT_TRUE(silent.Ok());
    fake_resolve::AddHost("irc.test", {"127.0.0.2", "127.0.0.1"});
    Clock::time_point start = Clock::now();
    ASSERT_EQ(NetConnect("irc.test", port_), kNetOk) << NetLastError();
    std::int64_t took = MsSince(start);
    // The second address begins 250 ms after the silent one; the bound of 240 leaves a little room
    // for timer rounding.
    EXPECT_GE(took, 240);
    EXPECT_LT(took, 3000) << "the stack's own time-out is minutes";
    EXPECT_TRUE(LiveWasReached());
}

TEST_F(DialLoopback, ARefusingAddressHandsOverToTheNextFamily) {
    std::uint16_t port = port_;
    int live6 = Listen(AF_INET6, "::1", port, 8);
    ASSERT_GE(live6, 0) << "no IPv6 loopback";
    fake_resolve::AddHost("irc.test", {"127.0.0.3", "::1"});
    EXPECT_EQ(NetConnect("irc.test", port_), kNetOk) << NetLastError();
    int peer = accept(live6, nullptr, nullptr);
    EXPECT_GE(peer, 0);
    if (peer >= 0) close(peer);
    // With this listener gone ::1 refuses as well, which the second half needs: both addresses
    // must fail for the count and the last reason to appear in the error.
    close(live6);

    NetClose();
    fake_resolve::AddHost("nobody.test", {"127.0.0.3", "::1"});
    EXPECT_EQ(NetConnect("nobody.test", port_), kNetConnectFailed);
    EXPECT_STREQ(NetLastError(), "none of its 2 addresses connected; the last: Connection refused");
}

}  // namespace
