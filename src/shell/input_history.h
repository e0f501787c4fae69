// The lines sent from the input line, for Up and Down to bring back.
#pragma once

#include "util/short_str.h"

// Lines kept; the oldest is forgotten when one more comes.
inline constexpr int kHistoryLines = 100;

// Forgets every line and ends browsing.
void HistoryClear();
// Keeps a line that was sent, unless it is empty or the same as the newest
// kept, and ends browsing.
void HistoryRemember(const Str& line);
// Up: replaces `line` with the line before the one shown. When browsing
// starts, `line` is the line being typed: it is kept, to come back after
// the newest. False, `line` untouched, when there is no older line.
bool HistoryOlder(Str& line);
// Down: replaces `line` with the next newer line, or after the newest with
// the line that was being typed. False, `line` untouched, when not browsing.
bool HistoryNewer(Str& line);
