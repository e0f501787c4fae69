// The terminal backend: its pure look-up tables, and the real thing driven
// on a pseudo-terminal, reading back the bytes it sends.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "platform/console.h"
#include "platform/console_style.h"
#include "platform/host_socket.h"
#include "platform/host_terminal.h"
#include "platform/key_names.h"

namespace {

// Checks terminal output at two levels: the style, fallback and title functions are called
// directly, while the backend runs in a child process on a pseudo-terminal. RunOnPty forks the
// child, waits for it to enter the alternate screen, types the script, then gathers the terminal's
// bytes, the child's report and its exit code. The expectations on these run in the parent after
// the child has ended; the child itself can only tell of trouble through its report or exit code.
TEST(TermStyle, PcColoursOnTerminalsOf16And8AndNoColours) {
    // In 0x1E the foreground is 14 (bright, red, green), which becomes 11 in the terminal's order,
    // and the background 1 becomes 4. With 8 colours 11 is out of range, so it turns into 3 plus
    // bold. The top bit of 0x9E means blink, or background 12 where bright backgrounds are on;
    // with those on but only 8 colours it is dropped.
    const struct {
        std::uint8_t attr;
        int colours;
        bool brightBackground;
        TermStyle style;
    } cases[] = {
        // Blue and red swap places between the PC's order and the terminal's.
        {0x17, 256, false, {7, 4, false, false}}, {0x1E, 256, false, {11, 4, false, false}},
        {0x1B, 16, false, {14, 4, false, false}}, {0x10, 16, false, {0, 4, false, false}},
        {0x1E, 8, false, {3, 4, true, false}},    {0x1F, 8, false, {7, 4, true, false}},
        {0x9E, 256, false, {11, 4, false, true}}, {0x9E, 256, true, {11, 12, false, false}},
        {0x9E, 8, true, {3, 4, true, false}},     {0x1F, 0, false, {-1, -1, true, false}},
        {0x07, 2, false, {-1, -1, false, false}},
    };
    for (const auto& c : cases) {
        TermStyle style = StyleOf(c.attr, c.colours, c.brightBackground);
        // The attribute is printed in decimal, so 0x1E appears as 30 in a failure message.
        std::string what = "attr " + std::to_string(c.attr) + " on " + std::to_string(c.colours);
        EXPECT_EQ(style.foreground, c.style.foreground) << what;
        EXPECT_EQ(style.background, c.style.background) << what;
        EXPECT_EQ(style.bold, c.style.bold) << what;
        EXPECT_EQ(style.blink, c.style.blink) << what;
    }
}

TEST(TermStyle, NarrowTerminalsGetAsciiStandIns) {
    EXPECT_EQ(NarrowFallback(U'─'), '-');
    EXPECT_EQ(NarrowFallback(U'█'), '#');
    EXPECT_EQ(NarrowFallback(U'a'), 'a');
    EXPECT_EQ(NarrowFallback(U'←'), '?');
    EXPECT_EQ(NarrowFallback(U'é'), '?');
    EXPECT_EQ(NarrowFallback(0x7F), '?');
}

TEST(TermStyle, TitleSequenceCarriesNoControlBytes) {
    char out[64];
    int length = TitleSequence("Vimo v3.00", out, sizeof out);
    EXPECT_EQ(std::string(out, length), "\x1b]0;Vimo v3.00\x07");
    // The literal is split because a hex escape takes every hex digit after it, and the c would
    // join \x9c. ESC, BEL and the C1 byte 0x9C are dropped while the printable rest stays, so the
    // text cannot end the title early or start a sequence of its own.
    length = TitleSequence(
        "a\x1b]0;b\x07\x9c"
        "c",
        out, sizeof out);
    EXPECT_EQ(std::string(out, length), "\x1b]0;a]0;bc\x07");
    // Of the 8 bytes, 4 go to the opening sequence and 1 to the closing BEL, which leaves 3 for
    // the title. The end is kept even when the text is cut.
    length = TitleSequence("0123456789", out, 8);
    EXPECT_EQ(std::string(out, length), "\x1b]0;012\x07") << "cut to the room given";
}

// ---- The backend on a pseudo-terminal ----

constexpr char kEnterAlternate[] = "\x1b[?1049h";
constexpr char kLeaveAlternate[] = "\x1b[?1049l";

// An exitCode of -1 means that the pipe could not be made or that the child did not exit normally,
// for example when a signal killed it.
struct PtyRun {
    std::string output;  // every byte the child sent to the terminal
    std::string report;  // what the child wrote to its report pipe
    int exitCode = -1;
};

struct PtyScript {
    int rows = 25;
    int columns = 80;
    const char* lang = "C.UTF-8";
    std::string typed;       // typed once the alternate screen is up
    int resizeRows = 0;      // then the terminal is resized to this, if set
    std::string typedAfter;  // and after a pause this is typed
};

// Returns false on a timeout, an error or the end of the data alike. On Linux, reading the master
// fails once the child's side is closed, and that is how a finished child shows here.
bool ReadSome(int fd, std::string& into, int timeoutMs) {
    struct pollfd wait = {fd, POLLIN, 0};
    if (poll(&wait, 1, timeoutMs) <= 0) return false;
    char buffer[4096];
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) return false;
    into.append(buffer, std::size_t(got));
    return true;
}

