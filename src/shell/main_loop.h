// The interactive session: one polling loop that hands received lines to
// the engine, takes keys, sends the keep-alive and redraws the clock.
#pragma once

#include <cstdint>

#include "platform/host_terminal.h"
#include "util/short_str.h"

// How a session ended.
enum class SessionEnd : std::uint8_t { Quit, ServerClosed, StopSignal, LoginFailed };

// Starts the keep-alive (500 s) and clock (1 s) timers.
void StartShellTimers();
// Runs the session until Alt+X, the server's close, a stop signal or a
// failed SASL login, and says which of them ended it. A lost connection is
// made again while the Reconnect setting is on (see shell/reconnect.h);
// Alt+X or a stop signal while waiting for the next try ends the session at
// once as a quit.
SessionEnd MainLoop();
// What one key does: to the input line, its history or the message
// window's view; true when it was Alt+X.
bool ActOnKey(const host::Key& key);
// What Alt+X does: PART and QUIT, with `message` in the QUIT when it is not
// empty (/quit); then the session ends once the server has closed the
// connection or after a 2-second pause; at once without a connection.
void QuitSession(const Str& message = Str());
// The session screen fitted to the terminal's size now, everything on it
// drawn again; MainLoop calls it whenever the terminal changes size.
void FollowTerminalSize();
// An empty input line with no history, drawn; MainLoop starts with it.
void ResetInput();
