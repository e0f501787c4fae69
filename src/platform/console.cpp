#include "platform/console.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/glyphs.h"
#include "platform/scrollback.h"

namespace {

constexpr int kStartRows = 25;
constexpr std::uint8_t kStartAttr = 0x07;
constexpr unsigned char kBell = 0x07;
constexpr unsigned char kBackspace = 0x08;

struct Window {
    int left;
    int top;
    int right;
    int bottom;
};

// Rows of keptColumns cells one after the other: a narrow screen touches
// only the memory its rows take.
Cell cells[kMaxScreenRows * kMaxScreenColumns];
// The line of `cells` that holds each screen row: scrolling a window as wide
// as the screen turns these numbers instead of moving the cells.
std::uint8_t rowLine[kMaxScreenRows];
bool dirtyRows[kMaxScreenRows];
bool cursorMoved = false;
int rowCount = kStartRows;
int columnCount = kScreenColumns;
// The most columns the screen had since ConsoleInit: every line of `cells`
// is kept blank or drawn up to here, so that a row that moves keeps its
// cells whatever the width was when it was drawn.
int keptColumns = kScreenColumns;
Window window = {1, 1, kScreenColumns, kStartRows};
int cursorRow = 1;
int cursorColumn = 1;
std::uint8_t currentAttr = kStartAttr;
bool brightBackground = false;
CursorShape shape = {6, 7, true};
CursorShape saved = {0, 0, true};
int bells = 0;
bool bellsMuted = false;
// The row number (as ScrollbackAdded counts) a ClearWindow started at: rows
// before it never come back into the window.
std::int64_t clearedAt = 0;
bool covered = false;
Cell coverRow[kMaxScreenColumns];
// While paged back the window shows older rows: the row at its top is row
// number viewTop (counted as ScrollbackAdded counts; the live rows follow
// the kept ones). viewCells holds the kept rows the window shows.
bool paged = false;
std::int64_t viewTop = 0;
Cell viewCells[kMaxScreenRows][kMaxScreenColumns];

// A cell as one 8-byte word (the character, then the attribute): a row is
// blanked by whole words, which the compiler writes several at a time,
// instead of field by field.
static_assert(sizeof(Cell) == 8 && offsetof(Cell, attr) == 4 &&
              std::endian::native == std::endian::little);
void FillCells(Cell* from, int count, Cell value) {
    std::uint64_t word = std::uint64_t(value.shown) | std::uint64_t(value.attr) << 32;
    for (int i = 0; i < count; ++i) std::memcpy(from + i, &word, sizeof word);
}

Cell& At(int row, int column) {
    return cells[rowLine[row - 1] * keptColumns + column - 1];
}

int WindowWidth() {
    return window.right - window.left + 1;
}

bool InWindow(int row) {
    return row >= window.top && row <= window.bottom;
}

void MarkWindowDirty() {
    for (int row = window.top; row <= window.bottom; ++row) dirtyRows[row - 1] = true;
}

// Copies the kept rows the window shows into viewCells.
void FillView() {
    std::int64_t live = ScrollbackAdded();
    for (int row = 0; row <= window.bottom - window.top && viewTop + row < live; ++row) {
        ScrollbackRow(viewTop + row, viewCells[row], keptColumns);
    }
    MarkWindowDirty();
}

// A row of the window went to the scrollback. A paged view keeps showing
// the same rows, unless the oldest of them was just forgotten.
void KeepRow(int row) {
    ScrollbackAdd(&At(row, 1), keptColumns);
    if (!paged) return;
    std::int64_t added = ScrollbackAdded();
    std::int64_t oldest = added - ScrollbackRows();
    std::int64_t shownRow = added - 1 - viewTop;
    if (viewTop < oldest) {
        viewTop = oldest;
        FillView();
    } else if (shownRow <= window.bottom - window.top) {
        std::copy(&At(row, 1), &At(row, 1) + keptColumns, viewCells[shownRow]);
    }
}

// The last row of the window that is not all blank; top - 1 when none is.
int LastWrittenRow() {
    for (int row = window.bottom; row >= window.top; --row) {
        for (int column = window.left; column <= window.right; ++column) {
            if (At(row, column).shown != U' ') return row;
        }
    }
    return window.top - 1;
}

// A wide character cut in half by a write loses its other half.
void BreakWidePair(int row, int column) {
    if (column > columnCount) return;
    if (At(row, column).shown == kWideTail && column > 1) At(row, column - 1).shown = U' ';
    if (column < columnCount && At(row, column + 1).shown == kWideTail) {
        At(row, column + 1).shown = U' ';
    }
}

void Put(int row, int column, const Glyph& glyph, std::uint8_t attr) {
    BreakWidePair(row, column);
    if (glyph.cells == 2) BreakWidePair(row, column + 1);
    At(row, column) = {glyph.shown, attr};
    if (glyph.cells == 2) At(row, column + 1) = {kWideTail, attr};
    dirtyRows[row - 1] = true;
}

const Glyph kBlank = {U' ', 1, 1};

// Writes from cell `index` (row-major, from 0) on, at most maxCells cells;
// returns the cell index after the text.
int WriteRun(const unsigned char* text, int count, int index, int maxCells, std::uint8_t attr) {
    int last = rowCount * columnCount;
    int end = index + maxCells < last ? index + maxCells : last;
    for (int at = 0; at < count;) {
        Glyph glyph = NextGlyph(text + at, count - at);
        bool rowEnd = index % columnCount == columnCount - 1;
        int needed = glyph.cells == 2 && rowEnd ? 3 : glyph.cells;
        if (index + needed > end) break;
        if (needed == 3) {
            // A wide character does not fit in the last column: it goes to
            // the next row and the column it skipped is blank.
            Put(index / columnCount + 1, columnCount, kBlank, attr);
            ++index;
        }
        Put(index / columnCount + 1, index % columnCount + 1, glyph, attr);
        index += glyph.cells;
        at += glyph.bytes;
    }
    return index;
}

bool OnScreen(int row, int column) {
    return row >= 1 && row <= rowCount && column >= 1 && column <= columnCount;
}

// Moves the window's rows up one and blanks the bottom row in CurrentAttr.
void ScrollWindow() {
    int width = WindowWidth();
    if (width == columnCount) {
        KeepRow(window.top);
        // The line that comes to the bottom held the row that left: blank
        // beyond the screen's width too.
        width = keptColumns;
        std::rotate(rowLine + window.top - 1, rowLine + window.top, rowLine + window.bottom);
    } else {
        for (int row = window.top; row < window.bottom; ++row) {
            const Cell* below = &At(row + 1, window.left);
            std::copy(below, below + width, &At(row, window.left));
        }
    }
    for (int row = window.top; row < window.bottom; ++row) dirtyRows[row - 1] = true;
    Cell* bottom = &At(window.bottom, window.left);
    FillCells(bottom, width, Cell{U' ', currentAttr});
    dirtyRows[window.bottom - 1] = true;
}

void LineFeed() {
    if (cursorRow < window.bottom) {
        ++cursorRow;
    } else {
        ScrollWindow();
    }
}

void NextLine() {
    cursorColumn = window.left;
    LineFeed();
}

void KeepCursorInWindow() {
    if (cursorRow < window.top) cursorRow = window.top;
    if (cursorRow > window.bottom) cursorRow = window.bottom;
    if (cursorColumn < window.left) cursorColumn = window.left;
    if (cursorColumn > window.right) cursorColumn = window.right;
}

// Acts on a control byte written at the cursor; false for any other byte.
bool ActOnControl(unsigned char byte) {
    switch (byte) {
        case '\r':
            cursorColumn = window.left;
            return true;
        case '\n':
            LineFeed();
            return true;
        case kBackspace:
            if (cursorColumn > window.left) --cursorColumn;
            return true;
        case kBell:
            if (!bellsMuted) ++bells;
            return true;
        default:
            return false;
    }
}

void PutAtCursor(const Glyph& glyph) {
    if (glyph.cells == 2 && cursorColumn == window.right) {
        Put(cursorRow, cursorColumn, kBlank, currentAttr);
        NextLine();
    }
    Put(cursorRow, cursorColumn, glyph, currentAttr);
    cursorColumn += glyph.cells;
    if (cursorColumn > window.right) NextLine();
}

// Printable ASCII at the start of text that fits in the cursor's row of
// the window: most of any received line, written a run at a time.
int PrintableRun(const unsigned char* text, int count) {
    int limit = std::min(count, window.right - cursorColumn + 1);
    int run = 0;
    while (run < limit && text[run] >= 0x20 && text[run] < 0x7F) ++run;
    return run;
}

// As PutAtCursor for each character of the run.
void PutPrintableRun(const unsigned char* text, int run) {
    int last = cursorColumn + run - 1;
    BreakWidePair(cursorRow, cursorColumn);
    BreakWidePair(cursorRow, last);
    Cell* cell = &At(cursorRow, cursorColumn);
    for (int i = 0; i < run; ++i) cell[i] = {text[i], currentAttr};
    dirtyRows[cursorRow - 1] = true;
    cursorMoved = true;
    cursorColumn = last + 1;
    if (cursorColumn > window.right) NextLine();
}

}  // namespace

