// Received lines through ProcessIncoming, with the client registered and in
// its channel, the screen handlers installed and the session log on.
// Input: one byte that picks the screen's height, then the bytes the server
// sends. Checks: every line sent is framed and short enough, a received
// line causes at most two sent lines, the screen stays sound and the input
// area and lower rule untouched, and the log holds exactly the lines that
// passed, with the passwords of PASS and the Login line left out.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_files.h"
#include "fakes/fake_socket.h"
#include "fuzz_checks.h"
#include "net/net.h"
#include "platform/console.h"
#include "shell/event_view.h"
#include "shell/screen.h"
#include "util/settings.h"

namespace {

constexpr std::string_view kOwnJoin = ":me!me@host JOIN :#os2\r\n";
constexpr const char* kLogFile = "session.log";
// Lines a single received line may cause: Login and JOIN after numeric 376.
constexpr std::size_t kMostRepliesPerLine = 2;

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
}

// Small screens (down to a one-row message window) most of the time,
// sometimes the largest.
int RowsFor(std::uint8_t pick) {
    return pick == 0xFF ? kMaxScreenRows : kMinNumLines + pick % 33;
}

// The lines NetReadLine makes of a byte stream that arrives in time: up to
// each LF, CR dropped, cut to the engine's capacity; a last piece without
// LF is no line.
std::vector<std::string> ExpectedLines(std::string_view stream) {
    std::vector<std::string> lines;
    std::string line;
    for (char ch : stream) {
        if (ch == '\n') {
            lines.push_back(line);
            line.clear();
        } else if (ch != '\r' && line.size() < std::size_t(kLineCapacity)) {
            line.push_back(ch);
        }
    }
    return lines;
}

// The log's form of a sent line: no password of PASS or of the Login line.
std::string Masked(const std::string& line) {
    if (line.starts_with("PASS ")) return "PASS ";
    std::string login = Settings.Login.ToString();
    if (line == login) return line.substr(0, line.find(' ') + 1);
    return line;
}

struct Session {
    std::vector<std::string> records;  // the log as it should be
    std::size_t passes = 0;
};

void ExpectSent(Session& session, std::size_t most) {
    std::vector<std::string> lines = SentLines(fake_socket::TakeSent());
    FUZZ_CHECK(lines.size() <= most);
    for (const std::string& line : lines) session.records.push_back("S\xB3 " + Masked(line));
}

// Lets the engine take every line that arrived, as the main loop would.
void ProcessAll(Session& session, const std::vector<std::string>& lines, int rows) {
    std::string untouched = ScreenRowsSnapshot(rows - 3, rows);
    std::size_t mostPasses = lines.size() + 2;
    while (NetDataWaiting()) {
        FUZZ_CHECK(session.passes < mostPasses);
        if (session.passes < lines.size())
            session.records.push_back("R\xB3 " + lines[session.passes]);
        ProcessIncoming();
        ++session.passes;
        if (session.passes == 1) FUZZ_CHECK(CurrentChannel == "#os2");
        ExpectSent(session, kMostRepliesPerLine);
        CheckScreenChanges(4, rows - 4);
        FUZZ_CHECK(ScreenRowsSnapshot(rows - 3, rows) == untouched);
    }
    FUZZ_CHECK(session.passes >= lines.size());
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
    ExpectSent(session, 3);
    FUZZ_CHECK(session.records.size() == 3);

    fake_socket::Feed(stream);
    fake_socket::PeerClose();
    ProcessAll(session, ExpectedLines(stream), rows);
    CheckScreen(4, rows - 4);
    Disconnect();
    CheckLog(session);
    // What the fakes hold goes now, so that libFuzzer's leak check sees a
    // run free everything it took.
    fake_socket::Reset();
    fake_files::Reset();
    return 0;
}
