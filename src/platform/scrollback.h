// The rows that scrolled out of the top of the console window, kept as they
// were drawn but compact: each row as the UTF-8 text of its cells and runs
// of colour, all rows in one block of bytes. Paging reads rows back from
// here; nothing is parsed again.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/console.h"

// Rows kept; the oldest is forgotten when one more comes.
inline constexpr int kScrollbackRows = 2000;

// Forgets every row; the count of rows added starts again from 0.
void ScrollbackClear();
// Keeps a copy of a row of `columns` cells (at most kMaxScreenColumns).
void ScrollbackAdd(const Cell* row, int columns);
// Rows kept now.
int ScrollbackRows();
// Rows added since ScrollbackClear, forgotten ones included: the number
// the next row will have. Row n is kept while n >= ScrollbackAdded() -
// ScrollbackRows().
std::int64_t ScrollbackAdded();
// The first `columns` cells of kept row number n (see ScrollbackAdded); a
// row kept narrower goes on in the colour of its last cell.
void ScrollbackRow(std::int64_t n, Cell* row, int columns);
// Takes the newest row back out of the store, as ScrollbackRow gives it;
// false when none is kept.
bool ScrollbackTakeNewest(Cell* row, int columns);
// Bytes the kept rows take in the store.
std::size_t ScrollbackBytes();
