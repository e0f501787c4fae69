// The local time of day as the client shows and sends it.
#pragma once

#include <cstdint>

#include "util/short_str.h"

Str AmPmTimeStr();  // "9:05am", "12:30pm"
Str TimeStr();      // "09:05:07"
Str DateTimeStr();  // "Sun, 5 Jan 2025 09:05:07"
Str HourMinuteStr();  // "09:05"
// The local date and minute `unixSecs` seconds after 1970 began (UTC):
// "2025-01-05 09:05".
Str DateMinuteStrAt(std::int64_t unixSecs);
