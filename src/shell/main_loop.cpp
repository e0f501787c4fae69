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
#include "shell/completion.h"
#include "shell/event_view.h"
#include "shell/input_commands.h"
#include "shell/input_history.h"
#include "shell/line_editor.h"
#include "shell/reconnect.h"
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
// What Tab types when there is nothing to complete.
constexpr unsigned char kTab = '\t';

TickTimer keepAliveTimer;
TickTimer clockTimer;
TickTimer quitTimer;
bool quitting = false;
EditLine input;
std::int64_t lastFlushMs = 0;
// A flood makes a pass per line: the clock for the busy flush is read
// every few passes.
constexpr int kPassesPerClockRead = 16;
int passesSinceClockRead = 0;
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

void DrawInput() {
    DrawInputLine(input.text, input.cursor);
}

// Enter: the line is run, kept for Up, and the view comes back to the live
// rows, where its echo goes.
void EnterLine() {
    ViewLiveRows();
    RunTypedLine(input.text);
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

// Tab: the word before the cursor completed, or, with nothing to complete,
// a tab typed into the line as before.
void Complete() {
    if (CompleteWord(input)) {
        DrawInput();
    } else {
        Edit(host::Key{KeyRole::AddChar, 1, {kTab}});
    }
}

// The engine has sent QUIT for a failed login; the server has the same
// pause to see it as after Alt+X.
bool LoginJustFailed() {
    if (quitting || LoginFailure.Empty()) return false;
    TimerStart(quitTimer, kQuitPauseSecs);
    quitting = true;
    return true;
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
    std::int32_t due = std::min(TimerRemainingMs(clockTimer), EngineDueMs());
    if (quitting) {
        due = std::min(due, TimerRemainingMs(quitTimer));
    } else if (NetConnected()) {
        due = std::min(due, TimerRemainingMs(keepAliveTimer));
    } else if (WaitingToReconnect()) {
        due = std::min(due, ReconnectDueMs());
    }
    NetIdleWait(std::max<std::int32_t>(due, 1));
}

// One pass: what the queue may send now, then exactly one thing, in this
// order of priority. Keys after Alt+X are read and left alone.
void OnePass() {
    NetSendQueued();
    if (NetDataWaiting()) {
        ProcessIncoming();
        NoteRegistration();
    } else if (host::TerminalResized()) {
        FollowTerminalSize();
    } else if (host::KeyWaiting()) {
        host::Key key = host::ReadKey();
        if (!quitting) ActOnKey(key);
    } else if (EngineDueMs() == 0) {
        RunEngineTimers();
    } else if (!quitting && WaitingToReconnect() && ReconnectDueMs() == 0) {
        FlushScreen();  // the try may take a while: the reason is in sight meanwhile
        RunReconnectTimer();
        TimerStart(keepAliveTimer, kKeepAliveSecs);  // none due in the registration
    } else if (!quitting && NetConnected() && TimerExpired(keepAliveTimer)) {
        SendKeepAlive();
    } else if (TimerExpired(clockTimer)) {
        RedrawClock();
    } else {
        IdlePass();
    }
    if (++passesSinceClockRead == kPassesPerClockRead) {
        passesSinceClockRead = 0;
        if (host::MonotonicMs() - lastFlushMs >= kBusyFlushMs) FlushScreen();
    }
}

}  // namespace

// Alt+X: leave the channel and quit; the session goes on, keys aside,
// until the server closes the connection or the pause is over. Without a
// connection (waiting to reconnect) it ends at once.
void QuitSession(const Str& message) {
    quitting = true;
    if (!NetConnected()) return;
    SendQuit(message);
    TimerStart(quitTimer, kQuitPauseSecs);
}

void StartShellTimers() {
    TimerStart(keepAliveTimer, kKeepAliveSecs);
    TimerStart(clockTimer, kFirstClockSecs);
}

bool ActOnKey(const host::Key& key) {
    if (key.role != KeyRole::Complete) EndCompletion();
    switch (key.role) {
        case KeyRole::Quit:
            QuitSession();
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
        case KeyRole::Complete:
            Complete();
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
    EndCompletion();
    HistoryClear();
    DrawInput();
}

SessionEnd MainLoop() {
    ResetInput();
    quitting = false;
    ReconnectRunStart();
    SessionEnd end = SessionEnd::Quit;
    for (;;) {
        OnePass();
        if (host::StopSignal() != 0) {
            // While waiting to reconnect there is no session to cut short.
            if (!WaitingToReconnect()) end = SessionEnd::StopSignal;
            break;
        }
        if (LoginJustFailed()) end = SessionEnd::LoginFailed;
        if (QuitPauseOver()) break;
        if (!NetConnected() && !WaitingToReconnect() && !WaitToReconnect()) {
            end = SessionEnd::ServerClosed;
            break;
        }
    }
    FlushScreen();
    return end;
}
