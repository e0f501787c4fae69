// The one TCP connection and the line transport over it. Nothing here
// waits but NetIdleWait: received bytes are taken as they come and a line
// that has arrived in part is kept until its LF; lines to send go whole
// into a queue that is written as the socket takes it, at a pace that
// servers accept.
//
// The seam for the TLS stream under the socket: every byte goes through
// host::Send and host::Receive, and a call that would block is tried again
// only after NetIdleWait has waited for what host::LastCallWaitsFor named
// (a TLS stream may need to write before it can read, or the reverse; see
// Interest in net.cpp). After a send that would block, a TLS stream may have
// sealed part of the line offered: that line is offered again, whole, and
// never given up. Bytes a stream holds already decoded are no worry: the
// wait starts only after host::Receive said it would block.
#pragma once

#include <cstdint>
#include <string_view>

#include "util/short_str.h"

// NetConnect results.
enum NetConnectResult : std::uint8_t {
    kNetOk = 0,             // connected, socket non-blocking
    kNetNoSuchHost = 1,     // not a numeric address and the look-up found nothing
    kNetNoSocket = 2,       // socket creation failed
    kNetConnectFailed = 3,  // every address refused or timed out
    kNetTlsFailed = 4,      // the TLS stream could not be set up or its handshake failed
};

// Whether and how NetConnect puts TLS on the connection.
struct NetTls {
    bool on = false;
    bool verify = true;  // the certificate and the host name checked
    Str caFile;          // authorities to trust instead of the system's; empty for those
    Str certFile;        // client certificate and key; empty for none
};

// The longest line sent: with its CR LF it fills one 255-character string.
inline constexpr int kNetLineMax = 253;
// The longest line NetQueueLongLine sends: the IRC limit less CR LF, room
// for the 400-byte pieces of a SASL answer.
inline constexpr int kNetLongLineMax = 510;

// How a queued line goes out.
enum class NetSendKind : std::uint8_t {
    Urgent,     // at once, ahead of every paced line still waiting (PONG, QUIT)
    Paced,      // a burst of 5 at once, then one every 2 seconds
    CtcpReply,  // paced; refused while 3 replies already wait for the pacer
};

// Why a queued line was not sent.
enum class NetDropReason : std::uint8_t {
    NoRoom,        // the queue was full
    NotTaken,      // the server took none of it within 60 seconds
    SendFailed,    // the connection failed
    LeftBehind,    // given up while it waited for the pace (NetDropWaiting)
    NotConnected,  // queued while there was no connection
    Lost,          // still queued when the connection was lost (NetDropEverything)
};

// Called with each line (without CR LF) once the socket has taken all of it.
using NetSentReporter = void (*)(const Str& line);
// Called with each queued line (without CR LF) that will not be sent.
using NetDropReporter = void (*)(const Str& line, NetDropReason why);

// The time the TLS handshake may take.
inline constexpr std::int32_t kNetHandshakeLimitSecs = 15;

// Opens the connection to Host:Port: a numeric IPv4 or IPv6 address needs no
// look-up, a name's addresses are tried in turn; then the TLS handshake.
std::uint8_t NetConnect(const Str& host, std::uint16_t port, const NetTls& tls = NetTls{});
// True from a successful NetConnect until NetClose or the peer's orderly close.
bool NetConnected();
// Closes the socket and forgets what was queued; NetConnected is false afterwards.
void NetClose();
// The host's reason for the last failed NetConnect ("Connection refused").
const char* NetLastError();
// Why the connection ended: the peer's close, the host's reason for a
// failed receive or send ("Connection reset by peer"), or NetAbandon's.
const char* NetEndReason();
// Ends a connection that is no use any more (it has gone silent) at once,
// with `reason` as why it ended.
void NetAbandon(const char* reason);

// Installs the two reporters (null: not reported). They must not queue lines.
void NetSetReporters(NetSentReporter sent, NetDropReporter dropped);
// Queues `line` (cut to kNetLineMax) with CR LF and sends what may go now.
// False when it was refused: reported as dropped, except a CTCP reply
// refused for the replies already waiting, which is let go unreported.
bool NetQueueLine(const Str& line, NetSendKind kind);
// NetQueueLine for a line of up to kNetLongLineMax bytes; the reporters see
// its first 255.
bool NetQueueLongLine(std::string_view line, NetSendKind kind);
// Sends what the pacer and the socket let go now, and drops the lines the
// server has not taken within 60 seconds of being let go. A line that has
// begun to go is never dropped: the rest of it would join the next line.
void NetSendQueued();
// Gives up the lines still waiting for the pace (when quitting: they would
// reach the server after the QUIT); each is reported as dropped.
void NetDropWaiting();
// Gives up every queued line (the connection is lost); each is reported.
void NetDropEverything();
// Lines queued and not yet taken whole by the socket.
std::int32_t NetQueuedLines();

// Takes the received bytes up to the next LF without waiting: true with a
// whole line (CR dropped, bytes past `capacity` dropped up to the LF). A
// line in part is kept for the next call; once 60 seconds have passed
// since its first byte it is dropped with the rest of it up to its LF.
bool NetReadLine(unsigned char* buf, std::int32_t capacity, std::int32_t& len);
// True when at least one received byte is waiting; notices an orderly close.
bool NetDataWaiting();
// Waits in one host call, up to maxMs, for received data, a key, room in
// the socket for a line that may go, or the time the next queued line may
// go or runs out; returns at once when received bytes are already waiting
// or the peer has ended the stream.
void NetIdleWait(std::int32_t maxMs);
