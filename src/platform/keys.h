// Turning the bytes a terminal sends into the keys of the session.
#pragma once

#include <cstdint>

// What a key does.
enum class KeyRole : std::uint8_t {
    NeedMore,      // the bytes so far are the start of a longer key
    RunLine,       // Enter
    DeleteBack,    // Backspace: the character before the cursor
    DeleteAt,      // Delete: the character under the cursor
    ClearLine,     // Ctrl+Backspace, Ctrl+U
    Quit,          // Alt+X
    CharLeft,      // Left
    CharRight,     // Right
    WordLeft,      // Ctrl+Left (also Alt+Left, Alt+B)
    WordRight,     // Ctrl+Right (also Alt+Right, Alt+F)
    LineStart,     // Home
    LineEnd,       // End
    HistoryOlder,  // Up
    HistoryNewer,  // Down
    PageUp,        // PgUp
    PageDown,      // PgDn
    Complete,      // Tab
    Ignore,        // function keys, Insert, other escape sequences
    AddChar,       // any other character, control characters included
};

// A decoded key: its role and how many bytes it used. For AddChar those
// bytes are the character itself (a whole UTF-8 character or one byte).
struct KeyDecode {
    KeyRole role;
    int used;
};

// Decodes the key at the start of `bytes` (count >= 1). `final` says that
// nothing more arrived within the escape delay, so a key that is still
// incomplete must be decided now (a lone Escape is then added like any
// character). Never gives NeedMore when `final` is true.
KeyDecode DecodeKey(const unsigned char* bytes, int count, bool final);
