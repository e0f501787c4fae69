// What the dispatcher asks of the commands beyond what the shell sees: a
// line ahead of the pace, the JOIN a moment after the message of the day,
// and the answer to the NAMES asked for.
#pragma once

#include <string_view>

#include "util/short_str.h"

// Sends `line` ahead of every line waiting for the pace, and costs no pace
// (PONG: a server drops a client that does not answer in time).
void SendLineNow(const Str& line);
// SendLineNow for a line of up to 510 bytes (SASL's 400-byte pieces).
void SendLongLineNow(std::string_view line);
// Numerics 376 and 422: the Login line and the JOIN go one second from now.
void JoinAfterPause();
// Numeric 366: the names asked for have come; asks once more when the
// channel changed while they were on their way.
void NamesAnswered();
