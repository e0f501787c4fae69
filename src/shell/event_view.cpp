#include "shell/event_view.h"

#include <algorithm>
#include <string>

#include "engine/engine.h"
#include "engine/mention.h"
#include "net/clock_str.h"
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
// The sender of a line that names the user: on red.
constexpr int kHighlightBackground = 4;
constexpr int kWindowBackground = 1;
// The time in front of each line (Timestamps=Yes): dark grey.
constexpr int kTimeColour = 8;
constexpr unsigned char kBell = 0x07;
// Marks what we sent to one user: "[→bob] hi", "(→bob) *kim waves*".
constexpr char kSentArrow[] = "\xE2\x86\x92";
// Warnings about the session itself (a readable password file, a connection
// that is not verified); there are only ever a few.
constexpr int kMaxWarnings = 4;

Str warnings[kMaxWarnings];
int warningCount = 0;
// The names shown, kept to draw them again at another width.
std::string shownNames;
// Highlights and private messages that came while the window was paged back.
int unseen = 0;

// What the user should not miss: the bell (unless muted), and a count for
// the title while the window shows older rows.
void CallAttention() {
    WriteChar(&kBell, 1);
    if (RowsBelowView() > 0) ++unseen;
}

bool NamesUs(const unsigned char* text, int count) {
    return MentionsNick(text, count, OwnNick);
}

// The sender's tag, on red when the line names the user.
void WriteSenderTag(const Str& tag, int colour, bool highlight) {
    SetForeground(colour);
    if (highlight) SetBackground(kHighlightBackground);
    WriteStr(tag);
    if (highlight) SetBackground(kWindowBackground);
}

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

// "[14:02] " in dark grey in front of a line the server stamped more than
// a minute ago (a bouncer's playback, chat history); nothing for live lines
// and for our own.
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
    StartWindowLine();
    WritePlaybackTime();
    SetForeground(tagColour);
    WriteStr(tag);
    SetForeground(textColour);
    WriteWrapped(text, count);
    WriteLineEnd();
}

// "bob: text": the nick and ": " in light cyan, the nick on red for a
// highlight, the text in white.
void WriteMessageLine(const Str& nick, const unsigned char* text, int count, bool highlight) {
    StartWindowLine();
    WritePlaybackTime();
    WriteSenderTag(nick, kNickColour, highlight);
    WriteStr(Str(": "));
    SetForeground(kMessageColour);
    WriteWrapped(text, count);
    WriteLineEnd();
}

// Warnings, refusals and errors: light red, on lines of their own.
void WriteAlertLine(const unsigned char* text, int count) {
    StartWindowLine();
    SetForeground(kAlertColour);
    WriteWrapped(text, count);
    WriteLineEnd();
}

// Without byte 1 and "ACTION" in front and the closing byte 1 at the end.
int ActionTextLength() {
    return ParsedLine.TextLen - kActionPrefix - 1;
}

