// The session screen at the terminal's size: the same cases at 40, 80, 132
// and 200 columns, resizes both ways, the too-small line and Columns.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_terminal.h"
#include "platform/console.h"
#include "platform/screen_dump.h"
#include "shell/event_view.h"
#include "shell/main_loop.h"
#include "shell/screen.h"
#include "util/settings.h"

namespace {

using Rows = std::vector<std::string>;

const AttrLegend kLegend = {
    {0x07, 'k'}, {0x17, 'b'}, {0x10, 'r'}, {0x1E, 'Y'}, {0x1F, 'W'}, {0x1B, 'C'},
};

// A message of 40 numbered words: long enough to wrap at every width.
std::string LongText(int n) {
    std::string text;
    for (int word = 0; word < 40; ++word)
        text += "m" + std::to_string(n) + "w" + std::to_string(word) + " ";
    text.pop_back();
    return text;
}

class ScreenSizeTest : public ::testing::Test {
   protected:
    void SetUp() override {
        ConsoleInit();
        fake_clock::Reset();
        fake_terminal::Reset();
        Settings = SettingsRecord();
        Settings.SettingsFile = "Vimo.INI";
        CurrentChannel = "";
        LineLen = 0;
        ForgetWarnings();
    }

    // A session screen as main draws it for a terminal of this size.
    static void Start(int rows, int columns) {
        std::string problem;
        ASSERT_TRUE(SettleNumLines(rows, problem)) << problem;
        ASSERT_TRUE(SettleColumns(problem)) << problem;
        DrawScreen();
        ShowLeftChannel();  // no names from an earlier case
        ResetInput();
        fake_terminal::Resize(rows, columns);
        FollowTerminalSize();
    }

    static void Type(const std::string& text) {
        fake_terminal::Type(text);
        while (host::KeyWaiting()) ActOnKey(host::ReadKey());
    }

    static void Resize(int rows, int columns) {
        fake_terminal::Resize(rows, columns);
        FollowTerminalSize();
    }

    static void Message(const std::string& nick, const std::string& text) {
        ShowMessageLine(Str(nick), reinterpret_cast<const unsigned char*>(text.data()),
                        int(text.size()));
    }

    static void Names(const std::string& names) {
        std::memcpy(LineBuf, names.data(), names.size());
        LineLen = std::int32_t(names.size());
        ShowNames();
    }

    // The message window's rows (4 to NumLines - 4), as text.
    static Rows WindowText() {
        Rows rows;
        for (int row = 4; row <= ScreenRows() - 4; ++row) rows.push_back(RowText(row));
        return rows;
    }

    // Every row the window ever showed, oldest first: the kept rows by paging
    // back to the oldest, then the live rows. Blank rows are left out.
    static Rows AllMessageRows() {
        Rows rows;
        MoveView(1 << 20);
        while (RowsBelowView() > 0) {
            rows.push_back(RowText(4));
            MoveView(-1);
        }
        for (const std::string& row : WindowText()) rows.push_back(row);
        std::erase(rows, std::string());
        return rows;
    }
};

TEST_F(ScreenSizeTest, LayoutAt40To200Columns) {
    for (int columns : {40, 80, 132, 200}) {
        SCOPED_TRACE(std::to_string(columns) + " columns");
        ConsoleInit();
        Start(25, columns);
        EXPECT_EQ(ScreenColumns(), columns);
        EXPECT_EQ(ScreenRows(), 25);

        std::string names;
        for (int i = 0; int(names.size()) < 2 * columns + 30; ++i)
            names += "n" + std::to_string(i) + " ";
        Names(names);
        CurrentChannel = "#vimo";
        RedrawChannelRows();
        host::LocalDateTime time{2025, 1, 5, 0, 12, 30, 0};
        fake_clock::SetLocalTime(time);
        DrawClock();
        DrawInputLine(Str("typed"));

        Rows text = ScreenText();
        Rows attrs = ScreenAttrs(kLegend);
        std::string wide(std::size_t(columns), ' ');
        // The names rows take as many characters as fit in both rows.
        EXPECT_EQ(text[0], names.substr(0, std::size_t(columns)));
        EXPECT_EQ(text[1] + std::string(std::size_t(columns) - text[1].size(), ' '),
                  names.substr(std::size_t(columns), std::size_t(columns)));
        EXPECT_EQ(attrs[0], std::string(std::size_t(columns), 'Y'));
        // Both rules across the width; the clock ends one cell before the edge.
        EXPECT_EQ(text[2], "─#vimo" + Repeat("─", columns - 6));
        EXPECT_EQ(text[21], Repeat("─", columns - 8) + "12:30pm─");
        EXPECT_EQ(attrs[21], std::string(std::size_t(columns - 8), 'r') + "YYYYYYYr");
        // The input area: three rows as wide as the screen.
        EXPECT_EQ(text[22], "typed█");
        for (int row = 22; row < 25; ++row)
            EXPECT_EQ(attrs[std::size_t(row)], std::string(std::size_t(columns), 'W'));
        // The message window: blue across the whole width.
        EXPECT_EQ(attrs[3], std::string(std::size_t(columns), 'b'));
    }
}

TEST_F(ScreenSizeTest, LongLinesWrapWithinTheWidthAndLoseNothing) {
    for (int columns : {40, 80, 132, 200}) {
        SCOPED_TRACE(std::to_string(columns) + " columns");
        ConsoleInit();
        Start(25, columns);
        std::string text = LongText(1);
        Message("bob", text);
        Rows rows = WindowText();
        std::erase(rows, std::string());
        ASSERT_GE(rows.size(), 2u);
        std::string joined;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_LE(int(rows[i].size()), columns) << rows[i];
            if (i + 1 < rows.size()) {
                // A row ends at a blank past (width - 10), as 70 is to 80.
                EXPECT_GE(int(rows[i].size()) + 1, columns - 10) << rows[i];
                joined += rows[i] + " ";
            } else {
                joined += rows[i];
            }
        }
        EXPECT_EQ(joined, "bob: " + text);
    }
}

