// The program's environment variables and the user who runs it.
#pragma once

#include <string>
#include <string_view>

namespace host {

// The value of the environment variable `name`; empty when it is unset.
std::string EnvValue(std::string_view name);
// The login name of the user running the program: the user database's entry
// for the real user id, else $LOGNAME; empty when neither tells.
std::string LoginName();

}  // namespace host
