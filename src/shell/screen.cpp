#include "shell/screen.h"

#include "net/clock_str.h"
#include "platform/console.h"
#include "util/settings.h"

namespace {

// Rows the session screen has when the terminal cannot tell its height.
constexpr int kDefaultRows = 25;
// Column where the clock starts on the lower rule.
constexpr int kClockColumn = 73;
// Column where the count of rows below a paged view starts on the lower rule.
constexpr int kMarkerColumn = 3;

// What the lower rule shows: the time (empty before the clock is first
// drawn) and the rows below the view (none while the window is live).
Str shownTime;
int shownBelow = 0;

int UpperRuleRow() {
    return 3;
}
int LowerRuleRow() {
    return Settings.NumLines - 3;
}

Str Rule() {
    return CharStr(kRuleChar, kScreenColumns);
}

void DrawLowerRule() {
    WriteAt(Rule(), LowerRuleRow(), 1, kRuleAttr);
    if (shownBelow > 0) {
        WriteAt(" " + IntToStr(shownBelow) + " more ", LowerRuleRow(), kMarkerColumn, kLabelAttr);
    }
    WriteAt(shownTime, LowerRuleRow(), kClockColumn, kLabelAttr);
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
    shownTime = Str();
    shownBelow = 0;
    DrawLowerRule();
}

void DrawClock() {
    shownTime = AmPmTimeStr();
    shownBelow = RowsBelowView();
    DrawLowerRule();
}

void DrawViewMarker() {
    if (RowsBelowView() == shownBelow) return;
    shownBelow = RowsBelowView();
    DrawLowerRule();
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
