// The interactive session: one polling loop that hands received lines to
// the engine, takes keys, sends the keep-alive and redraws the clock.
#pragma once

#include <cstdint>

#include "platform/host_terminal.h"

// How a session ended.
enum class SessionEnd : std::uint8_t { Quit, ServerClosed, StopSignal };

// Starts the keep-alive (500 s) and clock (1 s) timers.
void StartShellTimers();
// Runs the session until Alt+X, the server's close or a stop signal, and
// says which of them ended it.
SessionEnd MainLoop();
// What one key does: to the input line, its history or the message
// window's view; true when it was Alt+X.
bool ActOnKey(const host::Key& key);
// The session screen fitted to the terminal's size now, everything on it
// drawn again; MainLoop calls it whenever the terminal changes size.
void FollowTerminalSize();
// An empty input line with no history, drawn; MainLoop starts with it.
void ResetInput();
