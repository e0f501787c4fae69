#include "shell/screen.h"

#include "net/clock_str.h"
#include "platform/console.h"
#include "util/settings.h"

namespace {

// Rows the session screen has when the terminal cannot tell its height.
constexpr int kDefaultRows = 25;
// Column where the clock starts on the lower rule.
constexpr int kClockColumn = 73;

int UpperRuleRow() {
    return 3;
}
int LowerRuleRow() {
    return Settings.NumLines - 3;
}

Str Rule() {
    return CharStr(kRuleChar, kScreenColumns);
}

std::string NumLinesRefusal(const char* tooWhat, const char* limitName, int limit) {
    return "vimo: NumLines=" + std::to_string(Settings.NumLines) + " in " +
           Settings.SettingsFile.ToString() + " is too " + tooWhat + ": the " + limitName + " is " +
           std::to_string(limit);
}

}  // namespace

void SetupScreen(int rows, bool bright) {
    PlaceCursor(1, 1);
    SetScreenRows(rows);
    SetWindow(1, 1, kScreenColumns, rows);
    SetBlink(bright);
    SetBright();
    SetForeground(7);
    SetBackground(0);
    FillLines(rows);
}

void DrawScreen() {
    SetupScreen(Settings.NumLines, false);
    CursorOff();
    SetForeground(7);
    SetBackground(1);
    ClearWindow();
    SetWindow(1, 4, kScreenColumns, Settings.NumLines - 4);
    WriteAt(Rule(), UpperRuleRow(), 1, kRuleAttr);
    WriteAt(Rule(), LowerRuleRow(), 1, kRuleAttr);
}

void DrawClock() {
    WriteAt(Rule(), LowerRuleRow(), 1, kRuleAttr);
    WriteAt(AmPmTimeStr(), LowerRuleRow(), kClockColumn, kLabelAttr);
}

bool SettleNumLines(int terminalRows, std::string& problem) {
    if (Settings.NumLines == 0) {
        int rows = terminalRows > 0 ? terminalRows : kDefaultRows;
        rows = rows < kMinNumLines ? kMinNumLines : rows > kMaxScreenRows ? kMaxScreenRows : rows;
        Settings.NumLines = std::uint16_t(rows);
        return true;
    }
    if (Settings.NumLines < kMinNumLines) {
        problem = NumLinesRefusal("small", "minimum", kMinNumLines);
        return false;
    }
    if (Settings.NumLines > kMaxScreenRows) {
        problem = NumLinesRefusal("large", "maximum", kMaxScreenRows);
        return false;
    }
    return true;
}
