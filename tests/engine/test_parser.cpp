// The primitives that consume the received line and prepare Text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/parser.h"

namespace {

// The bytes after LineLen are left over from earlier cases, so a primitive that reads beyond the
// length would meet stale data. The line must not exceed kLineCapacity, since nothing here checks
// it.
void LoadLine(const std::string& line) {
    std::memcpy(LineBuf, line.data(), line.size());
    LineLen = std::int32_t(line.size());
}

std::string Rest() {
    // The remainder is read from LineBuf with LineLen as its length; a NUL byte in it does not end
    // the string.
    return std::string(reinterpret_cast<const char*>(LineBuf), LineLen);
}

// Sets the text directly, without going through a received line, so the text primitives are tested
// apart from the line primitives.
void LoadText(const std::string& text) {
    std::memcpy(ParsedLine.Text, text.data(), text.size());
    ParsedLine.TextLen = std::uint16_t(text.size());
}

std::string Text() {
    return std::string(reinterpret_cast<const char*>(ParsedLine.Text), ParsedLine.TextLen);
}

enum class Op { NextWord, SkipWord, SkipToColon, DropFirstChar };

struct LineCase {
    const char* description;
    std::string line;
    Op op;
    // Must be empty for the other operations, because the loop compares it in every case.
    std::string word;  // what NextWord returns
    std::string rest;
};

// The cases show where the operations differ. On a last word NextWord leaves the line as it was,
// while SkipWord empties it. After the blanks NextWord keeps a colon and SkipWord removes one, so
// "me ::x" becomes ":x".
const LineCase kLineCases[] = {
    {"a last word is returned and stays", "PING", Op::NextWord, "PING", "PING"},
    {"all blanks after a word go", "PRIVMSG    #os2 :hi", Op::NextWord, "PRIVMSG", "#os2 :hi"},
    {"a leading blank gives an empty word", "  #os2 :hi", Op::NextWord, "", "#os2 :hi"},
    {"a word that is only a colon", ": x", Op::NextWord, ":", "x"},
    {"empty rest", "", Op::NextWord, "", ""},
    {"trailing blanks are all dropped", "abc   ", Op::NextWord, "abc", ""},
    {"the colon after the blanks goes too", "me :#os2 5", Op::SkipWord, "", "#os2 5"},
    {"without a colon", "me #os2 5", Op::SkipWord, "", "#os2 5"},
    {"only the first colon goes", "me ::x", Op::SkipWord, "", ":x"},
    {"a last word leaves nothing", "me", Op::SkipWord, "", ""},
    {"to the first colon only", "#os2 :hi :there", Op::SkipToColon, "", "hi :there"},
    {"no colon leaves nothing", "#os2", Op::SkipToColon, "", ""},
    {"a colon at the end leaves nothing", "#os2 :", Op::SkipToColon, "", ""},
    {"one character goes", "abc", Op::DropFirstChar, "", "bc"},
    {"nothing to drop", "", Op::DropFirstChar, "", ""},
};

TEST(LineBufPrimitives, ConsumeTheRestFromTheFront) {
    for (const LineCase& c : kLineCases) {
        SCOPED_TRACE(c.description);
        LoadLine(c.line);
        std::string word;
        switch (c.op) {
            case Op::NextWord:
                word = NextWord().ToString();
                break;
            case Op::SkipWord:
                SkipWord();
                break;
            case Op::SkipToColon:
                SkipToColon();
                break;
            case Op::DropFirstChar:
                DropFirstChar();
                break;
        }
        EXPECT_EQ(word, c.word);
        EXPECT_EQ(Rest(), c.rest);
    }
}

TEST(LineBufPrimitives, AWordOverAShortStringIsCutButConsumedWhole) {
    // Of the 300 characters 255 are returned; the other 45 are dropped and must not turn up at the
    // front of the rest.
    LoadLine(std::string(300, 'w') + " next");
    EXPECT_EQ(NextWord().ToString(), std::string(255, 'w'));
    EXPECT_EQ(Rest(), "next");
}

TEST(LineBufPrimitives, AFullLineIsWalkedToItsEnd) {
    // The length is exactly kLineCapacity: the x's, one blank and the "y" in the very last place.
    // An end check that is off by one would lose the "y" or read past it.
    std::string line = std::string(kLineCapacity - 2, 'x') + " y";
    LoadLine(line);
    SkipWord();
    EXPECT_EQ(Rest(), "y");
    // With no colon in a full line, the search has to stop at the line's length.
    LoadLine(std::string(kLineCapacity, 'z'));
    SkipToColon();
    EXPECT_EQ(LineLen, 0);
}

struct StripCase {
    const char* description;
    std::string text;
    std::string stripped;
};

// The literals are split after a code because a hex escape takes in every hex digit that follows:
// "\x03" joined to "12hello" would be read as one escape. A colour code takes all digits directly
// behind it, however many, but a comma or another code ends the run.
const StripCase kStripCases[] = {
    {"colour with digits",
     "\x03"
     "12hello",
     "hello"},
    {"a comma ends the colour code",
     "\x03"
     "4,5hi",
     ",5hi"},
    {"bold on and off",
     "\x02"
     "bold\x02",
     "bold"},
    {"every digit after a colour code",
     "\x03"
     "123456x",
     "x"},
    {"a lone colour code at the end", "end\x03", "end"},
    {"underline, then digits are kept",
     "\x1f"
     "42",
     "42"},
    {"bold ends the colour digits",
     "\x03"
     "\x02"
     "7up",
     "7up"},
    {"other control bytes stay",
     "\x01"
     "ACTION\x0f\x16x\x01",
     "\x01"
     "ACTION\x0f\x16x\x01"},
    {"digits without a colour code stay", "route 66", "route 66"},
    {"a NUL byte stays", std::string("a\0b", 3), std::string("a\0b", 3)},
    {"empty", "", ""},
};

TEST(TextPrimitives, StripFormattingRemovesBoldUnderlineAndColour) {
    for (const StripCase& c : kStripCases) {
        SCOPED_TRACE(c.description);
        LoadText(c.text);
        StripFormatting();
        EXPECT_EQ(Text(), c.stripped);
    }
}

TEST(TextPrimitives, IsActionNeedsAByteAfterTheWordAction) {
    // The word alone, seven bytes with the leading \x01, is not an action; an eighth byte makes it
    // one, even if that is just the closing \x01. The leading \x01 and the capitals are both
    // required.
    const struct {
        std::string text;
        bool action;
    } cases[] = {
        {"\x01"
         "ACTION",
         false},
        {"\x01"
         "ACTION\x01",
         true},
        {"\x01"
         "ACTION waves\x01",
         true},
        {"\x01"
         "ACTIOn waves\x01",
         false},
        {"ACTION waves", false},
        {"\x01"
         "VERSION\x01",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        LoadText(c.text);
        EXPECT_EQ(IsAction(), c.action);
    }
}

TEST(TextPrimitives, TextHoldsMoreThanAShortStringButTextAsStrCutsAt255) {
    std::string long_text(400, 'a');
    // The marks sit on either side of the cut: index 254 is the last byte kept and index 255 the
    // first one lost.
    long_text[254] = 'b';
    long_text[255] = 'c';
    LoadLine(long_text);
    TakeRestAsText();
    EXPECT_EQ(Text(), long_text);
    EXPECT_EQ(TextAsStr().ToString(), long_text.substr(0, 255));
}

TEST(TextPrimitives, SetTextReplacesTheWholeText) {
    // The old text is longer than the new one, so a SetText that failed to shorten the length
    // would leave q's behind "short".
    LoadText(std::string(300, 'q'));
    SetText(Str("short"));
    EXPECT_EQ(Text(), "short");
    SetText(Str());
    EXPECT_EQ(ParsedLine.TextLen, 0);
}

TEST(TextPrimitives, TakeRestAsTextKeepsEveryByte) {
    // The explicit length is needed because the literal holds a NUL, at which the string would
    // otherwise end after one byte.
    std::string bytes("\xb3\x00\xff x", 5);
    LoadLine(bytes);
    TakeRestAsText();
    EXPECT_EQ(Text(), bytes);
}

}  // namespace
