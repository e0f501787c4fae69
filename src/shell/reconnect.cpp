/*
 * Carries a session over dropped connections with one wait flag, one timer and one backoff state.
 * A loss arms the timer in WaitToReconnect; RunReconnectTimer makes the try when it expires and
 * arms it again on failure. NoteRegistration then marks the new connection as registered, so
 * ReconnectRunStart must come before a run's first registration.
 */
#include "shell/reconnect.h"

#include "engine/engine.h"
#include "net/backoff.h"
#include "net/net.h"
#include "net/timers.h"
#include "platform/host_clock.h"
#include "shell/event_view.h"
#include "util/settings.h"

namespace {

Backoff backoff;
bool everRegistered = false;
// When this connection's welcome came; -1 before it.
std::int64_t registeredAtMs = -1;
bool waiting = false;
TickTimer tryTimer;
int lost = 0;
int reconnected = 0;

void WaitBeforeNextTry(const Str& why, std::int64_t registeredMs) {
    std::int32_t secs = BackoffNextWaitSecs(backoff, registeredMs);
    TimerStart(tryTimer, secs);
    waiting = true;
    ShowConnectionLost(why + "; reconnecting in " + IntToStr(secs) + " s");
}

// The server's last word when it said one, else what ended the stream.
Str WhyItEnded() {
    return LastServerError.Empty() ? Str(NetEndReason()) : LastServerError;
}

}  // namespace

void ReconnectRunStart() {
    backoff = Backoff{};
    // With waiting false, RunReconnectTimer ignores whatever tryTimer still holds.
    everRegistered = waiting = false;
    registeredAtMs = -1;
    lost = reconnected = 0;
}

void NoteRegistration() {
    // Repeated calls count a connection once, until WaitToReconnect puts the time back to -1.
    if (registeredAtMs >= 0 || !EngineRegistered()) return;
    registeredAtMs = host::MonotonicMs();
    if (everRegistered) {
        ++reconnected;
        ShowConnectionNote("Connected again to " + Settings.Server + " as " + OwnNick);
    }
    everRegistered = true;
}

bool WaitToReconnect() {
    if (!Settings.Reconnect || !everRegistered) return false;
    // Registered at 5000 ms and lost at 65000 gives 60000; a connection that ended before its
    // welcome gives 0 and is not counted as lost.
    std::int64_t registeredMs = registeredAtMs < 0 ? 0 : host::MonotonicMs() - registeredAtMs;
    if (registeredAtMs >= 0) ++lost;
    registeredAtMs = -1;
    Str why = "Connection lost: " + WhyItEnded();
    ConnectionLost();
    WaitBeforeNextTry(why, registeredMs);
    return true;
}

bool WaitingToReconnect() {
    return waiting;
}

std::int32_t ReconnectDueMs() {
    return TimerRemainingMs(tryTimer);
}

void RunReconnectTimer() {
    if (!waiting || !TimerExpired(tryTimer)) return;
    // Cleared before the try; a failed one sets it again through WaitBeforeNextTry.
    waiting = false;
    if (ConnectAndRegister()) return;
    Str why = "Cannot connect to " + Settings.Server + " port " + IntToStr(Settings.Port) + ": " +
              NetLastError();
    WaitBeforeNextTry(why, 0);
}

int ConnectionsLost() {
    return lost;
}

int Reconnections() {
    return reconnected;
}
