#include "platform/keys.h"

#include "platform/glyphs.h"

namespace {

constexpr unsigned char kEscape = 0x1B;
constexpr unsigned char kCtrlU = 0x15;
constexpr unsigned char kBackspace = 0x7F;
constexpr unsigned char kCtrlBackspace = 0x08;

// Bytes that make up a control sequence after its introducer.
bool IsParameter(unsigned char byte) {
    return byte >= 0x20 && byte <= 0x3F;
}
bool IsFinal(unsigned char byte) {
    return byte >= 0x40 && byte <= 0x7E;
}

// A sequence that needs bytes beyond `count`: wait for them, or once the
// escape delay has passed, swallow what came so it does nothing.
KeyDecode Unfinished(int count, bool final) {
    return final ? KeyDecode{KeyRole::Ignore, count} : KeyDecode{KeyRole::NeedMore, 0};
}

// ESC [ or ESC O followed by parameters and one final byte, starting at
// `at`; the Linux console's ESC [ [ A (F1 to F5) takes one byte more.
KeyDecode ControlSequence(const unsigned char* bytes, int count, int at, bool final) {
    if (at < count && bytes[at] == '[' && bytes[1] == '[') {
        return at + 1 < count ? KeyDecode{KeyRole::Ignore, at + 2} : Unfinished(count, final);
    }
    while (at < count && IsParameter(bytes[at])) ++at;
    if (at >= count) return Unfinished(count, final);
    // A byte that cannot end a sequence ends it anyway without being used.
    return {KeyRole::Ignore, IsFinal(bytes[at]) ? at + 1 : at};
}

// A character typed without modifiers: a whole UTF-8 character, or one byte
// when the bytes are no UTF-8 (a terminal in another encoding).
KeyDecode TypedChar(const unsigned char* bytes, int count, bool final) {
    if (bytes[0] < 0x80) return {KeyRole::AddChar, 1};
    char32_t ignored;
    int length = Utf8Length(bytes, count, &ignored);
    if (length > 0) return {KeyRole::AddChar, length};
    if (length == 0 && !final) return {KeyRole::NeedMore, 0};
    return {KeyRole::AddChar, 1};
}

// What follows an Escape: Alt+X, an escape sequence, an Alt+key that does
// nothing, or nothing at all (a lone Escape, added as a character).
KeyDecode AfterEscape(const unsigned char* bytes, int count, bool final) {
    if (count == 1) return final ? KeyDecode{KeyRole::AddChar, 1} : KeyDecode{KeyRole::NeedMore, 0};
    unsigned char next = bytes[1];
    if (next == 'x' || next == 'X') return {KeyRole::Quit, 2};
    if (next == '[' || next == 'O') return ControlSequence(bytes, count, 2, final);
    if (next == kEscape) {
        // Alt plus an escape sequence (ESC ESC [ A) does nothing; otherwise
        // the first Escape stands alone.
        KeyDecode rest = AfterEscape(bytes + 1, count - 1, final);
        if (rest.role == KeyRole::NeedMore) return rest;
        if (rest.role == KeyRole::Ignore && rest.used > 1) return {KeyRole::Ignore, rest.used + 1};
        return {KeyRole::AddChar, 1};
    }
    KeyDecode typed = TypedChar(bytes + 1, count - 1, final);
    if (typed.role == KeyRole::NeedMore) return typed;
    return {KeyRole::Ignore, typed.used + 1};
}

}  // namespace

KeyDecode DecodeKey(const unsigned char* bytes, int count, bool final) {
    switch (bytes[0]) {
        case '\r':
        case '\n':
            return {KeyRole::RunLine, 1};
        case kBackspace:
            return {KeyRole::DeleteLast, 1};
        case kCtrlBackspace:
        case kCtrlU:
            return {KeyRole::ClearLine, 1};
        case kEscape:
            return AfterEscape(bytes, count, final);
        default:
            return TypedChar(bytes, count, final);
    }
}
