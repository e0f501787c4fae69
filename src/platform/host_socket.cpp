/*
 * Opens, connects, reads, writes and waits on non-blocking stream sockets. A connection goes from
 * OpenStreamSocket to StartConnect, then, while in progress, through WaitConnectDecided to
 * ConnectSucceeded, which gives the outcome. Send, Receive and CloseSocket first ask whether the
 * descriptor carries the TLS stream and hand over to it if so. Failures of either stream go
 * through NoteFailure into one record shared by all sockets, so a caller must read it before
 * another call fails.
 */
#include "platform/host_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/host_socket_tls.h"

namespace {

// The record of the latest failure; a call that succeeds does not clear it.
bool lastWouldBlock = false;
host::Ready lastWaitsFor = host::Ready::kReadable;
char lastErrorText[256] = "";

// Notes errno as the reason of a failed call; an interrupted call counts as
// one that had nothing to do yet, since trying again is the cure for both.
std::int32_t FailedWithErrno(host::Ready waitsFor) {
    // Copied first, since later library calls may change errno.
    int code = errno;
    return host::NoteFailure(std::strerror(code),
                             code == EAGAIN || code == EWOULDBLOCK || code == EINTR, waitsFor);
}

short EventsFor(host::Ready ready) {
    return ready == host::Ready::kReadable ? POLLIN : POLLOUT;
}

// Lays the chosen sockaddr type over the address bytes and sets the length to match, so the caller
// has only the fields to fill in.
template <typename SocketAddress>
SocketAddress& View(host::Address& address) {
    static_assert(sizeof(SocketAddress) <= sizeof address.bytes);
    address.length = sizeof(SocketAddress);
    return *reinterpret_cast<SocketAddress*>(address.bytes);
}

const sockaddr* AsSockaddr(const host::Address& address) {
    return reinterpret_cast<const sockaddr*>(address.bytes);
}

}  // namespace

