// The in-memory screen: the session's columns by its rows, each cell a
// character and an attribute byte (background * 16 + foreground). It is what
// the user sees; the terminal backend copies it to the real terminal. Text is
// written as bytes: well-formed UTF-8 fills the cells of its character, every
// other byte shows as its code page 437 glyph. Rows and columns count from 1.
#pragma once

#include <cstdint>

#include "util/short_str.h"

// Columns the screen has at start-up and for SetScreenRows.
inline constexpr int kScreenColumns = 80;
// Columns the screen can have; a wider terminal shows it at its left.
inline constexpr int kMaxScreenColumns = 512;
// Rows the screen can have; WriteAt addresses rows with one byte.
inline constexpr int kMaxScreenRows = 255;
// The character of the second cell of a wide character.
inline constexpr char32_t kWideTail = 0xFFFFFFFF;

struct Cell {
    char32_t shown;
    std::uint8_t attr;
};

// Cursor scan lines; a hidden cursor keeps no shape of its own.
struct CursorShape {
    int start;
    int end;
    bool visible;
};

// Back to the start-up state: 25 blank rows in 0x07, the whole screen as the
// window, cursor at the top left, visible with scan lines 6 and 7.
void ConsoleInit();
// Takes a new screen size: every cell blank, the window the whole screen.
void SetScreenRows(int rows);  // kScreenColumns wide
void SetScreenSize(int rows, int columns);
int ScreenRows();
int ScreenColumns();
// A new screen size for a window as wide as the screen, now rows top to
// bottom: the rows the window showed, up to the cursor's, stay in it
// (the oldest go to the scrollback when it is shorter; when it is taller,
// rows come back from the scrollback, not past a ClearWindow). Rows keep
// the cells they were drawn with; a wider screen extends each row in the
// colour of its last cell. Every other row is left for the caller to draw.
void ResizeKeepingWindow(int rows, int columns, int top, int bottom);
// While covered, the screen shows only `text` on its first row, light
// grey on black; everything goes on underneath and shows again once
// uncovered.
void CoverScreen(const Str& text);
void UncoverScreen();

// Writes s from (row, column) on in one attribute, running over row ends;
// what passes the last cell is dropped. Never moves the cursor or scrolls.
void WriteAt(const Str& s, int row, int column, std::uint8_t attr);
// WriteAt, then blanks up to `cells` cells in all; text beyond them is cut.
void WriteAtPadded(const Str& s, int cells, int row, int column, std::uint8_t attr);
void WriteAtPadded(const unsigned char* text, int count, int cells, int row, int column,
                   std::uint8_t attr);
// Moves the cursor to an absolute screen position.
void PlaceCursor(int column, int row);
// Cursor to the top left, then rows 1 to `rows` blank in CurrentAttr.
void FillLines(int rows);
// False: attribute bit 7 blinks the foreground; true: it brightens the background.
void SetBlink(bool bright);
bool BrightBackground();

// The console window, where running text goes; defining it homes the cursor.
void SetWindow(int left, int top, int right, int bottom);
// Every cell of the window blank in CurrentAttr, cursor to its top left.
// The rows it showed, down to the last one written, go to the scrollback.
void ClearWindow();
// Writes one character at the cursor (CR, LF, BS and BEL act as controls)
// with wrapping and scrolling; returns the bytes it used.
int WriteChar(const unsigned char* text, int count);
// Writes every character of the bytes at the cursor, as WriteChar would.
void WriteBytes(const unsigned char* text, int count);
// Writes every character of s at the cursor.
void WriteStr(const Str& s);
// Carriage return and line feed.
void WriteLineEnd();
// Cursor column within the window, from 1.
int CursorColumn();
// Rows of the window.
int WindowRows();

// No bell rings while muted; a bell byte written then is lost.
void MuteBells(bool muted);

// Paging through the rows that scrolled out of the top of a window as wide
// as the screen (kept by scrollback.h). While paged back the window shows
// older rows and stays on them as new rows come; writing goes on in the
// live rows, unseen until the view comes back down.
// Moves the view `rows` rows back (older), or forward when negative; it
// stops at the oldest row kept and at the live rows.
void MoveView(int rows);
// Back to the live rows.
void ViewLiveRows();
// Rows below the view: 0 while the window shows its live rows.
int RowsBelowView();

std::uint8_t CurrentAttr();
void SetForeground(int colour);  // 0 to 15, keeps the background
void SetBackground(int colour);  // 0 to 7, keeps the foreground
void SetBright();                // sets bit 3, the bright foreground

// Cursor shape: visible exactly when |start| <= |end|.
void SetCursorShape(int start, int end);
// Hides the cursor, remembering its shape if it was visible.
void CursorOff();
// Gives a hidden cursor back the shape saved by CursorOff.
void CursorOn();
CursorShape CurrentCursorShape();
CursorShape SavedCursorShape();

// For the terminal backend: the cells as the user sees them (the window's
// paged view included), the cursor and what changed.
const Cell& CellAt(int row, int column);
int CursorRow();           // absolute screen row
int CursorScreenColumn();  // absolute screen column
bool RowDirty(int row);
bool ScreenDirty();  // any row, the cursor or a bell since ClearDirty
void MarkAllDirty();
void ClearDirty();
int TakeBells();  // bells written since the last call