// Reads the terminal until `marker` has come after `from`, or a timeout.
bool AwaitOutput(int master, std::string& output, const std::string& marker, std::size_t from) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Searches all the gathered output again after each read, so a marker split between two reads
    // is still found.
    while (output.find(marker, from) == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        ReadSome(master, output, 100);
    }
    return true;
}

void Type(int fd, const std::string& text) {
    if (!text.empty() && write(fd, text.data(), text.size()) != ssize_t(text.size())) {
        ADD_FAILURE() << "could not type " << text;
    }
}

// Runs `child` in a process whose terminal is a pseudo-terminal and types
// the script's keys; `child` reports on the file descriptor it is given.
PtyRun RunOnPty(const PtyScript& script, const std::function<int(int report)>& child) {
    PtyRun run;
    // The report has its own pipe, so it does not mix with the screen bytes on the
    // pseudo-terminal.
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return run;
    struct winsize size = {};
    size.ws_row = static_cast<unsigned short>(script.rows);
    size.ws_col = static_cast<unsigned short>(script.columns);
    int master = -1;
    // The child gets the pseudo-terminal as its standard input, output and error, already at the
    // script's size when it starts.
    pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid == 0) {
        close(pipeFds[0]);
        setenv("TERM", "xterm-256color", 1);
        setenv("LANG", script.lang, 1);
        setenv("LC_ALL", script.lang, 1);
        // _exit skips the exit handlers and stdio buffers copied from the test process, so they do
        // not run or get written twice. A child that needs its stdout buffer sent must flush it
        // itself.
        _exit(child(pipeFds[1]));
    }
    // While the parent held this end open, the report pipe could not reach its end, and the last
    // read below would wait out its timeout.
    close(pipeFds[1]);
    // If the sequence does not come in time, nothing is typed or resized, but the output so far is
    // still gathered for the checks.
    if (AwaitOutput(master, run.output, kEnterAlternate, 0)) {
        Type(master, script.typed);
        if (script.resizeRows > 0) {
            size.ws_row = static_cast<unsigned short>(script.resizeRows);
            // Setting the size on the master makes the kernel send SIGWINCH to the terminal's
            // foreground process group, as a real resize does.
            ioctl(master, TIOCSWINSZ, &size);
        }
        if (!script.typedAfter.empty()) {
            usleep(300 * 1000);
            Type(master, script.typedAfter);
        }
    }
    // The output is drained before waitpid, since a child blocked on a full terminal buffer would
    // never exit. The loop ends when the child's side closes or after five seconds of silence.
    while (ReadSome(master, run.output, 5000)) {
    }
    while (ReadSome(pipeFds[0], run.report, 1000)) {
    }
    int status = 0;
    waitpid(pid, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    close(master);
    close(pipeFds[0]);
    return run;
}

void Report(int fd, const std::string& text) {
    // Code 4 differs from the 2 and 3 that the child functions return, so a failed report can be
    // told from their own failures.
    if (write(fd, text.data(), text.size()) < 0) _exit(4);
}

