// The input line as it is edited: its text, the cursor in it, and what each
// editing key makes of them. Pure: no screen and no state of its own.
#pragma once

#include "platform/keys.h"
#include "util/short_str.h"

// Typing fills at most this much; with the mark it fills the input area.
inline constexpr int kInputMax = 239;

// The text and the cursor: a byte offset from 0 to text.Len() that always
// stands at the start of a character (a whole UTF-8 character, or one byte
// that is no UTF-8).
struct EditLine {
    Str text;
    int cursor = 0;

    bool operator==(const EditLine& other) const {
        return cursor == other.cursor && text == other.text;
    }
};

// A line with the cursor at its end.
EditLine LineWithCursorAtEnd(const Str& text);

// The line after one key. AddChar inserts the character (`typed`, `length`
// bytes) at the cursor while the line stays within kInputMax; DeleteBack,
// DeleteAt, ClearLine, CharLeft, CharRight, WordLeft, WordRight, LineStart
// and LineEnd edit or move; any other role leaves the line as it is.
EditLine EditKey(const EditLine& line, KeyRole role, const unsigned char* typed, int length);