void ConsoleInit() {
    ScrollbackClear();
    keptColumns = kScreenColumns;
    SetScreenRows(kStartRows);
    currentAttr = kStartAttr;
    brightBackground = false;
    shape = {6, 7, true};
    saved = {0, 0, true};
    bells = 0;
    bellsMuted = false;
    clearedAt = 0;
    covered = false;
}

void SetScreenRows(int rows) {
    SetScreenSize(rows, kScreenColumns);
}

void SetScreenSize(int rows, int columns) {
    rowCount = std::clamp(rows, 1, kMaxScreenRows);
    columnCount = std::clamp(columns, 1, kMaxScreenColumns);
    keptColumns = std::max(keptColumns, columnCount);
    for (int row = 1; row <= kMaxScreenRows; ++row) rowLine[row - 1] = std::uint8_t(row - 1);
    for (int row = 1; row <= rowCount; ++row) {
        std::fill(&At(row, 1), &At(row, 1) + keptColumns, Cell{U' ', kStartAttr});
    }
    SetWindow(1, 1, columnCount, rowCount);
    MarkAllDirty();
}

int ScreenRows() {
    return rowCount;
}

int ScreenColumns() {
    return columnCount;
}

namespace {

// Rows of `width` cells, each cut into rows of at most `columns` cells
// where its text goes further, so that a narrower screen shows all of it;
// a wide character is not cut in two. The pieces stay rows of their own.
std::vector<Cell> SplitWideRows(const std::vector<Cell>& rows, int width, int columns) {
    std::vector<Cell> out;
    for (std::size_t at = 0; at < rows.size(); at += std::size_t(width)) {
        const Cell* row = &rows[at];
        int used = width;
        while (used > 0 && row[used - 1].shown == U' ') --used;
        if (used <= columns) {
            out.insert(out.end(), row, row + width);
            continue;
        }
        Cell blank = {U' ', row[width - 1].attr};
        for (int from = 0; from < used;) {
            int piece = std::min(columns, used - from);
            if (piece > 1 && from + piece < width && row[from + piece].shown == kWideTail) --piece;
            out.insert(out.end(), row + from, row + from + piece);
            out.insert(out.end(), std::size_t(width - piece), blank);
            from += piece;
        }
    }
    return out;
}

}  // namespace

