#include "engine/negotiation.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "engine/callbacks.h"
#include "engine/engine.h"
#include "engine/outgoing.h"
#include "engine/parser.h"
#include "net/net.h"
#include "net/timers.h"
#include "util/settings.h"

Str LoginFailure;

namespace {

// A login that has no outcome by then will not have one.
constexpr std::int32_t kSaslLimitSecs = 20;
// AUTHENTICATE carries the answer in pieces of this many base64 bytes.
constexpr std::size_t kSaslPiece = 400;
// "user NUL user NUL password", each at most a settings value.
constexpr std::size_t kPlainMax = 3 * kShortStrMax + 2;
constexpr std::size_t kBase64Max = (kPlainMax + 2) / 3 * 4;
constexpr int kMostParams = 5;

enum class Phase : std::uint8_t { WaitingLs, WaitingAck, Authenticating, Done };

struct Capabilities {
    bool sasl = false;  // offered, and with our mechanism when it lists some
    bool saslListed = false;
    bool serverTime = false;
    bool multiPrefix = false;
};

Phase phase = Phase::Done;
Capabilities offered;
Capabilities asked;
Capabilities granted;  // over every line of the ACK
bool answered = false;  // the SASL answer went out
bool timing = false;
TickTimer saslLimit;

// The mechanism in use: PLAIN when only a user is set, empty for no SASL.
Str Mechanism() {
    if (Settings.SASLMech.Empty() && !Settings.SASLUser.Empty()) return Str("PLAIN");
    return Settings.SASLMech;
}

bool SaslWanted() {
    return !Mechanism().Empty();
}

// The parameters of the rest of LineBuf; a last one after ":" keeps its
// blanks. Returns how many, at most kMostParams.
int Params(std::string_view (&params)[kMostParams]) {
    std::string_view rest(reinterpret_cast<const char*>(LineBuf), std::size_t(LineLen));
    int count = 0;
    while (count < kMostParams) {
        rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
        if (rest.empty()) break;
        if (rest[0] == ':' || count == kMostParams - 1) {
            params[count++] = rest[0] == ':' ? rest.substr(1) : rest;
            break;
        }
        std::size_t blank = std::min(rest.find(' '), rest.size());
        params[count++] = rest.substr(0, blank);
        rest.remove_prefix(blank);
    }
    return count;
}

bool ListsMechanism(std::string_view mechanisms) {
    Str mechanism = Mechanism();
    std::string_view mech = mechanism.View();
    while (!mechanisms.empty()) {
        std::size_t comma = std::min(mechanisms.find(','), mechanisms.size());
        if (mechanisms.substr(0, comma) == mech) return true;
        mechanisms.remove_prefix(std::min(comma + 1, mechanisms.size()));
    }
    return false;
}

// Notes the capabilities we use among "name" and "name=value" items.
void NoteCapabilities(std::string_view list, Capabilities& caps) {
    while (!list.empty()) {
        std::size_t blank = std::min(list.find(' '), list.size());
        std::string_view item = list.substr(0, blank);
        list.remove_prefix(std::min(blank + 1, list.size()));
        std::size_t eq = std::min(item.find('='), item.size());
        std::string_view name = item.substr(0, eq);
        if (name == "sasl") {
            caps.saslListed = true;
            caps.sasl = eq == item.size() || ListsMechanism(item.substr(eq + 1));
        } else if (name == "server-time") {
            caps.serverTime = true;
        } else if (name == "multi-prefix") {
            caps.multiPrefix = true;
        }
    }
}

void SendCapEnd() {
    SendLineNow("CAP END");
    phase = Phase::Done;
    timing = false;
}

// Shown between dispatches as well: the line being dispatched, if any, is
// left as it was.
void Report(EventHandler handler, const Str& text) {
    ParsedLineRecord dispatched = ParsedLine;
    ParsedLine = ParsedLineRecord{};
    SetText(text);
    handler();
    ParsedLine = dispatched;
}

// A user who set up SASL does not want to appear unidentified: the session
// ends, unless SASLRequired=No lets it go on without the login. True when
// it goes on.
bool Fail(const Str& reason) {
    timing = false;
    Str text = "SASL login failed: " + reason;
    if (Settings.SASLRequired) {
        LoginFailure = reason;
        phase = Phase::Done;
        Report(EventHandlers.OnAlert, text);
        SendQuit();
        return false;
    }
    Report(EventHandlers.OnWarning, text + "; going on without logging in");
    return true;
}

// The end of a negotiation that failed without ending the session.
void FailAndEnd(const Str& reason) {
    if (Fail(reason)) SendCapEnd();
}

Str NotOfferedReason() {
    if (!offered.saslListed) return Str("the server does not offer SASL");
    return "the server does not offer SASL " + Mechanism();
}

// After the last LS line: one REQ for what we use, or the end at once.
void RequestCapabilities() {
    if (SaslWanted() && !offered.sasl && !Fail(NotOfferedReason())) return;
    asked = Capabilities{};
    asked.sasl = SaslWanted() && offered.sasl;
    asked.serverTime = offered.serverTime;
    asked.multiPrefix = offered.multiPrefix;
    Str list;
    if (asked.sasl) list.Append("sasl ");
    if (asked.serverTime) list.Append("server-time ");
    if (asked.multiPrefix) list.Append("multi-prefix ");
    if (list.Empty()) {
        SendCapEnd();
        return;
    }
    list.Truncate(list.Len() - 1);
    SendLineNow("CAP REQ :" + list);
    phase = Phase::WaitingAck;
}

// After the last ACK line.
void Acknowledged() {
    if (!asked.sasl) {
        SendCapEnd();
    } else if (!granted.saslListed) {
        FailAndEnd(Str("the server did not grant sasl"));
    } else {
        SendLineNow("AUTHENTICATE " + Mechanism());
        phase = Phase::Authenticating;
    }
}

void Refused() {
    if (asked.sasl) {
        FailAndEnd(Str("the server refused the capabilities asked for"));
    } else {
        SendCapEnd();
    }
}

// Clears a buffer that held a secret; through a volatile pointer, so that
// the compiler cannot drop the stores as dead.
void Wipe(void* bytes, std::size_t count) {
    volatile unsigned char* at = static_cast<unsigned char*>(bytes);
    for (std::size_t i = 0; i < count; ++i) at[i] = 0;
}

// Standard base64 of `count` bytes into `out`; returns the length written.
std::size_t Base64(const unsigned char* in, std::size_t count, char* out) {
    static constexpr char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::size_t len = 0;
    for (std::size_t at = 0; at < count; at += 3) {
        std::uint32_t group = std::uint32_t(in[at]) << 16;
        if (at + 1 < count) group |= std::uint32_t(in[at + 1]) << 8;
        if (at + 2 < count) group |= in[at + 2];
        out[len++] = kDigits[(group >> 18) & 63];
        out[len++] = kDigits[(group >> 12) & 63];
        out[len++] = at + 1 < count ? kDigits[(group >> 6) & 63] : '=';
        out[len++] = at + 2 < count ? kDigits[group & 63] : '=';
    }
    return len;
}

// Sends `encoded` in 400-byte AUTHENTICATE pieces; a last piece of exactly
// 400 bytes (or none at all) is followed by "AUTHENTICATE +".
void SendInPieces(std::string_view encoded) {
    char line[kNetLongLineMax];
    constexpr std::string_view kCommand = "AUTHENTICATE ";
    std::memcpy(line, kCommand.data(), kCommand.size());
    std::size_t last = 0;
    for (std::size_t at = 0; at < encoded.size(); at += kSaslPiece) {
        last = std::min(kSaslPiece, encoded.size() - at);
        std::memcpy(line + kCommand.size(), encoded.data() + at, last);
        SendLongLineNow(std::string_view(line, kCommand.size() + last));
    }
    if (last == 0 || last == kSaslPiece) SendLineNow("AUTHENTICATE +");
    Wipe(line, sizeof line);
}

// "user NUL user NUL password", base64: the identity to act as and the
// one to log in with are the same account.
void SendPlainAnswer() {
    unsigned char plain[kPlainMax];
    char encoded[kBase64Max];
    std::size_t len = 0;
    for (const Str* part : {&Settings.SASLUser, &Settings.SASLUser, &Settings.SASLPass}) {
        if (len > 0) plain[len++] = 0;
        std::memcpy(plain + len, part->Data(), std::size_t(part->Len()));
        len += std::size_t(part->Len());
    }
    std::size_t encodedLen = Base64(plain, len, encoded);
    SendInPieces(std::string_view(encoded, encodedLen));
    Wipe(plain, sizeof plain);
    Wipe(encoded, sizeof encoded);
}

// The server's words after our nick (and any parameters before its text).
Str ServerText(const std::string_view (&params)[kMostParams], int count) {
    return count == 0 ? Str() : Str(params[count - 1]);
}

void LoggedIn(const std::string_view (&params)[kMostParams], int count) {
    // "nick nick!user@host account :You are now logged in as account"
    Str account = count >= 4 ? Str(params[2]) : ServerText(params, count);
    Report(EventHandlers.OnLoggedIn, "logged in as " + account);
}

}  // namespace

