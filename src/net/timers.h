// Ticks of 55 ms and timers over them.
#pragma once

#include <cstdint>

inline constexpr std::int32_t kMsPerTick = 55;
// Ticks in one day: the longest span and the wrap-around amount.
inline constexpr std::int32_t kTicksPerDay = 1573040;

struct TickTimer {
    std::int32_t StartTick = 0;
    std::int32_t StopTick = 0;
};

std::int32_t TickCount();                     // the current tick
std::int32_t SecsToTicks(std::int32_t secs);  // secs * 1675 / 92
void TimerSetTicks(TickTimer& t, std::int32_t ticks);
void TimerStart(TickTimer& t, std::int32_t secs);
bool TimerExpired(TickTimer t);
std::int32_t TimerRemainingMs(TickTimer t);  // ms until it runs out, 0 once it has
