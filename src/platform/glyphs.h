// What a byte string looks like on the screen: well-formed UTF-8 shows the
// character it encodes, every other byte its code page 437 glyph. Nothing
// here ever yields a control character, so no received byte can reach the
// terminal as a control or escape sequence.
#pragma once

#include <cstdint>

// One character as the screen shows it.
struct Glyph {
    char32_t shown;      // the Unicode character to display
    std::uint8_t bytes;  // how many input bytes it stands for (1 to 4)
    std::uint8_t cells;  // screen cells it takes (1, or 2 for a wide character)
};

// The glyph for the character that starts at `text` (count >= 1).
Glyph NextGlyph(const unsigned char* text, int count);

// The code page 437 glyph of one byte, control bytes included.
char32_t Cp437Glyph(unsigned char byte);

// Length of the UTF-8 sequence at `text`: its byte count when well formed
// (the code point goes to *codePoint), 0 when the bytes so far could still
// become one, -1 when they cannot.
int Utf8Length(const unsigned char* text, int count, char32_t* codePoint);

// Bytes taken by the last character of `text`: a whole UTF-8 character, or
// one byte; 0 for empty text.
int LastCharLength(const unsigned char* text, int count);

// Writes `codePoint` as UTF-8 into out (room for 4 bytes); returns the length.
int EncodeUtf8(char32_t codePoint, char* out);
