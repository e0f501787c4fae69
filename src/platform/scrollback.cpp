#include "platform/scrollback.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/glyphs.h"

namespace {

// The second cell of a wide character, in a row's text: no cell shows
// U+0000 (byte 0 shows as a blank), so the byte is free.
constexpr unsigned char kTailByte = 0x00;
// Rows go into blocks of this size, each filled by rows that follow one
// another; a block whose rows are all forgotten is used again. Nothing is
// ever moved, and the store holds at most a block more than its rows.
constexpr std::uint32_t kBlockBytes = 16 * 1024;
// Room the store asks for at once: far more than rows of text need, but
// only the pages written are ever resident. Grown step by step instead,
// each step would leave the block before it as a hole in the heap.
constexpr std::size_t kReservedBytes = 1024 * 1024;
// Most cells one run of colour counts; a longer run is kept as several.
constexpr int kMostRunCells = 255;
// Most bytes one row takes: its run count, a run (attribute and length) per
// cell, the text length, and 4 bytes of UTF-8 per cell.
constexpr int kMostRowBytes = 2 + 2 * kMaxScreenColumns + 2 + 4 * kMaxScreenColumns;
static_assert(kMostRowBytes <= int(kBlockBytes));

// Blocks one after the other; in each, rows oldest first, each: run count
// (2 bytes, low first), runs (attribute, cells), text length (2 bytes, low
// first), text without its trailing blanks.
std::vector<unsigned char> store;
// Blocks that hold no kept row, to be filled again.
std::vector<std::uint32_t> freeBlocks;
// The block rows are added to, and where the next row goes.
std::uint32_t writeBlock = 0;
std::uint32_t writeAt = 0;
// Bytes of the kept rows.
std::size_t keptBytes = 0;
// Where each kept row starts in `store`; a ring indexed by row number.
std::uint32_t starts[kScrollbackRows];
int kept = 0;
std::int64_t added = 0;

std::uint32_t& StartOf(std::int64_t n) {
    return starts[n % kScrollbackRows];
}

// One character of a row's text; returns the bytes written.
int EncodeShown(char32_t shown, unsigned char* out) {
    if (shown == kWideTail) {
        out[0] = kTailByte;
        return 1;
    }
    return EncodeUtf8(shown, reinterpret_cast<char*>(out));
}

// The first column from `column` on whose attribute is not attr; columns
// when there is none. A row has few runs: four cells are tested at once.
int RunEnd(const Cell* row, int column, int columns, std::uint8_t attr) {
    for (; column + 4 <= columns; column += 4) {
        if (((row[column].attr ^ attr) | (row[column + 1].attr ^ attr) |
             (row[column + 2].attr ^ attr) | (row[column + 3].attr ^ attr)) != 0) {
            break;
        }
    }
    while (column < columns && row[column].attr == attr) ++column;
    return column;
}

// The runs of colour of a row into out; returns the bytes written.
int EncodeRuns(const Cell* row, int columns, unsigned char* out) {
    int length = 2;
    for (int runStart = 0; runStart < columns;) {
        std::uint8_t attr = row[runStart].attr;
        int end = RunEnd(row, runStart + 1, columns, attr);
        for (; end - runStart > kMostRunCells; runStart += kMostRunCells) {
            out[length++] = attr;
            out[length++] = std::uint8_t(kMostRunCells);
        }
        out[length++] = attr;
        out[length++] = std::uint8_t(end - runStart);
        runStart = end;
    }
    int runs = length / 2 - 1;
    out[0] = std::uint8_t(runs & 0xFF);
    out[1] = std::uint8_t(runs >> 8);
    return length;
}

bool AllAscii(const Cell* row, int count) {
    char32_t any = 0;
    for (int column = 0; column < count; ++column) any |= row[column].shown;
    return any < 0x80;
}

// Every row that scrolls is encoded, so this is on the path of every
// received line: the runs, then the text of the cells up to the last that
// is not a blank. Rows are mostly ASCII, which the compiler turns into a
// few wide instructions.
int EncodeRow(const Cell* row, int columns, unsigned char* out) {
    int length = EncodeRuns(row, columns, out);
    int used = columns;
    while (used > 0 && row[used - 1].shown == U' ') --used;
    unsigned char* text = out + length + 2;
    int textLength = 0;
    if (AllAscii(row, used)) {
        for (int column = 0; column < used; ++column) text[column] = std::uint8_t(row[column].shown);
        textLength = used;
    } else {
        for (int column = 0; column < used; ++column) {
            textLength += EncodeShown(row[column].shown, text + textLength);
        }
    }
    out[length++] = std::uint8_t(textLength & 0xFF);
    out[length++] = std::uint8_t(textLength >> 8);
    return length + textLength;
}

std::uint32_t BlockOf(std::uint32_t offset) {
    return offset / kBlockBytes;
}

// Bytes the row at `offset` takes in the store.
std::uint32_t RowBytes(std::uint32_t offset) {
    const unsigned char* at = store.data() + offset;
    std::uint32_t runs = at[0] | (at[1] << 8);
    const unsigned char* text = at + 2 + 2 * runs;
    return 2 + 2 * runs + 2 + (text[0] | (text[1] << 8));
}

void ForgetBlocks() {
    store.clear();
    freeBlocks.clear();
    writeBlock = 0;
    writeAt = 0;
    keptBytes = 0;
}

// A block to add rows to: the lowest one free, so that the store's end,
// and with it the memory touched, stays low; else a new one at the end.
void StartBlock() {
    if (freeBlocks.empty()) {
        writeBlock = std::uint32_t(store.size() / kBlockBytes);
        store.resize(store.size() + kBlockBytes);
    } else {
        auto lowest = std::min_element(freeBlocks.begin(), freeBlocks.end());
        writeBlock = *lowest;
        freeBlocks.erase(lowest);
    }
    writeAt = writeBlock * kBlockBytes;
}

void ForgetOldest() {
    std::int64_t oldest = added - kept;
    std::uint32_t block = BlockOf(StartOf(oldest));
    keptBytes -= RowBytes(StartOf(oldest));
    --kept;
    // Rows of a block follow one another: once the next kept row lies
    // elsewhere, this block holds none.
    bool emptied = kept == 0 || BlockOf(StartOf(oldest + 1)) != block;
    if (emptied && block != writeBlock) freeBlocks.push_back(block);
}

// One character of a row's text at `text`; returns the bytes it took.
int DecodeChar(const unsigned char* text, int count, Cell& cell) {
    if (text[0] == kTailByte) {
        cell.shown = kWideTail;
        return 1;
    }
    char32_t codePoint = text[0];
    int length = text[0] < 0x80 ? 1 : Utf8Length(text, count, &codePoint);
    if (length < 1) length = 1;
    cell.shown = codePoint;
    return length;
}

}  // namespace

