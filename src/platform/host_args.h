// The program's command line and its own file.
#pragma once

#include <string>
#include <string_view>

namespace host {

// Keeps the command line for the others; main calls it first.
void SetArgs(int argc, char** argv);
// The first argument after the program name; empty when there is none.
std::string_view FirstArg();
// The full path of the running program file; empty when the host cannot tell.
std::string ProgramPath();

}  // namespace host
