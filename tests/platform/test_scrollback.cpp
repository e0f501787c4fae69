// The rows kept as they scroll out of the console window, and the window's
// paged view of them on the in-memory screen.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/console.h"
#include "platform/screen_dump.h"
#include "platform/scrollback.h"

namespace {

using Rows = std::vector<std::string>;
using Cells = std::vector<std::pair<char32_t, std::uint8_t>>;

// The session's message window on 25 rows: rows 4 to 21.
constexpr int kTop = 4, kBottom = 21, kWindowRows = kBottom - kTop + 1;

class ScrollbackTest : public ::testing::Test {
   protected:
    void SetUp() override {
        ConsoleInit();
        SetForeground(7);
        SetBackground(1);
        SetWindow(1, kTop, kScreenColumns, kBottom);
    }

    // A message as the event view writes one: nick, text, line end.
    static void Message(const std::string& nick, const std::string& text) {
        SetForeground(11);
        WriteStr(Str(nick + ": "));
        SetForeground(15);
        WriteStr(Str(text));
        WriteLineEnd();
    }

    static void Lines(int first, int last) {
        for (int n = first; n <= last; ++n) Message("bob", "line " + std::to_string(n));
    }

    static Cells RowCells(int row) {
        Cells cells;
        for (int column = 1; column <= kScreenColumns; ++column) {
            cells.emplace_back(CellAt(row, column).shown, CellAt(row, column).attr);
        }
        return cells;
    }

    static Cells KeptCells(std::int64_t n) {
        Cell row[kScreenColumns];
        ScrollbackRow(n, row, kScreenColumns);
        Cells cells;
        for (const Cell& cell : row) cells.emplace_back(cell.shown, cell.attr);
        return cells;
    }

    static std::string KeptText(std::int64_t n) {
        std::string text;
        for (auto [shown, attr] : KeptCells(n)) {
            char bytes[4];
            if (shown != kWideTail) text.append(bytes, EncodeUtf8(shown, bytes));
        }
        return text;
    }

    static Rows WindowText() {
        Rows rows;
        for (int row = kTop; row <= kBottom; ++row) rows.push_back(RowText(row));
        return rows;
    }