// Reads keys until Alt+X (or 10 seconds), reporting each one.
void ReadKeysUntilQuit(int report) {
    // On a timeout the function returns without having reported Quit, so the tests that compare
    // the whole report fail instead of hanging.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        host::TerminalFlush();
        if (!host::KeyWaiting()) {
            // As the main loop waits: a resize is let in only here.
            host::WaitInput(host::SocketInterest{}, 1);
            continue;
        }
        host::Key key = host::ReadKey();
        std::string name = RoleName(key.role);
        if (key.role == KeyRole::AddChar) {
            name += "(" + std::string(reinterpret_cast<char*>(key.text), key.length) + ")";
        }
        Report(report, name + " ");
        if (key.role == KeyRole::Quit) return;
    }
}

// Terminal output with its control bytes made readable, for failure messages.
std::string Visible(const std::string& output) {
    std::string text;
    for (unsigned char byte : output) {
        if (byte == 0x1b) {
            text += "\\e";
        } else if (byte < 0x20) {
            // Control bytes take caret form: BEL, 7, plus 64 is 71, giving ^G.
            text += "^" + std::string(1, char(byte + 64));
        } else {
            text += char(byte);
        }
    }
    return text;
}

// A missing string gives npos, the largest size_t, so a check that it comes before something else
// that was found fails as well.
std::size_t Find(const std::string& output, const std::string& what, std::size_t from = 0) {
    return output.find(what, from);
}

TEST(TerminalBackend, DrawsCellsAsGlyphsSoReceivedEscapesDoNothing) {
    PtyRun run = RunOnPty({}, [](int) {
        ConsoleInit();
        // ESC and BEL have glyphs in code page 437, ← and •, and those are what must reach the
        // terminal.
        WriteAt(Str("evil\x1b]0;owned\x07\x1b[2J"), 2, 1, 0x1E);
        // The bytes C2 9B are U+009B in UTF-8, a control that some terminals take as ESC [. They
        // must come out as the two glyphs ┬ and ¢, leaving 31m as plain text.
        WriteAt(Str("caf\xc3\xa9 \xe4\xb8\xad! \xc2\x9b"
                    "31m"),
                3, 1, 0x17);
        WriteAt(CharStr(0xC4, 5), 4, 1, 0x10);
        host::TerminalSetTitle("Vimo v3.00");
        if (!host::TerminalStart()) return 2;
        host::TerminalFlush();
        host::TerminalStop();
        return 0;
    });
    ASSERT_EQ(run.exitCode, 0) << run.output;
    std::size_t enter = Find(run.output, kEnterAlternate);
    std::size_t leave = Find(run.output, kLeaveAlternate, enter);
    ASSERT_NE(leave, std::string::npos) << "the alternate screen is left at the end";
    // Cut to the time on the alternate screen, so the glyph checks cannot be met by bytes sent
    // before or after it.
    std::string session = run.output.substr(enter, leave - enter);
    EXPECT_NE(Find(session, "evil←]0;owned•←[2J"), std::string::npos) << session;
    EXPECT_NE(Find(session, "café 中! ┬¢31m"), std::string::npos)
        << "UTF-8 shows its characters, but C1 in UTF-8 shows its bytes";
    EXPECT_NE(Find(session, "─────"), std::string::npos);
    EXPECT_EQ(Find(run.output, "\x1b]0;owned"), std::string::npos);

    std::size_t push = Find(session, "\x1b[22;0t");
    std::size_t title = Find(session, "\x1b]0;Vimo v3.00\x07");
    // title is an offset into session, so enter is added to turn it into one into run.output,
    // where leave is counted too.
    std::size_t pop = Find(run.output, "\x1b[23;0t", enter + title);
    EXPECT_NE(push, std::string::npos);
    EXPECT_LT(push, title);
    EXPECT_LT(pop, leave) << "the previous title comes back before the screen is left";
}

