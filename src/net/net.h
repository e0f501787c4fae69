// The one TCP connection and the line transport over it.
#pragma once

#include <cstdint>

#include "util/short_str.h"

// NetConnect results.
enum NetConnectResult : std::uint8_t {
    kNetOk = 0,             // connected, socket non-blocking
    kNetNoSuchHost = 1,     // not a dotted address and the look-up found nothing
    kNetNoSocket = 2,       // socket creation failed
    kNetConnectFailed = 3,  // the connect call failed
};

// Opens the connection to Host:Port; a dotted address needs no look-up.
std::uint8_t NetConnect(const Str& host, std::uint16_t port);
// True from a successful NetConnect until NetClose or the peer's orderly close.
bool NetConnected();
// Closes the socket; NetConnected is false afterwards.
void NetClose();
// The host's reason for the last failed NetConnect ("Connection refused").
const char* NetLastError();

// Sends S unchanged; a part the stack does not take goes byte by byte,
// and the rest is given up once the stack reports the peer gone.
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
