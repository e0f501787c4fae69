// The session's title, as the desktop or terminal shows it.
#pragma once

#include "util/short_str.h"

// Sets the title, with the icon file next to the program when there is one.
void SetSessionTitle(const Str& title);
// The title with "(count) " in front while count is not 0: what came while
// the user looked elsewhere.
void SetSessionTitleCount(int count);
