// The session screen: its rows, colours and fixed layout, and the clock.
#pragma once

#include <cstdint>
#include <string>

// Attributes (background * 16 + foreground) of the parts of the screen.
inline constexpr std::uint8_t kBlankAttr = 0x07;    // the blank screen of SetupScreen
inline constexpr std::uint8_t kSessionAttr = 0x17;  // session screen and message window
inline constexpr std::uint8_t kRuleAttr = 0x10;     // the two rules
inline constexpr std::uint8_t kLabelAttr = 0x1E;    // names, channel name, clock
inline constexpr std::uint8_t kInputAttr = 0x1F;    // input area

inline constexpr unsigned char kRuleChar = 0xC4;  // single horizontal line
// The typing mark, a full block, in UTF-8: as the byte 0xDB it could join a
// byte typed after it into one UTF-8 character.
inline constexpr char kTypingMark[] = "\xE2\x96\x88";

// Fewest rows the layout needs: names, rule, a message row, rule, input.
inline constexpr int kMinNumLines = 8;
// Fewest columns the layout needs; a narrower terminal shows one line.
inline constexpr int kMinColumns = 40;

// A blank 80-column screen of `rows` rows in light grey on black, the whole
// screen as the console window, the cursor at the top left.
void SetupScreen(int rows, bool bright);
// The session screen for NumLines rows as wide as the screen is: blue, both
// rules, the message window as the console window, the cursor hidden.
void DrawScreen();
// A rule across the whole width of row `row`.
void DrawRule(int row);
// The session screen for a terminal of this size: NumLines rows and Columns
// columns when they are set and fit, else the terminal's, at least 40 by 8
// (a smaller terminal shows only a line that says so). The message window
// keeps its rows and both rules are drawn again; the names, the channel's
// name and the input area are the caller's to draw again.
void FitScreen(int terminalRows, int terminalColumns);
// The lower rule with the time of day on it (and the marker below).
void DrawClock();
// Redraws the lower rule when the count of rows below the message window's
// paged view changed: while paged back it shows " N more " near its start.
void DrawViewMarker();
// Settles NumLines before anything is drawn: 0 (absent) takes the terminal's
// height (0 when unknown). False, with a one-line message for stderr, for a
// value the layout cannot use.
bool SettleNumLines(int terminalRows, std::string& problem);
// The same for Columns: 0 (absent) or from 40 to the most the screen has.
bool SettleColumns(std::string& problem);
