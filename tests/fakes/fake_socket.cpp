/*
 * Simulates a stream peer, connect outcomes, a TLS handshake and the keyboard behind the host
 * socket calls, timed by the host clock. A test scripts events through fake_socket; the code under
 * test then opens a socket, connects, and sends and receives on the one descriptor that Decide
 * marked as connected. Waits work out when the next scripted event is due and move the clock there
 * with SleepMs. All of it shares one State object. Fail stores an error's kind, direction and text
 * there, for the LastCall and LastErrorText queries to read afterwards.
 */
#include "fakes/fake_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <set>

#include "platform/host_clock.h"

namespace {

// Descriptors count up from here and are not reused before Reset, so a closed one cannot pass for
// a newer one.
constexpr int kFirstFd = 100;

// One fed piece of the stream. A receive does not run on from one chunk into the next, so two
// feeds take at least two receives.
struct Chunk {
    std::string bytes;
    std::int64_t arrivesAtMs = 0;
    bool held = false;  // no wait shows it
};

struct Plan {
    fake_socket::Answer answer = fake_socket::Answer::kConnects;
    std::int64_t afterMs = 0;
};

// A connect in progress: how and when it is decided.
struct Attempt {
    fake_socket::Answer answer = fake_socket::Answer::kConnects;
    std::int64_t decidedAtMs = 0;
};

// Reset assigns a fresh State, so the initial values here are what each test starts from; a new
// field needs its starting value here too.
struct State {
    std::deque<Chunk> incoming;
    std::int32_t receiveChunk = 0;
    bool peerClosed = false;
    int nextReceiveError = 0;
    // The direction a wait must ask for to see incoming data.
    host::Ready receiveWaitsFor = host::Ready::kReadable;

    std::string sent;
    std::vector<fake_socket::TimedSend> timedSends;
    bool sendWanted = false;  // the last send took less than it was offered
    std::vector<std::int32_t> sendOffers;
    // Negative means no limit; 0 makes the next send take nothing.
    std::int32_t nextSendLimit = -1;
    std::int64_t sendsBlockedUntilMs = 0;
    std::int64_t blockMs = 0;
    // Counts the sends still to pass before a block starts: 0 starts it at the next send, and -1
    // means none is pending.
    std::int32_t sendsBeforeBlock = -1;
    int sendError = 0;
    std::int32_t sendsBeforeError = 0;

    int socketError = 0;
    int connectError = 0;
    std::map<std::string, Plan> plans;
    std::map<int, Attempt> attempts;
    std::vector<fake_socket::ConnectStart> connectStarts;
    std::string lastConnectTarget;
    std::set<int> openFds;
    int nextFd = kFirstFd;
    int connectedFd = -1;
    void (*peerScript)(int connection) = nullptr;
    int connections = 0;

    fake_socket::TlsPlan tlsPlan;
    fake_socket::TlsStarted tlsStarted;
    int tlsFd = -1;
    // Index of the next entry of tlsPlan.waits to report; the entry before it is what the last
    // handshake call asked for.
    std::size_t tlsStep = 0;
    bool tlsDone = false;

