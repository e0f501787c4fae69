// What Enter does with the typed line: a command (the word after "/",
// matched whole and in any case) or words said in the channel, and what
// the window shows of it. One table of commands serves running them,
// /help and the completion of their names.
#pragma once

#include "util/short_str.h"

// Runs the line: a command, a line said in the channel (echoed), an
// unknown command reported and sent nowhere, or nothing for an empty line.
void RunTypedLine(const Str& line);
// The name of the command at `index` in the table, without its "/";
// empty past the last one.
Str CommandName(int index);