void ScrollbackClear() {
    ForgetBlocks();
    store.shrink_to_fit();
    kept = 0;
    added = 0;
}

void ScrollbackAdd(const Cell* row, int columns) {
    if (kept == kScrollbackRows) ForgetOldest();
    if (store.capacity() == 0) store.reserve(kReservedBytes);
    unsigned char encoded[kMostRowBytes];
    std::uint32_t length = std::uint32_t(EncodeRow(row, columns, encoded));
    if (store.empty() || writeAt + length > (writeBlock + 1) * kBlockBytes) StartBlock();
    std::memcpy(store.data() + writeAt, encoded, length);
    StartOf(added) = writeAt;
    writeAt += length;
    keptBytes += length;
    ++added;
    ++kept;
}

int ScrollbackRows() {
    return kept;
}

std::int64_t ScrollbackAdded() {
    return added;
}

void ScrollbackRow(std::int64_t n, Cell* row, int columns) {
    const unsigned char* at = store.data() + StartOf(n);
    int runs = at[0] | (at[1] << 8);
    at += 2;
    int column = 0;
    for (int run = 0; run < runs; ++run, at += 2) {
        for (int cell = 0; cell < at[1] && column < columns; ++cell) {
            row[column++] = {U' ', at[0]};
        }
    }
    for (std::uint8_t last = at[-2]; column < columns; ++column) row[column] = {U' ', last};
    int length = at[0] | (at[1] << 8);
    at += 2;
    for (int used = 0, cell = 0; used < length && cell < columns; ++cell) {
        used += DecodeChar(at + used, length - used, row[cell]);
    }
}

bool ScrollbackTakeNewest(Cell* row, int columns) {
    if (kept == 0) return false;
    std::uint32_t start = StartOf(added - 1);
    ScrollbackRow(added - 1, row, columns);
    keptBytes -= RowBytes(start);
    --added;
    --kept;
    if (kept == 0) {
        ForgetBlocks();
        return true;
    }
    // The row may have begun the block rows were added to: the block
    // before it, where the row now newest lies, takes the next ones.
    if (BlockOf(start) != writeBlock) {
        freeBlocks.push_back(writeBlock);
        writeBlock = BlockOf(start);
    }
    writeAt = start;
    return true;
}

std::size_t ScrollbackBytes() {
    return keptBytes;
}
