// The settings file reader and the start-up filling of Settings.
#pragma once

#include <string>

#include "util/short_str.h"

// The value of the first key=value line of `fileName` whose name matches
// `key` without regard to case; "" when there is none or the file cannot
// be opened or read.
Str ReadIniValue(const Str& fileName, const Str& key);

// Fills Settings from the command line and the settings file. False when the
// file opened but could not be read; `problem` then holds a one-line message
// for stderr that names the file and the reason.
bool LoadSettings(std::string& problem);
