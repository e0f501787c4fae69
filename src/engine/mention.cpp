/*
 * Tries the nick at each position from left to right and stops at the first hit, keeping no state
 * between calls.
 */
#include "engine/mention.h"

namespace {

bool IsNickChar(unsigned char ch) {
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
           ch == '-' || ch == '[' || ch == ']' || ch == '\\' || ch == '`' || ch == '_' ||
           ch == '^' || ch == '{' || ch == '|' || ch == '}';
}

// Folds a to z only, so "[" and "{" stay different and bytes above 127 pass unchanged.
unsigned char Upper(unsigned char ch) {
    return ch >= 'a' && ch <= 'z' ? static_cast<unsigned char>(ch - 'a' + 'A') : ch;
}

// Has no bound of its own: the caller must leave at least nick.Len() bytes from `text` on.
bool MatchesAt(const unsigned char* text, const Str& nick) {
    for (int i = 0; i < nick.Len(); ++i) {
        if (Upper(text[i]) != Upper(nick.Data()[i])) return false;
    }
    return true;
}

}  // namespace

bool MentionsNick(const unsigned char* text, int count, const Str& nick) {
    int length = nick.Len();
    if (length == 0) return false;
    // Every channel message is searched: the first letter rules out most
    // places before the word's bounds are looked at.
    unsigned char first = Upper(nick.Data()[0]);
    // With count 9 and length 3, `at` runs from 0 to 6; a nick longer than the text never enters
    // the loop.
    for (int at = 0; at + length <= count; ++at) {
        if (Upper(text[at]) != first) continue;
        // For "bob" in "bobby bob", place 0 fails on the "b" after it, while place 6 has a blank
        // before it and ends the text. The edge tests come first, so no byte outside the text is
        // read.
        bool startsWord = at == 0 || !IsNickChar(text[at - 1]);
        bool endsWord = at + length == count || !IsNickChar(text[at + length]);
        if (startsWord && endsWord && MatchesAt(text + at, nick)) return true;
    }
    return false;
}
