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

bool ExpiredAt(TickTimer t, std::int32_t now) {
    if (now > t.StopTick) return true;
    return now < t.StartTick && SinceStartFrame(t, now) > t.StopTick;
}

std::int32_t ElapsedTicksAt(TickTimer t, std::int32_t now) {
    return now >= t.StartTick ? now - t.StartTick : kTicksPerDay - t.StartTick + now;
}

}  // namespace

std::int32_t TickCount() {
    return TickAt(host::MonotonicMs());
}

std::int32_t SecsToTicks(std::int32_t secs) {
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

std::int32_t TimerElapsedTicks(TickTimer t) {
    return ElapsedTicksAt(t, TickCount());
}

std::int32_t TimerElapsedMs(TickTimer t) {
    return static_cast<std::int32_t>(std::int64_t(TimerElapsedTicks(t)) * kMsPerTick);
}

// Up to the first millisecond of the first tick past StopTick.
std::int32_t TimerRemainingMs(TickTimer t) {
    std::int64_t ms = host::MonotonicMs();
    std::int32_t now = TickAt(ms);
    if (ExpiredAt(t, now)) return 0;
    std::int64_t ticksLeft = std::int64_t(t.StopTick) + 1 - SinceStartFrame(t, now);
    return static_cast<std::int32_t>(ticksLeft * kMsPerTick - ms % kMsPerTick);
}

void IdleSleep() {
    host::SleepMs(1);
}

// Sleeps straight to the tick at which the elapsed time reaches `ms`, since
// the elapsed count changes only at tick boundaries.
void DelayMs(std::uint16_t ms) {
    TickTimer t;
    TimerSetTicks(t, 0);
    for (;;) {
        std::int64_t nowMs = host::MonotonicMs();
        std::int32_t elapsedMs = ElapsedTicksAt(t, TickAt(nowMs)) * kMsPerTick;
        if (elapsedMs >= ms) return;
        std::int32_t ticksShort = (ms - elapsedMs + kMsPerTick - 1) / kMsPerTick;
        host::SleepMs(static_cast<std::int32_t>(ticksShort * kMsPerTick - nowMs % kMsPerTick));
    }
}
