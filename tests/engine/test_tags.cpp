// The tag section of a received line: where the rest begins and the time kept.
#include <gtest/gtest.h>

#include <string>

#include "engine/tags.h"

namespace {

// 2026-12-17T17:12:15Z
constexpr std::int64_t kTagTime = 1797527535;

struct Case {
    const char* description;
    std::string line;
    std::string rest;
    // Zero stands for no usable time, so cases without a valid time tag can leave it out.
    std::int64_t timeSecs = 0;
};

const std::string kBigTags = "@" + std::string(8189, 'k') + "=";  // 8191 bytes

// In a value "\:" stands for a semicolon, so the escaped time becomes "17:12;15Z" and is rejected.
// A bare semicolon ends a value even after a backslash, which is why the time behind "d\;" is
// still found. Where the time tag occurs twice, the later one gives the result, here 1.
const Case kCases[] = {
    {"no tags", ":srv 001 me :hi", ":srv 001 me :hi"},
    {"time only", "@time=2026-12-17T17:12:15.002Z :a!b@c PRIVMSG #x :hi", ":a!b@c PRIVMSG #x :hi",
     kTagTime},
    {"time among others, no fraction", "@msgid=x;time=2026-12-17T17:12:15Z;+draft/y=1 PING :t",
     "PING :t", kTagTime},
    {"several blanks after the tags", "@time=2026-12-17T17:12:15.1Z    PING :t", "PING :t",
     kTagTime},
    {"no time tag", "@account=bob;msgid=123 :bob!x@h PRIVMSG #x :hi", ":bob!x@h PRIVMSG #x :hi"},
    {"empty values and keys without one", "@a=;b;=;;c= PING", "PING"},
    {"an escaped time is unescaped first", "@time=2026-12-17T17:12\\:15Z PING", "PING"},
    {"escapes in other values do not end the section early",
     "@x=a\\sb\\:c\\\\d\\;time=2026-12-17T17:12:15Z PING", "PING", kTagTime},
    {"a trailing backslash in a value is dropped", "@time=2026-12-17T17:12:15Z\\ PING", "PING",
     kTagTime},
    {"a time tag that is no time", "@time=yesterday PING", "PING"},
    {"a time without its Z", "@time=2026-12-17T17:12:15.002 PING", "PING"},
    {"a time with a month 13", "@time=2026-13-17T17:12:15Z PING", "PING"},
    {"a key that only begins with time", "@timed=2026-12-17T17:12:15Z PING", "PING"},
    {"only tags", "@time=2026-12-17T17:12:15Z", "", kTagTime},
    {"only tags and a blank", "@a=b ", ""},
    {"a lone @", "@", ""},
    {"8191 bytes of tags", kBigTags + " :srv 001 me :hi", ":srv 001 me :hi"},
    {"the last time tag counts", "@time=2026-12-17T17:12:15Z;time=1970-01-01T00:00:01Z PING",
     "PING", 1},
};

TEST(TakeTags, FindsTheRestAndTheTime) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.description);
        auto bytes = reinterpret_cast<const unsigned char*>(c.line.data());
        LineTags tags = TakeTags(bytes, std::int32_t(c.line.size()));
        // When the line is nothing but tags, restAt equals its length and substr gives an empty
        // string; a larger value would throw, so this also checks the upper bound.
        EXPECT_EQ(c.line.substr(std::size_t(tags.restAt)), c.rest);
        EXPECT_EQ(tags.timeSecs, c.timeSecs);
    }
}

TEST(ParseTagTime, CountsDaysAcrossLeapYears) {
    // 2000 is a leap year and 2100 is not, which tests the rules for centuries in both directions.
    // The fraction is cut, not rounded: 23:59:59.999 gives 1735689599, one second before the new
    // year.
    const struct {
        const char* text;
        std::int64_t secs;
    } cases[] = {
        {"1970-01-01T00:00:00Z", 0},
        {"2000-02-29T12:00:00Z", 951825600},
        {"2024-12-31T23:59:59.999Z", 1735689599},
        {"2100-03-01T00:00:00Z", 4107542400},
        {"1969-12-31T23:59:59Z", 0},  // before 1970: not a time the client uses
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        EXPECT_EQ(ParseTagTime(reinterpret_cast<const unsigned char*>(text.data()),
                               std::int32_t(text.size())),
                  c.secs)
            << text;
    }
}

}  // namespace
