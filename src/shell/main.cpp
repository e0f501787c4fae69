// vimo: a small full-screen IRC client for one server and one channel.
#include <cstdio>
#include <string>
#include <string_view>

#include "engine/engine.h"
#include "net/net.h"
#include "platform/console.h"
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
    "Connects to the IRC server named in SETTINGS-FILE (default: Vimo.INI in\n"
    "the current directory), joins its channel and shows it full-screen.\n"
    "\n"
    "Keys:\n"
    "  Enter           send the line\n"
    "  Backspace       delete the last character\n"
    "  Ctrl+Backspace, Ctrl+U   clear the line\n"
    "  Alt+X           leave the channel, quit and end\n"
    "\n"
    "Commands:\n"
    "  /msg NICK TEXT  private message\n"
    "  /nick NICK      ask for another nickname\n"
    "  /me TEXT        action in the channel\n"
    "  /clear          clear the message window and refresh the names\n"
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
}

std::string ConnectFailure() {
    if (Settings.Server.Empty())
        return "vimo: no server set in settings file " + Settings.SettingsFile.ToString();
    return "vimo: cannot connect to " + Settings.Server.ToString() + " port " +
           std::to_string(Settings.Port) + ": " + NetLastError();
}

// The session screen until the session ends, then the terminal given back.
void RunSession() {
    DrawScreen();
    if (Settings.TLS && !Settings.TLSVerify) {
        ShowWarning("Warning: the server's certificate is not verified (TLSVerify=No)");
    }
    MainLoop();
    SetupScreen(25, false);
    CursorOn();
    host::TerminalStop();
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
    int rows = 0, columns = 0;
    if (!host::TerminalSize(rows, columns)) return Fail("vimo: standard output is not a terminal");
    if (!SettleNumLines(rows, problem)) return Fail(problem);
    InstallHandlers();

    if (!ConnectAndRegister()) return Fail(ConnectFailure());
    host::CatchStopSignals(host::TerminalRestoreFromSignal);
    if (host::TerminalStart()) {
        RunSession();
    } else {
        problem = "vimo: cannot take over the terminal";
    }
    Disconnect();
    if (!problem.empty()) return Fail(problem);
    int signo = host::StopSignal();
    return signo == 0 ? 0 : 128 + signo;
}
