/*
 * Turns cell attributes, characters and titles into terminal terms; the functions share no mutable
 * state and leave sending the result to the caller.
 */
#include "platform/console_style.h"

#include <cstring>

namespace {

// PC colour order (blue first) against the terminal's (red first).
constexpr int kTerminalColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

constexpr char kTitleStart[] = "\x1b]0;";
constexpr char kTitleEnd = '\x07';

}  // namespace

TermStyle StyleOf(std::uint8_t attr, int colours, bool brightBackground) {
    int foreground = attr & 0x0F;
    int background = (attr >> 4) & (brightBackground ? 0x0F : 0x07);
    TermStyle style = {-1, -1, false, !brightBackground && (attr & 0x80) != 0};
    // Too few colours to map: both stay -1 and brightness survives only as bold.
    if (colours < 8) {
        style.bold = foreground >= 8;
        return style;
    }
    style.foreground = kTerminalColour[foreground & 7];
    style.background = kTerminalColour[background & 7];
    // With 16 colours, 0x1E gives foreground 14: 14 & 7 = 6 maps to 3, plus 8 is 11. With 8, it
    // stays 3 and bold.
    if (colours >= 16) {
        if (foreground >= 8) style.foreground += 8;
        if (background >= 8) style.background += 8;
    } else {
        style.bold = foreground >= 8;
    }
    return style;
}

char NarrowFallback(char32_t shown) {
    if (shown >= 0x20 && shown < 0x7F) return char(shown);
    if (shown == U'─') return '-';
    if (shown == U'█') return '#';
    return '?';
}

int TitleSequence(const char* title, char* out, int room) {
    int length = int(std::strlen(kTitleStart));
    if (room < length + 1) return 0;
    std::memcpy(out, kTitleStart, length);
    // One byte stays free for kTitleEnd, so a long title is cut but still terminated; no NUL is
    // added.
    for (const char* at = title; *at != '\0' && length < room - 1; ++at) {
        unsigned char byte = static_cast<unsigned char>(*at);
        if (byte >= 0x20 && byte < 0x7F) out[length++] = char(byte);
    }
    out[length++] = kTitleEnd;
    return length;
}
