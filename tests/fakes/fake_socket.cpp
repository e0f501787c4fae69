#include "fakes/fake_socket.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <map>
#include <set>

#include "platform/host_clock.h"
#include "platform/host_socket.h"

namespace {

constexpr int kFirstFd = 100;

struct Chunk {
    std::string bytes;
    std::int64_t arrivesAtMs = 0;
};

struct State {
    std::deque<Chunk> incoming;
    std::int32_t receiveChunk = 0;
    bool peerClosed = false;
    int nextReceiveError = 0;

    std::string sent;
    std::vector<std::int32_t> sendOffers;
    std::int32_t nextSendLimit = -1;
    std::int64_t sendsBlockedUntilMs = 0;
    int sendError = 0;
    std::int32_t sendsBeforeError = 0;

    std::map<std::string, host::Ipv4> hosts;
    std::int32_t lookUps = 0;
    int socketError = 0;
    int connectError = 0;
    std::string lastConnectTarget;
    std::set<int> openFds;
    int nextFd = kFirstFd;
    int connectedFd = -1;

    bool keyboardReady = false;
    bool lastWouldBlock = false;
    const char* lastErrorText = "";
};

State state;

std::int64_t Now() {
    return host::MonotonicMs();
}

// Records a failed call the way the host does, and gives its result.
std::int32_t Fail(int errorCode) {
    state.lastWouldBlock = errorCode == EAGAIN;
    state.lastErrorText = std::strerror(errorCode);
    return -1;
}

bool FrontArrived() {
    return !state.incoming.empty() && state.incoming.front().arrivesAtMs <= Now();
}

// Data, the end of the stream or an error is there for a receive.
bool Readable() {
    return state.nextReceiveError != 0 || FrontArrived() ||
           (state.incoming.empty() && state.peerClosed);
}

// Moves the clock on until `untilMs`, but by no more than `timeoutMs`
// (negative: no limit); true when `untilMs` was reached.
bool SleepUntil(std::int64_t untilMs, std::int32_t timeoutMs) {
    std::int64_t wait = untilMs - Now();
    if (wait <= 0) return true;
    bool reached = timeoutMs < 0 || wait <= timeoutMs;
    std::int64_t sleep = reached ? wait : timeoutMs;
    if (sleep > 0) host::SleepMs(static_cast<std::int32_t>(sleep));
    return reached;
}

// Waits for the next fed bytes to arrive, up to timeoutMs.
bool WaitForArrival(std::int32_t timeoutMs) {
    if (Readable()) return true;
    if (!state.incoming.empty()) return SleepUntil(state.incoming.front().arrivesAtMs, timeoutMs);
    if (timeoutMs > 0) host::SleepMs(timeoutMs);
    return false;
}

}  // namespace

namespace fake_socket {

void Reset() {
    state = State{};
}

void Feed(std::string_view bytes) {
    FeedAfter(0, bytes);
}

void FeedAfter(std::int64_t delayMs, std::string_view bytes) {
    if (bytes.empty()) return;  // a receive of 0 bytes would mean the end of stream
    std::int64_t at = Now() + delayMs;
    if (!state.incoming.empty()) at = std::max(at, state.incoming.back().arrivesAtMs);
    state.incoming.push_back(Chunk{std::string(bytes), at});
}

void SetReceiveChunk(std::int32_t bytes) {
    state.receiveChunk = bytes;
}
void PeerClose() {
    state.peerClosed = true;
}
void FailNextReceive(int errorCode) {
    state.nextReceiveError = errorCode;
}
bool PeerDataPending() {
    return !state.incoming.empty() || state.peerClosed;
}

std::string TakeSent() {
    std::string out;
    out.swap(state.sent);
    return out;
}

std::vector<std::int32_t> TakeSendOffers() {
    std::vector<std::int32_t> out;
    out.swap(state.sendOffers);
    return out;
}

void LimitNextSend(std::int32_t bytes) {
    state.nextSendLimit = bytes;
}
void BlockSends(std::int64_t ms) {
    state.sendsBlockedUntilMs = Now() + ms;
}
void FailSends(int errorCode, std::int32_t afterSends) {
    state.sendError = errorCode;
    state.sendsBeforeError = afterSends;
}

void AddHost(const std::string& name, const char* dotted) {
    state.hosts[name] = inet_addr(dotted);
}

std::int32_t LookUps() {
    return state.lookUps;
}
void FailSocket(int errorCode) {
    state.socketError = errorCode;
}
void FailConnect(int errorCode) {
    state.connectError = errorCode;
}
std::string LastConnectTarget() {
    return state.lastConnectTarget;
}
std::int32_t OpenSockets() {
    return static_cast<std::int32_t>(state.openFds.size());
}
void SetKeyboardReady(bool ready) {
    state.keyboardReady = ready;
}

}  // namespace fake_socket

