/*
 * Checks the session screen by drawing it and reading back its text, its colours and the cursor.
 * Each test sets the global Settings first, because DrawScreen takes the row count from
 * Settings.NumLines, then compares the result with rows built by hand. The clock tests also set a
 * fake local time before DrawClock, so the expected digits are fixed. The last test calls
 * SettleNumLines alone and draws nothing.
 */
#include <gtest/gtest.h>

#include "fakes/fake_clock.h"
#include "platform/console.h"
#include "platform/screen_dump.h"
#include "shell/screen.h"
#include "util/settings.h"

namespace {

using Rows = std::vector<std::string>;

// Turns each attribute byte into one letter, so a row's colours compare as an 80-character string.
const AttrLegend kLegend = {
    {0x07, 'k'}, {0x17, 'b'}, {0x10, 'r'}, {0x1E, 'Y'}, {0x1F, 'W'},
};

const std::string kRule = Repeat("─", 80);

class ScreenTest : public ::testing::Test {
   protected:
    // Settings is global, so it is reset here to keep one test's NumLines out of the next. The
    // file name is set because the NumLines error message quotes it.
    void SetUp() override {
        ConsoleInit();
        Settings = SettingsRecord();
        Settings.SettingsFile = "Vimo.INI";
        fake_clock::Reset();
    }

    static void SetTime(int hour, int minute) {
        host::LocalDateTime time;
        time.year = 2025;
        time.month = 1;
        time.day = 5;
        time.hour = hour;
        time.minute = minute;
        fake_clock::SetLocalTime(time);
    }
};

TEST_F(ScreenTest, SessionLayoutFor25And50Rows) {
    for (int rows : {25, 50}) {
        Settings.NumLines = std::uint16_t(rows);
        DrawScreen();
        Rows text(std::size_t(rows), "");
        Rows attrs(std::size_t(rows), std::string(80, 'b'));
        // The vectors count from 0 and screen rows from 1: with 25 rows, indexes 2 and 21 are rows
        // 3 and 22.
        text[2] = text[rows - 4] = kRule;
        attrs[2] = attrs[rows - 4] = std::string(80, 'r');
        EXPECT_EQ(ScreenText(), text) << rows << " rows";
        EXPECT_EQ(ScreenAttrs(kLegend), attrs) << rows << " rows";
        EXPECT_EQ(CurrentAttr(), 0x17);

        // The message window is rows 4 to N - 4 and scrolls within them.
        EXPECT_EQ(CursorRow(), 4);
        WriteStr(Str("first"));
        // With 25 rows this makes 17 line ends, taking the cursor from row 4 to row 21, the
        // window's last; the next one must scroll.
        for (int row = 4; row < rows - 4; ++row) WriteLineEnd();
        WriteStr(Str("last"));
        EXPECT_EQ(RowText(4), "first");
        EXPECT_EQ(RowText(rows - 4), "last");
        WriteLineEnd();
        EXPECT_EQ(RowText(4), "") << "scrolled out";
        EXPECT_EQ(RowText(rows - 5), "last");
        EXPECT_EQ(RowText(3), kRule);
        EXPECT_EQ(RowText(rows - 3), kRule);
    }
}

TEST_F(ScreenTest, DrawScreenHidesTheCursorAndTheEndGivesItBack) {
    Settings.NumLines = 30;
    // Set before drawing, so that the checks after CursorOn can tell a restored shape.
    SetCursorShape(6, 7);
    DrawScreen();
    EXPECT_FALSE(CurrentCursorShape().visible);
    EXPECT_EQ(ScreenRows(), 30);

    SetupScreen(25, false);
    CursorOn();
    EXPECT_EQ(ScreenRows(), 25);
    EXPECT_EQ(ScreenText(), Rows(25, ""));
    EXPECT_EQ(ScreenAttrs(kLegend), Rows(25, std::string(80, 'k')));
    EXPECT_EQ(CurrentAttr(), 0x07);
    EXPECT_FALSE(BrightBackground());
    EXPECT_EQ(CursorRow(), 1);
    EXPECT_EQ(CursorColumn(), 1);
    EXPECT_TRUE(CurrentCursorShape().visible);
    EXPECT_EQ(CurrentCursorShape().start, 6);
    EXPECT_EQ(CurrentCursorShape().end, 7);
}

TEST_F(ScreenTest, ClockRedrawWipesALongerTime) {
    Settings.NumLines = 25;
    DrawScreen();
    SetTime(12, 30);
    DrawClock();
    EXPECT_EQ(RowText(22), Repeat("─", 72) + "12:30pm" + "─");
    EXPECT_EQ(RowAttrs(22, kLegend), std::string(72, 'r') + std::string(7, 'Y') + "r");
    SetTime(9, 5);
    DrawClock();
    // One character shorter than 12:30pm, so the rule must cover the old last cell: 72 + 6 + 2 =
    // 80.
    EXPECT_EQ(RowText(22), Repeat("─", 72) + "9:05am" + "──");
    EXPECT_EQ(RowAttrs(22, kLegend), std::string(72, 'r') + std::string(6, 'Y') + "rr");
    EXPECT_EQ(CursorRow(), 4) << "the clock leaves the cursor in the message window";
}

TEST_F(ScreenTest, NumLinesIsSettledBeforeTheScreenIsDrawn) {
    const struct {
        int setting;
        int terminalRows;
        bool accepted;
        // Zero takes the terminal's rows, held to 8..255, or 25 when that count is 0. Other values
        // ignore the terminal, and those outside 8..255 are refused but left unchanged.
        int settled;
    } cases[] = {
        {0, 40, true, 40}, {0, 0, true, 25},      {0, 5, true, 8},      {0, 600, true, 255},
        {8, 40, true, 8},  {25, 10, true, 25},    {255, 40, true, 255}, {1, 40, false, 1},
        {7, 40, false, 7}, {256, 40, false, 256},
    };
    for (const auto& c : cases) {
        Settings.NumLines = std::uint16_t(c.setting);
        std::string problem;
        EXPECT_EQ(SettleNumLines(c.terminalRows, problem), c.accepted) << c.setting;
        EXPECT_EQ(Settings.NumLines, c.settled) << c.setting;
        EXPECT_EQ(problem.empty(), c.accepted) << problem;
    }
    Settings.NumLines = 5;
    std::string problem;
    SettleNumLines(40, problem);
    EXPECT_EQ(problem, "vimo: NumLines=5 in Vimo.INI is too small: the minimum is 8");
}

}  // namespace
