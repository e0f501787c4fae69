// The one TCP connection and the line transport over it.
#pragma once

#include <cstdint>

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

// The time the TLS handshake may take.
inline constexpr std::int32_t kNetHandshakeLimitSecs = 15;

// Opens the connection to Host:Port: a numeric IPv4 or IPv6 address needs no
// look-up, a name's addresses are tried in turn; then the TLS handshake.
std::uint8_t NetConnect(const Str& host, std::uint16_t port, const NetTls& tls = NetTls{});
// True from a successful NetConnect until NetClose or the peer's orderly close.
bool NetConnected();
// Closes the socket; NetConnected is false afterwards.
void NetClose();
// The host's reason for the last failed NetConnect ("Connection refused").
const char* NetLastError();

// Sends S unchanged; what the stack does not take is offered again, whole,
// until it is taken. The rest is dropped after 60 seconds without progress,
// or at once when the stack reports the peer gone.
void NetSendStr(const Str& s);
// Sends one byte, retrying for up to 60 seconds while the stack is full.
void NetSendByte(unsigned char ch);
// Takes one received byte; false when none is there.
bool NetReadByte(unsigned char& ch);
// Assembles one line up to LF (CR dropped) within 60 seconds; bytes past
// `capacity` are dropped up to the LF.
bool NetReadLine(unsigned char* buf, std::int32_t capacity, std::int32_t& len);
// True when at least one received byte is waiting; notices an orderly close.
bool NetDataWaiting();
// Waits up to maxMs for received data or a key, without waking in between;
// returns at once when received bytes are already waiting or the peer has
// ended the stream.
void NetIdleWait(std::int32_t maxMs);
