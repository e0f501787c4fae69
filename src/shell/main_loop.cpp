#include "shell/main_loop.h"

#include <algorithm>
#include <cstdint>

#include "engine/engine.h"
#include "net/net.h"
#include "net/timers.h"
#include "platform/console.h"
#include "platform/glyphs.h"
#include "platform/host_clock.h"
#include "platform/host_signals.h"
#include "shell/event_view.h"
#include "shell/input_history.h"
#include "shell/line_editor.h"
#include "shell/screen.h"
#include "shell/title.h"

namespace {

constexpr std::int32_t kKeepAliveSecs = 500;
constexpr std::int32_t kFirstClockSecs = 1;
constexpr std::int32_t kClockSecs = 10;
// While busy the terminal still sees the screen at least this often.
constexpr std::int64_t kBusyFlushMs = 30;
// After Alt+X the server has this long to see PART and QUIT (and to close
// the connection, which ends the session at once).
constexpr std::int32_t kQuitPauseSecs = 2;

TickTimer keepAliveTimer;
TickTimer clockTimer;
TickTimer quitTimer;
bool quitting = false;
EditLine input;
std::int64_t lastFlushMs = 0;
int titleCount = 0;

// The title counts what came while the window was paged back.
void ShowUnseenInTitle() {
    int count = UnseenWhilePaged();
    if (count == titleCount) return;
    titleCount = count;
    SetSessionTitleCount(count);
}

void FlushScreen() {
    DrawViewMarker();
    ShowUnseenInTitle();
    host::TerminalFlush();
    lastFlushMs = host::MonotonicMs();
}

bool StartsWith(const Str& text, const char* word) {
    return text.View().substr(0, std::char_traits<char>::length(word)) == word;
}

Str AfterCommand(int commandLength) {
    Str rest(input.text);
    rest.Delete(1, commandLength);
    return rest;
}

void EchoAction(const Str& rest) {
    StartWindowLine();
    SetForeground(kActionColour);
    WriteWrapped("*" + OwnNick + rest + "*");
    WriteLineEnd();
}

// Enter: a command or a message to the channel; each is sent, then echoed.
void RunLine() {
    const Str& line = input.text;
    Str upper = UpperCase(line);
    if (upper == "/CLEAR") {
        ClearWindow();
        SendNames();
    } else if (StartsWith(upper, "/MSG")) {
        SendPrivMsg(AfterCommand(4));
        ShowSentPrivate(AfterCommand(4));
    } else if (StartsWith(upper, "/NICK")) {
        SendNick(AfterCommand(5));
    } else if (StartsWith(upper, "/ME")) {
        Str rest = AfterCommand(3);
        SendAction(rest);
        EchoAction(rest);
    } else if (!line.Empty()) {
        SendToChannel(line);
        ShowMessageLine(OwnNick, line.Data(), line.Len());
    }
}

void DrawInput() {
    DrawInputLine(input.text, input.cursor);
}

// Enter: the line is run, kept for Up, and the view comes back to the live
// rows, where its echo goes.
void EnterLine() {
    ViewLiveRows();
    RunLine();
    HistoryRemember(input.text);
    input = EditLine();
    DrawInput();
    DrawViewMarker();
}

// Up and Down: a line from the history, the cursor at its end.
void Recall(bool (*step)(Str&)) {
    Str line = input.text;
    if (!step(line)) return;
    input = LineWithCursorAtEnd(line);
    DrawInput();
}

// PgUp and PgDn: a window's height less one row, so one row stays in sight.
void Page(int direction) {
    MoveView(direction * std::max(WindowRows() - 1, 1));
    DrawViewMarker();
}

// Typing and the editing keys; the area is drawn again only if they changed it.
void Edit(const host::Key& key) {
    EditLine edited = EditKey(input, key.role, key.text, key.length);
    if (edited == input) return;
    input = edited;
    DrawInput();
}

// Alt+X: leave the channel and quit; the session goes on, keys aside,
// until the server closes the connection or the pause is over.
void QuitSequence() {
    SendQuit();
    TimerStart(quitTimer, kQuitPauseSecs);
    quitting = true;
}

bool QuitPauseOver() {
    return quitting && (TimerExpired(quitTimer) || !NetConnected());
}

void SendKeepAlive() {
    SendToChannel(Str());
    TimerStart(keepAliveTimer, kKeepAliveSecs);
}

void RedrawClock() {
    DrawClock();
    TimerStart(clockTimer, kClockSecs);
}

// Nothing to do: show the screen and wait for input, the socket or the
// next timer (the transport adds the times of its queue).
void IdlePass() {
    FlushScreen();
    std::int32_t due =
        std::min({TimerRemainingMs(clockTimer), EngineDueMs(),
                  quitting ? TimerRemainingMs(quitTimer) : TimerRemainingMs(keepAliveTimer)});
    NetIdleWait(std::max<std::int32_t>(due, 1));
}

// One pass: what the queue may send now, then exactly one thing, in this
// order of priority. Keys after Alt+X are read and left alone.
void OnePass() {
    NetSendQueued();
    if (NetDataWaiting()) {
        ProcessIncoming();
    } else if (host::TerminalResized()) {
        FollowTerminalSize();
    } else if (host::KeyWaiting()) {
        host::Key key = host::ReadKey();
        if (!quitting) ActOnKey(key);
    } else if (EngineDueMs() == 0) {
        RunEngineTimers();
    } else if (!quitting && TimerExpired(keepAliveTimer)) {
        SendKeepAlive();
    } else if (TimerExpired(clockTimer)) {
        RedrawClock();
    } else {
        IdlePass();
    }
    if (host::MonotonicMs() - lastFlushMs >= kBusyFlushMs) FlushScreen();
}

}  // namespace

void StartShellTimers() {
    TimerStart(keepAliveTimer, kKeepAliveSecs);
    TimerStart(clockTimer, kFirstClockSecs);
}

bool ActOnKey(const host::Key& key) {
    switch (key.role) {
        case KeyRole::Quit:
            QuitSequence();
            return true;
        case KeyRole::RunLine:
            EnterLine();
            break;
        case KeyRole::HistoryOlder:
            Recall(HistoryOlder);
            break;
        case KeyRole::HistoryNewer:
            Recall(HistoryNewer);
            break;
        case KeyRole::PageUp:
            Page(1);
            break;
        case KeyRole::PageDown:
            Page(-1);
            break;
        default:
            Edit(key);
            break;
    }
    return false;
}

void FollowTerminalSize() {
    int rows = 0, columns = 0;
    if (!host::TerminalSize(rows, columns)) return;
    FitScreen(rows, columns);
    RedrawChannelRows();
    DrawInput();
}

void ResetInput() {
    input = EditLine();
    HistoryClear();
    DrawInput();
}

SessionEnd MainLoop() {
    ResetInput();
    quitting = false;
    SessionEnd end = SessionEnd::Quit;
    for (;;) {
        OnePass();
        if (host::StopSignal() != 0) {
            end = SessionEnd::StopSignal;
            break;
        }
        if (QuitPauseOver()) break;
        if (!NetConnected()) {
            end = SessionEnd::ServerClosed;
            break;
        }
    }
    FlushScreen();
    return end;
}
