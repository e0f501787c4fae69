// How the cells of the in-memory screen are put on a terminal: the PC colour
// attribute in terminal colours, stand-ins for a terminal that is not in
// UTF-8, and the title sequence. Pure, so tests need no terminal.
#pragma once

#include <cstdint>

// Terminal colour numbers (-1: none) and attributes for one cell.
struct TermStyle {
    int foreground;
    int background;
    bool bold;
    bool blink;
};

// The look of attribute `attr` on a terminal with `colours` colours; bit 7 is
// a blinking foreground unless `brightBackground` makes it a bright background.
TermStyle StyleOf(std::uint8_t attr, int colours, bool brightBackground);

// What a terminal that is not in UTF-8 shows for a character: ASCII as it is,
// '-' for the rule, '#' for the typing mark, '?' for anything else.
char NarrowFallback(char32_t shown);

// Writes the sequence that sets the terminal's title (OSC 0) into out and
// returns its length; control and non-ASCII bytes of the title are left out.
int TitleSequence(const char* title, char* out, int room);
