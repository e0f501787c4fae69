// vimo: a small full-screen IRC client for one server and one channel.
#include <cstdio>
#include <string>
#include <string_view>

#include "engine/engine.h"
#include "net/net.h"
#include "platform/console.h"
#include "platform/glyphs.h"
#include "platform/host_args.h"
#include "platform/host_signals.h"
#include "platform/host_terminal.h"
#include "shell/event_view.h"
#include "shell/main_loop.h"
#include "shell/screen.h"
#include "shell/settings.h"
#include "shell/title.h"
#include "util/settings.h"

namespace {

constexpr const char* kUsage =
    "usage: vimo [SETTINGS-FILE]\n"
    "       vimo --help | --version\n"
    "\n"
    "Connects to the IRC server named in SETTINGS-FILE, joins its channel and\n"
    "shows it full-screen. Without SETTINGS-FILE the settings come from\n"
    "Vimo.INI in the current directory or, when there is none, from\n"
    "$XDG_CONFIG_HOME/vimo/Vimo.INI (~/.config/vimo/Vimo.INI when\n"
    "XDG_CONFIG_HOME is unset).\n"
    "\n"
    "Keys:\n"
    "  Enter           send the line\n"
    "  Backspace, Delete        delete before or under the cursor\n"
    "  Left, Right     move by a character\n"
    "  Ctrl+Left, Ctrl+Right    move by a word (also Alt+B, Alt+F)\n"
    "  Home, End       go to the start or the end of the line\n"
    "  Up, Down        bring back the lines sent before (the last 100)\n"
    "  Ctrl+Backspace, Ctrl+U   clear the line\n"
    "  PgUp, PgDn      page the message window back (2000 rows) and forward\n"
    "  Alt+X           leave the channel, quit and end\n"
    "\n"
    "Commands:\n"
    "  /msg NICK TEXT  private message\n"
    "  /nick NICK      ask for another nickname\n"
    "  /me TEXT        action in the channel\n"
    "  /clear          clear the message window (PgUp still shows what it\n"
    "                  showed) and refresh the names\n"
    "Any other line goes to the channel (to the server as a raw line when\n"
    "the client is in no channel).\n";

bool AnswerInfoOption(std::string_view arg) {
    if (arg == "--help") {
        std::fputs(kUsage, stdout);
        return true;
    }
    if (arg == "--version") {
        std::printf("vimo %s\n", kVersion);
        return true;
    }
    return false;
}

int Fail(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    return 1;
}

void InstallHandlers() {
    SetOnLeftChannel(ShowLeftChannel);
    SetOnJoinedChannel(ShowJoinedChannel);
    SetOnNames(ShowNames);
    SetOnText(ShowText);
    SetOnChannelAction(ShowChannelAction);
    SetOnChannelMessage(ShowChannelMessage);
    SetOnPrivateMessage(ShowPrivateMessage);
    SetOnPrivateAction(ShowPrivateAction);
    SetOnNotice(ShowNotice);
    SetOnAlert(ShowAlert);
}

std::string ConnectFailure() {
    if (Settings.Server.Empty()) return NoServerProblem();
    return "vimo: cannot connect to " + Settings.Server.ToString() + " port " +
           std::to_string(Settings.Port) + ": " + NetLastError();
}

// The session screen, with the warning (if any) on its first line, until the
// session ends; then the terminal given back.
SessionEnd RunSession(const Str& warning) {
    DrawScreen();
    FollowTerminalSize();
    MuteBells(!Settings.Bell);
    if (!warning.Empty()) ShowWarning(warning);
    if (Settings.TLS && !Settings.TLSVerify) {
        ShowWarning("Warning: the server's certificate is not verified (TLSVerify=No)");
    }
    SessionEnd end = MainLoop();
    SetupScreen(25, false);
    CursorOn();
    host::TerminalStop();
    return end;
}

// The server's words as the session screen shows them, so that none of its
// bytes reaches the terminal as a control.
std::string AsShown(const Str& text) {
    std::string shown;
    for (int at = 0; at < text.Len();) {
        Glyph glyph = NextGlyph(text.Data() + at, text.Len() - at);
        char bytes[4];
        shown.append(bytes, std::size_t(EncodeUtf8(glyph.shown, bytes)));
        at += glyph.bytes;
    }
    return shown;
}

// Once the screen is gone the user still learns why the session ended.
void ReportServerClose() {
    std::string why = LastServerError.Empty() ? "" : ": " + AsShown(LastServerError);
    std::fprintf(stderr, "vimo: the server closed the connection%s\n", why.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    host::SetArgs(argc, argv);
    if (AnswerInfoOption(host::FirstArg())) return 0;
    ConsoleInit();
    EngineInit();
    CursorOn();
    // Only noted here; the terminal shows it once the session screen is up.
    SetSessionTitle(Str("Vimo ") + kVersion);
    StartShellTimers();

    std::string problem;
    if (!LoadSettings(problem)) return Fail(problem);
    Str warning = PasswordFileWarning();
    int rows = 0, columns = 0;
    if (!host::TerminalSize(rows, columns)) return Fail("vimo: standard output is not a terminal");
    if (!SettleNumLines(rows, problem) || !SettleColumns(problem)) return Fail(problem);
    InstallHandlers();

    if (!ConnectAndRegister()) return Fail(ConnectFailure());
    host::CatchStopSignals(host::TerminalRestoreFromSignal);
    SessionEnd end = SessionEnd::Quit;
    if (host::TerminalStart()) {
        end = RunSession(warning);
    } else {
        problem = "vimo: cannot take over the terminal";
    }
    Disconnect();
    if (!problem.empty()) return Fail(problem);
    if (end == SessionEnd::ServerClosed) ReportServerClose();
    int signo = host::StopSignal();
    return signo == 0 ? 0 : 128 + signo;
}
