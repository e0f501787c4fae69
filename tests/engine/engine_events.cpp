/*
 * Records what the engine reports so that tests can compare it as text. RecordEvents starts the
 * engine and hooks its callbacks to Record, which turns the engine's global state at that moment
 * into one row; TakeEvents hands the rows over. The other helpers supply fixed settings, CTCP
 * framing and a temporary directory for each process and group.
 */
#include "engine/engine_events.h"

#include "engine/engine.h"
#include "util/settings.h"

namespace {

// Rows in order of arrival, kept until TakeEvents or the next RecordEvents.
std::vector<std::string> events;

const char* KindName(EventKind kind) {
    // Without a default case, a compiler that warns about switches can point out a new kind that
    // has no name here.
    switch (kind) {
        case EventKind::None:
            return "None";
        case EventKind::Notice:
            return "Notice";
        case EventKind::Ping:
            return "Ping";
        case EventKind::Error:
            return "Error";
        case EventKind::Join:
            return "Join";
        case EventKind::PrivMsg:
            return "PrivMsg";
        case EventKind::ServerText:
            return "ServerText";
        case EventKind::Leave:
            return "Leave";
        case EventKind::ListEntry:
            return "ListEntry";
        case EventKind::Refusal:
            return "Refusal";
        case EventKind::ChannelEvent:
            return "ChannelEvent";
        case EventKind::Kicked:
            return "Kicked";
    }
    return "?";
}

// Control bytes as ^A, ^B ... so that a table row stays readable.
std::string Visible(const unsigned char* bytes, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        if (bytes[i] < 32) {
            out += '^';
            // '@' is 64, so byte 1 becomes ^A and byte 13 becomes ^M.
            out += char('@' + bytes[i]);
        } else {
            out += char(bytes[i]);
        }
    }
    return out;
}

void Record(const char* slot, bool withLine) {
    // Sender, target and time appear only when set, so a row can read "OnNotice(Notice) from=bob
    // text=hi chan=#os2", while text= and chan= stay even when empty.
    std::string seen = std::string(slot) + "(" + KindName(ParsedLine.Kind) + ")";
    if (!ParsedLine.SenderNick.Empty()) seen += " from=" + ParsedLine.SenderNick.ToString();
    if (!ParsedLine.Target.Empty()) seen += " to=" + ParsedLine.Target.ToString();
    seen += " text=" + Visible(ParsedLine.Text, ParsedLine.TextLen);
    seen += " chan=" + CurrentChannel.ToString();
    if (ParsedLine.TagTimeSecs != 0) seen += " time=" + std::to_string(ParsedLine.TagTimeSecs);
    if (withLine) seen += " line=" + Visible(LineBuf, std::size_t(LineLen));
    events.push_back(seen);
}

}  // namespace

void UseTestSettings() {
    // A fresh record first, so that no value from an earlier test survives in a field not set
    // below.
    Settings = SettingsRecord{};
    Settings.Server = "127.0.0.1";
    Settings.Port = 6667;
    Settings.UserNick = "me";
    Settings.LoginName = "login";
    Settings.UserName = "Full Name";
    Settings.Channel = "#os2";
    Settings.VersionText = "vimo v3.00";
    Settings.FingerString = "finger text";
    Settings.UserInfoString = "user info";
    Settings.PartString = "bye all";
    // Logging is on by default and has to be turned off explicitly.
    Settings.LogIt = false;
}

void RecordEvents() {
    EngineInit();
    // Rows that an earlier test left untaken are dropped.
    events.clear();
    SetOnLeftChannel([] { Record("OnLeftChannel", false); });
    SetOnJoinedChannel([] { Record("OnJoinedChannel", false); });
    // The one slot that also records the raw line from LineBuf.
    SetOnNames([] { Record("OnNames", true); });
    SetOnText([] { Record("OnText", false); });
    SetOnChannelMessage([] { Record("OnChannelMessage", false); });
    SetOnChannelAction([] { Record("OnChannelAction", false); });
    SetOnPrivateMessage([] { Record("OnPrivateMessage", false); });
    SetOnPrivateAction([] { Record("OnPrivateAction", false); });
    SetOnNotice([] { Record("OnNotice", false); });
    SetOnAlert([] { Record("OnAlert", false); });
    SetOnLoggedIn([] { Record("OnLoggedIn", false); });
    SetOnWarning([] { Record("OnWarning", false); });
}

std::vector<std::string> TakeEvents() {
    std::vector<std::string> taken;
    // The swap leaves the list empty, so the next call returns only newer rows.
    taken.swap(events);
    return taken;
}

std::string Ctcp(const std::string& text) {
    // Visible shows the framing bytes as ^A: Ctcp("VERSION") appears in a row as ^AVERSION^A.
    return "\x01" + text + "\x01";
}

std::filesystem::path ScratchDir(const std::string& group) {
    namespace fs = std::filesystem;
    // The process number keeps test programs running at the same time out of each other's
    // directories.
    fs::path dir = fs::temp_directory_path() / ("vimo-" + group + "-" + OwnPid());
    // Leftovers go first, so a second call with the same group also empties the directory handed
    // out before.
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

std::string OwnPid() {
    // On Linux this link points to the number of the process that reads it.
    return std::filesystem::read_symlink("/proc/self").filename().string();
}
