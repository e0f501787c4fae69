// Received lines through ProcessIncoming, with the client registered and in
// its channel, the screen handlers installed and the session log on.
// Input: one byte that picks the screen's height, then the bytes the server
// sends, all at once. Checks: every line sent is framed and short enough;
// while the lines are handled (no time passes) nothing but PONG goes beyond
// the burst of the pace, and once time passes what waited goes out, never
// faster than the pace; the screen stays sound and the input area and lower
// rule untouched; and the log holds exactly the lines that passed, in the
// order they passed, with the passwords of PASS and the Login line left out.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine.h"
#include "engine/tags.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_files.h"
#include "fakes/fake_socket.h"
#include "fuzz_checks.h"
#include "net/net.h"
#include "net/pacer.h"
#include "platform/console.h"
#include "shell/event_view.h"
#include "shell/screen.h"
#include "util/settings.h"

namespace {

constexpr std::string_view kOwnJoin = ":me!me@host JOIN :#os2\r\n";
constexpr const char* kLogFile = "session.log";
// The receive block of the transport: a pass takes a line or one block.
constexpr std::size_t kReceiveBlock = 4096;
// The window over which the pace is checked: the burst, then one line
// every interval.
constexpr std::int64_t kPaceWindowMs = 10000;
constexpr std::size_t kMostInPaceWindow = kPaceBurst + kPaceWindowMs / kPaceIntervalMs;
// Steps of at most one interval that drain the queue: it holds 256 lines.
constexpr int kMostDrainSteps = 600;

void Configure() {
    Settings = SettingsRecord();
    Settings.Server = "127.0.0.1";
    Settings.Port = 6667;
    Settings.LoginName = "vimo";
    Settings.UserNick = "me";
    Settings.UserPass = "hunter2";
    Settings.UserName = "Vimo Fuzz";
    Settings.LogFile = kLogFile;
    Settings.LogIt = true;
    Settings.VersionText = Str("Vimo/os2 ") + kVersion;
    Settings.FingerString = "finger text";
    Settings.UserInfoString = "user info";
    Settings.PartString = "bye";
    Settings.Login = "PRIVMSG NickServ :IDENTIFY sesame";
    Settings.Channel = "#os2";

    EngineInit();
    SetOnLeftChannel(ShowLeftChannel);
    SetOnJoinedChannel(ShowJoinedChannel);
    SetOnNames(ShowNames);
    SetOnText(ShowText);
    SetOnChannelMessage(ShowChannelMessage);
    SetOnChannelAction(ShowChannelAction);
    SetOnPrivateMessage(ShowPrivateMessage);
    SetOnPrivateAction(ShowPrivateAction);
    SetOnNotice(ShowNotice);
    SetOnAlert(ShowAlert);
    SetOnLoggedIn(ShowLoggedIn);
    SetOnWarning(ShowSessionWarning);
}

// Small screens (down to a one-row message window) most of the time,
// sometimes the largest.
int RowsFor(std::uint8_t pick) {
    return pick == 0xFF ? kMaxScreenRows : kMinNumLines + pick % 33;
}

// A line as the engine keeps it: a tag section (a first word that begins
// with "@") and the blanks after it, then at most kLineCapacity bytes.
std::string Kept(const std::string& line) {
    std::size_t restAt = 0;
    if (line.starts_with('@')) {
        restAt = std::min(line.find(' '), line.size());
        while (restAt < line.size() && line[restAt] == ' ') ++restAt;
    }
    return line.substr(0, restAt + std::size_t(kLineCapacity));
}

// The lines the engine takes from a byte stream that arrives in time: up
// to each LF, CR dropped, cut to what the transport assembles (a tag
// section, a blank and a line) and then as Kept; a last piece without LF
// is no line.
std::vector<std::string> ExpectedLines(std::string_view stream) {
    constexpr std::size_t kAssembled = std::size_t(kTagSectionMax) + 1 + kLineCapacity;
    std::vector<std::string> lines;
    std::string line;
    for (char ch : stream) {
        if (ch == '\n') {
            lines.push_back(Kept(line));
            line.clear();
        } else if (ch != '\r' && line.size() < kAssembled) {
            line.push_back(ch);
        }
    }
    return lines;
}

// The log's form of a sent line: no password of PASS or of the Login line.
std::string Masked(const std::string& line) {
    if (line.starts_with("PASS ")) return "PASS ";
    if (line.starts_with("AUTHENTICATE ")) return "AUTHENTICATE ";
    std::string login = Settings.Login.ToString();
    if (line == login) return line.substr(0, line.find(' ') + 1);
    return line;
}

struct Session {
    std::vector<std::string> records;  // the log as it should be
    std::vector<fake_socket::TimedSend> sent;
};

// The lines sent since the last call: framed, and recorded as the log has them.
void NoteSent(Session& session) {
    for (const fake_socket::TimedSend& send : fake_socket::TakeTimedSends()) {
        for (const std::string& line : SentLines(send.bytes)) {
            session.records.push_back("S\xB3 " + Masked(line));
            session.sent.push_back({send.atMs, line});
        }
    }
    fake_socket::TakeSent();
}

// Lets the engine take every line that arrived, as the main loop would; no
// time passes meanwhile.
void ProcessAll(Session& session, const std::vector<std::string>& lines, std::size_t bytes,
                int rows) {
    std::string untouched = ScreenRowsSnapshot(rows - 3, rows);
    std::size_t mostPasses = lines.size() + bytes / kReceiveBlock + 2;
    std::size_t read = 0;
    for (std::size_t passes = 0; NetDataWaiting(); ++passes) {
        FUZZ_CHECK(passes < mostPasses);
        NetSendQueued();
        NoteSent(session);
        if (ProcessIncoming()) {
            FUZZ_CHECK(read < lines.size());
            session.records.push_back("R\xB3 " + lines[read++]);
            if (read == 1) FUZZ_CHECK(CurrentChannel == "#os2");
        }
        NoteSent(session);
        CheckScreenChanges(4, rows - 4);
        FUZZ_CHECK(ScreenRowsSnapshot(rows - 3, rows) == untouched);
    }
    FUZZ_CHECK(read == lines.size());
}

// What waits for the pace or for the JOIN's pause goes out as time passes.
void LetTimePass(Session& session) {
    int steps = 0;
    while (NetQueuedLines() > 0 || EngineDueMs() != kEngineNothingDueMs) {
        FUZZ_CHECK(++steps <= kMostDrainSteps);
        fake_clock::Advance(std::clamp<std::int64_t>(EngineDueMs(), 1, kPaceIntervalMs));
        RunEngineTimers();
        NetSendQueued();
        NoteSent(session);
    }
}

// PONG, and the capability negotiation's few lines (CAP LS, REQ and END,
// each at most once a connection), go ahead of the pace.
bool IsUnpaced(const std::string& line) {
    return line.starts_with("PONG ") || line.starts_with("CAP ");
}

// Only those go ahead of the pace: within any window no more lines leave
// than the burst and one line for each interval.
void CheckPace(const Session& session) {
    std::size_t atOnce = 0;
    for (const fake_socket::TimedSend& send : session.sent) {
        atOnce += send.atMs == 0 && !IsUnpaced(send.bytes);
    }
    FUZZ_CHECK(atOnce <= std::size_t(kPaceBurst));
    for (std::size_t i = 0; i < session.sent.size(); ++i) {
        std::size_t inWindow = 0;
        for (std::size_t j = i; j < session.sent.size(); ++j) {
            if (session.sent[j].atMs >= session.sent[i].atMs + kPaceWindowMs) break;
            inWindow += !IsUnpaced(session.sent[j].bytes);
        }
        FUZZ_CHECK(inWindow <= kMostInPaceWindow);
    }
}

void CheckLog(const Session& session) {
    std::string log = fake_files::Contents(kLogFile);
    std::string expected;
    for (const std::string& record : session.records) expected += record + "\r\n";
    FUZZ_CHECK(log == expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static bool configured = (Configure(), true);
    (void)configured;

    int rows = RowsFor(data[0]);
    std::string stream(kOwnJoin);
    stream.append(reinterpret_cast<const char*>(data + 1), size - 1);

    fake_socket::Reset();
    fake_clock::Reset();
    fake_files::Reset();
    ConsoleInit();
    CurrentChannel = Str();
    Settings.NumLines = std::uint16_t(rows);
    DrawScreen();
    DrawInputLine(Str());
    CheckScreen(4, rows - 4);

    Session session;
    FUZZ_CHECK(ConnectAndRegister());
    NoteSent(session);
    FUZZ_CHECK(session.records.size() == 4);

    fake_socket::Feed(stream);
    fake_socket::PeerClose();
    ProcessAll(session, ExpectedLines(stream), stream.size(), rows);
    LetTimePass(session);
    CheckPace(session);
    CheckScreen(4, rows - 4);
    Disconnect();
    CheckLog(session);
    // What the fakes hold goes now, so that libFuzzer's leak check sees a
    // run free everything it took.
    fake_socket::Reset();
    fake_files::Reset();
    return 0;
}
