#include "engine/engine.h"
#include "engine/parser.h"
#include "engine/registration.h"
#include "engine/session_log.h"
#include "net/net.h"
#include "util/settings.h"

ShortStr<80> CurrentChannel;
Str OwnNick;
Str LastServerError;

namespace {

// A line and its CR LF must fit in one 255-character string.
constexpr int kMaxLineLen = 253;
// Other nicks tried when the server refuses UserNick before the welcome:
// "vimo_", "vimo__", "vimo___", as clients commonly do.
constexpr int kMaxNickRetries = 3;

bool welcomed = false;
int nickRetries = 0;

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

}  // namespace

void SendLine(const Str& line) {
    Str cut = Copy(line, 1, kMaxLineLen);
    NetSendStr(cut + "\r\n");
    LogSentLine(cut);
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
    if (!CurrentChannel.Empty()) SendLine("NAMES " + CurrentChannel);
}

void PartChannel() {
    if (!CurrentChannel.Empty()) SendLine("PART " + CurrentChannel + " :" + Settings.PartString);
}

void SendCtcpReply(const Str& text) {
    SendLine("NOTICE " + ParsedLine.SenderNick + " :" + CtcpFramed(text));
}

bool ConnectAndRegister() {
    NetTls tls;
    tls.on = Settings.TLS;
    tls.verify = Settings.TLSVerify;
    tls.caFile = Settings.TLSCAFile;
    tls.certFile = Settings.TLSCert;
    if (NetConnect(Settings.Server, Settings.Port, tls) != kNetOk) return false;
    if (Settings.LogIt) OpenSessionLog();
    OwnNick = Settings.UserNick;
    LastServerError = Str();
    welcomed = false;
    nickRetries = 0;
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
