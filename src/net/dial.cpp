#include "net/dial.h"

#include <algorithm>
#include <cstring>

#include "platform/host_clock.h"

namespace {

constexpr int kMostAttempts = 16;
constexpr const char* kTimedOut = "Connection timed out";

// The connects in progress.
struct Pending {
    int fds[kMostAttempts];
    int count = 0;
};

void Note(DialResult& result, const char* reason) {
    std::strncpy(result.reason, reason, sizeof result.reason - 1);
    result.reason[sizeof result.reason - 1] = '\0';
}

void Drop(Pending& pending, int index) {
    host::CloseSocket(pending.fds[index]);
    pending.fds[index] = pending.fds[--pending.count];
}

// Begins the attempt at `address`: it connected at once (result.fd), is in
// progress (added to `pending`), or failed (its reason noted).
void Begin(const host::Address& address, Pending& pending, DialResult& result) {
    int fd = host::OpenStreamSocket(address);
    if (fd < 0) {
        Note(result, host::LastErrorText());
        return;
    }
    result.socketMade = true;
    switch (host::StartConnect(fd, address)) {
        case host::Connecting::kConnected:
            result.fd = fd;
            break;
        case host::Connecting::kInProgress:
            pending.fds[pending.count++] = fd;
            break;
        case host::Connecting::kFailed:
            Note(result, host::LastErrorText());
            host::CloseSocket(fd);
            break;
    }
}

// Waits until `untilMs` at the latest for one connect to be decided; a
// failed one is closed, and true tells that the next may begin at once.
bool AwaitDecision(Pending& pending, std::int64_t untilMs, DialResult& result) {
    std::int64_t wait = std::max<std::int64_t>(untilMs - host::MonotonicMs(), 0);
    int decided = host::WaitConnectDecided(pending.fds, pending.count, std::int32_t(wait));
    if (decided < 0) return false;
    int fd = pending.fds[decided];
    if (host::ConnectSucceeded(fd)) {
        result.fd = fd;
        pending.fds[decided] = pending.fds[--pending.count];
        return false;
    }
    Note(result, host::LastErrorText());
    Drop(pending, decided);
    return true;
}

}  // namespace

DialResult DialFirst(const host::Address* addresses, int count) {
    DialResult result;
    Pending pending;
    count = std::min(count, kMostAttempts);
    const std::int64_t endMs = host::MonotonicMs() + kDialLimitMs;
    std::int64_t nextMs = 0;
    int next = 0;
    while (result.fd < 0) {
        std::int64_t now = host::MonotonicMs();
        if (now >= endMs) {
            Note(result, kTimedOut);
            break;
        }
        if (next < count && (pending.count == 0 || now >= nextMs)) {
            Begin(addresses[next++], pending, result);
            nextMs = now + kDialStaggerMs;
        } else if (pending.count == 0) {
            break;  // every address failed
        } else if (AwaitDecision(pending, next < count ? std::min(nextMs, endMs) : endMs, result)) {
            nextMs = now;  // a refusal need not wait out the pause
        }
    }
    while (pending.count > 0) Drop(pending, 0);
    return result;
}
