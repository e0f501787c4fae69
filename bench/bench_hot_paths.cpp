// Micro-benchmarks of the two hot paths of a busy channel: one received
// line through the dispatcher into the in-memory screen, and the terminal
// update of one changed frame. The line comes from the tests' scripted
// socket; the frame goes through the real ncurses backend into a
// pseudo-terminal that a thread drains, as a terminal would.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "engine/engine.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_socket.h"
#include "net/net.h"
#include "platform/console.h"
#include "platform/host_terminal.h"
#include "shell/event_view.h"
#include "shell/screen.h"
#include "util/settings.h"

namespace {

constexpr int kRows = 25;
constexpr int kColumns = 80;
// Lines fed per refill: 32 lines of 127 bytes fill one receive block.
constexpr int kLinesPerFeed = 32;
constexpr int kFeedsPerRefill = 32;

// A channel message of 127 bytes with CR LF, as in the flood of
// run_bench.py: the words differ from line to line, so that rows differ
// in most of their cells, as in a real channel.
std::string FloodLine(int index) {
    static const char* const kWords[] = {"lorem",       "ipsum",      "dolor",      "sit", "amet",
                                         "consectetur", "adipiscing", "elit",       "sed", "do",
                                         "eiusmod",     "tempor",     "incididunt", "ut",  "labore",
                                         "et",          "magna",      "aliqua"};
    constexpr int kWordCount = sizeof kWords / sizeof kWords[0];
    std::string nick = "user" + std::to_string(10 + index % 40);
    std::string line = ":" + nick + "!~" + nick + "@host" + std::to_string(10 + index % 40) +
                       ".example.net PRIVMSG #bench :";
    std::string token = " f1l" + std::to_string(100000 + index);
    for (int at = index; line.size() < 125 - token.size(); at += 7) {
        line += kWords[at % kWordCount];
        line += ' ';
    }
    line.resize(125 - token.size());
    return line + token + "\r\n";
}

std::string FeedOfLines(int first) {
    std::string feed;
    for (int i = 0; i < kLinesPerFeed; ++i) feed += FloodLine(first + i);
    return feed;
}

// The session as vimo has it after joining: the screen drawn, the handlers
// in their slots, the channel current.
void StartJoinedSession() {
    fake_socket::Reset();
    fake_clock::Reset();
    Settings.Server = "127.0.0.1";
    Settings.Port = 6667;
    Settings.UserNick = "vimo";
    Settings.Channel = "#bench";
    Settings.LogIt = false;
    Settings.NumLines = kRows;
    ConsoleInit();
    EngineInit();
    SetOnNames(ShowNames);
    SetOnText(ShowText);
    SetOnChannelAction(ShowChannelAction);
    SetOnChannelMessage(ShowChannelMessage);
    ConnectAndRegister();
    fake_socket::TakeSent();
    DrawScreen();
    CurrentChannel = "#bench";
}

void ReceivedLineToScreen(benchmark::State& state) {
    StartJoinedSession();
    std::string feeds[kFeedsPerRefill];
    for (int i = 0; i < kFeedsPerRefill; ++i) feeds[i] = FeedOfLines(i * kLinesPerFeed);
    int left = 0;
    for (auto _ : state) {
        if (left == 0) {
            state.PauseTiming();
            for (const std::string& feed : feeds) fake_socket::Feed(feed);
            left = kLinesPerFeed * kFeedsPerRefill;
            state.ResumeTiming();
        }
        ProcessIncoming();
        --left;
    }
    state.SetItemsProcessed(state.iterations());
    NetClose();
}
BENCHMARK(ReceivedLineToScreen);

// The pseudo-terminal the frames go to, drained by a thread.
class DrainedPty {
   public:
    bool Open() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return false;
        int slave = open(ptsname(master_), O_RDWR | O_NOCTTY);
        if (slave < 0) return false;
        struct winsize size = {kRows, kColumns, 0, 0};
        ioctl(slave, TIOCSWINSZ, &size);
        dup2(slave, STDIN_FILENO);
        dup2(slave, STDOUT_FILENO);
        close(slave);
        drain_ = std::thread([this] { Drain(); });
        return true;
    }
    long long Drained() const { return drained_; }

   private:
    void Drain() {
        char buffer[65536];
        for (;;) {
            ssize_t got = read(master_, buffer, sizeof buffer);
            if (got <= 0) return;
            drained_ += got;
        }
    }
    int master_ = -1;
    std::thread drain_;
    std::atomic<long long> drained_{0};
};

DrainedPty pty;

// `state.range(0)` new messages in one frame, each different: one scrolls
// the window by its rows (a quiet channel); a window full of new rows is a
// frame of a flood, as the client flushes every 30 ms while busy.
void TerminalUpdateOfChangedFrame(benchmark::State& state) {
    StartJoinedSession();
    host::TerminalStart();
    host::TerminalFlush();
    long long before = pty.Drained();
    int index = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < state.range(0); ++i) {
            std::string text = FloodLine(index++).substr(51, 74);
            ShowMessageLine("user17", reinterpret_cast<const unsigned char*>(text.data()),
                            int(text.size()));
        }
        state.ResumeTiming();
        host::TerminalFlush();
    }
    state.counters["bytes_out"] =
        benchmark::Counter(double(pty.Drained() - before), benchmark::Counter::kAvgIterations);
    host::TerminalStop();
}
BENCHMARK(TerminalUpdateOfChangedFrame)->Arg(1)->Arg(20);

// A key typed: the input row alone changed.
void TerminalUpdateOfInputRow(benchmark::State& state) {
    StartJoinedSession();
    host::TerminalStart();
    host::TerminalFlush();
    Str typed;
    for (auto _ : state) {
        state.PauseTiming();
        typed = typed.Len() < 70 ? typed + "x" : Str();
        DrawInputLine(typed);
        state.ResumeTiming();
        host::TerminalFlush();
    }
    host::TerminalStop();
}
BENCHMARK(TerminalUpdateOfInputRow);

}  // namespace

// The report goes to the standard output the program was started with; the
// pseudo-terminal takes over standard input and output for ncurses.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    int reportFd = dup(STDOUT_FILENO);
    setenv("TERM", "xterm-256color", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    if (!pty.Open()) {
        std::perror("bench_hot_paths: no pseudo-terminal");
        return 1;
    }
    // Appending: reopening a file through /dev/fd would otherwise empty it.
    std::ofstream report("/dev/fd/" + std::to_string(reportFd), std::ios::app);
    benchmark::ConsoleReporter reporter(benchmark::ConsoleReporter::OO_Tabular);
    reporter.SetOutputStream(&report);
    reporter.SetErrorStream(&report);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    report.flush();
    std::_Exit(0);  // the drain thread still reads the pty
}
