// Test controls of the fake host clock: a millisecond count that moves only
// when set, advanced or slept on, and a settable local date and time.
#pragma once

#include <cstdint>

#include "platform/host_clock.h"

namespace fake_clock {

// Count 0, no sleeps recorded, local time Sun, 5 Jan 2025 09:05:07, and
// the wall clock at that time in UTC.
void Reset();
// Sets the millisecond count.
void SetMs(std::int64_t ms);
// The millisecond count.
std::int64_t Ms();
// Moves the count on by `ms`.
void Advance(std::int64_t ms);
// Number of SleepMs calls since Reset.
std::int32_t SleepCalls();
// Sets what LocalNow returns.
void SetLocalTime(const host::LocalDateTime& time);
// Sets what UnixSecsNow returns; LocalTimeAt reads seconds as UTC.
void SetUnixSecs(std::int64_t secs);

}  // namespace fake_clock