void NegotiationStart() {
    phase = Phase::WaitingLs;
    offered = asked = granted = Capabilities{};
    answered = false;
    LoginFailure = Str();
    timing = SaslWanted();
    if (timing) TimerStart(saslLimit, kSaslLimitSecs);
    SendLineNow("CAP LS 302");
}

void NegotiationCap() {
    std::string_view params[kMostParams];
    int count = Params(params);
    if (count < 3) return;
    std::string_view sub = params[1];
    // "CAP nick LS * :list": more lines follow.
    bool more = count >= 4 && params[2] == "*";
    std::string_view list = params[count - 1];
    if (sub == "LS" && phase == Phase::WaitingLs) {
        NoteCapabilities(list, offered);
        if (!more) RequestCapabilities();
    } else if (sub == "ACK" && phase == Phase::WaitingAck) {
        NoteCapabilities(list, granted);
        if (!more) Acknowledged();
    } else if (sub == "NAK" && phase == Phase::WaitingAck) {
        Refused();
    }
}

void NegotiationAuthenticate() {
    std::string_view params[kMostParams];
    int count = Params(params);
    if (phase != Phase::Authenticating || answered || count == 0 || params[0] != "+") return;
    answered = true;
    if (Mechanism() == "EXTERNAL") {
        SendLineNow("AUTHENTICATE +");
    } else {
        SendPlainAnswer();
    }
}

void NegotiationSaslNumeric(int code) {
    std::string_view params[kMostParams];
    int count = Params(params);
    if (code == 900) {
        LoggedIn(params, count);
        return;
    }
    if (phase != Phase::Authenticating) return;
    if (code == 903) {
        SendCapEnd();
    } else if (code == 902 || code == 904 || code == 905 || code == 906) {
        FailAndEnd(ServerText(params, count) + " (" + IntToStr(code) + ")");
    }
}

void NegotiationUnsupported() {
    if (phase != Phase::WaitingLs) return;
    phase = Phase::Done;
    if (SaslWanted()) Fail(Str("the server does not offer SASL"));
    timing = false;
}

std::int32_t NegotiationDueMs() {
    return timing ? TimerRemainingMs(saslLimit) : kEngineNothingDueMs;
}

void RunNegotiationTimer() {
    if (!timing || !TimerExpired(saslLimit)) return;
    FailAndEnd("no outcome within " + IntToStr(kSaslLimitSecs) + " seconds");
}
