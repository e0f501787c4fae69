/*
 * Checks how bytes of text become characters to show. NextGlyph takes the first character of a
 * text and tells what to show, how many bytes it used and how many cells it fills: a printable
 * UTF-8 character counts whole, and otherwise the first byte alone is shown as its CP437 glyph.
 * Utf8Length judges a sequence from its lead byte, and LastCharLength measures the character at
 * the end of a text.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/glyphs.h"

namespace {

// EncodeUtf8 returns the count of bytes it wrote, at most 4, and adds no terminator, hence the
// explicit length.
std::string Shown(char32_t shown) {
    char bytes[4];
    return std::string(bytes, EncodeUtf8(shown, bytes));
}

const unsigned char* Bytes(const std::string& text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

// A character a terminal would act on instead of showing it.
bool IsControl(char32_t shown) {
    return shown < 0x20 || (shown >= 0x7F && shown < 0xA0);
}

struct GlyphCase {
    const char* description;
    std::string input;
    std::string shown;
    int bytes;
    int cells;
};

TEST(Glyphs, FirstCharacterOfText) {
    const GlyphCase cases[] = {
        {"plain letter", "Ab", "A", 1, 1},
        {"NUL shows blank", std::string(1, '\0'), " ", 1, 1},
        {"control byte 1", "\x01", "☺", 1, 1},
        {"escape", "\x1b[2J", "←", 1, 1},
        {"delete", "\x7f", "⌂", 1, 1},
        {"CP437 rule byte", "\xc4\xc4", "─", 1, 1},
        {"CP437 full block", "\xdb ", "█", 1, 1},
        {"CP437 theta", "\xe9t", "Θ", 1, 1},
        {"CP437 0xFF", "\xff", "\u00a0", 1, 1},
        {"UTF-8 e acute", "é!", "é", 2, 1},
        {"UTF-8 rule character", "─", "─", 3, 1},
        {"UTF-8 wide CJK", "中x", "中", 3, 2},
        {"UTF-8 four bytes, wide", "😀", "😀", 4, 2},
        {"UTF-8 C1 NEL shows its bytes", "\xc2\x85", "┬", 1, 1},
        {"UTF-8 C1 CSI shows its bytes", "\xc2\x9b", "┬", 1, 1},
        {"lone continuation byte", "\x85", "à", 1, 1},
        {"overlong slash", "\xc0\xaf", "└", 1, 1},
        {"surrogate", "\xed\xa0\x80", "φ", 1, 1},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80", "⌠", 1, 1},
        {"cut sequence", "\xe4\xb8", "Σ", 1, 1},
        {"lead byte before ASCII", "\xc3(", "├", 1, 1},
        {"zero-width combining accent shows its bytes", "\xcc\x81", "╠", 1, 1},
    };
    // Where a sequence cannot be shown, one byte is used and the rest is left for the next call:
    // 0xC2 0x85 is well formed but encodes a control, so 0xC2 alone shows as ┬.
    for (const auto& c : cases) {
        Glyph glyph = NextGlyph(Bytes(c.input), int(c.input.size()));
        EXPECT_EQ(Shown(glyph.shown), c.shown) << c.description;
        EXPECT_EQ(glyph.bytes, c.bytes) << c.description;
        EXPECT_EQ(glyph.cells, c.cells) << c.description;
    }
}

TEST(Glyphs, NoByteAloneShowsAsAControl) {
    for (int byte = 0; byte < 256; ++byte) {
        unsigned char text[1] = {static_cast<unsigned char>(byte)};
        EXPECT_FALSE(IsControl(NextGlyph(text, 1).shown)) << "byte " << byte;
    }
}

TEST(Glyphs, NoByteSequenceShowsAsAControl) {
    // Every two- and three-byte prefix a message can hold.
    unsigned char text[3];
    // Starts at 0x80 because a lower byte is a whole character by itself, which the test above
    // covers. Of the third bytes, 0x41 cannot continue a sequence and the other four can.
    for (int first = 0x80; first < 256; ++first) {
        for (int second = 0; second < 256; ++second) {
            for (int third : {0x80, 0x85, 0x9B, 0xBF, 0x41}) {
                text[0] = static_cast<unsigned char>(first);
                text[1] = static_cast<unsigned char>(second);
                text[2] = static_cast<unsigned char>(third);
                Glyph glyph = NextGlyph(text, 3);
                ASSERT_FALSE(IsControl(glyph.shown)) << first << " " << second << " " << third;
            }
        }
    }
}

TEST(Glyphs, Utf8LengthTellsCompleteIncompleteAndMalformed) {
    char32_t codePoint = 0;
    EXPECT_EQ(Utf8Length(Bytes("é"), 2, &codePoint), 2);
    EXPECT_EQ(codePoint, U'é');
    EXPECT_EQ(Utf8Length(Bytes("😀"), 4, &codePoint), 4);
    EXPECT_EQ(codePoint, U'😀');
    EXPECT_EQ(Utf8Length(Bytes("\xe4\xb8"), 2, &codePoint), 0);
    EXPECT_EQ(Utf8Length(Bytes("\xf0"), 1, &codePoint), 0);
    // After 0xE0 the second byte must be at least 0xA0, so no further byte can complete this: -1,
    // not the 0 of a sequence that is merely cut short.
    EXPECT_EQ(Utf8Length(Bytes("\xe0\x80"), 2, &codePoint), -1);
    EXPECT_EQ(Utf8Length(Bytes("\xe4\x41"), 2, &codePoint), -1);
    EXPECT_EQ(Utf8Length(Bytes("a"), 1, &codePoint), -1);
}

TEST(Glyphs, LastCharLengthTakesWholeCharacters) {
    const struct {
        std::string text;
        int length;
    } cases[] = {
        {"", 0},     {"abc", 1},   {"aé", 2},       {"a中", 3},          {"a😀", 4},
        {"\xc3", 1}, {"a\xa9", 1}, {"\xe4\xb8", 1}, {"\xc3\xc3\xa9", 2}, {"é\xdb", 1},
    };
    // Where the text does not end in a complete character one byte is taken: 0xE4 0xB8 gives 1,
    // while 0xC3 0xC3 0xA9 gives 2 for its last pair.
    for (const auto& c : cases) {
        EXPECT_EQ(LastCharLength(Bytes(c.text), int(c.text.size())), c.length) << c.text;
    }
}

}  // namespace
