/*
 * Checks a counted string with fixed capacity and the text functions built on it. The cases fix
 * two conventions that callers depend on: positions start at 1, and what does not fit or lies out
 * of range is cut or yields an empty or zero result instead of an error. Many results are compared
 * as std::string by way of S, which lets failures print readable text.
 */
#include <gtest/gtest.h>

#include <string>

#include "util/short_str.h"

namespace {

std::string S(const Str& s) {
    return s.ToString();
}

TEST(ShortStr, CapacityCutsOnStoreAndAppend) {
    ShortStr<3> small("abcdef");
    EXPECT_EQ(small.View(), "abc");
    small = Str("xy");
    small.Append("zzz");
    EXPECT_EQ(small.View(), "xyz");

    Str a = CharStr('a', 200), b = CharStr('b', 200);
    Str joined = a + b;
    // The parts add up to 400 characters, so the capacity of 255 leaves room for 55 of b.
    EXPECT_EQ(joined.Len(), 255);
    EXPECT_EQ(S(joined), std::string(200, 'a') + std::string(55, 'b'));
}

TEST(ShortStr, HoldsNulAndHighBytes) {
    const char raw[] = {'a', '\0', 'b', char(0xC4)};
    Str s(raw, 4);
    EXPECT_EQ(s.Len(), 4);
    // Position 2 is the NUL, and position 4 reads as 0xC4 rather than a negative number, so bytes
    // are unsigned.
    EXPECT_EQ(s[2], 0);
    EXPECT_EQ(s[4], 0xC4);
    EXPECT_FALSE(s == Str("a"));
}

TEST(ShortStr, EmptySourcesMayBeNull) {
    // A default string_view has a null data pointer and length 0.
    Str fromView{std::string_view{}};
    EXPECT_TRUE(fromView.Empty());
    fromView.Append(nullptr, 0);
    fromView.Assign(nullptr, 0);
    EXPECT_TRUE(fromView.Empty());
}

TEST(ShortStr, FindCopyDelete) {
    EXPECT_EQ(Find(Str(""), Str("abc")), 0);
    EXPECT_EQ(Find(Str("abcd"), Str("abc")), 0);
    EXPECT_EQ(Find(Str("="), Str("a=b=c")), 2);
    // Copy treats start 0 as 1 and still takes two characters, whereas Delete below ignores an
    // index of 0.
    EXPECT_EQ(S(Copy(Str("abc"), 0, 2)), "ab");
    EXPECT_EQ(S(Copy(Str("abc"), 4, 2)), "");
    EXPECT_EQ(S(Copy(Str("abc"), 2, -1)), "");
    EXPECT_EQ(S(Copy(Str("abc"), 2, 99)), "bc");

    struct Case {
        int index, count;
        const char* want;
    } cases[] = {
        {1, 0, "abcdef"}, {0, 2, "abcdef"}, {7, 1, "abcdef"},
        {2, 2, "adef"},   {5, 99, "abcd"},  {1, 6, ""},
    };
    for (const auto& c : cases) {
        Str s("abcdef");
        // A count past the end is cut: index 5 with 99 removes e and f.
        s.Delete(c.index, c.count);
        EXPECT_EQ(S(s), c.want) << c.index << "," << c.count;
    }
}

TEST(StringUtils, CharStrAndPadRight) {
    Str rule = CharStr(0xC4, 80);
    EXPECT_EQ(rule.Len(), 80);
    EXPECT_EQ(rule[80], 0xC4);
    EXPECT_TRUE(CharStr('x', 0).Empty());

    EXPECT_EQ(S(PadRight("abc", 5)), "abc  ");
    EXPECT_EQ(S(PadRight("abcdef", 3)), "abc");
    EXPECT_EQ(S(PadRight("abc", 0)), "");
    EXPECT_EQ(S(PadRight("", 160)), std::string(160, ' '));

    PadChar = '*';
    EXPECT_EQ(S(PadRight("ab", 4)), "ab**");
    EXPECT_EQ(S(PadRight("ab", 4)), "ab  ") << "PadChar resets after each call";
}

TEST(StringUtils, IntToStr) {
    EXPECT_EQ(S(IntToStr(0)), "0");
    EXPECT_EQ(S(IntToStr(-5)), "-5");
    EXPECT_EQ(S(IntToStr(2147483647)), "2147483647");
    EXPECT_EQ(S(IntToStr(-2147483647 - 1)), "-2147483648");
}

TEST(StringUtils, SubStr) {
    Str s("NICK=abc");
    EXPECT_EQ(S(SubStr(s, 1, 4)), "NICK");
    EXPECT_EQ(S(SubStr(s, 1, 0)), "");
    EXPECT_EQ(S(SubStr(s, 1, 255)), "NICK=abc");
    EXPECT_EQ(S(SubStr("abc", 5, 9)), "");
    // The numbers are the first and last position, both included, so 3 and 4 give c and d.
    EXPECT_EQ(S(SubStr("abcdef", 3, 4)), "cd");
}

TEST(StringUtils, StrToIntGrammar) {
    struct Case {
        const char* text;
        std::int32_t want;
    } cases[] = {
        {"1234", 1234},
        {"  42", 42},
        {"42 ", 0},
        {"+7", 7},
        {"-7", -7},
        {"$4D2", 1234},
        {"$ffffffff", -1},
        {"-$10", -16},
        {"", 0},
        {"   ", 0},
        {"-", 0},
        {"$", 0},
        {"12abc", 0},
        {"abc", 0},
        {"007", 7},
        {"2147483647", 2147483647},
        {"2147483648", 0},
        {"9999999999", 0},
        {"-2147483647", -2147483647},
        {"-2147483648", 0},
        {"$0000000012", 18},
        {"$100000000", 0},
        {"\t5", 0},
        {"+-5", 0},
        {"$-5", 0},
        {"70000", 70000},
        {"$80000000", -2147483647 - 1},
    };
    // Text that does not parse yields 0, the same as a real zero. Decimal magnitudes stop at
    // 2147483647, even after a minus sign, but hexadecimal may fill 32 bits and is taken as a bit
    // pattern: $ffffffff is -1. Leading spaces are skipped; tabs and trailing spaces are not.
    for (const auto& c : cases) EXPECT_EQ(StrToInt(c.text), c.want) << '"' << c.text << '"';
}

TEST(StringUtils, TrimAndUpperCase) {
    EXPECT_EQ(S(TrimLeft("  a b  ")), "a b  ");
    EXPECT_EQ(S(TrimRight("  a b  ")), "  a b");
    EXPECT_EQ(S(TrimLeft("    ")), "");
    EXPECT_EQ(S(TrimRight("    ")), "");
    EXPECT_EQ(S(TrimLeft("\tx")), "\tx");
    EXPECT_EQ(S(TrimRight("x\t")), "x\t");

    EXPECT_EQ(S(UpperCase("Nick=a1z")), "NICK=A1Z");
    // The brace and the backquote are the ASCII neighbours of z and a, so a range check off by one
    // would change them.
    const char high[] = {char(0xE9), '{', '`', 'z', '~'};
    EXPECT_EQ(S(UpperCase(Str(high, 5))), std::string("\xE9{`Z~"));
    EXPECT_TRUE(UpperCase("").Empty());
}

}  // namespace
