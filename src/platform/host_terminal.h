// The real terminal: shows the in-memory screen (console.h) with ncursesw on
// the alternate screen and delivers the keys typed, decoded by keys.h.
#pragma once

#include "platform/keys.h"

namespace host {

// One key; for AddChar, text holds the character's bytes.
struct Key {
    KeyRole role;
    int length;
    unsigned char text[4];
};

// The terminal's size, read without taking the terminal over; false when
// standard output is no terminal.
bool TerminalSize(int& rows, int& columns);
// Takes the terminal over: alternate screen, keys as raw bytes without echo,
// colours, the title given to TerminalSetTitle. Install the signal handlers
// first: ncurses then leaves SIGINT and SIGTERM to them. False when standard
// input or output is no terminal.
bool TerminalStart();
// Sends what changed in the in-memory screen, and the cursor, to the terminal.
void TerminalFlush();
// True when a whole key has arrived; reads what is there without waiting.
// Also redraws the whole screen after the terminal was resized.
bool KeyWaiting();
// True once after the terminal changed size (TerminalSize tells the new one).
bool TerminalResized();
// The next key; role Ignore when none is waiting.
Key ReadKey();
// Gives the terminal back as it was: leaves the alternate screen, shows the
// cursor, restores the modes and the previous title. Does nothing when the
// terminal was not started or was already given back.
void TerminalStop();
// The part of TerminalStop that a signal handler may do (async-signal-safe):
// writes the fixed sequences that leave the alternate screen, show the
// cursor and give the title back, and restores the terminal modes.
void TerminalRestoreFromSignal();
// Sets the terminal's title while the session screen is up (now if it is up
// already); TerminalStop gives the previous title back.
void TerminalSetTitle(const char* title);

}  // namespace host
