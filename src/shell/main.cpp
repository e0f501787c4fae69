// vimo: a small full-screen IRC client for one server and one channel.
#include <cstdio>
#include <string>

#include "engine/engine.h"
#include "net/net.h"
#include "platform/console.h"
#include "platform/glyphs.h"
#include "platform/host_signals.h"
#include "platform/host_terminal.h"
#include "shell/completion.h"
#include "shell/event_view.h"
#include "shell/main_loop.h"
#include "shell/options.h"
#include "shell/reconnect.h"
#include "shell/screen.h"
#include "shell/settings.h"
#include "shell/title.h"
#include "util/settings.h"

namespace {

// Starts the client, carries one session from connection to exit, and turns its outcome into
// messages and an exit status. Settings are loaded, overridden by options and checked against the
// terminal before the server is contacted, and the screen is taken over only after
// ConnectAndRegister has succeeded, so earlier failures appear as ordinary stderr text. RunSession
// hands control to MainLoop and gives the terminal back before it returns, which is why the
// closing reports can use stderr too. The SessionEnd value it returns decides what main prints and
// returns.
constexpr const char* kUsage =
    "usage: vimo [OPTIONS] [SETTINGS-FILE]\n"
    "       vimo --help | --version\n"
    "\n"
    "Connects to an IRC server, joins a channel and shows it full-screen.\n"
    "The settings come from SETTINGS-FILE or, without one, from Vimo.INI in\n"
    "the current directory or, when there is none, from\n"
    "$XDG_CONFIG_HOME/vimo/Vimo.INI (~/.config/vimo/Vimo.INI when\n"
    "XDG_CONFIG_HOME is unset). Options override the file's values; what\n"
    "neither sets has a default: the login name as nick, user name and full\n"
    "name, port 6697 with TLS, the server's certificate verified.\n"
    "\n"
    "Options:\n"
    "  -s, --server HOST        the server: HOST, HOST:PORT or [IPv6]:PORT\n"
    "  -p, --port N             the port (TLS when N is 6697, unless told)\n"
    "  -n, --nick NICK          the nickname\n"
    "  -c, --channel CHANNEL    the channel to join\n"
    "  --tls, --no-tls          TLS on or off whatever the port\n"
    "  -u, --sasl-user USER     log in to the account USER with SASL; the\n"
    "                           password is SASLPass in the settings file or,\n"
    "                           without it, asked for on the terminal\n"
    "  -l, --log FILE           keep a log of the protocol lines in FILE\n"
    "  --help, --version        this text, the version\n"
    "Example: vimo -s irc.libera.chat -c '#libera'\n"
    "\n"
    "Keys:\n"
    "  Enter           send the line\n"
    "  Tab             complete a nick or a command; again: the next one\n"
    "  Backspace, Delete        delete before or under the cursor\n"
    "  Left, Right     move by a character\n"
    "  Ctrl+Left, Ctrl+Right    move by a word (also Alt+B, Alt+F)\n"
    "  Home, End       go to the start or the end of the line\n"
    "  Up, Down        bring back the lines sent before (the last 100)\n"
    "  Ctrl+Backspace, Ctrl+U   clear the line\n"
    "  PgUp, PgDn      page the message window back (2000 rows) and forward\n"
    "  Alt+X           leave the channel, quit and end\n"
    "\n"
    "Commands (whole words, in any case; /help lists them in the window):\n"
    "  /join #CHANNEL [KEY]  leave the channel and join another\n"
    "  /part [MESSAGE]       leave the channel, stay connected\n"
    "  /quit [MESSAGE]       as Alt+X, with the message in the QUIT\n"
    "  /msg NICK TEXT        private message\n"
    "  /me TEXT              action in the channel\n"
    "  /notice TARGET TEXT   notice to a nick or a channel\n"
    "  /topic [TEXT]         show the channel's topic, or set it\n"
    "  /whois NICK           who a nick is\n"
    "  /away [MESSAGE]       mark yourself away, or back without message\n"
    "  /nick NICK            ask for another nickname\n"
    "  /clear                clear the message window (PgUp still shows what\n"
    "                        it showed) and refresh the names\n"
    "  /quote LINE, /raw LINE  send a line to the server as it stands\n"
    "  /help                 the commands and keys, in the window\n"
    "An unknown command is sent nowhere; //TEXT says a text beginning with /.\n"
    "Any other line goes to the channel (to the server as a raw line when\n"
    "the client is in no channel).\n";

// Returns the status as well as printing, so main can end with "return Fail(...)"; 1 marks a
// failed run, while a bad command line gives 2.
int Fail(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    return 1;
}

// The completion learns the nicks from what the names rows and the channel show.
void InstallHandlers() {
    SetOnLeftChannel([] {
        ShowLeftChannel();
        ForgetNicks();
    });
    SetOnJoinedChannel(ShowJoinedChannel);
    SetOnNames([] {
        ShowNames();
        NoteNames();
    });
    SetOnText(ShowText);
    // Only channel talk also feeds the completion; private messages and notices are shown without
    // noting who spoke.
    SetOnChannelAction([] {
        ShowChannelAction();
        NoteSpeaker();
    });
    SetOnChannelMessage([] {
        ShowChannelMessage();
        NoteSpeaker();
    });
    SetOnPrivateMessage(ShowPrivateMessage);
    SetOnPrivateAction(ShowPrivateAction);
    SetOnNotice(ShowNotice);
    SetOnAlert(ShowAlert);
    SetOnLoggedIn(ShowLoggedIn);
    SetOnWarning(ShowSessionWarning);
}

std::string ConnectFailure() {
    return "vimo: cannot connect to " + Settings.Server.ToString() + " port " +
           std::to_string(Settings.Port) + ": " + NetLastError();
}

// The session screen, with the warning (if any) on its first line, until the
// session ends; then the terminal given back.
SessionEnd RunSession(const Str& warning) {
    // The size may have changed since main measured it, because connecting comes in between, so
    // the fresh screen is fitted again. FollowTerminalSize does nothing when the size cannot be
    // read, which leaves the screen as drawn here.
    DrawScreen();
    FollowTerminalSize();
    MuteBells(!Settings.Bell);
    if (!warning.Empty()) ShowWarning(warning);
    // Without TLS no certificate is involved, so TLSVerify=No alone gives no warning.
    if (Settings.TLS && !Settings.TLSVerify) {
        ShowWarning("Warning: the server's certificate is not verified (TLSVerify=No)");
    }
    SessionEnd end = MainLoop();
    // MainLoop has flushed its last output by now. The screen is reset and the cursor turned on
    // while the terminal is still held; TerminalStop comes last.
    SetupScreen(25, false);
    CursorOn();
    host::TerminalStop();
    return end;
}

// The server's words as the session screen shows them, so that none of its
// bytes reaches the terminal as a control.
std::string AsShown(const Str& text) {
    std::string shown;
    // The step is the number of bytes each glyph consumed, not one, so a multi-byte character is
    // converted once as a whole. Four bytes hold the longest UTF-8 encoding, and append takes the
    // length, so no terminator is needed.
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

// 1 gives "1 time"; 0 and 2 give "0 times" and "2 times".
std::string Times(int count) {
    return std::to_string(count) + (count == 1 ? " time" : " times");
}

// A run that lost its connection says how it fared.
void ReportReconnections() {
    // The two counts can differ: two losses with one successful return read "lost 2 times and made
    // again 1 time".
    if (ConnectionsLost() == 0) return;
    std::fprintf(stderr, "vimo: the connection was lost %s and made again %s\n",
                 Times(ConnectionsLost()).c_str(), Times(Reconnections()).c_str());
}

}  // namespace

int main(int argc, char** argv) {
    CommandLine line = ParseCommandLine(argc, argv);
    // Help, version and a bad command line are answered before any setup, so they need neither a
    // settings file nor a terminal.
    if (line.action == CommandLineAction::Help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (line.action == CommandLineAction::Version) {
        std::printf("vimo %s\n", kVersion);
        return 0;
    }
    if (line.action == CommandLineAction::Bad) {
        std::fprintf(stderr, "%s\n", line.problem.c_str());
        return 2;
    }
    ConsoleInit();
    EngineInit();
    CursorOn();
    // Only noted here; the terminal shows it once the session screen is up.
    SetSessionTitle(Str("Vimo ") + kVersion);
    StartShellTimers();

    std::string problem;
    // The file is read before ApplyCommandLine so that options win over it. A failing step leaves
    // its message in problem, which must still be empty when the session starts, since main tests
    // it again after Disconnect.
    if (!LoadSettings(line.settingsFile, problem)) return Fail(problem);
    // Before a password typed at the prompt joins those from the file.
    Str warning = PasswordFileWarning();
    if (!ApplyCommandLine(line, problem)) return Fail(problem);
    int rows = 0, columns = 0;
    if (!host::TerminalSize(rows, columns)) return Fail("vimo: standard output is not a terminal");
    // The second check is skipped when the first fails, so problem keeps the first message.
    if (!SettleNumLines(rows, problem) || !SettleColumns(problem)) return Fail(problem);
    // Installed before connecting, so that events arriving during registration already have their
    // handlers.
    InstallHandlers();

    if (!ConnectAndRegister()) return Fail(ConnectFailure());
    // Set up before the terminal is taken over, so a stop signal never finds it changed with no
    // handler to restore it.
    host::CatchStopSignals(host::TerminalRestoreFromSignal);
    SessionEnd end = SessionEnd::Quit;
    if (host::TerminalStart()) {
        end = RunSession(warning);
    } else {
        problem = "vimo: cannot take over the terminal";
    }
    // Reached whether or not the terminal could be taken over, since the connection was already
    // made.
    Disconnect();
    if (!problem.empty()) return Fail(problem);
    if (end == SessionEnd::ServerClosed) ReportServerClose();
    ReportReconnections();
    if (end == SessionEnd::LoginFailed) {
        return Fail("vimo: SASL login failed: " + AsShown(LoginFailure));
    }
    int signo = host::StopSignal();
    // The || binds tighter than the ?:, so the status is 0 unless a signal really cut the session
    // short: SIGTERM (15) then gives 143. A signal during the wait to reconnect leaves end as Quit
    // and gives 0, as does a close by the server.
    return signo == 0 || end != SessionEnd::StopSignal ? 0 : 128 + signo;
}
