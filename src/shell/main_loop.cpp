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
#include "shell/screen.h"

namespace {

constexpr std::int32_t kKeepAliveSecs = 500;
constexpr std::int32_t kFirstClockSecs = 1;
constexpr std::int32_t kClockSecs = 10;
// Typing fills at most this much; with the mark it fills the input area.
constexpr int kInputMax = 239;
// While busy the terminal still sees the screen at least this often.
constexpr std::int64_t kBusyFlushMs = 30;
constexpr std::uint16_t kQuitPauseMs = 2000;

TickTimer keepAliveTimer;
TickTimer clockTimer;
Str inputLine;
std::int64_t lastFlushMs = 0;

void FlushScreen() {
    host::TerminalFlush();
    lastFlushMs = host::MonotonicMs();
}

bool StartsWith(const Str& text, const char* word) {
    return text.View().substr(0, std::char_traits<char>::length(word)) == word;
}

Str AfterCommand(int commandLength) {
    Str rest(inputLine);
    rest.Delete(1, commandLength);
    return rest;
}

void EchoAction(const Str& rest) {
    SetForeground(kActionColour);
    WriteWrapped("*" + OwnNick + rest + "*");
    WriteLineEnd();
}

// Enter: a command or a message to the channel; each is sent, then echoed.
void RunLine() {
    Str upper = UpperCase(inputLine);
    if (upper == "/CLEAR") {
        ClearWindow();
        SendNames();
    } else if (StartsWith(upper, "/MSG")) {
        SendPrivMsg(AfterCommand(4));
    } else if (StartsWith(upper, "/NICK")) {
        SendNick(AfterCommand(5));
    } else if (StartsWith(upper, "/ME")) {
        Str rest = AfterCommand(3);
        SendAction(rest);
        EchoAction(rest);
    } else if (!inputLine.Empty()) {
        SendToChannel(inputLine);
        ShowMessageLine(OwnNick, inputLine.Data(), inputLine.Len());
    }
}

// Backspace takes a whole typed character, which may be several bytes.
void DropLastCharacter() {
    inputLine.Truncate(inputLine.Len() - LastCharLength(inputLine.Data(), inputLine.Len()));
}

void AddCharacter(const host::Key& key) {
    if (inputLine.Len() + key.length > kInputMax) return;
    inputLine.Append(key.text, key.length);
    DrawInputLine(inputLine);
}

// Alt+X: leave the channel, quit, give the server time to see it.
void QuitSequence() {
    PartChannel();
    CurrentChannel = Str();
    SendToChannel("QUIT");
    FlushScreen();
    DelayMs(kQuitPauseMs);
}

void SendKeepAlive() {
    SendToChannel(Str());
    TimerStart(keepAliveTimer, kKeepAliveSecs);
}

void RedrawClock() {
    DrawClock();
    TimerStart(clockTimer, kClockSecs);
}

// Nothing to do: show the screen and wait for input or the next timer.
void IdlePass() {
    FlushScreen();
    std::int32_t due = std::min(TimerRemainingMs(keepAliveTimer), TimerRemainingMs(clockTimer));
    NetIdleWait(std::max<std::int32_t>(due, 1));
}

// One pass: exactly one thing, in this order of priority. True on Alt+X.
bool OnePass() {
    if (NetDataWaiting()) {
        ProcessIncoming();
    } else if (host::KeyWaiting()) {
        if (ActOnKey(host::ReadKey())) return true;
    } else if (TimerExpired(keepAliveTimer)) {
        SendKeepAlive();
    } else if (TimerExpired(clockTimer)) {
        RedrawClock();
    } else {
        IdlePass();
    }
    if (host::MonotonicMs() - lastFlushMs >= kBusyFlushMs) FlushScreen();
    return false;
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
        case KeyRole::ClearLine:
            inputLine = Str();
            DrawInputLine(inputLine);
            break;
        case KeyRole::DeleteLast:
            if (!inputLine.Empty()) {
                DropLastCharacter();
                DrawInputLine(inputLine);
            }
            break;
        case KeyRole::RunLine:
            RunLine();
            inputLine = Str();
            DrawInputLine(inputLine);
            break;
        case KeyRole::AddChar:
            AddCharacter(key);
            break;
        case KeyRole::NeedMore:
        case KeyRole::Ignore:
            break;
    }
    return false;
}

SessionEnd MainLoop() {
    inputLine = Str();
    DrawInputLine(inputLine);
    SessionEnd end = SessionEnd::Quit;
    while (!OnePass()) {
        if (host::StopSignal() != 0) {
            end = SessionEnd::StopSignal;
            break;
        }
        if (!NetConnected()) {
            end = SessionEnd::ServerClosed;
            break;
        }
    }
    FlushScreen();
    return end;
}
