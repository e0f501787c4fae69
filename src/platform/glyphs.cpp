#include "platform/glyphs.h"

#include <locale.h>
#include <wchar.h>

namespace {

// Code page 437 below 0x20 (0x00 shows as a blank) and from 0x80 on.
constexpr char32_t kLowGlyphs[] = U" ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼";
constexpr char32_t kHighGlyphs[] =
    U"ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»"
    U"░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
    U"αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0";
static_assert(sizeof kLowGlyphs / sizeof(char32_t) == 32 + 1);
static_assert(sizeof kHighGlyphs / sizeof(char32_t) == 128 + 1);

constexpr char32_t kHouse = U'⌂';  // 0x7F

bool IsContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// Sequence length announced by a lead byte, and the range its second byte
// must fall in (which rules out overlong forms, surrogates and values past
// U+10FFFF); 0 for a byte that cannot start a sequence.
struct LeadRule {
    int length;
    unsigned char low;
    unsigned char high;
};

LeadRule RuleFor(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return {2, 0x80, 0xBF};
    if (lead == 0xE0) return {3, 0xA0, 0xBF};
    if (lead == 0xED) return {3, 0x80, 0x9F};
    if (lead >= 0xE1 && lead <= 0xEF) return {3, 0x80, 0xBF};
    if (lead == 0xF0) return {4, 0x90, 0xBF};
    if (lead >= 0xF1 && lead <= 0xF3) return {4, 0x80, 0xBF};
    if (lead == 0xF4) return {4, 0x80, 0x8F};
    return {0, 0, 0};
}

// Display width as a UTF-8 terminal sees it; below 1 for characters that
// take no cell of their own or are not printable (C1 controls included).
int CharWidth(char32_t codePoint) {
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
    if (utf8 == locale_t(0)) return -1;
    locale_t previous = uselocale(utf8);
    int width = wcwidth(wchar_t(codePoint));
    uselocale(previous);
    return width;
}

}  // namespace

char32_t Cp437Glyph(unsigned char byte) {
    if (byte < 0x20) return kLowGlyphs[byte];
    if (byte < 0x7F) return byte;
    if (byte == 0x7F) return kHouse;
    return kHighGlyphs[byte - 0x80];
}

int Utf8Length(const unsigned char* text, int count, char32_t* codePoint) {
    LeadRule rule = RuleFor(text[0]);
    if (rule.length == 0) return -1;
    if (count >= 2 && (text[1] < rule.low || text[1] > rule.high)) return -1;
    for (int at = 2; at < rule.length && at < count; ++at) {
        if (!IsContinuation(text[at])) return -1;
    }
    if (count < rule.length) return 0;
    char32_t value = text[0] & (0x7F >> rule.length);
    for (int at = 1; at < rule.length; ++at) value = (value << 6) | (text[at] & 0x3F);
    *codePoint = value;
    return rule.length;
}

Glyph NextGlyph(const unsigned char* text, int count) {
    char32_t codePoint = 0;
    int length = text[0] >= 0x80 ? Utf8Length(text, count, &codePoint) : -1;
    if (length > 0) {
        int width = CharWidth(codePoint);
        if (width >= 1) return {codePoint, std::uint8_t(length), std::uint8_t(width)};
    }
    return {Cp437Glyph(text[0]), 1, 1};
}

int LastCharLength(const unsigned char* text, int count) {
    if (count <= 0) return 0;
    char32_t ignored;
    for (int length = 2; length <= 4 && length <= count; ++length) {
        if (Utf8Length(text + count - length, length, &ignored) == length) return length;
    }
    return 1;
}

int EncodeUtf8(char32_t codePoint, char* out) {
    if (codePoint < 0x80) {
        out[0] = char(codePoint);
        return 1;
    }
    if (codePoint < 0x800) {
        out[0] = char(0xC0 | (codePoint >> 6));
        out[1] = char(0x80 | (codePoint & 0x3F));
        return 2;
    }
    if (codePoint < 0x10000) {
        out[0] = char(0xE0 | (codePoint >> 12));
        out[1] = char(0x80 | ((codePoint >> 6) & 0x3F));
        out[2] = char(0x80 | (codePoint & 0x3F));
        return 3;
    }
    out[0] = char(0xF0 | (codePoint >> 18));
    out[1] = char(0x80 | ((codePoint >> 12) & 0x3F));
    out[2] = char(0x80 | ((codePoint >> 6) & 0x3F));
    out[3] = char(0x80 | (codePoint & 0x3F));
    return 4;
}
