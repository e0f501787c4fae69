/*
 * Builds, pads, trims and converts counted strings, returning new values and leaving the arguments
 * unchanged. StrToInt strips blanks and sign, then hands the digits to ReadHex or ReadDecimal;
 * text that is no number gives 0, just as "0" does. PadRight also depends on the global PadChar,
 * which has to be set before each call that wants another fill.
 */
#include "util/short_str.h"

unsigned char PadChar = ' ';

Str CharStr(unsigned char ch, std::uint8_t count) {
    unsigned char run[kShortStrMax];
    // A count of at most 255 fits the array exactly.
    std::memset(run, ch, count);
    return Str(run, count);
}

Str PadRight(const Str& s, std::uint8_t width) {
    // Longer text is cut here, so "abcde" at width 3 gives "abc".
    Str out = Copy(s, 1, width);
    while (out.Len() < width) out.Append(PadChar);
    PadChar = ' ';
    return out;
}

Str IntToStr(std::int32_t value) {
    char digits[12];
    // Digits are filled in from the back; the longest result, "-2147483648", takes 11 of the 12
    // places.
    int at = sizeof digits;
    // Work on the magnitude as unsigned so INT32_MIN needs no special case.
    std::uint32_t magnitude = value < 0 ? 0u - std::uint32_t(value) : std::uint32_t(value);
    // The body runs once even for 0, which gives "0".
    do {
        digits[--at] = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) digits[--at] = '-';
    return Str(digits + at, sizeof digits - at);
}

Str SubStr(const Str& s, std::uint8_t first, std::uint8_t last) {
    if (last < first) return Str();
    // Both ends are included: 2 to 3 of "vimo" is "im".
    return Copy(s, first, last - first + 1);
}

namespace {

int HexDigit(unsigned char ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    return -1;
}

// Reads hex digits from `at` to the end; false on a bad digit or overflow.
bool ReadHex(const Str& s, int at, std::uint32_t& value) {
    if (at > s.Len()) return false;
    value = 0;
    for (; at <= s.Len(); ++at) {
        int digit = HexDigit(s[at]);
        // A value with any of its top four bits set has no room for another digit; leading zeros
        // do not count towards that.
        if (digit < 0 || (value >> 28) != 0) return false;
        value = (value << 4) | std::uint32_t(digit);
    }
    return true;
}

bool ReadDecimal(const Str& s, int at, std::uint32_t& value) {
    if (at > s.Len()) return false;
    value = 0;
    for (; at <= s.Len(); ++at) {
        unsigned char ch = s[at];
        if (ch < '0' || ch > '9') return false;
        // In 64 bits the product cannot wrap before it is compared with the limit.
        std::uint64_t next = std::uint64_t(value) * 10 + (ch - '0');
        if (next > 2147483647u) return false;
        value = std::uint32_t(next);
    }
    return true;
}

}  // namespace

std::int32_t StrToInt(const Str& s) {
    int at = 1;
    while (at <= s.Len() && s[at] == ' ') ++at;
    if (at > s.Len()) return 0;
    bool negative = false;
    if (s[at] == '+' || s[at] == '-') {
        negative = s[at] == '-';
        ++at;
    }
    std::uint32_t value = 0;
    bool ok =
        (at <= s.Len() && s[at] == '$') ? ReadHex(s, at + 1, value) : ReadDecimal(s, at, value);
    if (!ok) return 0;
    // Negating as unsigned is defined for every value: "$FFFFFFFF" and "-$1" both end as -1.
    std::uint32_t result = negative ? 0u - value : value;
    return static_cast<std::int32_t>(result);
}

Str TrimLeft(const Str& s) {
    int at = 1;
    while (at <= s.Len() && s[at] == ' ') ++at;
    return Copy(s, at, s.Len());
}

Str TrimRight(const Str& s) {
    int len = s.Len();
    while (len > 0 && s[len] == ' ') --len;
    return Copy(s, 1, len);
}

Str UpperCase(const Str& s) {
    unsigned char out[kShortStrMax];
    for (int i = 0; i < s.Len(); ++i) {
        unsigned char ch = s.Data()[i];
        // Only a to z change; bytes from 128 up pass as they are.
        out[i] = (ch >= 'a' && ch <= 'z') ? ch - 0x20 : ch;
    }
    return Str(out, s.Len());
}
