// Whether a message names the user: the highlight rule.
#pragma once

#include "util/short_str.h"

// True when `nick` occurs in text as a word of its own: ASCII letters
// compared without case, and neither neighbour a character that a nick may
// hold (letters, digits, "-", "[", "]", "\", "`", "_", "^", "{", "|", "}").
bool MentionsNick(const unsigned char* text, int count, const Str& nick);
