#include "platform/host_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

bool lastWouldBlock = false;
char lastErrorText[128] = "";

void Remember(const char* text, bool wouldBlock) {
    lastWouldBlock = wouldBlock;
    std::strncpy(lastErrorText, text, sizeof lastErrorText - 1);
    lastErrorText[sizeof lastErrorText - 1] = '\0';
}

// Notes errno as the reason of a failed call; an interrupted call counts as
// one that had nothing to do yet, since trying again is the cure for both.
std::int32_t FailedWithErrno() {
    int code = errno;
    Remember(std::strerror(code), code == EAGAIN || code == EWOULDBLOCK || code == EINTR);
    return -1;
}

short PollOne(int fd, short events, std::int32_t timeoutMs) {
    pollfd one{fd, events, 0};
    if (poll(&one, 1, timeoutMs < 0 ? -1 : timeoutMs) <= 0) return 0;
    return one.revents;
}

// A signal broke into a blocking connect; the stack goes on with it.
bool FinishInterruptedConnect(int fd) {
    while (PollOne(fd, POLLOUT, -1) == 0) {
    }
    int error = 0;
    socklen_t size = sizeof error;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
    if (error == 0) return true;
    Remember(std::strerror(error), false);
    return false;
}

}  // namespace

namespace host {

Ipv4 ParseDottedAddress(const char* text) {
    return inet_addr(text);
}

bool LookUpName(const char* name, Ipv4& address) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    int result = getaddrinfo(name, nullptr, &hints, &found);
    if (result != 0) {
        Remember(result == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(result), false);
        return false;
    }
    address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(found);
    return true;
}

int OpenStreamSocket() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    return fd < 0 ? FailedWithErrno() : fd;
}

bool Connect(int fd, Ipv4 address, std::uint16_t port) {
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    target.sin_addr.s_addr = address;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0) return true;
    if (errno == EINTR) return FinishInterruptedConnect(fd);
    FailedWithErrno();
    return false;
}

void SetNonBlocking(int fd) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

std::int32_t Send(int fd, const void* bytes, std::int32_t count) {
    ssize_t sent = send(fd, bytes, count, MSG_NOSIGNAL);
    return sent < 0 ? FailedWithErrno() : static_cast<std::int32_t>(sent);
}

std::int32_t Receive(int fd, void* buffer, std::int32_t room, bool peek) {
    ssize_t got = recv(fd, buffer, room, peek ? MSG_PEEK : 0);
    return got < 0 ? FailedWithErrno() : static_cast<std::int32_t>(got);
}

void CloseSocket(int fd) {
    close(fd);
}

bool WaitReadable(int fd, std::int32_t timeoutMs) {
    return PollOne(fd, POLLIN, timeoutMs) != 0;
}

bool WaitWritable(int fd, std::int32_t timeoutMs) {
    return PollOne(fd, POLLOUT, timeoutMs) != 0;
}

InputReady WaitInput(int socketFd, std::int32_t timeoutMs) {
    pollfd both[2] = {{socketFd, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    if (poll(both, 2, timeoutMs < 0 ? -1 : timeoutMs) <= 0) return InputReady{};
    return InputReady{both[0].revents != 0, both[1].revents != 0};
}

bool LastCallWouldBlock() {
    return lastWouldBlock;
}
const char* LastErrorText() {
    return lastErrorText;
}

}  // namespace host
