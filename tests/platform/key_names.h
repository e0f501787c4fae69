// Key roles by name, for readable test failures.
#pragma once

#include "platform/keys.h"

// Returns the enumerator's own spelling. The key tests compare these strings with their expected
// lists, so a changed name here breaks those cases. The switch has no default, which lets
// compilers that check enum switches warn when a role has no case. The result is a string literal,
// so the pointer stays valid for the whole run.
inline const char* RoleName(KeyRole role) {
    switch (role) {
        case KeyRole::NeedMore:
            return "NeedMore";
        case KeyRole::RunLine:
            return "RunLine";
        case KeyRole::DeleteBack:
            return "DeleteBack";
        case KeyRole::DeleteAt:
            return "DeleteAt";
        case KeyRole::ClearLine:
            return "ClearLine";
        case KeyRole::Quit:
            return "Quit";
        case KeyRole::CharLeft:
            return "CharLeft";
        case KeyRole::CharRight:
            return "CharRight";
        case KeyRole::WordLeft:
            return "WordLeft";
        case KeyRole::WordRight:
            return "WordRight";
        case KeyRole::LineStart:
            return "LineStart";
        case KeyRole::LineEnd:
            return "LineEnd";
        case KeyRole::HistoryOlder:
            return "HistoryOlder";
        case KeyRole::HistoryNewer:
            return "HistoryNewer";
        case KeyRole::PageUp:
            return "PageUp";
        case KeyRole::PageDown:
            return "PageDown";
        case KeyRole::Complete:
            return "Complete";
        case KeyRole::Ignore:
            return "Ignore";
        case KeyRole::AddChar:
            return "AddChar";
    }
    // Reached only by a value with no case above, which an enum class can hold after a cast.
    return "?";
}
