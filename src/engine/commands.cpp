#include <algorithm>

#include "engine/callbacks.h"
#include "engine/engine.h"
#include "engine/negotiation.h"
#include "engine/outgoing.h"
#include "engine/parser.h"
#include "engine/registration.h"
#include "engine/session_log.h"
#include "engine/silence.h"
#include "net/net.h"
#include "net/timers.h"
#include "util/settings.h"

ShortStr<80> CurrentChannel;
Str OwnNick;
Str LastServerError;

namespace {

// A moment for the server, and for services that the Login line talks to,
// between the end of the message of the day and the JOIN.
constexpr std::int32_t kJoinPauseSecs = 1;
// Other nicks tried when the server refuses UserNick before the welcome:
// "vimo_", "vimo__", "vimo___", as clients commonly do.
constexpr int kMaxNickRetries = 3;

bool welcomed = false;
int nickRetries = 0;

bool joinPending = false;
TickTimer joinTimer;
// The JOIN of this connection has gone (or there was none to send): from
// then on the channel to join again is the one the client is in.
bool joinDone = false;
// What the next connection joins: Channel at first, then the channel the
// client was in when its connection was lost.
Str joinChannel;
// Connections begun in this run: the first one replaces the session log,
// every later one appends to it.
int connectionsBegun = 0;

// One NAMES at a time: a change of the channel while one is on its way only
// notes that another is wanted once its answer (366) has come. A netsplit
// that rejoins 200 users so costs two NAMES, not 200.
bool namesAsked = false;
bool namesWanted = false;

Str CtcpFramed(const Str& text) {
    Str framed = CharToStr(kCtcpMarker);
    framed.Append(text);
    framed.Append(kCtcpMarker);
    return framed;
}

// To the channel, or as a raw protocol line while in none.
void SendToChannelOrRaw(const Str& text) {
    if (CurrentChannel.Empty()) {
        SendLine(text);
    } else {
        SendLine("PRIVMSG " + CurrentChannel + " :" + text);
    }
}

const char* DropReason(NetDropReason why) {
    switch (why) {
        case NetDropReason::NoRoom:
            return "too much waiting to be sent";
        case NetDropReason::NotTaken:
            return "the server took nothing for 60 seconds";
        case NetDropReason::LeftBehind:
            return "the session ended first";
        case NetDropReason::NotConnected:
            return "not connected";
        case NetDropReason::Lost:
            return "the connection was lost";
        case NetDropReason::SendFailed:
            break;
    }
    return "the connection failed";
}

// A line that will not be sent is shown as the log would record it, so
// that no password reaches the screen. The report may come in the middle
// of a dispatch, whose line it leaves as it found it.
void ReportNotSent(const Str& line, NetDropReason why) {
    if (line.View().starts_with("NAMES ")) namesAsked = false;
    ParsedLineRecord dispatched = ParsedLine;
    ParsedLine = ParsedLineRecord{};
    SetText(Str("not sent (") + DropReason(why) + "): " + WithoutPasswords(line));
    EventHandlers.OnAlert();
    ParsedLine = dispatched;
}

}  // namespace

void SendLine(const Str& line) {
    NetQueueLine(line, NetSendKind::Paced);
}

void SendLineNow(const Str& line) {
    NetQueueLine(line, NetSendKind::Urgent);
}

void SendLongLineNow(std::string_view line) {
    NetQueueLongLine(line, NetSendKind::Urgent);
}

void SendToChannel(const Str& text) {
    SendToChannelOrRaw(text);
}

void SendAction(const Str& text) {
    SendToChannelOrRaw(CtcpFramed("ACTION" + text));
}

void SendPrivMsg(const Str& text) {
    Str rest = TrimLeft(text);
    int blank = Find(Str(" "), rest);
    // Without a message after the target there is nothing to send.
    if (blank == 0) return;
    Str target = Copy(rest, 1, blank - 1);
    Str message = Copy(rest, blank + 1, rest.Len());
    SendLine("PRIVMSG " + target + " :" + message);
}

void SendNick(const Str& nick) {
    SendLine("NICK " + TrimLeft(nick));
}

void SendNames() {
    if (CurrentChannel.Empty()) return;
    if (namesAsked) {
        namesWanted = true;
        return;
    }
    namesAsked = true;
    namesWanted = false;
    SendLine("NAMES " + CurrentChannel);
}

