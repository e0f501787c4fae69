// The shell's event handlers: what each engine event shows on the screen,
// and the line-breaking writer of the message window.
#pragma once

#include "util/short_str.h"

// Foreground colours of the message window.
inline constexpr int kTextColour = 7;      // light grey: notices, joins, private messages
inline constexpr int kNickColour = 11;     // light cyan: the sender of a message
inline constexpr int kActionColour = 14;   // yellow: actions
inline constexpr int kMessageColour = 15;  // white: the text of a message
inline constexpr int kWarningColour = 12;  // light red: a warning about the session

// Writes text at the console cursor, breaking the line after a blank that
// ends past column 70; no line end after the last character.
void WriteWrapped(const unsigned char* text, int count);
void WriteWrapped(const Str& text);

// A message line: nick and ": " in light cyan, the text in white, a line end.
// The handler of channel messages, and the echo of the user's own.
void ShowMessageLine(const Str& nick, const unsigned char* text, int count);

// One light-red line in the message window, such as that the connection
// is not verified.
void ShowWarning(const Str& text);

// The six handlers for the engine's event slots.
void ShowLeftChannel();
void ShowJoinedChannel();
void ShowNames();
void ShowText();
void ShowChannelMessage();
void ShowChannelAction();

// The input area: the typed text, the typing mark, then blanks, in 240 cells.
void DrawInputLine(const Str& inputLine);
