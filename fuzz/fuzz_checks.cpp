/*
 * Checks the screen, the sent bytes and number parsing against rules worked out apart from the
 * program, and traps at the first breach. The screen checks start with the cursor and then walk
 * the rows: a full check visits every cell, an incremental one visits the cells of dirty rows and
 * compares the others with a saved copy. Both refresh that copy and clear the change marks, so
 * each incremental check builds on the one before and a full check has to come first.
 */
#include "fuzz_checks.h"

#include <cstdio>
#include <cstring>
#include <set>
#include <unordered_map>

#include "platform/console.h"
#include "platform/console_style.h"
#include "platform/glyphs.h"

namespace {

constexpr char32_t kLastCodePoint = 0x10FFFF;

// No control character may reach a cell: the terminal would act on it.
bool IsPrintable(char32_t shown) {
    if (shown < 0x20 || (shown >= 0x7F && shown <= 0x9F)) return false;
    if (shown >= 0xD800 && shown <= 0xDFFF) return false;
    return shown <= kLastCodePoint;
}

bool IsCp437Glyph(char32_t shown) {
    // Built on the first call and kept, since this runs for many cells.
    static const std::set<char32_t> glyphs = [] {
        std::set<char32_t> all;
        for (int byte = 0; byte < 256; ++byte) all.insert(Cp437Glyph(std::uint8_t(byte)));
        return all;
    }();
    return glyphs.count(shown) != 0;
}

// Cells the character takes; every shown character is either one that the
// glyph rule gives for its own UTF-8 form, or a code page 437 glyph.
int CellsOf(char32_t shown) {
    if (shown < 0x80) return 1;
    static std::unordered_map<char32_t, int> known;
    auto found = known.find(shown);
    if (found != known.end()) return found->second;
    // Four bytes hold any code point up to kLastCodePoint.
    char bytes[4];
    int length = EncodeUtf8(shown, bytes);
    Glyph glyph = NextGlyph(reinterpret_cast<const unsigned char*>(bytes), length);
    // When the glyph rule turns the character into something else, it can only have come from the
    // code page table, and it then counts as one cell.
    if (glyph.shown != shown) FUZZ_CHECK(IsCp437Glyph(shown));
    int cells = glyph.shown == shown ? glyph.cells : 1;
    known.emplace(shown, cells);
    return cells;
}

// The colours of an attribute depend on nothing else: checked once each.
void CheckColours(std::uint8_t attr) {
    static bool checked[256] = {};
    if (checked[attr]) return;
    for (int colours : {0, 8, 16, 256}) {
        for (bool bright : {false, true}) {
            TermStyle style = StyleOf(attr, colours, bright);
            // With 0 colours only -1 passes; 8 allows up to 7, and 16 and 256 both stop at 15.
            int most = colours < 8 ? -1 : colours >= 16 ? 15 : 7;
            FUZZ_CHECK(style.foreground >= -1 && style.foreground <= most);
            FUZZ_CHECK(style.background >= -1 && style.background <= most);
        }
    }
    checked[attr] = true;
}

void CheckTerminalForm(const Cell& cell) {
    char narrow = NarrowFallback(cell.shown);
    FUZZ_CHECK(narrow >= 0x20 && narrow < 0x7F);
    CheckColours(cell.attr);
}

void CheckCell(int row, int column) {
    const Cell& cell = CellAt(row, column);
    if (cell.shown == kWideTail) {
        FUZZ_CHECK(column > 1);
        // Columns are walked from left to right, so the left neighbour has already been through
        // its own check.
        FUZZ_CHECK(CellsOf(CellAt(row, column - 1).shown) == 2);
        return;
    }
    FUZZ_CHECK(IsPrintable(cell.shown));
    if (CellsOf(cell.shown) == 2) {
        // A wide character in the last column would have no cell for its tail.
        FUZZ_CHECK(column < kScreenColumns);
        FUZZ_CHECK(CellAt(row, column + 1).shown == kWideTail);
    }
    CheckTerminalForm(cell);
}

void CheckCursor(int windowTop, int windowBottom) {
    FUZZ_CHECK(windowTop >= 1 && windowTop <= windowBottom && windowBottom <= ScreenRows());
    FUZZ_CHECK(CursorRow() >= windowTop && CursorRow() <= windowBottom);
    FUZZ_CHECK(CursorScreenColumn() >= 1 && CursorScreenColumn() <= kScreenColumns);
}

// The screen as the last check left it.
Cell seen[kMaxScreenRows][kScreenColumns];

bool SameCell(const Cell& a, const Cell& b) {
    return a.shown == b.shown && a.attr == b.attr;
}

void CheckRows(bool all) {
    int rows = ScreenRows();
    // Comes before the loop because the row count indexes `seen`.
    FUZZ_CHECK(rows >= 1 && rows <= kMaxScreenRows);
    for (int row = 1; row <= rows; ++row) {
        Cell* before = seen[row - 1];
        if (all || RowDirty(row)) {
            for (int column = 1; column <= kScreenColumns; ++column) {
                CheckCell(row, column);
                before[column - 1] = CellAt(row, column);
            }
            continue;
        }
        // A row's cells lie side by side; one look-up per row keeps this cheap.
        const Cell* now = &CellAt(row, 1);
        // Counts from 0 here, as both are plain arrays; CellAt counts from 1.
        for (int column = 0; column < kScreenColumns; ++column) {
            FUZZ_CHECK(SameCell(now[column], before[column]));
        }
    }
    // Only after the loop, which still reads the marks through RowDirty.
    ClearDirty();
}

}  // namespace

