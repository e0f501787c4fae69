#include "engine/parser.h"

#include <cstring>

unsigned char LineBuf[kLineCapacity + 1];
std::int32_t LineLen = 0;
ParsedLineRecord ParsedLine;

namespace {

constexpr unsigned char kBold = 2;
constexpr unsigned char kColour = 3;
constexpr unsigned char kUnderline = 31;

// Drops the first `count` characters of the rest (all of it when fewer).
void DropChars(std::int32_t count) {
    if (count >= LineLen) {
        LineLen = 0;
        return;
    }
    std::memmove(LineBuf, LineBuf + count, std::size_t(LineLen - count));
    LineLen -= count;
}

std::int32_t LeadingCount(bool (*matches)(unsigned char)) {
    std::int32_t n = 0;
    while (n < LineLen && matches(LineBuf[n])) ++n;
    return n;
}

bool IsBlank(unsigned char ch) {
    return ch == ' ';
}
bool IsNotBlank(unsigned char ch) {
    return ch != ' ';
}
bool IsNotColon(unsigned char ch) {
    return ch != ':';
}
bool IsFormatting(unsigned char ch) {
    return ch == kColour || ch == kBold || ch == kUnderline;
}

}  // namespace

void DropFirstChar() {
    DropChars(1);
}

Str NextWord() {
    std::int32_t wordLen = LeadingCount(IsNotBlank);
    Str word(LineBuf, std::size_t(wordLen));
    // A word that runs to the end of the rest is returned but not consumed.
    if (wordLen == LineLen) return word;
    DropChars(wordLen);
    DropChars(LeadingCount(IsBlank));
    return word;
}

// A last word is taken as well, so that it is never mistaken for the
// parameter after it.
Str TakeWord() {
    std::int32_t before = LineLen;
    Str word = NextWord();
    if (LineLen == before) LineLen = 0;
    return word;
}

void SkipWord() {
    DropChars(LeadingCount(IsNotBlank));
    DropChars(LeadingCount(IsBlank));
    if (LineLen > 0 && LineBuf[0] == ':') DropFirstChar();
}

void SkipToColon() {
    // The colon itself goes too; without one, nothing remains.
    DropChars(LeadingCount(IsNotColon) + 1);
}

void TakeRestAsText() {
    std::memcpy(ParsedLine.Text, LineBuf, std::size_t(LineLen));
    ParsedLine.TextLen = std::uint16_t(LineLen);
}

void AppendRestToText() {
    std::int32_t room = kLineCapacity - ParsedLine.TextLen;
    std::int32_t count = LineLen < room ? LineLen : room;
    std::memcpy(ParsedLine.Text + ParsedLine.TextLen, LineBuf, std::size_t(count));
    ParsedLine.TextLen = std::uint16_t(ParsedLine.TextLen + count);
}

void SetText(const Str& s) {
    std::memcpy(ParsedLine.Text, s.Data(), std::size_t(s.Len()));
    ParsedLine.TextLen = std::uint16_t(s.Len());
}

Str TextAsStr() {
    return Str(ParsedLine.Text, ParsedLine.TextLen);
}

void StripFormatting() {
    bool inColour = false;
    // Text before the first formatting byte stays as it is.
    std::uint16_t kept = 0;
    while (kept < ParsedLine.TextLen && !IsFormatting(ParsedLine.Text[kept])) ++kept;
    for (std::uint16_t i = kept; i < ParsedLine.TextLen; ++i) {
        unsigned char ch = ParsedLine.Text[i];
        bool isDigit = ch >= '0' && ch <= '9';
        if (ch == kColour) {
            inColour = true;
        } else if (ch == kBold || ch == kUnderline) {
            inColour = false;
        } else if (!(isDigit && inColour)) {
            // Writing behind the read position keeps the walk in place.
            ParsedLine.Text[kept++] = ch;
            inColour = false;
        }
    }
    ParsedLine.TextLen = kept;
}

bool IsAction() {
    return ParsedLine.TextLen >= 8 && ParsedLine.Text[0] == kCtcpMarker &&
           std::memcmp(ParsedLine.Text + 1, "ACTION", 6) == 0;
}
