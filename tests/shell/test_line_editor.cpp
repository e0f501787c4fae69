/*
 * Runs the line editor on raw terminal bytes, with no terminal and no session. Edited splits a
 * byte string into keys with DecodeKey, passes them one by one to EditKey, and marks the cursor in
 * the resulting text with '|'. Every table case starts from a new empty line, so the cases do not
 * depend on their order.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/keys.h"
#include "shell/line_editor.h"

namespace {

// Keys as a terminal sends them.
const std::string kLeft = "\x1b[D", kRight = "\x1b[C", kHome = "\x1b[H", kEnd = "\x1b[F";
const std::string kWordLeft = "\x1b[1;5D", kWordRight = "\x1b[1;5C", kDelete = "\x1b[3~";
// Backspace is 0x7f here; the main loop tests send 0x08 as Ctrl+Backspace, which takes a whole
// word, so the two bytes must not be swapped.
const std::string kBackspace = "\x7f", kCtrlU = "\x15", kPageUp = "\x1b[5~", kUp = "\x1b[A";

std::string Times(int count, const std::string& key) {
    std::string keys;
    for (int i = 0; i < count; ++i) keys += key;
    return keys;
}

// Decodes the bytes into keys and applies each to an empty line; the
// result as its text with '|' at the cursor.
std::string Edited(const std::string& typed) {
    EditLine line;
    auto bytes = reinterpret_cast<const unsigned char*>(typed.data());
    // The loop ends only because each decoded key uses at least one byte; a key with used at 0
    // would keep it running forever.
    for (int at = 0, left = int(typed.size()); left > 0;) {
        KeyDecode key = DecodeKey(bytes + at, left, true);
        line = EditKey(line, key.role, bytes + at, key.used);
        at += key.used;
        left -= key.used;
    }
    // The cursor counts bytes, not characters, so it can index the UTF-8 string directly. In
    // "中x|文" it is 4: three bytes for 中 and one for x.
    std::string text(line.text.View());
    return text.insert(std::size_t(line.cursor), "|");
}

TEST(LineEditor, KeySequencesGiveTheLineAndCursor) {
    // A line holds at most 239 bytes, so this one is full: the "b" typed at its end is dropped,
    // and so is the "c" typed after Home.
    const std::string a239(239, 'a');
    const struct {
        const char* description;
        std::string keys;
        std::string line;
    } cases[] = {
        {"typing appends", "hello", "hello|"},
        {"typing at the cursor inserts", "helo" + kLeft + "l", "hell|o"},
        {"Home and End", "abc" + kHome + "X" + kEnd + "Y", "XabcY|"},
        {"Backspace takes the character before the cursor", "abcd" + Times(2, kLeft) + kBackspace,
         "a|cd"},
        {"Backspace at the start does nothing", "ab" + kHome + kBackspace, "|ab"},
        {"Delete takes the character under the cursor", "abcd" + kHome + kRight + kDelete, "a|cd"},
        {"Delete at the end does nothing", "ab" + kDelete, "ab|"},
        {"Left stops at the start, Right at the end",
         "ab" + Times(3, kLeft) + "<" + Times(4, kRight) + ">", "<ab>|"},
        {"Ctrl+U empties the line wherever the cursor is", "abc" + kLeft + kCtrlU, "|"},
        {"Left and Right step over whole UTF-8 characters", "né中😀" + Times(3, kLeft), "n|é中😀"},
        {"Backspace and Delete take whole characters",
         "né中😀" + Times(2, kLeft) + kBackspace + kDelete, "n|😀"},
        {"a character inserted between wide ones", "中文" + kLeft + "x", "中x|文"},
        {"Ctrl+Left to the start of each word", "one two  three" + Times(2, kWordLeft),
         "one |two  three"},
        {"Ctrl+Left past the first word stops at the start", "one two" + Times(3, kWordLeft),
         "|one two"},
        {"Ctrl+Right to the end of each word", "one two  three" + kHome + Times(2, kWordRight),
         "one two|  three"},
        {"Ctrl+Right from blanks to the end of the next word",
         "a   bc" + kHome + kRight + kWordRight, "a   bc|"},
        {"words of UTF-8 characters", "né 中文" + kWordLeft + "x", "né x|中文"},
        {"the 239th byte fits at the cursor", std::string(238, 'a') + kHome + "b",
         "b|" + std::string(238, 'a')},
        {"nothing goes past 239 bytes, at the end or before it", a239 + "b" + kHome + "c",
         "|" + a239},
        {"a two-byte character does not fit in one byte left", std::string(238, 'a') + kHome + "é",
         "|" + std::string(238, 'a')},
        // Bytes of another encoding, each one character, can join into a
        // UTF-8 character when one is typed between them: the cursor never
        // stands inside it.
        {"bytes that join keep the cursor out of the character", "\xe4\xad" + kLeft + "\xb8",
         "中|"},
        {"paging and history keys leave the line alone", "ab" + kLeft + kPageUp + kUp, "a|b"},
    };
    // In the case of joining bytes, Left puts the cursor between e4 and ad. Typing b8 there makes
    // e4 b8 ad, which is 中, and the cursor has to end at byte 3, not at byte 2 inside the
    // character.
    for (const auto& c : cases) EXPECT_EQ(Edited(c.keys), c.line) << c.description;
}

}  // namespace