namespace host {

Ipv4 ParseDottedAddress(const char* text) {
    return inet_addr(text);
}

bool LookUpName(const char* name, Ipv4& address) {
    ++state.lookUps;
    auto found = state.hosts.find(name);
    if (found == state.hosts.end()) {
        state.lastWouldBlock = false;
        state.lastErrorText = "Name or service not known";
        return false;
    }
    address = found->second;
    return true;
}

int OpenStreamSocket() {
    if (state.socketError != 0) return Fail(state.socketError);
    state.openFds.insert(state.nextFd);
    return state.nextFd++;
}

bool Connect(int fd, Ipv4 address, std::uint16_t port) {
    char dotted[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &address, dotted, sizeof dotted);
    state.lastConnectTarget = std::string(dotted) + ":" + std::to_string(port);
    int error = state.openFds.count(fd) == 0 ? EBADF : state.connectError;
    if (error != 0) {
        Fail(error);
        return false;
    }
    state.connectedFd = fd;
    return true;
}

void SetNonBlocking(int) {}

std::int32_t Send(int fd, const void* bytes, std::int32_t count) {
    state.sendOffers.push_back(count);
    if (fd != state.connectedFd) return Fail(EBADF);
    if (state.sendError != 0) {
        if (state.sendsBeforeError == 0) return Fail(state.sendError);
        --state.sendsBeforeError;
    }
    if (Now() < state.sendsBlockedUntilMs) return Fail(EAGAIN);
    std::int32_t taken = count;
    if (state.nextSendLimit >= 0) taken = std::min(count, state.nextSendLimit);
    state.nextSendLimit = -1;
    state.sent.append(static_cast<const char*>(bytes), taken);
    return taken;
}

std::int32_t Receive(int fd, void* buffer, std::int32_t room, bool peek) {
    if (fd != state.connectedFd) return Fail(EBADF);
    if (state.nextReceiveError != 0) {
        int code = state.nextReceiveError;
        state.nextReceiveError = 0;
        return Fail(code);
    }
    if (!FrontArrived()) return state.incoming.empty() && state.peerClosed ? 0 : Fail(EAGAIN);
    std::string& front = state.incoming.front().bytes;
    std::int32_t take = std::min<std::int32_t>(room, static_cast<std::int32_t>(front.size()));
    if (state.receiveChunk > 0) take = std::min(take, state.receiveChunk);
    std::memcpy(buffer, front.data(), take);
    if (!peek) {
        front.erase(0, take);
        if (front.empty()) state.incoming.pop_front();
    }
    return take;
}

void CloseSocket(int fd) {
    state.openFds.erase(fd);
    if (fd == state.connectedFd) state.connectedFd = -1;
}

bool WaitReadable(int, std::int32_t timeoutMs) {
    return WaitForArrival(timeoutMs);
}

bool WaitWritable(int, std::int32_t timeoutMs) {
    if (state.sendError != 0 && state.sendsBeforeError == 0) return true;
    return SleepUntil(state.sendsBlockedUntilMs, timeoutMs);
}

InputReady WaitInput(int socketFd, std::int32_t timeoutMs) {
    bool watchSocket = socketFd >= 0;
    if (state.keyboardReady || (watchSocket && Readable())) {
        return InputReady{watchSocket && Readable(), state.keyboardReady};
    }
    if (!watchSocket) {
        if (timeoutMs > 0) host::SleepMs(timeoutMs);
        return InputReady{};
    }
    return InputReady{WaitForArrival(timeoutMs), false};
}

bool LastCallWouldBlock() {
    return state.lastWouldBlock;
}
const char* LastErrorText() {
    return state.lastErrorText;
}

}  // namespace host