void ResizeKeepingWindow(int rows, int columns, int top, int bottom) {
    bool wasPaged = paged;
    int column = cursorColumn;
    // The window's rows up to the cursor's, oldest first, the cells each
    // was drawn with; the oldest go to the scrollback if they do not fit.
    std::vector<Cell> kept;
    int height = std::max(bottom - top + 1, 1);
    int used = std::max(cursorRow - window.top + 1, 0);
    for (int row = window.top; row < window.top + used; ++row) {
        if (row - window.top < used - height) {
            KeepRow(row);
        } else {
            kept.insert(kept.end(), &At(row, 1), &At(row, 1) + keptColumns);
        }
    }
    // Room to spare: the newest rows of the scrollback come back above.
    std::vector<Cell> back(kMaxScreenColumns);
    std::int64_t oldestBack = std::max(clearedAt, ScrollbackAdded() - ScrollbackRows());
    while (int(kept.size()) / keptColumns < height && ScrollbackAdded() > oldestBack &&
           ScrollbackTakeNewest(back.data(), keptColumns)) {
        kept.insert(kept.begin(), back.begin(), back.begin() + keptColumns);
    }
    // Rows wider than the new screen are cut into rows that fit; the
    // oldest of them go to the scrollback when the window cannot hold them.
    kept = SplitWideRows(kept, keptColumns, std::clamp(columns, 1, kMaxScreenColumns));
    while (int(kept.size()) / keptColumns > height) {
        ScrollbackAdd(kept.data(), keptColumns);
        kept.erase(kept.begin(), kept.begin() + keptColumns);
    }
    std::int64_t pagedTop = viewTop;
    int oldKept = keptColumns;
    std::vector<std::uint8_t> lastAttr;
    for (std::size_t at = 0; at < kept.size(); at += std::size_t(oldKept)) {
        lastAttr.push_back(kept[at + std::size_t(std::min(columnCount, oldKept)) - 1].attr);
    }
    SetScreenSize(rows, columns);
    SetWindow(1, top, columnCount, bottom);
    for (int row = 0; row < int(lastAttr.size()); ++row) {
        Cell* line = &At(window.top + row, 1);
        std::copy(kept.begin() + row * oldKept, kept.begin() + (row + 1) * oldKept, line);
        std::fill(line + oldKept, line + keptColumns, Cell{U' ', lastAttr[std::size_t(row)]});
    }
    for (int row = window.top + int(lastAttr.size()); row <= window.bottom; ++row) {
        FillCells(&At(row, 1), keptColumns, Cell{U' ', currentAttr});
    }
    cursorRow = window.top + std::max(int(lastAttr.size()) - 1, 0);
    cursorColumn = std::min(column, window.right);
    if (wasPaged && pagedTop < ScrollbackAdded()) {
        paged = true;
        viewTop = pagedTop;
        FillView();
    }
    MarkAllDirty();
}