TEST_F(ScreenSizeTest, At40ColumnsTheBreakComesAfterColumn30) {
    Start(25, 40);
    Message("bob", "aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii");
    EXPECT_EQ(RowText(4), "bob: aaaa bbbb cccc dddd eeee");
    EXPECT_EQ(RowText(5), "ffff gggg hhhh iiii");
    // A word longer than the row wraps at the edge instead of being cut.
    Message("bob", std::string(50, 'x'));
    EXPECT_EQ(RowText(6), "bob: " + std::string(35, 'x'));
    EXPECT_EQ(RowText(7), std::string(15, 'x'));
}

TEST_F(ScreenSizeTest, ResizesBothWaysKeepEveryRowAndTheInputInSight) {
    Start(30, 200);
    Type("still here");
    for (int n = 1; n <= 40; ++n) Message("bob", "message " + std::to_string(n));
    Rows before = AllMessageRows();
    ASSERT_EQ(before.size(), 40u);

    const struct {
        int rows;
        int columns;
    } sizes[] = {{25, 80}, {12, 60}, {40, 200}, {25, 132}, {30, 40}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size.rows) + "x" + std::to_string(size.columns));
        Resize(size.rows, size.columns);
        EXPECT_EQ(ScreenRows(), size.rows);
        EXPECT_EQ(ScreenColumns(), size.columns);
        EXPECT_EQ(AllMessageRows(), before) << "no row lost or repeated";
        // The newest message on the window's last row above the free one.
        EXPECT_EQ(RowText(size.rows - 5), "bob: message 40");
        EXPECT_EQ(RowText(3), Repeat("─", size.columns));
        EXPECT_EQ(RowText(size.rows - 3).substr(0, 3 * 6), Repeat("─", 6));
        EXPECT_EQ(RowText(size.rows - 2), "still here█") << "the input area stays at the bottom";
        EXPECT_EQ(RowsBelowView(), 0);
    }
    // Writing goes on in the resized window.
    Message("bob", "message 41");
    EXPECT_EQ(RowText(ScreenRows() - 5), "bob: message 41");
}

TEST_F(ScreenSizeTest, ALongInputLineKeepsTheTypingMarkInSight) {
    Start(25, 40);
    std::string typed;
    for (int n = 0; n < 150; ++n) typed += char('a' + n % 26);
    Type(typed);
    // 150 characters and the mark in 120 cells: the first 31 drop off.
    std::string shown = RowText(23) + RowText(24) + RowText(25);
    EXPECT_EQ(shown, typed.substr(31) + "█");
    Type("\x1b[H");  // Home: the start shows again
    EXPECT_EQ(RowText(23), "█" + typed.substr(0, 39));
}