TEST(TerminalBackend, ShowsTheCursorOnlyWhenTheScreenHasItVisible) {
    PtyRun run = RunOnPty({}, [](int) {
        ConsoleInit();
        CursorOff();
        if (!host::TerminalStart()) return 2;
        host::TerminalFlush();
        host::TerminalStop();
        return 0;
    });
    ASSERT_EQ(run.exitCode, 0);
    std::size_t enter = Find(run.output, kEnterAlternate);
    // ESC [?25l hides the cursor and ESC [?25h shows it; both are looked for only after the
    // alternate screen is entered.
    std::size_t hide = Find(run.output, "\x1b[?25l", enter);
    std::size_t show = Find(run.output, "\x1b[?25h", enter);
    std::size_t leave = Find(run.output, kLeaveAlternate, enter);
    EXPECT_NE(hide, std::string::npos) << "hidden while the session is up: " << Visible(run.output);
    EXPECT_LT(hide, show);
    EXPECT_LT(show, leave) << "shown again at the end";
}

TEST(TerminalBackend, DeliversTypedKeysDecoded) {
    PtyScript script;
    // In order: a letter, Up, F5, a two-byte character, DEL, Backspace, Enter and Alt+X. DEL and
    // Backspace are different keys here: 0x7F deletes back and 0x08 clears the line.
    script.typed = "a\x1b[A\x1b[15~\xc3\xa9\x7f\b\r\x1bx";
    PtyRun run = RunOnPty(script, [](int report) {
        ConsoleInit();
        if (!host::TerminalStart()) return 2;
        ReadKeysUntilQuit(report);
        host::TerminalStop();
        return 0;
    });
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.report,
              "AddChar(a) HistoryOlder Ignore AddChar(é) DeleteBack ClearLine RunLine Quit ");
}

TEST(TerminalBackend, LoneEscapeIsAddedAfterTheDelay) {
    PtyScript script;
    script.typed = "\x1b";
    // Sent 300 ms after the lone ESC, which must by then have been given out as a character of its
    // own. The capital X shows that Alt+Shift+X quits too.
    script.typedAfter = "\x1bX";
    PtyRun run = RunOnPty(script, [](int report) {
        ConsoleInit();
        if (!host::TerminalStart()) return 2;
        ReadKeysUntilQuit(report);
        host::TerminalStop();
        return 0;
    });
    EXPECT_EQ(run.report, "AddChar(\x1b) Quit ");
}

TEST(TerminalBackend, ResizeRedrawsFromTheInMemoryScreen) {
    PtyScript script;
    script.resizeRows = 30;
    script.typedAfter = "\x1bx";
    PtyRun run = RunOnPty(script, [](int report) {
        ConsoleInit();
        WriteAt(Str("kept across the resize"), 5, 1, 0x1E);
        if (!host::TerminalStart()) return 2;
        ReadKeysUntilQuit(report);
        host::TerminalStop();
        return 0;
    });
    EXPECT_EQ(run.report, "Quit ");
    std::size_t first = Find(run.output, "kept across the resize");
    ASSERT_NE(first, std::string::npos);
    // The child writes the text to the in-memory screen just once, so a second copy in the output
    // has to come from a redraw.
    EXPECT_NE(Find(run.output, "kept across the resize", first + 1), std::string::npos)
        << "drawn again after the resize";
}

// Row n of the paging test: no cell equal to the one in row n + 17, so the
// terminal is sent all of it.
std::string PagedRow(int n) {
    return std::string(12, char('a' + n % 26)) + std::to_string(n);
}

// Paging the message window back is one update: the flush after it writes
// every row of the older page, even with the next key already waiting (as
// when PgUp is held down), which ncurses would otherwise see as a reason to
// stop half-way.
TEST(TerminalBackend, APageBackIsOneUpdate) {
    PtyScript script;
    script.typed = "x";
    PtyRun run = RunOnPty(script, [](int) {
        ConsoleInit();
        SetWindow(1, 4, kScreenColumns, 21);
        for (int n = 1; n <= 40; ++n) {
            WriteStr(Str(PagedRow(n)));
            WriteLineEnd();
        }
        if (!host::TerminalStart()) return 2;
        host::TerminalFlush();
        struct pollfd typed = {STDIN_FILENO, POLLIN, 0};
        // The key is waited for but not read, so it is still pending during the flush that is
        // being tested.
        if (poll(&typed, 1, 5000) != 1) return 3;
        // The markers go straight to the descriptor, past stdio, so whatever stdout still holds is
        // sent first to keep the bytes in order.
        std::fflush(stdout);
        Report(STDOUT_FILENO, "<page>");
        MoveView(17);
        host::TerminalFlush();
        std::fflush(stdout);
        Report(STDOUT_FILENO, "<done>");
        host::TerminalStop();
        return 0;
    });
    ASSERT_EQ(run.exitCode, 0);
    std::size_t page = Find(run.output, "<page>");
    std::size_t done = Find(run.output, "<done>", page);
    ASSERT_NE(done, std::string::npos) << Visible(run.output);
    std::string update = run.output.substr(page, done - page);
    for (int n = 7; n <= 23; ++n) {
        EXPECT_NE(Find(update, PagedRow(n)), std::string::npos) << n << " in " << Visible(update);
    }
}