void FuzzCheckFailed(const char* what, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what);
    __builtin_trap();
}

std::vector<std::string> SentLines(std::string_view sent) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < sent.size()) {
        // Stops at either character, so a lone LF or a CR without its LF fails below. An empty
        // line passes and is returned as "".
        std::size_t end = sent.find_first_of("\r\n", at);
        FUZZ_CHECK(end != std::string_view::npos);  // the last line has its CR LF
        FUZZ_CHECK(sent[end] == '\r' && end + 1 < sent.size() && sent[end + 1] == '\n');
        FUZZ_CHECK(end - at <= kMaxSentLine);
        lines.emplace_back(sent.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

void CheckScreen(int windowTop, int windowBottom) {
    CheckCursor(windowTop, windowBottom);
    CheckRows(true);
}

void CheckScreenChanges(int windowTop, int windowBottom) {
    CheckCursor(windowTop, windowBottom);
    CheckRows(false);
}

std::string ScreenRowsSnapshot(int first, int last) {
    std::string bytes;
    for (int row = first; row <= last; ++row) {
        for (int column = 1; column <= kScreenColumns; ++column) {
            const Cell& cell = CellAt(row, column);
            // Fields are copied one by one, so padding bytes inside a Cell can't make equal rows
            // differ.
            bytes.append(reinterpret_cast<const char*>(&cell.shown), sizeof cell.shown);
            bytes.push_back(char(cell.attr));
        }
    }
    return bytes;
}

// Leading blanks, one sign and a "$" for hex are accepted; a trailing blank gives 0, as any other
// stray character does. "-12" gives -12 and "$FFFFFFFF" gives -1, but "-2147483648" gives 0
// because the limit applies before the sign.
std::int32_t ReferenceStrToInt(std::string_view text) {
    std::size_t at = text.find_first_not_of(' ');
    if (at == std::string_view::npos) return 0;
    bool negative = text[at] == '-';
    if (text[at] == '+' || text[at] == '-') ++at;
    if (at == text.size()) return 0;
    bool hex = text[at] == '$';
    if (hex && ++at == text.size()) return 0;
    std::uint64_t magnitude = 0;
    for (; at < text.size(); ++at) {
        char ch = text[at];
        int digit = ch >= '0' && ch <= '9'          ? ch - '0'
                    : hex && ch >= 'a' && ch <= 'f' ? ch - 'a' + 10
                    : hex && ch >= 'A' && ch <= 'F' ? ch - 'A' + 10
                                                    : -1;
        if (digit < 0) return 0;
        magnitude = magnitude * (hex ? 16 : 10) + std::uint64_t(digit);
        // Tested after each digit, so the 64-bit magnitude can't overflow however long the text
        // is.
        if (magnitude > (hex ? 0xFFFFFFFFull : 0x7FFFFFFFull)) return 0;
    }
    std::uint32_t bits = std::uint32_t(magnitude);
    // Negated as unsigned, where wrapping is defined: "-$FFFFFFFF" becomes 1.
    return std::int32_t(negative ? 0u - bits : bits);
}
