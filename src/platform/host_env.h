// The program's environment variables.
#pragma once

#include <string>
#include <string_view>

namespace host {

// The value of the environment variable `name`; empty when it is unset.
std::string EnvValue(std::string_view name);

}  // namespace host
