// The transcript of every protocol line of the connection, written when
// the LogIt setting is on.
#pragma once

#include <cstdint>

#include "util/short_str.h"

// Opens the LogFile file: emptied when `replace`, else written on at its end.
void OpenSessionLog(bool replace);
void LogSentLine(const Str& line);  // an "S" record; passwords left out
// An "R" record of a received line as the client kept it: its tags and
// at most 511 bytes after them.
void LogReceivedLine(const unsigned char* line, std::int32_t len);
void CloseSessionLog();             // writes out the buffer and closes the file
// The line as the log records it: PASS and AUTHENTICATE without their
// secrets, JOIN without a channel key, the Login line (which may carry one)
// as its first word.
Str WithoutPasswords(const Str& line);
