// Test controls of the fake terminal: keys that arrive at set times on the
// fake clock, and a count of the screen updates sent.
#pragma once

#include <cstdint>
#include <string_view>

namespace fake_terminal {

// No keys, nothing flushed, terminal not started.
void Reset();
// Bytes typed once the fake clock reaches `atMs`, decoded as a terminal's.
void TypeAt(std::int64_t atMs, std::string_view bytes);
// Bytes typed now.
void Type(std::string_view bytes);
// The terminal takes this size (25 by 80 after Reset); TerminalResized
// then reports it once.
void Resize(int rows, int columns);
// Number of TerminalFlush calls since Reset.
int Flushes();
// Number of keys still waiting to be read.
int KeysLeft();
// Milliseconds until the next key not yet read is typed (0: one is there),
// -1 when none is coming.
std::int64_t MsUntilNextKey();

}  // namespace fake_terminal
