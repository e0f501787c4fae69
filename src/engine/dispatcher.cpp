#include <algorithm>
#include <cstring>
#include <string_view>

#include "engine/callbacks.h"
#include "engine/channel_events.h"
#include "engine/engine.h"
#include "engine/negotiation.h"
#include "engine/outgoing.h"
#include "engine/parser.h"
#include "engine/registration.h"
#include "engine/session_log.h"
#include "engine/silence.h"
#include "engine/tags.h"
#include "engine/user_replies.h"
#include "net/clock_str.h"
#include "net/net.h"
#include "util/settings.h"

namespace {

// Width of the channel name column of a channel-list entry.
constexpr std::uint8_t kListNameWidth = 40;

struct Row {
    const char* command;
    void (*classify)();
};

bool RestHasColon() {
    return std::memchr(LineBuf, ':', std::size_t(LineLen)) != nullptr;
}

bool RestHasBlank() {
    return std::memchr(LineBuf, ' ', std::size_t(LineLen)) != nullptr;
}

bool RestStartsWithColon() {
    return LineLen > 0 && LineBuf[0] == ':';
}

void TakeTrailingText() {
    SkipToColon();
    TakeRestAsText();
}

// A one-word last parameter may come without its colon (servers send
// "JOIN #chan" and "PING token" so); then it is the next word.
void TakeLastParameter() {
    if (RestHasColon()) {
        TakeTrailingText();
    } else {
        SetText(NextWord());
    }
}

bool IsOwnNick(const Str& nick) {
    return nick == OwnNick;
}

// Numerics 400 to 599 report that something the client sent was refused.
bool IsErrorNumeric(const Str& command) {
    std::string_view code = command.View();
    auto isDigit = [](char ch) { return ch >= '0' && ch <= '9'; };
    return code.size() == 3 && (code[0] == '4' || code[0] == '5') && isDigit(code[1]) &&
           isDigit(code[2]);
}

// Phase one, lines from users.

void ClassifyQuit() {
    ParsedLine.Kind = EventKind::Leave;
}

void ClassifyNotice() {
    TakeTrailingText();
    ParsedLine.Kind = EventKind::Notice;
}

// A notice without a prefix comes from the server we are connected to.
void ClassifyServerNotice() {
    ParsedLine.SenderNick = Settings.Server;
    ClassifyNotice();
}

void ClassifyJoin() {
    TakeLastParameter();
    ParsedLine.Kind = EventKind::Join;
}

void ClassifyPrivMsg() {
    ParsedLine.Target = NextWord();
    TakeTrailingText();
    ParsedLine.Kind = EventKind::PrivMsg;
}

void ClassifyPart() {
    if (!IsOwnNick(ParsedLine.SenderNick)) {
        ParsedLine.Kind = EventKind::Leave;
        return;
    }
    CurrentChannel = Str();
    EventHandlers.OnLeftChannel();
}

void ClassifyNick() {
    TakeLastParameter();
    Str newNick = TextAsStr();
    bool own = IsOwnNick(ParsedLine.SenderNick);
    if (own && !newNick.Empty()) OwnNick = newNick;
    if (!newNick.Empty()) ComposeNickChange(newNick, own);
    SendNames();
}

constexpr Row kUserRows[] = {
    {"QUIT", ClassifyQuit},       {"NOTICE", ClassifyNotice}, {"JOIN", ClassifyJoin},
    {"PRIVMSG", ClassifyPrivMsg}, {"PART", ClassifyPart},     {"NICK", ClassifyNick},
    {"KICK", ClassifyKick},       {"TOPIC", ClassifyTopic},   {"MODE", ClassifyChannelMode},
    {"INVITE", ClassifyInvite},
};

// Phase one, lines from the server.

// The prefix of the server line being classified.
Str serverName;

void ClassifyServerText() {
    TakeTrailingText();
    ParsedLine.Kind = EventKind::ServerText;
}

void ClassifyWelcome() {
    NegotiationUnsupported();
    NoteWelcome(RestStartsWithColon() ? Str() : NextWord());
    ClassifyServerText();
}

// The end of the message of the day (376), or its absence (422).
void ClassifyEndOfMotd() {
    JoinAfterPause();
    TakeTrailingText();
    ParsedLine.Kind = EventKind::ServerText;
}

void ClassifyListEntry() {
    SkipWord();  // our own nick
    Str name = NextWord();
    Str users = NextWord();
    SetText(PadRight(name, kListNameWidth) + " " + IntToStr(StrToInt(users)));
    ParsedLine.Kind = EventKind::ListEntry;
}

void ClassifyNames() {
    SkipToColon();
    EventHandlers.OnNames();
}

void IgnoreLine() {}

void ClassifyEndOfNames() {
    NamesAnswered();
}

// "#chan: Cannot send to channel": the parameters between our nick and the
// text name what was refused; a last parameter without its colon is the text.
void ClassifyRefusal() {
    if (!RestStartsWithColon()) TakeWord();  // our nick, or "*" before the welcome
    Str about;
    while (!RestStartsWithColon() && RestHasBlank()) {
        if (!about.Empty()) about.Append(' ');
        about.Append(NextWord());
    }
    if (RestStartsWithColon()) DropFirstChar();
    SetText(about.Empty() || LineLen == 0 ? about : about + ": ");
    AppendRestToText();
    ParsedLine.Kind = EventKind::Refusal;
}

void ClassifyRefusedNick() {
    if (!RetryRefusedNick()) ClassifyRefusal();
}

// Servers send their own notices with their name as the prefix, whatever the
// target (our nick, "*", "AUTH"); the name stands as the sender.
void ClassifyNoticeFromServer() {
    ParsedLine.SenderNick = serverName;
    ClassifyNotice();
}

// A server that does not know CAP says so with 421; the user asked for
// nothing, so nothing is shown.
void ClassifyUnknownCommand() {
    std::string_view rest(reinterpret_cast<const char*>(LineBuf), std::size_t(LineLen));
    std::size_t blank = rest.find(' ');
    if (blank != std::string_view::npos && rest.substr(blank + 1).starts_with("CAP ")) {
        NegotiationUnsupported();
        return;
    }
    ClassifyRefusal();
}

void ClassifyCap() {
    NegotiationCap();
}

void ClassifyAuthenticate() {
    NegotiationAuthenticate();
}

// 412 (no text to send) answers the keep-alive, by design. 900 to 908 are
// the SASL login's outcomes.
constexpr Row kServerRows[] = {
    {"001", ClassifyWelcome},
    {"376", ClassifyEndOfMotd},
    {"422", ClassifyEndOfMotd},
    {"322", ClassifyListEntry},
    {"353", ClassifyNames},
    {"412", IgnoreLine},
    {"366", ClassifyEndOfNames},
    {"432", ClassifyRefusedNick},
    {"433", ClassifyRefusedNick},
    {"421", ClassifyUnknownCommand},
    {"CAP", ClassifyCap},
    {"AUTHENTICATE", ClassifyAuthenticate},
    {"900", [] { NegotiationSaslNumeric(900); }},
    {"902", [] { NegotiationSaslNumeric(902); }},
    {"903", [] { NegotiationSaslNumeric(903); }},
    {"904", [] { NegotiationSaslNumeric(904); }},
    {"905", [] { NegotiationSaslNumeric(905); }},
    {"906", [] { NegotiationSaslNumeric(906); }},
    {"NOTICE", ClassifyNoticeFromServer},
    {"332", ClassifyTopicReply},
    {"333", ClassifyTopicSetter},
    {"331", ClassifyNoTopic},
};

// Phase one, lines without a prefix.

void ClassifyPing() {
    TakeLastParameter();
    ParsedLine.Kind = EventKind::Ping;
}

void ClassifyError() {
    TakeLastParameter();
    ParsedLine.Kind = EventKind::Error;
}

constexpr Row kBareRows[] = {{"NOTICE", ClassifyServerNotice},
                             {"PING", ClassifyPing},
                             {"ERROR", ClassifyError},
                             {"CAP", ClassifyCap},
                             {"AUTHENTICATE", ClassifyAuthenticate}};

// Runs the first row whose command equals `command` exactly, else `otherwise`.
template <std::size_t N>
void RunRow(const Row (&rows)[N], const Str& command, void (*otherwise)()) {
    for (const Row& row : rows) {
        if (command == row.command) {
            row.classify();
            return;
        }
    }
    otherwise();
}

void Classify() {
    Str word = TakeWord();
    if (word.Empty() || word[1] != ':') {
        RunRow(kBareRows, word, IgnoreLine);
        return;
    }
    word.Delete(1, 1);
    int bang = Find(Str("!"), word);
    if (bang == 0) {
        serverName = word;
        Str command = TakeWord();
        if (ClassifyUserReply(command)) return;
        RunRow(kServerRows, command,
               IsErrorNumeric(command) ? ClassifyRefusal : ClassifyServerText);
        return;
    }
    ParsedLine.SenderNick = Copy(word, 1, bang - 1);
    RunRow(kUserRows, TakeWord(), IgnoreLine);
}

// The line as it came: a tag section, a blank and the 511 bytes a line
// without tags may have.
unsigned char receivedLine[kTagSectionMax + 1 + kLineCapacity];

// Tags come off first; the rest is parsed as a line without tags, cut as
// one. Returns the length of the line as kept: its tags and that rest.
std::int32_t TakeLineAfterTags(std::int32_t len) {
    LineTags tags = TakeTags(receivedLine, len);
    ParsedLine.TagTimeSecs = tags.timeSecs;
    LineLen = std::min(len - tags.restAt, kLineCapacity);
    std::memcpy(LineBuf, receivedLine + tags.restAt, std::size_t(LineLen));
    return tags.restAt + LineLen;
}

// Phase two.

// "alice is joining #os2 (12:00:00)", stripped, to OnText; at the time the
// server stamped on it, if any (a bouncer's playback comes late).
void ShowArrivalOrDeparture(const char* what) {
    Str when = ParsedLine.TagTimeSecs != 0 ? TimeStrAt(ParsedLine.TagTimeSecs) : TimeStr();
    SetText(ParsedLine.SenderNick + what + CurrentChannel + " (" + when + ")");
    StripFormatting();
    EventHandlers.OnText();
}

void ActOnNotice() {
    StripFormatting();
    EventHandlers.OnNotice();
}

void ActOnListEntry() {
    StripFormatting();
    EventHandlers.OnText();
}

void ActOnRefusal() {
    StripFormatting();
    EventHandlers.OnAlert();
}

// The server's last word before it closes the connection.
// A kick, a topic, a nick or mode change: one composed line.
void ActOnChannelEvent() {
    StripFormatting();
    EventHandlers.OnText();
}

// We were put out of the channel; the window says by whom and why.
void ActOnKicked() {
    StripFormatting();
    EventHandlers.OnAlert();
}

void ActOnError() {
    StripFormatting();
    LastServerError = TextAsStr();
    EventHandlers.OnAlert();
}

void ActOnPing() {
    SendLineNow("PONG :" + TextAsStr());
}

void ActOnJoin() {
    if (IsOwnNick(ParsedLine.SenderNick)) {
        CurrentChannel = TextAsStr();
        EventHandlers.OnJoinedChannel();
    }
    ShowArrivalOrDeparture(" is joining ");
    SendNames();
}

void ActOnLeave() {
    ShowArrivalOrDeparture(" is leaving ");
    SendNames();
}

bool StartsWith(const Str& s, const char* word) {
    return s.View().starts_with(word);
}

// Replies are built from the query's own words and our settings only.
void AnswerCtcpQuery(Str query) {
    query.Delete(query.Len(), 1);  // the closing marker, or a last real character
    query.Delete(1, 1);
    if (StartsWith(query, "PING")) {
        SendCtcpReply(query);
    } else if (StartsWith(query, "VERSION")) {
        SendCtcpReply("VERSION " + Settings.VersionText);
    } else if (StartsWith(query, "CLIENTINFO")) {
        SendCtcpReply("CLIENTINFO " + Settings.VersionText);
    } else if (StartsWith(query, "FINGER")) {
        SendCtcpReply("FINGER " + Settings.FingerString);
    } else if (StartsWith(query, "USERINFO")) {
        SendCtcpReply("USERINFO " + Settings.UserInfoString);
    } else if (StartsWith(query, "TIME")) {
        SendCtcpReply("TIME " + DateTimeStr());
    }
}

void ActOnPrivMsg() {
    bool action = IsAction();
    bool toUs = IsOwnNick(ParsedLine.Target);
    if (toUs && !action && ParsedLine.TextLen > 0 && ParsedLine.Text[0] == kCtcpMarker) {
        AnswerCtcpQuery(TextAsStr());
        return;
    }
    StripFormatting();
    if (toUs) {
        (action ? EventHandlers.OnPrivateAction : EventHandlers.OnPrivateMessage)();
    } else {
        (action ? EventHandlers.OnChannelAction : EventHandlers.OnChannelMessage)();
    }
}

void Act() {
    switch (ParsedLine.Kind) {
        case EventKind::Notice:
            ActOnNotice();
            break;
        case EventKind::Ping:
            ActOnPing();
            break;
        case EventKind::Join:
            ActOnJoin();
            break;
        case EventKind::PrivMsg:
            ActOnPrivMsg();
            break;
        case EventKind::Leave:
            ActOnLeave();
            break;
        case EventKind::ListEntry:
            ActOnListEntry();
            break;
        case EventKind::Refusal:
            ActOnRefusal();
            break;
        case EventKind::Error:
            ActOnError();
            break;
        case EventKind::ChannelEvent:
            ActOnChannelEvent();
            break;
        case EventKind::Kicked:
            ActOnKicked();
            break;
        case EventKind::None:
        case EventKind::ServerText:
            break;
    }
}

// Every field a line sets, back to none. The buffers keep their old bytes,
// which nothing reads past the lengths: clearing them would be a kilobyte of
// writes for each received line.
void ForgetParsedLine() {
    ParsedLine.SenderNick.Truncate(0);
    ParsedLine.Target.Truncate(0);
    ParsedLine.Kind = EventKind::None;
    ParsedLine.TextLen = 0;
    ParsedLine.TagTimeSecs = 0;
}

}  // namespace

bool ProcessIncoming() {
    ForgetParsedLine();
    std::int32_t len = 0;
    bool whole = NetReadLine(receivedLine, sizeof receivedLine, len);
    if (whole) {
        SilenceHeard();
        LogReceivedLine(receivedLine, TakeLineAfterTags(len));
        Classify();
        Act();
    }
    ForgetParsedLine();
    return whole;
}
