// The transcript of every protocol line of the connection, written when
// the LogIt setting is on.
#pragma once

#include "util/short_str.h"

// Opens the LogFile file: emptied when `replace`, else written on at its end.
void OpenSessionLog(bool replace);
void LogSentLine(const Str& line);  // an "S" record; passwords left out
void LogReceivedLine();             // an "R" record of LineBuf
void CloseSessionLog();             // writes out the buffer and closes the file
// The line as the log records it: PASS without its password, JOIN without
// a channel key, the Login line (which may carry one) as its first word.
Str WithoutPasswords(const Str& line);
