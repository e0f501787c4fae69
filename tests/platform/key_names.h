// Key roles by name, for readable test failures.
#pragma once

#include "platform/keys.h"

inline const char* RoleName(KeyRole role) {
    switch (role) {
        case KeyRole::NeedMore:
            return "NeedMore";
        case KeyRole::RunLine:
            return "RunLine";
        case KeyRole::DeleteLast:
            return "DeleteLast";
        case KeyRole::ClearLine:
            return "ClearLine";
        case KeyRole::Quit:
            return "Quit";
        case KeyRole::Ignore:
            return "Ignore";
        case KeyRole::AddChar:
            return "AddChar";
    }
    return "?";
}