void NamesAnswered() {
    namesAsked = false;
    if (namesWanted) SendNames();
}

// Ahead of the lines still waiting for the pace, which are given up: they
// would reach the server after the QUIT, if at all.
void SendQuit(const Str& message) {
    joinPending = false;
    if (!CurrentChannel.Empty()) {
        SendLineNow("PART " + CurrentChannel + " :" + Settings.PartString);
    }
    CurrentChannel = Str();
    SendLineNow(message.Empty() ? Str("QUIT") : "QUIT :" + message);
    NetDropWaiting();
}

// Paced with the rest, and not even queued while others wait: queries from
// many clones can neither get us cut off for flooding nor fill the queue.
void SendCtcpReply(const Str& text) {
    NetQueueLine("NOTICE " + ParsedLine.SenderNick + " :" + CtcpFramed(text),
                 NetSendKind::CtcpReply);
}

// Not after a failed login: the session is over, and the Login line may
// carry a password.
void JoinAfterPause() {
    if (!LoginFailure.Empty()) return;
    TimerStart(joinTimer, kJoinPauseSecs);
    joinPending = true;
}

std::int32_t EngineDueMs() {
    std::int32_t due = joinPending ? TimerRemainingMs(joinTimer) : kEngineNothingDueMs;
    due = std::min(due, NegotiationDueMs());
    return NetConnected() ? std::min(due, SilenceDueMs()) : due;
}

void RunEngineTimers() {
    RunNegotiationTimer();
    if (NetConnected()) RunSilenceTimer();
    if (!joinPending || !TimerExpired(joinTimer)) return;
    joinPending = false;
    joinDone = true;
    if (!Settings.Login.Empty()) SendLine(Settings.Login);
    // No channel to join: an empty JOIN only earns a refusal.
    if (!joinChannel.Empty()) SendLine("JOIN " + joinChannel);
}

void ForgetEarlierConnections() {
    connectionsBegun = 0;
}

bool EngineRegistered() {
    return welcomed;
}

void ConnectionLost() {
    if (joinDone) joinChannel = CurrentChannel;
    joinPending = false;
    CurrentChannel = Str();
    NetDropEverything();
    Disconnect();
}

namespace {

// Everything the engine knows of one connection starts again with the
// next; the transport's half-received line and its queue start empty with
// each NetConnect.
void ResetConnectionState() {
    if (connectionsBegun == 0) joinChannel = Settings.Channel;
    OwnNick = Settings.UserNick;
    LastServerError = Str();
    welcomed = false;
    nickRetries = 0;
    joinPending = false;
    joinDone = false;
    namesAsked = namesWanted = false;
    SilenceHeard();
}

}  // namespace

// The registration goes within the first burst of the pace; CAP LS goes
// first and costs none of it. Every connection of the run, the first and
// each one after a loss, comes here.
bool ConnectAndRegister() {
    ResetConnectionState();
    NetSetReporters(LogSentLine, ReportNotSent);
    NetTls tls;
    tls.on = Settings.TLS;
    tls.verify = Settings.TLSVerify;
    tls.caFile = Settings.TLSCAFile;
    tls.certFile = Settings.TLSCert;
    if (NetConnect(Settings.Server, Settings.Port, tls) != kNetOk) return false;
    if (Settings.LogIt) OpenSessionLog(connectionsBegun == 0);
    ++connectionsBegun;
    NegotiationStart();
    // An empty PASS is a syntax error to servers that want none.
    if (!Settings.UserPass.Empty()) SendLine("PASS " + Settings.UserPass);
    SendLine("NICK " + OwnNick);
    SendLine("USER " + Settings.LoginName + " host server :" + Settings.UserName);
    return true;
}

void NoteWelcome(const Str& nick) {
    welcomed = true;
    if (!nick.Empty()) OwnNick = nick;
}

bool RetryRefusedNick() {
    if (welcomed || nickRetries == kMaxNickRetries) return false;
    ++nickRetries;
    OwnNick = Settings.UserNick + CharStr('_', nickRetries);
    SendLine("NICK " + OwnNick);
    return true;
}

void Disconnect() {
    if (Settings.LogIt) CloseSessionLog();
    NetClose();
}