TEST(TerminalBackend, SmallerTerminalShowsWhatFits) {
    PtyScript script;
    script.rows = 10;
    script.columns = 40;
    PtyRun run = RunOnPty(script, [](int) {
        ConsoleInit();
        // This text is 46 characters long; 40 columns have room for it up to D, and row 20 lies
        // below the 10 rows there are.
        WriteAt(Str("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJ"), 1, 1, 0x1E);
        WriteAt(Str("row twenty"), 20, 1, 0x1E);
        if (!host::TerminalStart()) return 2;
        host::TerminalFlush();
        host::TerminalStop();
        return 0;
    });
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_NE(Find(run.output, "0123456789abcdefghijklmnopqrstuvwxyzABCD"), std::string::npos);
    EXPECT_EQ(Find(run.output, "ABCDE"), std::string::npos);
    EXPECT_EQ(Find(run.output, "row twenty"), std::string::npos);
}

TEST(TerminalBackend, NonUtf8LocaleFallsBackToLineDrawingOrAscii) {
    PtyScript script;
    script.lang = "C";
    PtyRun run = RunOnPty(script, [](int) {
        ConsoleInit();
        WriteAt(Str("x\x1b"
                    "y\xc4\xdb\xc3\xa9z"),
                1, 1, 0x1E);
        if (!host::TerminalStart()) return 2;
        host::TerminalFlush();
        host::TerminalStop();
        return 0;
    });
    ASSERT_EQ(run.exitCode, 0);
    // Line drawing passes as well, since a terminal's alternate character set is reached with
    // 7-bit bytes.
    for (unsigned char byte : run.output) EXPECT_LT(byte, 0x80) << "only 7-bit bytes are sent";
    EXPECT_NE(Find(run.output, "x?y"), std::string::npos) << run.output;
    EXPECT_NE(Find(run.output, "?z"), std::string::npos) << "é stands in as ?";
}

// Set by the SIGTERM handler of the child below.
volatile sig_atomic_t restored = 0;

TEST(TerminalBackend, SignalPathGivesTheTerminalBack) {
    PtyRun run = RunOnPty({}, [](int) {
        ConsoleInit();
        host::TerminalSetTitle("Vimo v3.00");
        signal(SIGTERM, [](int) {
            host::TerminalRestoreFromSignal();
            restored = 1;
        });
        if (!host::TerminalStart()) return 2;
        host::TerminalFlush();
        // raise returns only after the handler has run, so the modes read next are the ones it
        // left behind.
        raise(SIGTERM);
        struct termios modes;
        tcgetattr(STDIN_FILENO, &modes);
        bool lineMode = (modes.c_lflag & ICANON) != 0 && (modes.c_lflag & ECHO) != 0;
        host::TerminalStop();  // after the signal path: nothing more to send
        return restored && lineMode ? 0 : 3;
    });
    EXPECT_EQ(run.exitCode, 0) << "the terminal modes are back";
    std::size_t enter = Find(run.output, kEnterAlternate);
    std::size_t pop = Find(run.output, "\x1b[23;0t", enter);
    std::size_t leave = Find(run.output, kLeaveAlternate, enter);
    ASSERT_NE(leave, std::string::npos);
    EXPECT_LT(pop, leave);
    EXPECT_NE(Find(run.output, "\x1b[?25h", enter), std::string::npos);
    // Leaving the alternate screen twice could disturb what the shell has since drawn, so only one
    // such sequence may appear.
    EXPECT_EQ(Find(run.output, kLeaveAlternate, leave + 1), std::string::npos)
        << "TerminalStop after the signal path sends nothing again";
}

}  // namespace