void CoverScreen(const Str& text) {
    std::fill(coverRow, coverRow + kMaxScreenColumns, Cell{U' ', kStartAttr});
    for (int at = 0, column = 0; at < text.Len() && column < kMaxScreenColumns; ++column) {
        Glyph glyph = NextGlyph(text.Data() + at, text.Len() - at);
        coverRow[column].shown = glyph.cells == 1 ? glyph.shown : U' ';
        at += glyph.bytes;
    }
    covered = true;
    MarkAllDirty();
}

void UncoverScreen() {
    if (covered) MarkAllDirty();
    covered = false;
}

void MuteBells(bool muted) {
    bellsMuted = muted;
}

void WriteAt(const Str& s, int row, int column, std::uint8_t attr) {
    if (!OnScreen(row, column)) return;
    int start = (row - 1) * columnCount + column - 1;
    WriteRun(s.Data(), s.Len(), start, rowCount * columnCount, attr);
}

void WriteAtPadded(const Str& s, int cells, int row, int column, std::uint8_t attr) {
    WriteAtPadded(s.Data(), s.Len(), cells, row, column, attr);
}

void WriteAtPadded(const unsigned char* text, int count, int cells, int row, int column,
                   std::uint8_t attr) {
    if (!OnScreen(row, column)) return;
    int start = (row - 1) * columnCount + column - 1;
    int end = start + cells < rowCount * columnCount ? start + cells : rowCount * columnCount;
    for (int index = WriteRun(text, count, start, cells, attr); index < end; ++index) {
        Put(index / columnCount + 1, index % columnCount + 1, kBlank, attr);
    }
}

void PlaceCursor(int column, int row) {
    cursorColumn = column;
    cursorRow = row;
    cursorMoved = true;
}

void FillLines(int rows) {
    PlaceCursor(1, 1);
    for (int row = 1; row <= rows; ++row) WriteAtPadded(Str(), columnCount, row, 1, currentAttr);
}

void SetBlink(bool bright) {
    brightBackground = bright;
    MarkAllDirty();
}

bool BrightBackground() {
    return brightBackground;
}

void SetWindow(int left, int top, int right, int bottom) {
    auto clamp = [](int value, int low, int high) {
        return value < low ? low : value > high ? high : value;
    };
    window.left = clamp(left, 1, columnCount);
    window.right = clamp(right, window.left, columnCount);
    window.top = clamp(top, 1, rowCount);
    window.bottom = clamp(bottom, window.top, rowCount);
    ViewLiveRows();
    PlaceCursor(window.left, window.top);
}

void ClearWindow() {
    if (WindowWidth() == columnCount) {
        for (int row = window.top, last = LastWrittenRow(); row <= last; ++row) KeepRow(row);
        clearedAt = ScrollbackAdded();
    }
    for (int row = window.top; row <= window.bottom; ++row) {
        for (int column = window.left; column <= window.right; ++column) {
            At(row, column) = {U' ', currentAttr};
        }
        dirtyRows[row - 1] = true;
    }
    PlaceCursor(window.left, window.top);
}

