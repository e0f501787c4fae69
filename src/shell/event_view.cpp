#include "shell/event_view.h"

#include <string>

#include "engine/engine.h"
#include "platform/console.h"
#include "platform/glyphs.h"
#include "shell/screen.h"
#include "util/settings.h"

namespace {

// A blank that leaves the cursor past this many columns from the right
// edge ends the line (past column 70 of 80).
constexpr int kBreakMargin = 10;
// Rows of the names area (rows 1 and 2) and of the input area.
constexpr int kNamesRows = 2;
constexpr int kInputRows = 3;
constexpr int kTypingMarkCells = 1;
// Byte 1 and "ACTION" in front of an action's text.
constexpr int kActionPrefix = 7;
// Warnings about the session itself (a readable password file, a connection
// that is not verified); there are only ever a few.
constexpr int kMaxWarnings = 4;

Str warnings[kMaxWarnings];
int warningCount = 0;
// The names shown, kept to draw them again at another width.
std::string shownNames;

void DrawNames() {
    const auto* bytes = reinterpret_cast<const unsigned char*>(shownNames.data());
    WriteAtPadded(bytes, int(shownNames.size()), kNamesRows * ScreenColumns(), 1, 1, kLabelAttr);
}

// Cells the characters of text from byte `from` to byte `to` take.
int CellsBefore(const Str& text, int from, int to) {
    int cells = 0;
    for (int at = from; at < to;) {
        Glyph glyph = NextGlyph(text.Data() + at, to - at);
        cells += glyph.cells;
        at += glyph.bytes;
    }
    return cells;
}

void BlankNamesArea() {
    shownNames.clear();
    DrawNames();
}

void DrawUpperRule() {
    DrawRule(3);
}

// The tag that names the sender, without the line-breaking test, then the
// text, wrapped, and a line end.
void WriteTaggedLine(const Str& tag, int tagColour, const unsigned char* text, int count,
                     int textColour) {
    SetForeground(tagColour);
    WriteStr(tag);
    SetForeground(textColour);
    WriteWrapped(text, count);
    WriteLineEnd();
}

// Warnings, refusals and errors: light red, on lines of their own.
void WriteAlertLine(const unsigned char* text, int count) {
    SetForeground(kAlertColour);
    WriteWrapped(text, count);
    WriteLineEnd();
}

void WriteReceivedAction() {
    SetForeground(kActionColour);
    WriteStr("*" + ParsedLine.SenderNick);
    // Without byte 1 and "ACTION" in front and the closing byte 1 at the end.
    int shown = ParsedLine.TextLen - kActionPrefix - 1;
    if (shown > 0) WriteWrapped(ParsedLine.Text + kActionPrefix, shown);
    WriteStr("*");
    WriteLineEnd();
}

// The window was cleared by the client, not by the user: the warnings
// stay at its top, or they would vanish a second after start-up.
void RepeatWarnings() {
    for (int i = 0; i < warningCount; ++i) WriteAlertLine(warnings[i].Data(), warnings[i].Len());
}

}  // namespace

void WriteWrapped(const unsigned char* text, int count) {
    for (int at = 0; at < count;) {
        bool blank = text[at] == ' ';
        at += WriteChar(text + at, count - at);
        if (blank && CursorColumn() > ScreenColumns() - kBreakMargin) WriteLineEnd();
    }
}

void WriteWrapped(const Str& text) {
    WriteWrapped(text.Data(), text.Len());
}

void ShowMessageLine(const Str& nick, const unsigned char* text, int count) {
    WriteTaggedLine(nick + ": ", kNickColour, text, count, kMessageColour);
}

void ShowWarning(const Str& text) {
    if (warningCount < kMaxWarnings) warnings[warningCount++] = text;
    WriteAlertLine(text.Data(), text.Len());
}

void ForgetWarnings() {
    warningCount = 0;
}

void ShowLeftChannel() {
    BlankNamesArea();
    DrawUpperRule();
    ClearWindow();
    RepeatWarnings();
}

void ShowJoinedChannel() {
    ClearWindow();
    RepeatWarnings();
    WriteAt(CurrentChannel, 3, 2, kLabelAttr);
}

void ShowNames() {
    shownNames.assign(reinterpret_cast<const char*>(LineBuf), std::size_t(LineLen));
    DrawNames();
}

void RedrawChannelRows() {
    DrawNames();
    if (!CurrentChannel.Empty()) WriteAt(CurrentChannel, 3, 2, kLabelAttr);
}

void ShowText() {
    SetForeground(kTextColour);
    WriteWrapped(ParsedLine.Text, ParsedLine.TextLen);
    WriteLineEnd();
}

void ShowChannelMessage() {
    ShowMessageLine(ParsedLine.SenderNick, ParsedLine.Text, ParsedLine.TextLen);
}

void ShowChannelAction() {
    WriteReceivedAction();
}

// Set apart from "bob: text", the form of the channel and of our own lines.
void ShowPrivateMessage() {
    WriteTaggedLine("[" + ParsedLine.SenderNick + "] ", kPrivateColour, ParsedLine.Text,
                    ParsedLine.TextLen, kMessageColour);
}

void ShowPrivateAction() {
    SetForeground(kPrivateColour);
    WriteStr("(*) ");
    WriteReceivedAction();
}

void ShowNotice() {
    WriteTaggedLine("-" + ParsedLine.SenderNick + "- ", kNoticeColour, ParsedLine.Text,
                    ParsedLine.TextLen, kTextColour);
}

void ShowAlert() {
    WriteAlertLine(ParsedLine.Text, ParsedLine.TextLen);
}

void DrawInputLine(const Str& text, int cursor) {
    int cells = kInputRows * ScreenColumns();
    // On a narrow screen a long line shows from where the typing mark still
    // fits: the characters before drop off the front.
    int from = 0;
    while (CellsBefore(text, from, cursor) + kTypingMarkCells > cells) {
        from += NextGlyph(text.Data() + from, text.Len() - from).bytes;
    }
    Str line(text.Data() + from, std::size_t(cursor - from));
    line.Append(kTypingMark);
    line.Append(text.Data() + cursor, std::size_t(text.Len() - cursor));
    WriteAtPadded(line, cells, Settings.NumLines - 2, 1, kInputAttr);
}

void DrawInputLine(const Str& text) {
    DrawInputLine(text, text.Len());
}
