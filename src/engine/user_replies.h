// The server's answers to what the user asked by command (WHOIS, AWAY),
// turned into readable lines.
#pragma once

#include "util/short_str.h"

// With the line taken apart up to its `command`: when the command is one of
// these answers, reports it through OnText as a line of its own (none for
// the end of a WHOIS) and returns true; otherwise leaves the line alone.
bool ClassifyUserReply(const Str& command);