int WriteChar(const unsigned char* text, int count) {
    KeepCursorInWindow();
    cursorMoved = true;
    if (ActOnControl(text[0])) return 1;
    // Printable ASCII, most of any text, is its own glyph.
    bool ascii = text[0] >= 0x20 && text[0] < 0x7F;
    Glyph glyph = ascii ? Glyph{text[0], 1, 1} : NextGlyph(text, count);
    if (glyph.cells > window.right - window.left + 1) glyph = {Cp437Glyph(text[0]), 1, 1};
    PutAtCursor(glyph);
    return glyph.bytes;
}

void WriteBytes(const unsigned char* text, int count) {
    for (int at = 0; at < count;) {
        KeepCursorInWindow();
        int run = PrintableRun(text + at, count - at);
        if (run > 0) {
            PutPrintableRun(text + at, run);
            at += run;
        } else {
            at += WriteChar(text + at, count - at);
        }
    }
}

void WriteStr(const Str& s) {
    WriteBytes(s.Data(), s.Len());
}

void WriteLineEnd() {
    static const unsigned char kLineEnd[] = {'\r', '\n'};
    WriteChar(kLineEnd, 1);
    WriteChar(kLineEnd + 1, 1);
}

int CursorColumn() {
    return cursorColumn - window.left + 1;
}

std::uint8_t CurrentAttr() {
    return currentAttr;
}

void SetForeground(int colour) {
    currentAttr = std::uint8_t((currentAttr & 0xF0) | (colour & 0x0F));
}

void SetBackground(int colour) {
    currentAttr = std::uint8_t((currentAttr & 0x8F) | ((colour & 0x07) << 4));
}

void SetBright() {
    currentAttr |= 0x08;
}

void SetCursorShape(int start, int end) {
    if (std::abs(start) <= std::abs(end)) {
        shape = {start, end, true};
    } else {
        shape = {0, 1, false};
    }
    cursorMoved = true;
}

void CursorOff() {
    if (shape.visible) saved = shape;
    SetCursorShape(32, 0);
}

void CursorOn() {
    if (!shape.visible) SetCursorShape(saved.start, saved.end);
}

CursorShape CurrentCursorShape() {
    return shape;
}

CursorShape SavedCursorShape() {
    return saved;
}

void MoveView(int rows) {
    if (WindowWidth() != columnCount) return;
    std::int64_t live = ScrollbackAdded();
    std::int64_t oldest = live - ScrollbackRows();
    std::int64_t top = std::clamp((paged ? viewTop : live) - rows, oldest, live);
    if (top == live) {
        ViewLiveRows();
        return;
    }
    paged = true;
    viewTop = top;
    FillView();
}

void ViewLiveRows() {
    if (paged) MarkWindowDirty();
    paged = false;
}

int RowsBelowView() {
    return paged ? int(ScrollbackAdded() - viewTop) : 0;
}

int WindowRows() {
    return window.bottom - window.top + 1;
}

const Cell& CellAt(int row, int column) {
    if (covered) return row == 1 ? coverRow[column - 1] : coverRow[kMaxScreenColumns - 1];
    if (!paged || !InWindow(row)) return At(row, column);
    std::int64_t shown = viewTop + (row - window.top);
    std::int64_t live = ScrollbackAdded();
    if (shown < live) return viewCells[row - window.top][column - 1];
    return At(window.top + int(shown - live), column);
}

int CursorRow() {
    return cursorRow;
}

int CursorScreenColumn() {
    return cursorColumn;
}

bool RowDirty(int row) {
    // A paged view shows the live rows lower down, if at all: any change in
    // the window may move what the view shows.
    if (paged && InWindow(row)) {
        for (int windowRow = window.top; windowRow <= window.bottom; ++windowRow) {
            if (dirtyRows[windowRow - 1]) return true;
        }
        return false;
    }
    return dirtyRows[row - 1];
}

bool ScreenDirty() {
    if (cursorMoved || bells > 0) return true;
    for (int row = 0; row < rowCount; ++row) {
        if (dirtyRows[row]) return true;
    }
    return false;
}

void MarkAllDirty() {
    for (bool& dirty : dirtyRows) dirty = true;
    cursorMoved = true;
}

void ClearDirty() {
    for (bool& dirty : dirtyRows) dirty = false;
    cursorMoved = false;
}

int TakeBells() {
    int rung = bells;
    bells = 0;
    return rung;
}