// A row drawn wider than the screen has become is cut into rows that fit,
// wide characters whole; the pieces stay rows when the screen widens again.
TEST_F(ScreenSizeTest, RowsDrawnWiderAreCutToTheNarrowerScreen) {
    Start(25, 200);
    std::string text = std::string(150, 'a');
    Message("bob", text);
    Message("bob", std::string(74, 'b') + "\xE6\x97\xA5" + "c");  // 日 across column 80
    Resize(25, 80);
    EXPECT_EQ(WindowText(), (Rows{"bob: " + std::string(75, 'a'), std::string(75, 'a'),
                                  "bob: " + std::string(74, 'b'), "\xE6\x97\xA5" "c", "", "",
                                  "", "", "", "", "", "", "", "", "", "", "", ""}));
    Resize(25, 200);
    EXPECT_EQ(RowText(4), "bob: " + std::string(75, 'a'));
    EXPECT_EQ(RowText(5), std::string(75, 'a'));
}

// More rows after the cut than the window holds: the oldest go to the
// scrollback, in order, and none is lost.
TEST_F(ScreenSizeTest, RowsCutPastTheWindowGoToTheScrollback) {
    Start(25, 200);
    for (int n = 1; n <= 17; ++n) Message("bob", std::to_string(n) + std::string(100, 'x'));
    Resize(25, 80);
    Rows all = AllMessageRows();
    ASSERT_EQ(all.size(), 34u);
    for (int n = 1; n <= 17; ++n) {
        std::string head = "bob: " + std::to_string(n) + std::string(100, 'x');
        EXPECT_EQ(all[std::size_t(2 * n - 2)] + all[std::size_t(2 * n - 1)], head) << n;
    }
}

TEST_F(ScreenSizeTest, AClearedWindowStaysClearWhenTheScreenGrows) {
    Start(25, 80);
    for (int n = 1; n <= 30; ++n) Message("bob", "message " + std::to_string(n));
    ClearWindow();
    Message("bob", "after");
    Resize(40, 80);
    EXPECT_EQ(RowText(4), "bob: after");
    EXPECT_EQ(RowText(5), "");
}

TEST_F(ScreenSizeTest, ATerminalTooSmallShowsOneLineAndLosesNothing) {
    Start(25, 80);
    Message("bob", "before");
    for (auto size : {std::pair{7, 80}, std::pair{25, 39}, std::pair{5, 20}}) {
        SCOPED_TRACE(std::to_string(size.first) + "x" + std::to_string(size.second));
        Resize(size.first, size.second);
        Rows expected(std::size_t(ScreenRows()), "");
        expected[0] = "Terminal too small (40x8)";
        EXPECT_EQ(ScreenText(), expected);
        EXPECT_EQ(RowAttrs(1, kLegend), std::string(std::size_t(ScreenColumns()), 'k'));
    }
    Message("bob", "meanwhile");
    Resize(8, 40);
    EXPECT_EQ(RowText(1), "");
    EXPECT_EQ(RowText(3), Repeat("─", 40));
    EXPECT_EQ(RowText(5), Repeat("─", 40));
    Resize(25, 80);
    EXPECT_EQ(RowText(4), "bob: before");
    EXPECT_EQ(RowText(5), "bob: meanwhile");
}

TEST_F(ScreenSizeTest, ColumnsAndNumLinesKeepTheirSizeWhileTheTerminalHasRoom) {
    Settings.Columns = 80;
    Settings.NumLines = 25;
    Start(50, 200);
    EXPECT_EQ(ScreenColumns(), 80);
    EXPECT_EQ(ScreenRows(), 25);
    Resize(20, 60);
    EXPECT_EQ(ScreenColumns(), 60) << "never wider than the terminal";
    EXPECT_EQ(ScreenRows(), 20);
    Resize(60, 300);
    EXPECT_EQ(ScreenColumns(), 80);
    EXPECT_EQ(ScreenRows(), 25);
}

TEST_F(ScreenSizeTest, ColumnsOutsideTheLayoutsRangeIsRefused) {
    const struct {
        int columns;
        const char* problem;
    } cases[] = {
        {0, ""},
        {40, ""},
        {512, ""},
        {39, "vimo: Columns=39 in Vimo.INI is too small: the minimum is 40"},
        {513, "vimo: Columns=513 in Vimo.INI is too large: the maximum is 512"},
    };
    for (const auto& c : cases) {
        Settings.Columns = std::uint16_t(c.columns);
        std::string problem;
        bool accepted = SettleColumns(problem);
        EXPECT_EQ(accepted, problem.empty());
        EXPECT_EQ(problem, c.problem);
    }
}

}  // namespace
