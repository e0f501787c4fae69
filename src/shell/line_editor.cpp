#include "shell/line_editor.h"

#include "platform/glyphs.h"

namespace {

// Bytes of the character that starts at `at`: a well-formed UTF-8
// character, or one byte. Characters are always counted from the start of
// the line, so a byte that is no UTF-8 never hides a character behind it.
int CharLengthAt(const Str& text, int at) {
    char32_t ignored;
    int length = Utf8Length(text.Data() + at, text.Len() - at, &ignored);
    return length > 0 ? length : 1;
}

int NextBoundary(const Str& text, int at) {
    return at < text.Len() ? at + CharLengthAt(text, at) : at;
}

int PreviousBoundary(const Str& text, int at) {
    int before = 0;
    for (int boundary = 0; boundary < at; boundary = NextBoundary(text, boundary)) {
        before = boundary;
    }
    return before;
}

// The first character start at or after `at`: an insertion or deletion
// can join bytes on either side of the cursor into one UTF-8 character.
int SnapToBoundary(const Str& text, int at) {
    int boundary = 0;
    while (boundary < at) boundary = NextBoundary(text, boundary);
    return boundary;
}

bool BlankAt(const Str& text, int at) {
    return text.Data()[at] == ' ';
}

// Ctrl+Left: back over blanks, then to the start of the word.
int WordStartBefore(const Str& text, int at) {
    while (at > 0 && BlankAt(text, PreviousBoundary(text, at))) at = PreviousBoundary(text, at);
    while (at > 0 && !BlankAt(text, PreviousBoundary(text, at))) at = PreviousBoundary(text, at);
    return at;
}

// Ctrl+Right: over blanks, then to the end of the word.
int WordEndAfter(const Str& text, int at) {
    while (at < text.Len() && BlankAt(text, at)) at = NextBoundary(text, at);
    while (at < text.Len() && !BlankAt(text, at)) at = NextBoundary(text, at);
    return at;
}

// The line without the bytes from..to (from <= to), the cursor at `from`.
EditLine Removed(const EditLine& line, int from, int to) {
    if (from == to) return line;
    EditLine edited = line;
    edited.text.Delete(from + 1, to - from);
    edited.cursor = SnapToBoundary(edited.text, from);
    return edited;
}

EditLine Inserted(const EditLine& line, const unsigned char* typed, int length) {
    if (length < 1 || line.text.Len() + length > kInputMax) return line;
    EditLine edited;
    edited.text = Str(line.text.Data(), std::size_t(line.cursor));
    edited.text.Append(typed, std::size_t(length));
    edited.text.Append(line.text.Data() + line.cursor, std::size_t(line.text.Len() - line.cursor));
    edited.cursor = SnapToBoundary(edited.text, line.cursor + length);
    return edited;
}

EditLine MovedTo(const EditLine& line, int cursor) {
    return {line.text, cursor};
}

}  // namespace

EditLine LineWithCursorAtEnd(const Str& text) {
    return {text, text.Len()};
}

EditLine EditKey(const EditLine& line, KeyRole role, const unsigned char* typed, int length) {
    const Str& text = line.text;
    int at = line.cursor;
    switch (role) {
        case KeyRole::AddChar:
            return Inserted(line, typed, length);
        case KeyRole::DeleteBack:
            return Removed(line, PreviousBoundary(text, at), at);
        case KeyRole::DeleteAt:
            return Removed(line, at, NextBoundary(text, at));
        case KeyRole::ClearLine:
            return EditLine();
        case KeyRole::CharLeft:
            return MovedTo(line, PreviousBoundary(text, at));
        case KeyRole::CharRight:
            return MovedTo(line, NextBoundary(text, at));
        case KeyRole::WordLeft:
            return MovedTo(line, WordStartBefore(text, at));
        case KeyRole::WordRight:
            return MovedTo(line, WordEndAfter(text, at));
        case KeyRole::LineStart:
            return MovedTo(line, 0);
        case KeyRole::LineEnd:
            return MovedTo(line, text.Len());
        default:
            return line;
    }
}
