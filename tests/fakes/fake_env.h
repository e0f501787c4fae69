// Test controls of the fake environment: variables set by the test only.
#pragma once

#include <string_view>

namespace fake_env {

// No variable set.
void Reset();
// Sets `name` to `value` (an empty value is set, as in the real environment).
void Set(std::string_view name, std::string_view value);

}  // namespace fake_env