    bool keyboardReady = false;
    std::int64_t (*keyboardSchedule)() = nullptr;
    std::vector<fake_socket::Wait> waits;
    bool lastWouldBlock = false;
    host::Ready lastWaitsFor = host::Ready::kReadable;
    std::string lastErrorText;
};

State state;

std::int64_t Now() {
    return host::MonotonicMs();
}

// Records a failed call the way the host does, and gives its result.
std::int32_t Fail(int errorCode, host::Ready waitsFor = host::Ready::kReadable) {
    state.lastWouldBlock = errorCode == EAGAIN;
    state.lastWaitsFor = waitsFor;
    // Copied into a string, because a later strerror call may overwrite the text it returned.
    state.lastErrorText = std::strerror(errorCode);
    return -1;
}

bool FrontArrived() {
    return !state.incoming.empty() && state.incoming.front().arrivesAtMs <= Now();
}

// Data, the end of the stream or an error is there for a receive and
// shows to a wait.
// A send would take something, or report its error.
bool Writable() {
    return (state.sendError != 0 && state.sendsBeforeError == 0) ||
           Now() >= state.sendsBlockedUntilMs;
}

bool KeyReady() {
    // The schedule gives the milliseconds until the next key: 0 is a key now, and a negative value
    // means none is coming.
    return state.keyboardReady ||
           (state.keyboardSchedule != nullptr && state.keyboardSchedule() == 0);
}

bool Readable() {
    // The end of the stream shows only once every fed chunk has been taken, including those still
    // on their way.
    return state.nextReceiveError != 0 || (FrontArrived() && !state.incoming.front().held) ||
           (state.incoming.empty() && state.peerClosed);
}

void SleepFor(std::int32_t timeoutMs) {
    // A negative timeout does not sleep, so a wait without limit for something that is not
    // scripted returns at once instead of hanging the test.
    if (timeoutMs > 0) host::SleepMs(timeoutMs);
}

// Moves the clock on until `untilMs`, but by no more than `timeoutMs`
// (negative: no limit); true when `untilMs` was reached.
bool SleepUntil(std::int64_t untilMs, std::int32_t timeoutMs) {
    std::int64_t wait = untilMs - Now();
    if (wait <= 0) return true;
    // At 300, waiting for 500 with a timeout of 50 sleeps 50 and gives false; a timeout of 200 or
    // a negative one sleeps 200 and gives true.
    bool reached = timeoutMs < 0 || wait <= timeoutMs;
    std::int64_t sleep = reached ? wait : timeoutMs;
    if (sleep > 0) host::SleepMs(static_cast<std::int32_t>(sleep));
    return reached;
}

// Waits for the next fed bytes to arrive, up to timeoutMs.
bool WaitForArrival(std::int32_t timeoutMs) {
    if (Readable()) return true;
    if (!state.incoming.empty() && !state.incoming.front().held) {
        return SleepUntil(state.incoming.front().arrivesAtMs, timeoutMs);
    }
    SleepFor(timeoutMs);
    return false;
}

bool HandshakeUnderway(int fd) {
    return fd == state.tlsFd && !state.tlsDone;
}

// A wait during the handshake sees progress only in the direction asked for.
bool WaitInHandshake(host::Ready ready, std::int32_t timeoutMs) {
    // TlsHandshake has already stepped past the wait it reported, hence the - 1. At step 0 no
    // handshake call has asked for anything yet, so there is no progress to see.
    bool progress = !state.tlsPlan.silent && state.tlsStep > 0 &&
                    state.tlsPlan.waits[state.tlsStep - 1] == ready;
    if (!progress) SleepFor(timeoutMs);
    return progress;
}

std::string TargetText(const host::Address& address) {
    char text[INET6_ADDRSTRLEN] = "";
    const auto* any = reinterpret_cast<const sockaddr*>(address.bytes);
    if (any->sa_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(address.bytes);
        inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
        // Appended piece by piece: g++ 12 sees a false overlap in "[" + string
        // when optimising (-Wrestrict), which breaks the Release build.
        std::string target = "[";
        target.append(text).append("]:").append(std::to_string(ntohs(in6->sin6_port)));
        return target;
    }
    const auto* in = reinterpret_cast<const sockaddr_in*>(address.bytes);
    inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(in->sin_port));
}

// A connect decided now: connected or refused.
host::Connecting Decide(int fd, fake_socket::Answer answer) {
    // Once the attempt is gone, asking ConnectSucceeded again only compares descriptors and does
    // not run the peer script a second time.
    state.attempts.erase(fd);
    if (answer == fake_socket::Answer::kConnects) {
        state.connectedFd = fd;
        ++state.connections;
        // Without a script, bytes fed before the connect stay and reach the new connection.
        if (state.peerScript != nullptr) {
            // A new stream from a new peer: nothing of the last one is left.
            state.incoming.clear();
            state.peerClosed = false;
            state.nextReceiveError = 0;
            // Runs after the clearing, so what the script feeds is kept. The first connection has
            // number 1.
            state.peerScript(state.connections);
        }
        return host::Connecting::kConnected;
    }
    Fail(ECONNREFUSED, host::Ready::kWritable);
    return host::Connecting::kFailed;
}

}  // namespace

