// Property checks shared by the fuzz targets. A failed check prints what
// failed and traps, so libFuzzer keeps the input as a crash.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#define FUZZ_CHECK(condition)                                              \
    do {                                                                   \
        if (!(condition)) FuzzCheckFailed(#condition, __FILE__, __LINE__); \
    } while (0)

[[noreturn]] void FuzzCheckFailed(const char* what, const char* file, int line);

// The longest line the client may send, without its CR LF.
inline constexpr std::size_t kMaxSentLine = 253;

// Splits what the client sent into its lines and checks the framing: each
// line ends in CR LF, holds no other CR or LF, and fits kMaxSentLine.
std::vector<std::string> SentLines(std::string_view sent);

// Checks the whole in-memory screen: every cell a printable glyph (no C0,
// DEL or C1 control, no invalid code point), wide characters whole, the
// cursor inside the window rows top..bottom, and what the terminal backend
// makes of each cell (narrow fallback, colours) within its range. Then
// remembers the screen and clears its change marks.
void CheckScreen(int windowTop, int windowBottom);
// The same for the rows marked as changed since the last check; a row not
// so marked must be as it was, or the terminal would not be told.
void CheckScreenChanges(int windowTop, int windowBottom);

// The cells of rows first..last as bytes, to see later that they did not change.
std::string ScreenRowsSnapshot(int first, int last);

// StrToInt as the string utilities describe it, written apart from the
// program's own version: 0 for anything that is no number.
std::int32_t ReferenceStrToInt(std::string_view text);
