// Whole-screen views of the in-memory screen, so a test can state the rows it
// expects as text and as colours and compare the whole screen at once.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/glyphs.h"

// A letter for each attribute a test cares about.
using AttrLegend = std::map<std::uint8_t, char>;

// `count` copies of `text` (which may be a multi-byte character).
inline std::string Repeat(const std::string& text, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += text;
    return out;
}

// A row as UTF-8 text without its trailing blanks; a wide character once.
inline std::string RowText(int row) {
    std::string text;
    for (int column = 1; column <= ScreenColumns(); ++column) {
        char32_t shown = CellAt(row, column).shown;
        if (shown == kWideTail) continue;
        char bytes[4];
        text.append(bytes, EncodeUtf8(shown, bytes));
    }
    return text.erase(text.find_last_not_of(' ') + 1);
}

// A row's attributes, one letter per cell; '?' for one not in the legend.
inline std::string RowAttrs(int row, const AttrLegend& legend) {
    std::string letters;
    for (int column = 1; column <= ScreenColumns(); ++column) {
        auto found = legend.find(CellAt(row, column).attr);
        letters += found == legend.end() ? '?' : found->second;
    }
    return letters;
}

inline std::vector<std::string> ScreenText() {
    std::vector<std::string> rows;
    for (int row = 1; row <= ScreenRows(); ++row) rows.push_back(RowText(row));
    return rows;
}

inline std::vector<std::string> ScreenAttrs(const AttrLegend& legend) {
    std::vector<std::string> rows;
    for (int row = 1; row <= ScreenRows(); ++row) rows.push_back(RowAttrs(row, legend));
    return rows;
}
