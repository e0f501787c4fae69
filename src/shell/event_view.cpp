#include "shell/event_view.h"

#include "engine/engine.h"
#include "net/clock_str.h"
#include "platform/console.h"
#include "shell/screen.h"
#include "util/settings.h"

namespace {

// A blank that leaves the cursor past this column ends the line.
constexpr int kBreakColumn = 70;
// Cells of the names area (rows 1 and 2) and of the input area.
constexpr int kNamesCells = 2 * kScreenColumns;
constexpr int kInputCells = 3 * kScreenColumns;
// Byte 1 and "ACTION" in front of an action's text.
constexpr int kActionPrefix = 7;
// Warnings about the session itself (a readable password file, a connection
// that is not verified); there are only ever a few.
constexpr int kMaxWarnings = 4;

Str warnings[kMaxWarnings];
int warningCount = 0;

void BlankNamesArea() {
    WriteAt(CharStr(' ', kNamesCells), 1, 1, kLabelAttr);
}

void DrawUpperRule() {
    WriteAt(CharStr(kRuleChar, kScreenColumns), 3, 1, kRuleAttr);
}

// "[14:02] " in dark grey in front of a line the server stamped more than
// a minute ago (a bouncer's playback, chat history); nothing for live lines.
void WritePlaybackTime() {
    if (ParsedLine.TagTimeSecs == 0) return;
    Str shown = PlaybackTimeStr(ParsedLine.TagTimeSecs);
    if (shown.Empty()) return;
    SetForeground(kPlaybackColour);
    WriteStr(shown + " ");
}

// The tag that names the sender, without the line-breaking test, then the
// text, wrapped, and a line end.
void WriteTaggedLine(const Str& tag, int tagColour, const unsigned char* text, int count,
                     int textColour) {
    WritePlaybackTime();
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
        if (blank && CursorColumn() > kBreakColumn) WriteLineEnd();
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

void ShowConnectionLost(const Str& text) {
    BlankNamesArea();
    WriteAlertLine(text.Data(), text.Len());
}

void ShowConnectionNote(const Str& text) {
    SetForeground(kTextColour);
    WriteWrapped(text);
    WriteLineEnd();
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
    Str names(LineBuf, std::size_t(LineLen < kShortStrMax ? LineLen : kShortStrMax));
    WriteAtPadded(names, kNamesCells, 1, 1, kLabelAttr);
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
    WritePlaybackTime();
    WriteReceivedAction();
}

// Set apart from "bob: text", the form of the channel and of our own lines.
void ShowPrivateMessage() {
    WriteTaggedLine("[" + ParsedLine.SenderNick + "] ", kPrivateColour, ParsedLine.Text,
                    ParsedLine.TextLen, kMessageColour);
}

void ShowPrivateAction() {
    WritePlaybackTime();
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

void ShowLoggedIn() {
    SetForeground(kNoticeColour);
    WriteWrapped(ParsedLine.Text, ParsedLine.TextLen);
    WriteLineEnd();
}

void ShowSessionWarning() {
    ShowWarning(Str(ParsedLine.Text, ParsedLine.TextLen));
}

void DrawInputLine(const Str& text, int cursor) {
    Str line(text.Data(), std::size_t(cursor));
    line.Append(kTypingMark);
    line.Append(text.Data() + cursor, std::size_t(text.Len() - cursor));
    WriteAtPadded(line, kInputCells, Settings.NumLines - 2, 1, kInputAttr);
}

void DrawInputLine(const Str& text) {
    DrawInputLine(text, text.Len());
}