    // The window's rows as the messages "bob: line first" on, then blanks.
    static Rows LinesFrom(int first, int count) {
        Rows rows;
        for (int n = first; n < first + count; ++n)
            rows.push_back("bob: line " + std::to_string(n));
        rows.resize(kWindowRows);
        return rows;
    }
};

TEST_F(ScrollbackTest, RowsComeBackCellForCellAsTheyWereDrawn) {
    Message("bob", "hello");
    Message("carol", std::string(90, 'w'));  // wraps into a second row
    Message("dave", "café 中文 😀 end");
    Message("eve", std::string(73, 'x') + "中");  // the wide character does not fit at column 80
    WriteStr(Str("\xc4\xdb\x01\x1b[2J ←"));       // bytes shown as code page 437 glyphs
    WriteLineEnd();
    for (int n = 0; n < kScreenColumns; ++n) {  // a colour for every cell
        SetForeground(n % 16);
        SetBackground(n / 16);
        WriteStr(Str("c"));
    }
    SetBackground(1);
    std::string mathBold;  // 80 narrow characters of four bytes each
    for (int n = 0; n < kScreenColumns; ++n) mathBold += "\xf0\x9d\x90\x80";
    WriteStr(Str(mathBold.substr(0, 160)));
    WriteStr(Str(mathBold.substr(160)));
    SetBackground(4);  // blanks in another colour: a line end scrolls them in
    WriteLineEnd();
    WriteLineEnd();

    std::vector<Cells> drawn;
    for (int row = kTop; row < CursorRow(); ++row) drawn.push_back(RowCells(row));
    ASSERT_EQ(drawn.size(), 11u);
    for (int n = 0; n < kWindowRows; ++n) WriteLineEnd();
    ASSERT_GE(ScrollbackRows(), 11);
    for (std::size_t n = 0; n < drawn.size(); ++n) EXPECT_EQ(KeptCells(n), drawn[n]) << "row " << n;
}

TEST(Scrollback, ARowOfTheWidestScreenComesBackWithRunsOverAStoredRunsLength) {
    // Runs change at columns that are not multiples of four, and one run
    // is longer than a stored run can count.
    std::vector<Cell> row(kMaxScreenColumns, Cell{U' ', 0x17});
    for (int column = 0; column < 3; ++column) row[std::size_t(column)] = {U'a', 0x1B};
    for (int column = 3; column < 301; ++column) row[std::size_t(column)].shown = U'b';
    row[301] = {U'中', 0x4E};
    row[302] = {kWideTail, 0x4E};
    row[303] = {U'é', 0x17};
    for (int column = 400; column < kMaxScreenColumns; ++column) row[std::size_t(column)].attr = 0x20;
    ScrollbackClear();
    ScrollbackAdd(row.data(), kMaxScreenColumns);
    std::vector<Cell> back(kMaxScreenColumns);
    ScrollbackRow(0, back.data(), kMaxScreenColumns);
    for (int column = 0; column < kMaxScreenColumns; ++column) {
        EXPECT_EQ(back[std::size_t(column)].shown, row[std::size_t(column)].shown) << column;
        EXPECT_EQ(back[std::size_t(column)].attr, row[std::size_t(column)].attr) << column;
    }
    ScrollbackClear();
}

// A row of the widest screen showing `text` (ASCII) in one colour.
std::vector<Cell> TextRow(const std::string& text) {
    std::vector<Cell> row(kMaxScreenColumns, Cell{U' ', 0x17});
    for (std::size_t i = 0; i < text.size(); ++i) row[i].shown = char32_t(text[i]);
    return row;
}

std::string StoredText(std::int64_t n) {
    std::vector<Cell> row(kMaxScreenColumns);
    ScrollbackRow(n, row.data(), kMaxScreenColumns);
    std::string text;
    for (const Cell& cell : row) text += char(cell.shown);
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

TEST(Scrollback, RowsTakenBackOverManyBlocksAndAddedAgainKeepTheirOrder) {
    // Rows of about 200 bytes: a few hundred of them fill several of the
    // store's blocks, so taking back and forgetting cross their bounds.
    auto text = [](const std::string& what, int n) {
        return what + " " + std::to_string(n) + " " + std::string(190, char('a' + n % 26));
    };
    ScrollbackClear();
    for (int n = 0; n < 400; ++n) ScrollbackAdd(TextRow(text("row", n)).data(), kMaxScreenColumns);
    std::size_t bytesOf400 = ScrollbackBytes();
    std::vector<Cell> back(kMaxScreenColumns);
    for (int n = 399; n >= 150; --n) {
        ASSERT_TRUE(ScrollbackTakeNewest(back.data(), kMaxScreenColumns));
        ASSERT_EQ(char(back[4].shown), text("row", n)[4]);
    }
    for (int n = 0; n < 250; ++n) ScrollbackAdd(TextRow(text("again", n)).data(), kMaxScreenColumns);
    ASSERT_EQ(ScrollbackRows(), 400);
    EXPECT_GT(ScrollbackBytes(), bytesOf400) << "the new rows are a little longer";
    for (int n = 0; n < 400; ++n) {
        ASSERT_EQ(StoredText(n), n < 150 ? text("row", n) : text("again", n - 150)) << n;
    }
    // Past 2,000 rows the oldest go and their blocks are filled again.
    for (int n = 250; n < 2600; ++n) ScrollbackAdd(TextRow(text("again", n)).data(), kMaxScreenColumns);
    ASSERT_EQ(ScrollbackRows(), kScrollbackRows);
    std::int64_t oldest = ScrollbackAdded() - kScrollbackRows;
    for (std::int64_t n = oldest; n < ScrollbackAdded(); ++n) {
        ASSERT_EQ(StoredText(n), text("again", int(n) - 150)) << n;
    }
    EXPECT_LT(ScrollbackBytes(), std::size_t(kScrollbackRows) * 220);
    // Taken back again, now over blocks that were filled a second time, and
    // added to: rows taken back leave room for the next ones where they were.
    for (int n = 2599; n >= 2200; --n) ASSERT_TRUE(ScrollbackTakeNewest(back.data(), kMaxScreenColumns));
    for (int n = 0; n < 1000; ++n) ScrollbackAdd(TextRow(text("third", n)).data(), kMaxScreenColumns);
    oldest = ScrollbackAdded() - kScrollbackRows;
    for (std::int64_t n = oldest; n < ScrollbackAdded(); ++n) {
        std::int64_t third = n - (ScrollbackAdded() - 1000);
        ASSERT_EQ(StoredText(n), third >= 0 ? text("third", int(third)) : text("again", int(n) - 150))
            << n;
    }
    ScrollbackClear();
}

TEST_F(ScrollbackTest, KeepsTheLast2000RowsCompactly) {
    // Flood messages of 127 bytes: each wraps into two rows.
    for (int n = 1; n <= 3000; ++n) {
        std::string text = std::to_string(n) + " lorem ipsum dolor sit amet consectetur ";
        while (text.size() < 110) text += text.substr(0, 110 - text.size());
        Message("user" + std::to_string(n % 40), text);
    }
    EXPECT_EQ(ScrollbackRows(), kScrollbackRows);
    std::int64_t oldest = ScrollbackAdded() - ScrollbackRows();
    EXPECT_EQ(oldest, 2 * 3000 - (kWindowRows - 1) - kScrollbackRows);
    // Row 2n is the first row of message n + 1.
    EXPECT_EQ(KeptText(oldest + 1).substr(0, 18), "user33: 1993 lorem");
    // Full cells would take 80 * 8 bytes a row; the text and colour runs
    // take about what the text does.
    EXPECT_LT(ScrollbackBytes(), std::size_t(kScrollbackRows) * 80);
}

TEST_F(ScrollbackTest, PagingMovesTheViewAndNewLinesDoNotMoveIt) {
    Lines(1, 40);  // lines 24 to 40 in sight, 1 to 23 kept
    EXPECT_EQ(WindowText(), LinesFrom(24, 17));

    MoveView(kWindowRows - 1);
    EXPECT_EQ(RowsBelowView(), 17);
    EXPECT_EQ(WindowText(), LinesFrom(7, 18)) << "17 kept rows and the top live one";
    for (int row = kTop; row <= kBottom; ++row) {
        EXPECT_EQ(RowAttrs(row, {{0x1B, 'C'}, {0x1F, 'W'}}).substr(0, 10), "CCCCCWWWWW")
            << "colours kept in row " << row;
    }

    Lines(41, 45);
    EXPECT_EQ(RowsBelowView(), 22);
    EXPECT_EQ(WindowText(), LinesFrom(7, 18)) << "new lines do not move the view";

    MoveView(-(kWindowRows - 1));
    EXPECT_EQ(RowsBelowView(), 5);
    EXPECT_EQ(WindowText(), LinesFrom(24, 18)) << "a view that reaches into the live rows";
    MoveView(-(kWindowRows - 1));
    EXPECT_EQ(RowsBelowView(), 0);
    EXPECT_EQ(WindowText(), LinesFrom(29, 17)) << "back at the live rows";

    MoveView(10000);
    EXPECT_EQ(WindowText(), LinesFrom(1, 18)) << "stops at the oldest kept row";
    EXPECT_EQ(RowsBelowView(), 28);
    MoveView(-1);
    EXPECT_EQ(WindowText(), LinesFrom(2, 18));
    ViewLiveRows();
    EXPECT_EQ(WindowText(), LinesFrom(29, 17));
}

TEST_F(ScrollbackTest, AViewOfForgottenRowsMovesToTheOldestKept) {
    Lines(1, 40);
    MoveView(10000);
    Lines(41, 40 + kScrollbackRows);
    std::int64_t oldest = ScrollbackAdded() - ScrollbackRows();
    EXPECT_EQ(RowsBelowView(), kScrollbackRows);
    EXPECT_EQ(WindowText(), LinesFrom(int(oldest) + 1, 18));
}

TEST_F(ScrollbackTest, ClearingTheWindowKeepsWhatItShowed) {
    ClearWindow();
    EXPECT_EQ(ScrollbackRows(), 0) << "a blank window keeps nothing";
    Lines(1, 3);
    WriteLineEnd();  // an empty row after them is not kept
    ClearWindow();
    EXPECT_EQ(WindowText(), Rows(kWindowRows, ""));
    EXPECT_EQ(ScrollbackRows(), 3);
    Lines(4, 4);
    MoveView(kWindowRows - 1);
    EXPECT_EQ(RowsBelowView(), 3);
    EXPECT_EQ(WindowText(), LinesFrom(1, 4));
}

// The terminal backend redraws only the rows marked as changed: every row it
// is not told about must look as it did.
TEST_F(ScrollbackTest, ChangedRowsAreMarkedWhilePaged) {
    Lines(1, 40);
    std::vector<Cells> before;
    auto snapshot = [&] {
        before.clear();
        for (int row = 1; row <= ScreenRows(); ++row) before.push_back(RowCells(row));
        ClearDirty();
    };
    auto unmarkedRowsUnchanged = [&](const char* step) {
        for (int row = 1; row <= ScreenRows(); ++row) {
            if (!RowDirty(row)) {
                EXPECT_EQ(RowCells(row), before[std::size_t(row - 1)]) << step;
            }
        }
    };
    snapshot();
    MoveView(5);
    unmarkedRowsUnchanged("paging back");
    EXPECT_TRUE(RowDirty(kTop));
    snapshot();
    Message("bob", "new, written unseen below the view");
    unmarkedRowsUnchanged("a new line while paged");
    snapshot();
    MoveView(-6);
    EXPECT_EQ(RowsBelowView(), 0);
    unmarkedRowsUnchanged("back to the live rows");
    EXPECT_EQ(RowText(kBottom - 1), "bob: new, written unseen below the view");
    EXPECT_FALSE(RowDirty(1)) << "rows outside the window are left alone";

    // A window not yet full after a clear: a new line fills a live row
    // without scrolling, and the paged view shows that row further down.
    ClearWindow();
    Lines(41, 42);
    MoveView(3);
    snapshot();
    Message("bob", "written in the third live row");
    unmarkedRowsUnchanged("a line written without scrolling while paged");
    EXPECT_EQ(RowText(kTop + 5), "bob: written in the third live row");
}

}  // namespace
