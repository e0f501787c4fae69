#include "platform/keys.h"

#include "platform/glyphs.h"

namespace {

constexpr unsigned char kEscape = 0x1B;
constexpr unsigned char kTab = 0x09;
constexpr unsigned char kCtrlU = 0x15;
constexpr unsigned char kBackspace = 0x7F;
constexpr unsigned char kCtrlBackspace = 0x08;
// Parameters past this are no key number or modifier any terminal sends.
constexpr int kLargestParameter = 999;
// Bits of an xterm modifier parameter, less one: Alt, Ctrl and Meta turn
// a move by characters into a move by words.
constexpr int kWordModifiers = 2 | 4 | 8;

// Bytes that make up a control sequence after its introducer.
bool IsParameter(unsigned char byte) {
    return byte >= 0x20 && byte <= 0x3F;
}
// rxvt ends its shifted keys with '$' (ESC [ 5 $), which would otherwise
// be a byte inside the sequence.
bool IsFinal(unsigned char byte) {
    return (byte >= 0x40 && byte <= 0x7E) || byte == '$';
}

// A sequence that needs bytes beyond `count`: wait for them, or once the
// escape delay has passed, swallow what came so it does nothing.
KeyDecode Unfinished(int count, bool final) {
    return final ? KeyDecode{KeyRole::Ignore, count} : KeyDecode{KeyRole::NeedMore, 0};
}

// The numbers of a sequence's parameters: ESC [ 5 ; 3 ~ has key 5 and
// modifier 3. `plain` is false for any byte beside digits and ';' (no key).
struct Parameters {
    int key = 0;
    int modifier = 0;
    int given = 0;
    bool plain = true;
};

Parameters ReadParameters(const unsigned char* bytes, int count) {
    Parameters read;
    int* field = &read.key;
    if (count > 0) read.given = 1;
    for (int at = 0; at < count; ++at) {
        unsigned char byte = bytes[at];
        if (byte >= '0' && byte <= '9') {
            if (*field <= kLargestParameter) *field = *field * 10 + (byte - '0');
        } else if (byte == ';' && read.given == 1) {
            field = &read.modifier;
            read.given = 2;
        } else {
            read.plain = false;
        }
    }
    return read;
}

KeyRole Moved(bool byWords, KeyRole character, KeyRole word) {
    return byWords ? word : character;
}

// Keys ending in a letter: arrows, Home and End. The modifier is the second
// parameter (ESC [ 1 ; 5 D), or a lone one (ESC O 5 D) in older forms.
KeyRole LetterKey(unsigned char letter, Parameters parameters) {
    int modifier = parameters.given == 2 ? parameters.modifier : parameters.key;
    bool byWords = modifier > 1 && ((modifier - 1) & kWordModifiers) != 0;
    switch (letter) {
        case 'A':
            return KeyRole::HistoryOlder;
        case 'B':
            return KeyRole::HistoryNewer;
        case 'C':
            return Moved(byWords, KeyRole::CharRight, KeyRole::WordRight);
        case 'D':
            return Moved(byWords, KeyRole::CharLeft, KeyRole::WordLeft);
        case 'H':
            return KeyRole::LineStart;
        case 'F':
            return KeyRole::LineEnd;
        default:
            return KeyRole::Ignore;
    }
}

// rxvt's modified arrows: ESC [ a to d with Shift, ESC O a to d with Ctrl.
KeyRole RxvtArrow(unsigned char letter, bool ctrl) {
    switch (letter) {
        case 'a':
            return KeyRole::HistoryOlder;
        case 'b':
            return KeyRole::HistoryNewer;
        case 'c':
            return Moved(ctrl, KeyRole::CharRight, KeyRole::WordRight);
        case 'd':
            return Moved(ctrl, KeyRole::CharLeft, KeyRole::WordLeft);
        default:
            return KeyRole::Ignore;
    }
}

// Keys numbered in the first parameter, ended by '~' (xterm, the Linux
// console, screen and tmux), or by '^', '$' or '@' (rxvt with modifiers).
// Home and End are 1 and 4, or 7 and 8 on rxvt.
KeyRole NumberedKey(int number) {
    switch (number) {
        case 1:
        case 7:
            return KeyRole::LineStart;
        case 3:
            return KeyRole::DeleteAt;
        case 4:
        case 8:
            return KeyRole::LineEnd;
        case 5:
            return KeyRole::PageUp;
        case 6:
            return KeyRole::PageDown;
        default:
            return KeyRole::Ignore;
    }
}

KeyRole SequenceKey(unsigned char introducer, Parameters parameters, unsigned char last) {
    if (!parameters.plain) return KeyRole::Ignore;
    if (last == '~' || last == '^' || last == '$' || last == '@') {
        return introducer == '[' ? NumberedKey(parameters.key) : KeyRole::Ignore;
    }
    if (last >= 'a' && last <= 'd' && parameters.given == 0) {
        return RxvtArrow(last, introducer == 'O');
    }
    return LetterKey(last, parameters);
}

// ESC [ or ESC O followed by parameters and one final byte, starting at
// `at`; the Linux console's ESC [ [ A (F1 to F5) takes one byte more.
KeyDecode ControlSequence(const unsigned char* bytes, int count, int at, bool final) {
    if (at < count && bytes[at] == '[' && bytes[1] == '[') {
        return at + 1 < count ? KeyDecode{KeyRole::Ignore, at + 2} : Unfinished(count, final);
    }
    int first = at;
    while (at < count && IsParameter(bytes[at]) && !IsFinal(bytes[at])) ++at;
    if (at >= count) return Unfinished(count, final);
    // A byte that cannot end a sequence ends it anyway without being used.
    if (!IsFinal(bytes[at])) return {KeyRole::Ignore, at};
    Parameters parameters = ReadParameters(bytes + first, at - first);
    return {SequenceKey(bytes[1], parameters, bytes[at]), at + 1};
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

// Alt plus a key sent as an escape sequence: the arrows move by words.
KeyRole WithAlt(KeyRole role) {
    if (role == KeyRole::CharLeft) return KeyRole::WordLeft;
    if (role == KeyRole::CharRight) return KeyRole::WordRight;
    return role;
}

KeyDecode AfterEscape(const unsigned char* bytes, int count, bool final);

// ESC ESC: Alt plus an escape sequence (ESC ESC [ D), Alt plus Alt+key,
// which does nothing, or an Escape that stands alone.
KeyDecode AfterTwoEscapes(const unsigned char* bytes, int count, bool final) {
    KeyDecode rest = AfterEscape(bytes + 1, count - 1, final);
    if (rest.role == KeyRole::NeedMore) return rest;
    bool sequence = count > 2 && (bytes[2] == '[' || bytes[2] == 'O');
    if (sequence && rest.used > 1) return {WithAlt(rest.role), rest.used + 1};
    if (rest.role == KeyRole::Ignore && rest.used > 1) return {KeyRole::Ignore, rest.used + 1};
    return {KeyRole::AddChar, 1};
}

// What follows an Escape: Alt+X, Alt+B and Alt+F (words, as in readline),
// an escape sequence, an Alt+key that does nothing, or nothing at all (a
// lone Escape, added as a character).
KeyDecode AfterEscape(const unsigned char* bytes, int count, bool final) {
    if (count == 1) return final ? KeyDecode{KeyRole::AddChar, 1} : KeyDecode{KeyRole::NeedMore, 0};
    unsigned char next = bytes[1];
    if (next == 'x' || next == 'X') return {KeyRole::Quit, 2};
    if (next == 'b') return {KeyRole::WordLeft, 2};
    if (next == 'f') return {KeyRole::WordRight, 2};
    if (next == '[' || next == 'O') return ControlSequence(bytes, count, 2, final);
    if (next == kEscape) return AfterTwoEscapes(bytes, count, final);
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
            return {KeyRole::DeleteBack, 1};
        case kCtrlBackspace:
        case kCtrlU:
            return {KeyRole::ClearLine, 1};
        case kEscape:
            return AfterEscape(bytes, count, final);
        case kTab:
            return {KeyRole::Complete, 1};
        default:
            return TypedChar(bytes, count, final);
    }
}
