#include "engine/silence.h"

#include "engine/outgoing.h"
#include "net/net.h"
#include "net/timers.h"

namespace {

static_assert(kSilencePingSecs + kSilenceAnswerSecs == 180, "the reason given says 180 s");

TickTimer silenceTimer;
bool pinged = false;
// Something came since the timer last started. Every received line says
// so, and a flood would read the clock for each; the timer starts again
// when next looked at instead, once the lines waiting are handled.
bool heard = false;

void StartAgainIfHeard() {
    if (!heard) return;
    heard = false;
    pinged = false;
    TimerStart(silenceTimer, kSilencePingSecs);
}

}  // namespace

void SilenceHeard() {
    heard = true;
}

std::int32_t SilenceDueMs() {
    StartAgainIfHeard();
    return TimerRemainingMs(silenceTimer);
}

void RunSilenceTimer() {
    StartAgainIfHeard();
    if (!TimerExpired(silenceTimer)) return;
    if (pinged) {
        NetAbandon("no answer from the server for 180 s");
        return;
    }
    // Ahead of the pace: lines waiting for it must not delay the question.
    SendLineNow("PING :vimo");
    pinged = true;
    TimerStart(silenceTimer, kSilenceAnswerSecs);
}