void WriteReceivedAction(bool highlight) {
    WriteSenderTag("*" + ParsedLine.SenderNick, kActionColour, highlight);
    SetForeground(kActionColour);
    int shown = ActionTextLength();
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

void StartWindowLine() {
    if (!Settings.Timestamps) return;
    SetForeground(kTimeColour);
    WriteStr(HourMinuteStr() + " ");
}

// Bytes from `at` that can be written without a look at the break: the
// cursor stays short of the break column, since no byte takes more than one
// cell. Cut before a byte that goes on a UTF-8 character.
int BytesBeforeTheBreak(const unsigned char* text, int count, int breakPast) {
    int safe = std::min(count, breakPast - CursorColumn());
    if (safe <= 0 || safe == count) return std::max(safe, 0);
    while (safe > 0 && (text[safe] & 0xC0) == 0x80) --safe;
    return safe;
}

// A line may break only after a blank once the cursor is past the break
// column: up to there the text goes out at once, then a word and its blank
// at a time.
void WriteWrapped(const unsigned char* text, int count) {
    const int breakPast = ScreenColumns() - kBreakMargin;
    for (int at = 0; at < count;) {
        int safe = BytesBeforeTheBreak(text + at, count - at, breakPast);
        if (safe > 0) {
            WriteBytes(text + at, safe);
            at += safe;
            continue;
        }
        int end = at;
        while (end < count && text[end] != ' ') ++end;
        bool blank = end < count;
        if (blank) ++end;
        WriteBytes(text + at, end - at);
        at = end;
        if (blank && CursorColumn() > breakPast) WriteLineEnd();
    }
}

void WriteWrapped(const Str& text) {
    WriteWrapped(text.Data(), text.Len());
}

void ShowMessageLine(const Str& nick, const unsigned char* text, int count) {
    WriteMessageLine(nick, text, count, false);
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
    DrawUpperRule();  // no channel until the rejoin
    WriteAlertLine(text.Data(), text.Len());
}

void ShowConnectionNote(const Str& text) {
    StartWindowLine();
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
    shownNames.assign(reinterpret_cast<const char*>(LineBuf), std::size_t(LineLen));
    DrawNames();
}

void RedrawChannelRows() {
    DrawNames();
    if (!CurrentChannel.Empty()) WriteAt(CurrentChannel, 3, 2, kLabelAttr);
}

void ShowText() {
    StartWindowLine();
    SetForeground(kTextColour);
    WriteWrapped(ParsedLine.Text, ParsedLine.TextLen);
    WriteLineEnd();
}

void ShowChannelMessage() {
    bool highlight = NamesUs(ParsedLine.Text, ParsedLine.TextLen);
    WriteMessageLine(ParsedLine.SenderNick, ParsedLine.Text, ParsedLine.TextLen, highlight);
    if (highlight) CallAttention();
}

void ShowChannelAction() {
    int shown = ActionTextLength();
    bool highlight = shown > 0 && NamesUs(ParsedLine.Text + kActionPrefix, shown);
    StartWindowLine();
    WritePlaybackTime();
    WriteReceivedAction(highlight);
    if (highlight) CallAttention();
}

// Set apart from "bob: text", the form of the channel and of our own lines.
void ShowPrivateMessage() {
    WriteTaggedLine("[" + ParsedLine.SenderNick + "] ", kPrivateColour, ParsedLine.Text,
                    ParsedLine.TextLen, kMessageColour);
    CallAttention();
}

void ShowPrivateAction() {
    StartWindowLine();
    WritePlaybackTime();
    SetForeground(kPrivateColour);
    WriteStr("(*) ");
    WriteReceivedAction(false);
    CallAttention();
}

void ShowSentPrivateMessage(const Str& target, const Str& text) {
    WriteTaggedLine(Str("[") + kSentArrow + target + "] ", kPrivateColour, text.Data(), text.Len(),
                    kMessageColour);
}

void ShowSentPrivateAction(const Str& target, const Str& text) {
    StartWindowLine();
    SetForeground(kPrivateColour);
    WriteStr(Str("(") + kSentArrow + target + ") ");
    SetForeground(kActionColour);
    WriteWrapped("*" + OwnNick + " " + text + "*");
    WriteLineEnd();
}

void ShowSentPrivate(const Str& targetAndText) {
    Str rest = TrimLeft(targetAndText);
    int blank = Find(Str(" "), rest);
    if (blank == 0) return;  // nothing was sent
    Str target = Copy(rest, 1, blank - 1);
    Str text = Copy(rest, blank + 1, rest.Len());
    Str action = Str("\x01") + "ACTION ";
    if (text.View().starts_with(action.View())) {
        Str done = Copy(text, action.Len() + 1, text.Len());
        if (!done.Empty() && done[done.Len()] == '\x01') done.Delete(done.Len(), 1);
        ShowSentPrivateAction(target, done);
        return;
    }
    ShowSentPrivateMessage(target, text);
}

int UnseenWhilePaged() {
    if (RowsBelowView() == 0) unseen = 0;
    return unseen;
}

void ShowNotice() {
    WriteTaggedLine("-" + ParsedLine.SenderNick + "- ", kNoticeColour, ParsedLine.Text,
                    ParsedLine.TextLen, kTextColour);
}

void ShowAlert() {
    WriteAlertLine(ParsedLine.Text, ParsedLine.TextLen);
}

void ShowLoggedIn() {
    StartWindowLine();
    SetForeground(kNoticeColour);
    WriteWrapped(ParsedLine.Text, ParsedLine.TextLen);
    WriteLineEnd();
}

void ShowSessionWarning() {
    ShowWarning(Str(ParsedLine.Text, ParsedLine.TextLen));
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
