#include "engine/silence.h"

#include "engine/outgoing.h"
#include "net/net.h"
#include "net/timers.h"

namespace {

static_assert(kSilencePingSecs + kSilenceAnswerSecs == 180, "the reason given says 180 s");

TickTimer silenceTimer;
bool pinged = false;

}  // namespace

void SilenceHeard() {
    pinged = false;
    TimerStart(silenceTimer, kSilencePingSecs);
}

std::int32_t SilenceDueMs() {
    return TimerRemainingMs(silenceTimer);
}

void RunSilenceTimer() {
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
