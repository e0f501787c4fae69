// IRCv3 message tags: the "@key=value;..." section that may open a received
// line, taken off before the rest is parsed as a line without tags.
#pragma once

#include <cstdint>

// The longest tag section servers may send, its "@" included; it does not
// count against the 511 bytes of the rest of the line.
inline constexpr std::int32_t kTagSectionMax = 8191;

// What TakeTags found in front of a line.
struct LineTags {
    std::int32_t restAt = 0;  // offset of the line after the tags and their blanks
    // The `time` tag as seconds since 1970-01-01 UTC; 0 without one, or one
    // that is not a time.
    std::int64_t timeSecs = 0;
};

// Looks at the start of `line`: without "@" the whole line is the rest; a
// line that is only tags has no rest (restAt == len).
LineTags TakeTags(const unsigned char* line, std::int32_t len);

// Seconds since 1970-01-01 UTC of an ISO 8601 time "2026-12-17T17:12:15.002Z"
// (the fraction ignored, Z required); 0 when `text` is not such a time.
std::int64_t ParseTagTime(const unsigned char* text, std::int32_t len);
