// The local time of day as the client shows and sends it.
#pragma once

#include "util/short_str.h"

Str AmPmTimeStr();  // "9:05am", "12:30pm"
Str TimeStr();      // "09:05:07"
Str DateTimeStr();  // "Sun, 5 Jan 2025 09:05:07"
