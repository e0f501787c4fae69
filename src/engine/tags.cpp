#include "engine/tags.h"

#include <cstring>

namespace {

// The longest `time` value kept: "2026-12-17T17:12:15.002Z" with room for
// finer fractions; a longer one is no time anyway.
constexpr std::int32_t kTimeValueMax = 40;
constexpr std::int32_t kFirstFractionAt = 19;  // "YYYY-MM-DDThh:mm:ss" before it

// Unescapes a tag value as message tags define it: "\:" is ";", "\s" a
// blank, "\\" a backslash, "\r" and "\n" CR and LF, any other escaped
// character itself, and a lone backslash at the end is dropped. Writes at
// most `room` bytes to `out` and returns their count.
std::int32_t Unescape(const unsigned char* value, std::int32_t len, unsigned char* out,
                      std::int32_t room) {
    std::int32_t count = 0;
    for (std::int32_t i = 0; i < len && count < room; ++i) {
        unsigned char ch = value[i];
        if (ch == '\\') {
            if (++i == len) break;
            switch (value[i]) {
                case ':': ch = ';'; break;
                case 's': ch = ' '; break;
                case 'r': ch = '\r'; break;
                case 'n': ch = '\n'; break;
                default: ch = value[i]; break;
            }
        }
        out[count++] = ch;
    }
    return count;
}

// Reads `count` digits at `at`; -1 when one of them is not a digit.
int Digits(const unsigned char* text, std::int32_t at, int count) {
    int value = 0;
    for (int i = 0; i < count; ++i) {
        unsigned char ch = text[at + i];
        if (ch < '0' || ch > '9') return -1;
        value = value * 10 + (ch - '0');
    }
    return value;
}

// Days from 1970-01-01 to the given date of the proleptic Gregorian
// calendar (Howard Hinnant's days_from_civil).
std::int64_t DaysFromCivil(std::int64_t year, int month, int day) {
    year -= month <= 2 ? 1 : 0;
    std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    std::int64_t yearOfEra = year - era * 400;
    std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

bool SeparatorsMatch(const unsigned char* text) {
    return text[4] == '-' && text[7] == '-' && text[10] == 'T' && text[13] == ':' &&
           text[16] == ':';
}

// After the seconds: an optional fraction, then "Z" as the last character.
bool EndsWell(const unsigned char* text, std::int32_t len) {
    std::int32_t at = kFirstFractionAt;
    if (at < len && text[at] == '.') {
        ++at;
        while (at < len && text[at] >= '0' && text[at] <= '9') ++at;
    }
    return at + 1 == len && text[at] == 'Z';
}

// Keeps the value of a `time` tag found in `tag` ("key" or "key=value").
void NoteTag(const unsigned char* tag, std::int32_t len, LineTags& tags) {
    constexpr char kTimeKey[] = "time=";
    constexpr std::int32_t kKeyLen = sizeof kTimeKey - 1;
    if (len < kKeyLen || std::memcmp(tag, kTimeKey, kKeyLen) != 0) return;
    unsigned char value[kTimeValueMax];
    std::int32_t count = Unescape(tag + kKeyLen, len - kKeyLen, value, kTimeValueMax);
    tags.timeSecs = ParseTagTime(value, count);
}

}  // namespace

std::int64_t ParseTagTime(const unsigned char* text, std::int32_t len) {
    if (len < kFirstFractionAt + 1 || !SeparatorsMatch(text) || !EndsWell(text, len)) return 0;
    int year = Digits(text, 0, 4), month = Digits(text, 5, 2), day = Digits(text, 8, 2);
    int hour = Digits(text, 11, 2), minute = Digits(text, 14, 2), second = Digits(text, 17, 2);
    if (year < 1970 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 ||
        minute < 0 || minute > 59 || second < 0 || second > 60) {
        return 0;
    }
    return DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
}

LineTags TakeTags(const unsigned char* line, std::int32_t len) {
    LineTags tags;
    if (len == 0 || line[0] != '@') return tags;
    const void* blank = std::memchr(line, ' ', std::size_t(len));
    std::int32_t end = blank ? std::int32_t(static_cast<const unsigned char*>(blank) - line) : len;
    for (std::int32_t at = 1; at < end;) {
        const void* semi = std::memchr(line + at, ';', std::size_t(end - at));
        std::int32_t stop =
            semi ? std::int32_t(static_cast<const unsigned char*>(semi) - line) : end;
        NoteTag(line + at, stop - at, tags);
        at = stop + 1;
    }
    while (end < len && line[end] == ' ') ++end;
    tags.restAt = end;
    return tags;
}
