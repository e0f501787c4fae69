// The IRC session engine as the shell sees it: the state that event
// handlers read, the callback slots, the dispatcher and the commands.
#pragma once

#include <cstdint>

#include "util/short_str.h"

// Longest received line kept, without CR LF (the IRC limit less CR LF).
inline constexpr std::int32_t kLineCapacity = 511;

// The received line; LineBuf[0] is the next character to parse.
extern unsigned char LineBuf[kLineCapacity + 1];
extern std::int32_t LineLen;

enum class EventKind : std::uint8_t {
    None = 0,
    Notice = 1,
    Ping = 2,
    Error = 3,
    Join = 4,
    PrivMsg = 5,
    ServerText = 6,
    Leave = 7,
    ListEntry = 8,
    Refusal = 9,
    ChannelEvent = 10,  // a kick, topic, nick or mode change, an invitation
    Kicked = 11,        // we were kicked out of the channel
};

// The fields of the line being dispatched; all zero outside a dispatch.
struct ParsedLineRecord {
    Str SenderNick;
    Str Target;
    EventKind Kind = EventKind::None;
    unsigned char Text[kLineCapacity + 1] = {};  // Text[0] is position 1
    std::uint16_t TextLen = 0;
    // The line's `time` tag as seconds since 1970-01-01 UTC; 0 without one.
    std::int64_t TagTimeSecs = 0;
};
extern ParsedLineRecord ParsedLine;

// The channel the client is in; empty when none.
extern ShortStr<80> CurrentChannel;
// The client's own nick as the server last confirmed it: the nick asked for
// at registration, then the one the welcome names, then each own NICK.
extern Str OwnNick;
// The text of the last ERROR line from the server; empty when none came.
extern Str LastServerError;
// Why the SASL login failed while SASLRequired is on: the session is over
// (its QUIT is on its way). Empty otherwise; each connection starts it empty.
extern Str LoginFailure;

// Event callbacks: plain procedures that read the state above.
using EventHandler = void (*)();
// A new run (its first connection replaces the session log), with a
// do-nothing handler in each slot.
void EngineInit();
void SetOnLeftChannel(EventHandler handler);
void SetOnJoinedChannel(EventHandler handler);
void SetOnNames(EventHandler handler);
void SetOnText(EventHandler handler);
void SetOnChannelMessage(EventHandler handler);
void SetOnChannelAction(EventHandler handler);
void SetOnPrivateMessage(EventHandler handler);
void SetOnPrivateAction(EventHandler handler);
void SetOnNotice(EventHandler handler);
void SetOnAlert(EventHandler handler);
void SetOnLoggedIn(EventHandler handler);
void SetOnWarning(EventHandler handler);

// Takes the received bytes up to the next line end without waiting; with a
// whole line, answers what the client answers by itself, reports the line
// through the callbacks and returns true.
bool ProcessIncoming();

// Outgoing commands. Lines go at a pace servers accept (a burst of 5, then
// one every 2 seconds), each logged once the socket has taken it; a line
// that cannot be sent is reported through OnAlert.
void SendLine(const Str& line);       // cut at 253, CR LF added
void SendToChannel(const Str& text);  // to CurrentChannel, or raw when none
void SendAction(const Str& text);     // CTCP ACTION to CurrentChannel
void SendPrivMsg(const Str& text);    // "target message"
void SendNick(const Str& nick);
void SendNames();                     // NAMES of CurrentChannel, if any, one at a time
// PART when in a channel, then QUIT (with `message` when not empty): both at once.
void SendQuit(const Str& message = Str());
void SendCtcpReply(const Str& text);  // NOTICE to the current sender, while few wait

// What the engine does by time: the JOIN one second after the message of
// the day. EngineDueMs gives the milliseconds until it is due (0: now).
inline constexpr std::int32_t kEngineNothingDueMs = 86400000;
std::int32_t EngineDueMs();
void RunEngineTimers();  // does what is due

// What the engine does by time also includes the watch on a silent server:
// a PING after 120 s without a line, the connection abandoned 60 s later.

// Connects to Server:Port, opens the log when LogIt is on (replaced at the
// run's first connection, appended to at each later one), sends CAP LS 302,
// PASS (when UserPass is set), NICK and USER; the capabilities and the SASL
// login follow as the server answers. False when the connection could not
// be made. Each connection starts from the same state but for the channel
// to join: Channel at first, then the one the client was in when the last
// connection was lost.
bool ConnectAndRegister();
// True once the server has welcomed the client on this connection.
bool EngineRegistered();
// The connection ended without the client asking: the channel the client
// was in is kept for the next connection, CurrentChannel emptied, the lines
// still queued reported, then as Disconnect.
void ConnectionLost();
// Closes the session log and the connection.
void Disconnect();
