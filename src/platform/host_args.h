// The program's own file.
#pragma once

#include <string>

namespace host {

// The full path of the running program file; empty when the host cannot tell.
std::string ProgramPath();

}  // namespace host