namespace fake_socket {

void Reset() {
    state = State{};
}

void SetPeerScript(void (*script)(int connection)) {
    state.peerScript = script;
}

void Feed(std::string_view bytes) {
    FeedAfter(0, bytes);
}

void FeedAfter(std::int64_t delayMs, std::string_view bytes) {
    if (bytes.empty()) return;  // a receive of 0 bytes would mean the end of stream
    std::int64_t at = Now() + delayMs;
    // Keeps a chunk from overtaking the one before: at 100, delays of 50 and then 10 both arrive
    // at 150.
    if (!state.incoming.empty()) at = std::max(at, state.incoming.back().arrivesAtMs);
    state.incoming.push_back(Chunk{std::string(bytes), at});
}

// The chunk counts as arrived, so Receive returns it, but Readable hides it and whatever is queued
// behind it until it is taken.
void FeedHeld(std::string_view bytes) {
    state.incoming.push_back(Chunk{std::string(bytes), Now(), true});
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
void SetReceiveWaitsFor(host::Ready ready) {
    state.receiveWaitsFor = ready;
}

std::string TakeSent() {
    std::string out;
    // The swap hands over what was collected and leaves the state's copy empty, so each take
    // reports only what came since the last one. The other Take functions work the same way.
    out.swap(state.sent);
    return out;
}

std::vector<TimedSend> TakeTimedSends() {
    std::vector<TimedSend> out;
    out.swap(state.timedSends);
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
void BlockSends(std::int64_t ms, std::int32_t afterSends) {
    state.blockMs = ms;
    // With afterSends 2 the next two sends pass and the third starts the block, which lasts `ms`
    // from that moment. With 0 the block starts now.
    state.sendsBeforeBlock = afterSends > 0 ? afterSends : -1;
    if (afterSends == 0) state.sendsBlockedUntilMs = Now() + ms;
}
void FailSends(int errorCode, std::int32_t afterSends) {
    state.sendError = errorCode;
    state.sendsBeforeError = afterSends;
}

void FailSocket(int errorCode) {
    state.socketError = errorCode;
}
void FailConnect(int errorCode) {
    state.connectError = errorCode;
}
void PlanConnect(const std::string& target, Answer answer, std::int64_t afterMs) {
    // A plan is not used up: later connects to the same target follow it too.
    state.plans[target] = Plan{answer, afterMs};
}
std::vector<ConnectStart> TakeConnectStarts() {
    std::vector<ConnectStart> out;
    out.swap(state.connectStarts);
    return out;
}
std::string LastConnectTarget() {
    return state.lastConnectTarget;
}
std::int32_t OpenSockets() {
    return static_cast<std::int32_t>(state.openFds.size());
}

void PlanTls(const TlsPlan& plan) {
    state.tlsPlan = plan;
}
TlsStarted LastTlsStart() {
    return state.tlsStarted;
}

void SetKeyboardReady(bool ready) {
    state.keyboardReady = ready;
}
void SetKeyboardSchedule(std::int64_t (*msUntilNextKey)()) {
    state.keyboardSchedule = msUntilNextKey;
}
std::vector<Wait> TakeWaits() {
    std::vector<Wait> out;
    out.swap(state.waits);
    return out;
}

}  // namespace fake_socket

namespace host {

bool ParseNumericAddress(const char* text, std::uint16_t port, Address& address) {
    address = Address{};
    in_addr v4{};
    in6_addr v6{};
    // Tried first, and it also takes IPv4 short forms, such as "127.1" for 127.0.0.1.
    if (inet_aton(text, &v4) != 0) {
        auto* in = reinterpret_cast<sockaddr_in*>(address.bytes);
        in->sin_family = AF_INET;
        in->sin_port = htons(port);
        in->sin_addr = v4;
        address.length = sizeof(sockaddr_in);
        return true;
    }
    if (inet_pton(AF_INET6, text, &v6) != 1) return false;
    auto* in6 = reinterpret_cast<sockaddr_in6*>(address.bytes);
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(port);
    in6->sin6_addr = v6;
    address.length = sizeof(sockaddr_in6);
    return true;
}

int OpenStreamSocket(const Address&) {
    if (state.socketError != 0) return Fail(state.socketError);
    state.openFds.insert(state.nextFd);
    return state.nextFd++;
}

Connecting StartConnect(int fd, const Address& address) {
    std::string target = TargetText(address);
    state.lastConnectTarget = target;
    // Recorded before the checks, so connects that fail at once are listed as well.
    state.connectStarts.push_back(fake_socket::ConnectStart{target, Now()});
    int error = state.openFds.count(fd) == 0 ? EBADF : state.connectError;
    if (error != 0) {
        Fail(error, Ready::kWritable);
        return Connecting::kFailed;
    }
    auto plan = state.plans.find(target);
    if (plan == state.plans.end()) return Decide(fd, fake_socket::Answer::kConnects);
    // A silent target must not be decided here even with a delay of 0; it stays in progress, and
    // WaitConnectDecided passes over it.
    if (plan->second.afterMs == 0 && plan->second.answer != fake_socket::Answer::kSilent) {
        return Decide(fd, plan->second.answer);
    }
    state.attempts[fd] = Attempt{plan->second.answer, Now() + plan->second.afterMs};
    return Connecting::kInProgress;
}

int WaitConnectDecided(const int* fds, int count, std::int32_t timeoutMs) {
    int first = -1;
    for (int i = 0; i < count; ++i) {
        auto at = state.attempts.find(fds[i]);
        if (at == state.attempts.end() || at->second.answer == fake_socket::Answer::kSilent)
            continue;
        // `first` is an index into `fds`, not a descriptor. The strict comparison keeps the
        // earlier one on a tie: times 300, 200, 200 give index 1.
        if (first < 0 || at->second.decidedAtMs < state.attempts[fds[first]].decidedAtMs) first = i;
    }
    if (first < 0) {
        SleepFor(timeoutMs);
        return -1;
    }
    // The attempt stays undecided here; ConnectSucceeded has to follow before the descriptor can
    // send or receive.
    return SleepUntil(state.attempts[fds[first]].decidedAtMs, timeoutMs) ? first : -1;
}

bool ConnectSucceeded(int fd) {
    auto at = state.attempts.find(fd);
    if (at == state.attempts.end()) return fd == state.connectedFd;
    // The planned time is not checked, so this belongs after a WaitConnectDecided that named the
    // descriptor.
    return Decide(fd, at->second.answer) == Connecting::kConnected;
}

std::int32_t Send(int fd, const void* bytes, std::int32_t count) {
    state.sendOffers.push_back(count);
    if (fd != state.connectedFd) return Fail(EBADF, Ready::kWritable);
    if (state.sendError != 0) {
        if (state.sendsBeforeError == 0) return Fail(state.sendError, Ready::kWritable);
        // A send that then meets a block uses up one of these as well.
        --state.sendsBeforeError;
    }
    if (state.sendsBeforeBlock == 0) {
        state.sendsBlockedUntilMs = Now() + state.blockMs;
        state.sendsBeforeBlock = -1;
    }
    if (Now() < state.sendsBlockedUntilMs) {
        state.sendWanted = true;
        return Fail(EAGAIN, Ready::kWritable);
    }
    if (state.sendsBeforeBlock > 0) --state.sendsBeforeBlock;
    std::int32_t taken = count;
    if (state.nextSendLimit >= 0) taken = std::min(count, state.nextSendLimit);
    // Cleared only here, so a limit outlives sends that failed or were blocked. With a limit of 4,
    // an offer of 10 takes 4 and sets sendWanted; the next send is unlimited.
    state.nextSendLimit = -1;
    state.sendWanted = taken < count;
    state.sent.append(static_cast<const char*>(bytes), taken);
    if (taken > 0) {
        state.timedSends.push_back({Now(), std::string(static_cast<const char*>(bytes), taken)});
    }
    return taken;
}

std::int32_t Receive(int fd, void* buffer, std::int32_t room, bool peek) {
    if (fd != state.connectedFd) return Fail(EBADF);
    if (state.nextReceiveError != 0) {
        int code = state.nextReceiveError;
        // The error comes ahead of waiting data and is reported once, even to a peek.
        state.nextReceiveError = 0;
        return Fail(code);
    }
    if (!FrontArrived()) {
        return state.incoming.empty() && state.peerClosed ? 0 : Fail(EAGAIN, state.receiveWaitsFor);
    }
    std::string& front = state.incoming.front().bytes;
    std::int32_t take = std::min<std::int32_t>(room, static_cast<std::int32_t>(front.size()));
    // With room 8, a chunk of 5 bytes and a limit of 3, this call gives 3 and the next one 2.
    if (state.receiveChunk > 0) take = std::min(take, state.receiveChunk);
    std::memcpy(buffer, front.data(), take);
    if (!peek) {
        front.erase(0, take);
        // An empty chunk left in front would make the next receive return 0, which means the end
        // of the stream.
        if (front.empty()) state.incoming.pop_front();
    }
    return take;
}

void CloseSocket(int fd) {
    state.openFds.erase(fd);
    state.attempts.erase(fd);
    if (fd == state.connectedFd) state.connectedFd = -1;
    if (fd == state.tlsFd) state.tlsFd = -1;
}

bool WaitReady(int fd, Ready ready, std::int32_t timeoutMs) {
    if (HandshakeUnderway(fd)) return WaitInHandshake(ready, timeoutMs);
    if (ready == Ready::kWritable) {
        // Tested before the block, in the same order as in Send, so a due error ends the wait even
        // while sends are blocked.
        if (state.sendError != 0 && state.sendsBeforeError == 0) return true;
        if (Now() < state.sendsBlockedUntilMs)
            return SleepUntil(state.sendsBlockedUntilMs, timeoutMs);
    }
    // Must come before the plain writable answer below: a stream that waits for kWritable is
    // waiting for its data here.
    if (ready == state.receiveWaitsFor) return WaitForArrival(timeoutMs);
    if (ready == Ready::kWritable) return true;
    SleepFor(timeoutMs);  // the stream waits to be writable: the socket shows nothing to read
    return false;
}

// What a receive waits for is shown in its own direction: a TLS stream may
// wait to be writable before it can read. Room for sending shows only after
// a send that took less than it was offered.
InputReady WaitInput(SocketInterest socket, std::int32_t timeoutMs) {
    state.waits.push_back(fake_socket::Wait{socket.readable, socket.writable, timeoutMs});
    bool receiving =
        socket.fd >= 0 &&
        (state.receiveWaitsFor == Ready::kReadable ? socket.readable : socket.writable);
    bool sending = socket.fd >= 0 && socket.writable && state.sendWanted;
    constexpr std::int64_t kForever = INT64_MAX;
    // From here on `until` is the earliest event. At 1000 with a timeout of 500, data due at 1200
    // and a key in 300 ms, it becomes 1200 and the clock moves by 200.
    std::int64_t until = timeoutMs < 0 ? kForever : Now() + timeoutMs;
    if (receiving && !state.incoming.empty()) {
        until = std::min(until, state.incoming.front().arrivesAtMs);
    }
    if (sending) until = std::min(until, state.sendsBlockedUntilMs);
    if (state.keyboardSchedule != nullptr && state.keyboardSchedule() >= 0) {
        until = std::min(until, Now() + state.keyboardSchedule());
    }
    bool ready = KeyReady() || (receiving && Readable()) || (sending && Writable());
    // The timeout is already part of `until`, hence no limit here. With no timeout and no event
    // due, the clock stays put and nothing is reported ready.
    if (!ready && until != kForever) SleepUntil(until, -1);
    // Asked afresh, because the sleep may have made something ready.
    return InputReady{receiving && Readable(), sending && Writable(), KeyReady()};
}

bool LastCallWouldBlock() {
    return state.lastWouldBlock;
}
Ready LastCallWaitsFor() {
    return state.lastWaitsFor;
}
const char* LastErrorText() {
    // Points into the state, so a later failure or Reset can change or end the text; copy it to
    // keep it.
    return state.lastErrorText.c_str();
}

bool StartTls(int fd, const TlsSetup& setup) {
    // Stored before the descriptor check, so LastTlsStart shows refused starts too.
    state.tlsStarted =
        fake_socket::TlsStarted{setup.serverName, setup.caFile, setup.certFile, setup.verify};
    if (fd != state.connectedFd) {
        Fail(EBADF);
        return false;
    }
    state.tlsFd = fd;
    state.tlsStep = 0;
    state.tlsDone = false;
    return true;
}

int TlsHandshake(int fd) {
    const fake_socket::TlsPlan& plan = state.tlsPlan;
    if (fd != state.tlsFd) {
        Fail(EBADF);
        return -1;
    }
    if (plan.silent || state.tlsStep < plan.waits.size()) {
        // Each planned wait costs one call: with two waits, calls one and two return 0 and the
        // third gives the outcome. A silent plan does not advance and does not read the list.
        Fail(EAGAIN, plan.silent ? Ready::kReadable : plan.waits[state.tlsStep++]);
        return 0;
    }
    if (!plan.failure.empty()) {
        Fail(EPROTO);
        // Must follow Fail, which sets the text for EPROTO.
        state.lastErrorText = plan.failure;
        return -1;
    }
    state.tlsDone = true;
    return 1;
}

}  // namespace host