namespace host {

// Always returns -1, so that a failing call can note its reason and return in one statement.
std::int32_t NoteFailure(const char* reason, bool wouldBlock, Ready waitsFor) {
    lastWouldBlock = wouldBlock;
    lastWaitsFor = waitsFor;
    std::strncpy(lastErrorText, reason, sizeof lastErrorText - 1);
    lastErrorText[sizeof lastErrorText - 1] = '\0';
    return -1;
}

bool ParseNumericAddress(const char* text, std::uint16_t port, Address& address) {
    address = Address{};
    in_addr v4{};
    in6_addr v6{};
    // inet_aton takes every form inet_addr took ("127.1" too).
    if (inet_aton(text, &v4) != 0) {
        sockaddr_in& in = View<sockaddr_in>(address);
        in.sin_family = AF_INET;
        in.sin_port = htons(port);
        in.sin_addr = v4;
        return true;
    }
    if (inet_pton(AF_INET6, text, &v6) == 1) {
        sockaddr_in6& in6 = View<sockaddr_in6>(address);
        in6.sin6_family = AF_INET6;
        in6.sin6_port = htons(port);
        in6.sin6_addr = v6;
        return true;
    }
    return false;
}

int OpenStreamSocket(const Address& address) {
    // Non-blocking from the start: connect then returns at once, and several attempts can run side
    // by side.
    int fd = socket(AsSockaddr(address)->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    return fd < 0 ? FailedWithErrno(Ready::kWritable) : fd;
}

Connecting StartConnect(int fd, const Address& address) {
    if (connect(fd, AsSockaddr(address), address.length) == 0) return Connecting::kConnected;
    // On a non-blocking socket an interrupted connect goes on by itself.
    if (errno == EINPROGRESS || errno == EINTR) return Connecting::kInProgress;
    FailedWithErrno(Ready::kWritable);
    return Connecting::kFailed;
}

int WaitConnectDecided(const int* fds, int count, std::int32_t timeoutMs) {
    constexpr int kMost = 64;
    pollfd all[kMost];
    // Connects beyond the first 64 are not watched in this call.
    count = count < kMost ? count : kMost;
    for (int i = 0; i < count; ++i) all[i] = pollfd{fds[i], POLLOUT, 0};
    if (poll(all, nfds_t(count), timeoutMs < 0 ? -1 : timeoutMs) <= 0) return -1;
    for (int i = 0; i < count; ++i) {
        // Any event counts, errors included: decided may mean failed, and ConnectSucceeded tells
        // which. When several are decided together, the lowest index wins.
        if (all[i].revents != 0) return i;
    }
    return -1;
}

bool ConnectSucceeded(int fd) {
    int error = 0;
    socklen_t size = sizeof error;
    // Reading SO_ERROR also clears it, so the outcome of a connect can be asked for only once.
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
    if (error == 0) return true;
    NoteFailure(std::strerror(error), false, Ready::kWritable);
    return false;
}

std::int32_t Send(int fd, const void* bytes, std::int32_t count) {
    if (tls::On(fd)) return tls::Send(bytes, count);
    ssize_t sent = send(fd, bytes, count, MSG_NOSIGNAL);
    return sent < 0 ? FailedWithErrno(Ready::kWritable) : static_cast<std::int32_t>(sent);
}

std::int32_t Receive(int fd, void* buffer, std::int32_t room, bool peek) {
    if (tls::On(fd)) {
        if (peek) return NoteFailure("a TLS stream cannot be peeked at", false, Ready::kReadable);
        return tls::Receive(buffer, room);
    }
    ssize_t got = recv(fd, buffer, room, peek ? MSG_PEEK : 0);
    return got < 0 ? FailedWithErrno(Ready::kReadable) : static_cast<std::int32_t>(got);
}

void CloseSocket(int fd) {
    // The TLS stream goes first, because its closing notice still has to be written to the open
    // descriptor.
    if (tls::On(fd)) tls::Close();
    close(fd);
}

bool WaitReady(int fd, Ready ready, std::int32_t timeoutMs) {
    pollfd one{fd, EventsFor(ready), 0};
    // poll reports errors and hang-ups unasked, so true can also mean that the next call will
    // fail. A wait cut short by a signal gives false, like a timeout.
    return poll(&one, 1, timeoutMs < 0 ? -1 : timeoutMs) > 0 && one.revents != 0;
}

InputReady WaitInput(SocketInterest socket, std::int32_t timeoutMs) {
    short events = short((socket.readable ? POLLIN : 0) | (socket.writable ? POLLOUT : 0));
    // poll skips a negative descriptor. With events 0 but a real descriptor it would still report
    // a hang-up, and the wait would return at once each time although nobody wants the socket.
    pollfd both[2] = {{events != 0 ? socket.fd : -1, events, 0}, {STDIN_FILENO, POLLIN, 0}};
    // A resize is held back outside this wait and let in only during it, so
    // one that comes just before the wait still wakes it.
    sigset_t waiting;
    // With no set given, this only reads the current mask; ppoll puts the changed copy in force
    // for the wait alone and restores the old one in the same step.
    sigprocmask(SIG_BLOCK, nullptr, &waiting);
    sigdelset(&waiting, SIGWINCH);
    // 1500 ms becomes 1 s and 500000000 ns; a negative timeout never uses this value, as ppoll
    // then gets no limit.
    timespec limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000000L};
    if (ppoll(both, 2, timeoutMs < 0 ? nullptr : &limit, &waiting) <= 0) return InputReady{};
    // An end or error counts as ready for whichever direction was asked for, so the caller makes
    // its next Receive or Send and learns the reason there.
    short ended = both[0].revents & (POLLHUP | POLLERR);
    return InputReady{socket.readable && (ended != 0 || (both[0].revents & POLLIN) != 0),
                      socket.writable && (ended != 0 || (both[0].revents & POLLOUT) != 0),
                      both[1].revents != 0};
}

bool LastCallWouldBlock() {
    return lastWouldBlock;
}
Ready LastCallWaitsFor() {
    return lastWaitsFor;
}
const char* LastErrorText() {
    return lastErrorText;
}

}  // namespace host
