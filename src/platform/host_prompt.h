// Asking the user for a secret on the terminal, before the session screen.
#pragma once

#include <cstddef>

namespace host {

// Writes `prompt` to the controlling terminal and reads one line from it with
// the echo off; the echo comes back on every path, a stop signal (SIGINT,
// SIGTERM, SIGHUP, SIGQUIT) included, which then ends the program as it
// would have. The line, without its end, goes to `answer` (`capacity` bytes,
// NUL-terminated) and its length to `length`. 0 on success, else the host's
// error number: ENXIO without a terminal, EMSGSIZE for a line that does not
// fit (nothing of it is kept).
int AskSecret(const char* prompt, char* answer, std::size_t capacity, std::size_t& length);

}  // namespace host
