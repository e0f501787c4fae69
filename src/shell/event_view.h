// The shell's event handlers: what each engine event shows on the screen,
// and the line-breaking writer of the message window.
#pragma once

#include "util/short_str.h"

// Foreground colours of the message window.
inline constexpr int kPlaybackColour = 8;  // dark grey: the time of a line said earlier
inline constexpr int kTextColour = 7;      // light grey: joins, departures, notices
inline constexpr int kNoticeColour = 10;   // light green: the sender of a notice
inline constexpr int kNickColour = 11;     // light cyan: the sender of a message
inline constexpr int kAlertColour = 12;    // light red: warnings, refusals and errors
inline constexpr int kPrivateColour = 13;  // light magenta: marks what was sent to us alone
inline constexpr int kActionColour = 14;   // yellow: actions
inline constexpr int kMessageColour = 15;  // white: the text of a message

// What each line of the window starts with: the time (HH:MM) in dark grey
// when Timestamps is on, else nothing.
void StartWindowLine();
// Writes text at the console cursor, breaking the line after a blank that
// ends past column (width - 10); no line end after the last character.
void WriteWrapped(const unsigned char* text, int count);
void WriteWrapped(const Str& text);

// A message line: nick and ": " in light cyan, the text in white, a line end.
// The echo of the user's own channel messages.
void ShowMessageLine(const Str& nick, const unsigned char* text, int count);

// A warning about the session in light red on a line of its own in the
// message window; shown again at the top whenever joining or leaving the
// channel clears the window.
void ShowWarning(const Str& text);
// No warnings to show again (a new session).
void ForgetWarnings();

// The connection is gone: the names rows emptied, the channel's name off
// the rule, and why (with when the next try comes) in light red.
void ShowConnectionLost(const Str& text);
// About the connection (connected again), in light grey.
void ShowConnectionNote(const Str& text);

// The handlers for the engine's event slots.
void ShowLeftChannel();
void ShowJoinedChannel();
void ShowNames();
void ShowText();
// A channel message or action that names the user (mention.h) has the
// sender on red and rings the bell; a private one rings it too.
void ShowChannelMessage();  // "bob: text"
void ShowChannelAction();   // "*bob waves*" in yellow
void ShowPrivateMessage();  // "[bob] text": the tag in light magenta, the text in white
void ShowPrivateAction();   // "(*) *bob waves*": the mark in light magenta
void ShowNotice();          // "-bob- text": the tag in light green, the text in light grey
void ShowAlert();           // the composed text in light red
void ShowLoggedIn();        // "logged in as <account>" in light green
void ShowSessionWarning();  // the text as ShowWarning shows and keeps it

// What we sent to one user, set apart from what came from them:
// "[→bob] text" and "(→bob) *kim waves*", the tags in light magenta.
void ShowSentPrivateMessage(const Str& target, const Str& text);
void ShowSentPrivateAction(const Str& target, const Str& text);
// The echo of /msg's "target text" as the engine sends it; a CTCP ACTION
// shows as an action, and nothing shows when nothing was sent.
void ShowSentPrivate(const Str& targetAndText);

// Highlights and private messages that came while the window was paged
// back; 0 again once it shows its live rows.
int UnseenWhilePaged();

// The names rows and the channel's name on the upper rule, drawn again
// after the screen changed size.
void RedrawChannelRows();

// The input area in 240 cells: the typed text with the typing mark at the
// cursor (a byte offset at the start of a character), then blanks.
void DrawInputLine(const Str& text, int cursor);
// The same with the mark after the text.
void DrawInputLine(const Str& text);
