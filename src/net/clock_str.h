// The local time of day as the client shows and sends it.
#pragma once

#include <cstdint>

#include "util/short_str.h"

Str AmPmTimeStr();  // "9:05am", "12:30pm"
Str TimeStr();      // "09:05:07"
Str DateTimeStr();  // "Sun, 5 Jan 2025 09:05:07"

// "09:05:07" of `unixSecs` seconds after 1970-01-01 UTC, in local time.
Str TimeStrAt(std::int64_t unixSecs);
// The time of a line said earlier, for the front of the line: "" within 60
// seconds of the clock (a live line), "[14:02]" earlier today, and
// "[2026-12-16 14:02]" on another day.
Str PlaybackTimeStr(std::int64_t unixSecs);

Str HourMinuteStr();  // "09:05"
// The local date and minute `unixSecs` seconds after 1970 began (UTC):
// "2025-01-05 09:05".
Str DateMinuteStrAt(std::int64_t unixSecs);
