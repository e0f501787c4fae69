// The host's clocks: a millisecond count for ticks and timers, the pause,
// and the local date and time for the clock strings.
#pragma once

#include <cstdint>

namespace host {

// A local date and time as the user's time zone shows it.
struct LocalDateTime {
    int year = 0;     // full year, such as 2025
    int month = 0;    // 1 to 12
    int day = 0;      // day of month, 1 to 31
    int weekday = 0;  // 0 is Sunday
    int hour = 0;     // 0 to 23
    int minute = 0;
    int second = 0;
};

// Milliseconds since the first call; never goes backwards or wraps in a run.
std::int64_t MonotonicMs();
// Gives up the processor for at least `ms` milliseconds.
void SleepMs(std::int32_t ms);
// The local date and time now, honouring TZ.
LocalDateTime LocalNow();
// The local date and time of `unixSecs` seconds after 1970-01-01 UTC.
LocalDateTime LocalTimeAt(std::int64_t unixSecs);
// The wall clock: seconds since 1970-01-01 UTC.
std::int64_t UnixSecsNow();

}  // namespace host
