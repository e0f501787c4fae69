#include "shell/screen.h"

#include "net/clock_str.h"
#include "platform/console.h"
#include "util/settings.h"

namespace {

// Rows the session screen has when the terminal cannot tell its height.
constexpr int kDefaultRows = 25;
// Cells the clock may take ("12:30pm") at the right end of the lower rule,
// one rule cell after it: at 80 columns it starts in column 73.
constexpr int kClockCells = 7;
// Column where the count of rows below a paged view starts on the lower rule.
constexpr int kMarkerColumn = 3;

// What the lower rule shows: the time (empty before the clock is first
// drawn) and the rows below the view (none while the window is live).
Str shownTime;
int shownBelow = 0;
// NumLines as the settings file gave it: 0 follows the terminal's height.
int wishedRows = 0;

// What a terminal too small for the layout shows instead of it.
constexpr char kTooSmall[] = "Terminal too small (40x8)";

int UpperRuleRow() {
    return 3;
}
int LowerRuleRow() {
    return Settings.NumLines - 3;
}

void DrawLowerRule() {
    DrawRule(LowerRuleRow());
    if (shownBelow > 0) {
        WriteAt(" " + IntToStr(shownBelow) + " more ", LowerRuleRow(), kMarkerColumn, kLabelAttr);
    }
    WriteAt(shownTime, LowerRuleRow(), ScreenColumns() - kClockCells, kLabelAttr);
}

std::string Refusal(const char* key, int value, const char* tooWhat, const char* limitName,
                    int limit) {
    return std::string("vimo: ") + key + "=" + std::to_string(value) + " in " +
           Settings.SettingsFile.ToString() + " is too " + tooWhat + ": the " + limitName + " is " +
           std::to_string(limit);
}

std::string NumLinesRefusal(const char* tooWhat, const char* limitName, int limit) {
    return Refusal("NumLines", Settings.NumLines, tooWhat, limitName, limit);
}

// The size wished (0: the terminal's), never past the terminal, and within
// what the layout and the screen can take.
int Fit(int wished, int terminal, int least, int most) {
    int size = wished == 0 || wished > terminal ? terminal : wished;
    return size < least ? least : size > most ? most : size;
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
    SetWindow(1, 4, ScreenColumns(), Settings.NumLines - 4);
    DrawRule(UpperRuleRow());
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

void DrawRule(int row) {
    for (int column = 1; column <= ScreenColumns(); column += kShortStrMax) {
        int cells = ScreenColumns() - column + 1;
        WriteAt(CharStr(kRuleChar, cells < kShortStrMax ? cells : kShortStrMax), row, column,
                kRuleAttr);
    }
}

void FitScreen(int terminalRows, int terminalColumns) {
    int rows = Fit(wishedRows, terminalRows, kMinNumLines, kMaxScreenRows);
    int columns = Fit(Settings.Columns, terminalColumns, kMinColumns, kMaxScreenColumns);
    if (rows != ScreenRows() || columns != ScreenColumns()) {
        Settings.NumLines = std::uint16_t(rows);
        ResizeKeepingWindow(rows, columns, UpperRuleRow() + 1, LowerRuleRow() - 1);
        DrawRule(UpperRuleRow());
        DrawLowerRule();
    }
    if (terminalRows < kMinNumLines || terminalColumns < kMinColumns) {
        CoverScreen(Str(kTooSmall));
    } else {
        UncoverScreen();
    }
}

bool SettleColumns(std::string& problem) {
    int columns = Settings.Columns;
    if (columns != 0 && columns < kMinColumns) {
        problem = Refusal("Columns", columns, "small", "minimum", kMinColumns);
    } else if (columns > kMaxScreenColumns) {
        problem = Refusal("Columns", columns, "large", "maximum", kMaxScreenColumns);
    }
    return problem.empty();
}

bool SettleNumLines(int terminalRows, std::string& problem) {
    wishedRows = Settings.NumLines;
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
