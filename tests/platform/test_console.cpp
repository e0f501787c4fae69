/*
 * Drives the in-memory text console through its calls and compares what it then holds: rows as
 * text, cells as attributes, the cursor, the bell count and the marks of changed rows. There are
 * two ways of writing. Text at the cursor uses the current attribute, wraps and scrolls inside the
 * window, and acts on CR, LF, backspace and bell; text at a given row and column brings its own
 * attribute and ignores window and cursor. Rows and columns count from 1, and a fresh console has
 * 25 rows of 80 cells in attribute 0x07.
 */
#include <gtest/gtest.h>

#include "platform/console.h"
#include "platform/screen_dump.h"

namespace {

using Rows = std::vector<std::string>;

class ConsoleTest : public ::testing::Test {
   protected:
    // Console state outlives a test, and each test counts on a blank screen, the full window,
    // attribute 0x07 and no saved cursor shape.
    void SetUp() override { ConsoleInit(); }

    // Writes bytes at the console cursor.
    static void Write(const std::string& text) { WriteStr(Str(text)); }

    static Rows Blank(int rows) { return Rows(std::size_t(rows), ""); }
};

TEST_F(ConsoleTest, WriteAtRunsOverRowEndsAndDropsWhatPassesTheLastCell) {
    WriteAt(CharStr('n', 160), 1, 1, 0x1E);
    WriteAt(CharStr('i', 240), 23, 1, 0x1F);
    Rows expected = Blank(25);
    expected[0] = expected[1] = std::string(80, 'n');
    expected[22] = expected[23] = expected[24] = std::string(80, 'i');
    EXPECT_EQ(ScreenText(), expected) << "240 cells from row 23 fill the last rows, no scroll";

    WriteAt(CharStr('x', 100), 25, 1, 0x07);
    // Ten characters fit from column 71 to 80 of row 24; the other six run on into row 25, over
    // the x's.
    WriteAt(Str("0123456789ABCDEF"), 24, 71, 0x07);
    expected[24] = std::string(80, 'x');
    expected[23] = std::string(70, 'i') + "0123456789";
    expected[24].replace(0, 6, "ABCDEF");
    EXPECT_EQ(ScreenText(), expected) << "overflow at the last row is dropped";

    Rows attrs(25, std::string(80, 'k'));
    attrs[0] = attrs[1] = std::string(80, 'Y');
    attrs[22] = attrs[23] = std::string(80, 'W');
    attrs[23].replace(70, 10, std::string(10, 'k'));
    EXPECT_EQ(ScreenAttrs({{0x07, 'k'}, {0x1E, 'Y'}, {0x1F, 'W'}}), attrs);
}

TEST_F(ConsoleTest, WriteAtOutsideTheScreenWritesNothing) {
    WriteAt(Str("abc"), 0, 1, 0x1E);
    WriteAt(Str("abc"), 26, 1, 0x1E);
    WriteAt(Str("abc"), 1, 81, 0x1E);
    WriteAt(Str(""), 1, 1, 0x1E);
    EXPECT_EQ(ScreenText(), Blank(25));
    EXPECT_EQ(RowAttrs(1, {{0x07, 'k'}}), std::string(80, 'k'));
}

TEST_F(ConsoleTest, WriteAtLeavesCursorAttrAndWindowAlone) {
    // SetWindow takes left, top, right, bottom, so column first, while WriteAt takes the row
    // first. It also moves the cursor to the window's first cell, so abc lands in row 4.
    SetWindow(1, 4, 80, 21);
    SetForeground(11);
    Write("abc");
    WriteAt(Str("XYZ"), 4, 10, 0x1E);
    WriteAt(Str("rule"), 22, 1, 0x10);
    Write("def");
    EXPECT_EQ(RowText(4), "abcdef   XYZ");
    EXPECT_EQ(CursorColumn(), 7);
    EXPECT_EQ(CurrentAttr(), 0x0B);
}

TEST_F(ConsoleTest, WindowWrapsAtItsRightEdgeAndScrollsOnlyItsRows) {
    WriteAt(Str("top"), 1, 1, 0x1E);
    WriteAt(Str("bottom"), 6, 1, 0x1E);
    SetWindow(1, 2, 80, 4);
    Write(std::string(80, 'a') + "b");
    EXPECT_EQ(CursorColumn(), 2) << "column 80 written, the next goes to column 1 below";
    WriteLineEnd();
    Write("c");
    // c stands in row 4, the window's last, so this line end scrolls: b moves to row 2, c to row
    // 3, and d gets row 4.
    WriteLineEnd();
    Write("d");
    Rows expected = Blank(25);
    expected[0] = "top";
    expected[1] = "b";
    expected[2] = "c";
    expected[3] = "d";
    expected[5] = "bottom";
    EXPECT_EQ(ScreenText(), expected) << "the row of a's scrolled out of the window";
}

TEST_F(ConsoleTest, ScrollingFillsTheNewRowInCurrentAttr) {
    SetWindow(1, 1, 80, 2);
    SetBackground(1);
    Write("one");
    WriteLineEnd();
    Write("two");
    WriteLineEnd();
    EXPECT_EQ(RowText(1), "two");
    EXPECT_EQ(RowText(2), "");
    EXPECT_EQ(RowAttrs(2, {{0x17, 'b'}}), std::string(80, 'b'));
}

TEST_F(ConsoleTest, ControlBytesAtTheCursorAct) {
    Write("abc\rX");
    EXPECT_EQ(RowText(1), "Xbc");
    Write("\nY");
    EXPECT_EQ(RowText(2), " Y") << "line feed keeps the column";
    // Carriage return goes to column 1, where the backspace stays, and Z overwrites the blank. Of
    // the next two backspaces one returns to column 1 and the other stays, so Q replaces Z.
    Write("\r\bZ\b\bQ");
    EXPECT_EQ(RowText(2), "QY") << "backspace stops at the left edge and erases nothing";
    EXPECT_EQ(TakeBells(), 0);
    Write("\a\a");
    EXPECT_EQ(TakeBells(), 2);
    EXPECT_EQ(RowText(2), "QY");
    EXPECT_EQ(CursorColumn(), 2);
}

TEST_F(ConsoleTest, OtherControlBytesShowAsGlyphs) {
    Write("\x1b[2J\x01\x0e");
    WriteAt(Str("\r\n\b\a"), 2, 1, 0x07);
    EXPECT_EQ(RowText(1), "←[2J☺♫");
    EXPECT_EQ(RowText(2), "♪◙◘•") << "WriteAt acts on no byte";
}

TEST_F(ConsoleTest, ColourOperationsChangeTheirPartOfCurrentAttr) {
    EXPECT_EQ(CurrentAttr(), 0x07);
    SetBright();
    EXPECT_EQ(CurrentAttr(), 0x0F);
    SetForeground(7);
    EXPECT_EQ(CurrentAttr(), 0x07) << "setting the foreground clears the bright bit";
    SetBackground(1);
    EXPECT_EQ(CurrentAttr(), 0x17);
    SetForeground(14);
    EXPECT_EQ(CurrentAttr(), 0x1E);
    // 12 counts as 4, its low three bits, so the top bit of the attribute stays clear: 0x4E, not
    // 0xCE.
    SetBackground(12);
    EXPECT_EQ(CurrentAttr(), 0x4E) << "backgrounds are 0 to 7";
    SetBackground(0);
    EXPECT_EQ(CurrentAttr(), 0x0E);
}

TEST_F(ConsoleTest, ClearWindowBlanksItInCurrentAttrAndHomesTheCursor) {
    WriteAt(CharStr('x', 240), 1, 1, 0x07);
    SetForeground(7);
    SetBackground(1);
    SetWindow(1, 2, 80, 2);
    Write("abc");
    ClearWindow();
    EXPECT_EQ(ScreenText()[0], std::string(80, 'x'));
    EXPECT_EQ(ScreenText()[1], "");
    EXPECT_EQ(ScreenText()[2], std::string(80, 'x'));
    EXPECT_EQ(RowAttrs(2, {{0x17, 'b'}}), std::string(80, 'b'));
    EXPECT_EQ(CursorColumn(), 1);
    EXPECT_EQ(CursorRow(), 2);
}

TEST_F(ConsoleTest, CursorShapeRules) {
    SetCursorShape(32, 0);
    EXPECT_FALSE(CurrentCursorShape().visible);
    SetCursorShape(6, 7);
    EXPECT_TRUE(CurrentCursorShape().visible);
    EXPECT_EQ(CurrentCursorShape().start, 6);
    EXPECT_EQ(CurrentCursorShape().end, 7);
    SetCursorShape(7, 7);
    EXPECT_TRUE(CurrentCursorShape().visible) << "equal magnitudes are visible";
    // Only magnitudes count: 7 lies past 6 and hides the cursor, though -7 is less than 6.
    SetCursorShape(-7, 6);
    EXPECT_FALSE(CurrentCursorShape().visible);

    SetCursorShape(2, 5);
    CursorOff();
    EXPECT_FALSE(CurrentCursorShape().visible);
    CursorOff();
    EXPECT_EQ(SavedCursorShape().start, 2) << "a second CursorOff keeps the first saved shape";
    EXPECT_EQ(SavedCursorShape().end, 5);
    CursorOn();
    EXPECT_TRUE(CurrentCursorShape().visible);
    EXPECT_EQ(CurrentCursorShape().start, 2);
    EXPECT_EQ(CurrentCursorShape().end, 5);

    SetCursorShape(3, 4);
    CursorOn();
    EXPECT_EQ(CurrentCursorShape().start, 3) << "CursorOn leaves a visible cursor alone";
}

TEST_F(ConsoleTest, CursorOnBeforeAnyCursorOffGivesScanLinesZero) {
    // Hides the cursor without CursorOff, so no shape has been saved and CursorOn falls back to 0
    // and 0, which is visible because the two are equal.
    SetCursorShape(32, 0);
    CursorOn();
    EXPECT_TRUE(CurrentCursorShape().visible);
    EXPECT_EQ(CurrentCursorShape().start, 0);
    EXPECT_EQ(CurrentCursorShape().end, 0);
}

TEST_F(ConsoleTest, WideCharactersTakeTwoCellsAndNeverSplit) {
    Write("中a");
    EXPECT_EQ(CursorColumn(), 4);
    // The dots fill columns 4 to 79. One cell is left in the row, so the wide character goes whole
    // to row 2 and column 80 stays blank.
    Write(std::string(76, '.') + "中");
    EXPECT_EQ(RowText(1), "中a" + std::string(76, '.')) << "no room in column 80";
    EXPECT_EQ(RowText(2), "中");
    EXPECT_EQ(CursorColumn(), 3);

    WriteAt(Str("x" + Repeat("中", 40)), 3, 1, 0x07);
    EXPECT_EQ(RowText(3), "x" + Repeat("中", 39));
    EXPECT_EQ(RowText(4), "中") << "the last wide character moved to the next row";
}

TEST_F(ConsoleTest, OverwritingHalfAWideCharacterBlanksTheOtherHalf) {
    WriteAt(Str("中文"), 1, 1, 0x07);
    WriteAt(Str("x"), 1, 2, 0x07);
    WriteAt(Str("y"), 1, 3, 0x07);
    EXPECT_EQ(RowText(1), " xy") << "head of 中 and tail of 文 became blanks";
    EXPECT_EQ(CellAt(1, 4).shown, U' ');

    // Text at the cursor goes a run of ASCII at a time: the run's two ends
    // break the pairs they cut.
    WriteAt(Str("中文中"), 2, 1, 0x07);
    // Columns 2 and 3 hold the tail of the first character and the head of the second, so the run
    // breaks both pairs and leaves the third, at column 5, whole.
    PlaceCursor(2, 2);
    Write("ab");
    EXPECT_EQ(RowText(2), " ab 中");
    EXPECT_EQ(CellAt(2, 4).shown, U' ');
}

TEST_F(ConsoleTest, WriteAtPaddedCountsCellsNotBytes) {
    WriteAt(CharStr('z', 20), 1, 1, 0x07);
    // The text is 6 bytes but 1 + 2 + 1 = 4 cells, so 4 blanks make up the 8; counting bytes would
    // add only 2.
    WriteAtPadded(Str("é中x"), 8, 1, 1, 0x1F);
    EXPECT_EQ(RowText(1), "é中x    " + std::string(12, 'z'));
    EXPECT_EQ(RowAttrs(1, {{0x07, 'k'}, {0x1F, 'W'}}).substr(0, 10), "WWWWWWWWkk");

    WriteAtPadded(Str("abcdefghij"), 4, 2, 1, 0x1F);
    EXPECT_EQ(RowText(2), "abcd") << "text past the cells is cut";
    WriteAtPadded(CharStr('q', 10), 200, 25, 75, 0x1F);
    EXPECT_EQ(RowText(25), std::string(74, ' ') + "qqqqqq") << "padding stops at the last cell";
}

TEST_F(ConsoleTest, DirtyRowsTellTheBackendWhatChanged) {
    ClearDirty();
    EXPECT_FALSE(ScreenDirty());
    WriteAt(Str("x"), 3, 80, 0x07);
    SetWindow(1, 10, 80, 11);
    EXPECT_TRUE(RowDirty(3));
    EXPECT_FALSE(RowDirty(4));
    ClearDirty();
    // In a window of two rows the second line end scrolls, which changes rows 10 and 11 and must
    // not mark the rows next to them.
    Write("a\r\nb\r\nc");
    EXPECT_TRUE(RowDirty(10));
    EXPECT_TRUE(RowDirty(11));
    EXPECT_FALSE(RowDirty(9));
    EXPECT_FALSE(RowDirty(12));
    ClearDirty();
    PlaceCursor(5, 5);
    EXPECT_TRUE(ScreenDirty()) << "a cursor move is a change";
    EXPECT_FALSE(RowDirty(5));
}

TEST_F(ConsoleTest, NewScreenSizeIsBlankWithTheWholeScreenAsWindow) {
    WriteAt(Str("old"), 1, 1, 0x1E);
    SetScreenRows(50);
    EXPECT_EQ(ScreenRows(), 50);
    EXPECT_EQ(ScreenText(), Blank(50));
    // 49 line ends reach row 50 and the fiftieth scrolls, which shows that the window covers the
    // new size.
    for (int i = 0; i < 50; ++i) WriteLineEnd();
    Write("end");
    EXPECT_EQ(RowText(50), "end");
    EXPECT_EQ(RowText(49), "");
    SetScreenRows(1000);
    EXPECT_EQ(ScreenRows(), kMaxScreenRows);
}

}  // namespace
