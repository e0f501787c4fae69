// Test controls of the fake environment: variables and the login name set
// by the test only.
#pragma once

#include <string_view>

namespace fake_env {

// No variable set, no login name.
void Reset();
// Sets `name` to `value` (an empty value is set, as in the real environment).
void Set(std::string_view name, std::string_view value);
// The login name host::LoginName answers.
void SetLoginName(std::string_view name);

}  // namespace fake_env
