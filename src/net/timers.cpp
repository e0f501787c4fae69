/*
 * Measures time limits in ticks of the host's monotonic clock, each timer a start and a stop tick;
 * the expiry test and the remaining time share one rule for a count that has wrapped.
 */
#include "net/timers.h"

#include "platform/host_clock.h"

namespace {

constexpr std::int32_t kTicksPerSecNum = 1675;  // 1675 / 92 = 18.2065 ticks a second
constexpr std::int32_t kTicksPerSecDen = 92;

std::int32_t TickAt(std::int64_t ms) {
    return static_cast<std::int32_t>(static_cast<std::uint64_t>(ms) / kMsPerTick);
}

// `now` in the timer's own day: a count found below the start has wrapped.
std::int64_t SinceStartFrame(TickTimer t, std::int32_t now) {
    return now < t.StartTick ? std::int64_t(now) + kTicksPerDay : now;
}

// The stop tick itself still counts as running. With start 1573000 and stop 1574092, a wrapped
// count of 10 is read as 1573050, so the timer runs on.
bool ExpiredAt(TickTimer t, std::int32_t now) {
    if (now > t.StopTick) return true;
    return now < t.StartTick && SinceStartFrame(t, now) > t.StopTick;
}

}  // namespace

std::int32_t TickCount() {
    return TickAt(host::MonotonicMs());
}

std::int32_t SecsToTicks(std::int32_t secs) {
    // Rounded down: 60 seconds give 100500 / 92 = 1092 ticks.
    return static_cast<std::int32_t>(std::int64_t(secs) * kTicksPerSecNum / kTicksPerSecDen);
}

void TimerSetTicks(TickTimer& t, std::int32_t ticks) {
    if (ticks > kTicksPerDay) ticks = kTicksPerDay;
    t.StartTick = TickCount();
    t.StopTick = static_cast<std::int32_t>(std::int64_t(t.StartTick) + ticks);
}

void TimerStart(TickTimer& t, std::int32_t secs) {
    TimerSetTicks(t, SecsToTicks(secs));
}

bool TimerExpired(TickTimer t) {
    return ExpiredAt(t, TickCount());
}

// Up to the first millisecond of the first tick past StopTick.
std::int32_t TimerRemainingMs(TickTimer t) {
    std::int64_t ms = host::MonotonicMs();
    std::int32_t now = TickAt(ms);
    if (ExpiredAt(t, now)) return 0;
    std::int64_t ticksLeft = std::int64_t(t.StopTick) + 1 - SinceStartFrame(t, now);
    // At 5480 ms (tick 99) with stop 100, two ticks less the 35 ms already spent leave 75.
    return static_cast<std::int32_t>(ticksLeft * kMsPerTick - ms % kMsPerTick);
}
