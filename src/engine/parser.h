// Primitives that take the received line apart from the front, in place,
// and that fill and prepare ParsedLine.Text.
#pragma once

#include "engine/engine.h"
#include "util/short_str.h"

// Opens and closes a client-to-client (CTCP) message.
inline constexpr unsigned char kCtcpMarker = 1;

void DropFirstChar();        // removes the first character of the rest
Str NextWord();              // the next word and the blanks after it; a last word stays
Str TakeWord();              // NextWord, but a last word is taken too
void SkipWord();             // drops a word, the blanks after it and one colon
void SkipToColon();          // drops the rest up to and including its first colon
void TakeRestAsText();       // Text := the rest of the line
void AppendRestToText();     // the rest of the line after Text, as far as it fits
void SetText(const Str& s);  // Text := s
Str TextAsStr();             // Text, cut at 255 characters
void StripFormatting();      // removes bold, underline and colour codes from Text
bool IsAction();             // Text is a CTCP ACTION with at least one byte after "ACTION"
