// The host's stream sockets over IPv4 and IPv6, and the TLS stream that can
// be put on one of them. Send and Receive answer the same for both streams.
// Failed calls leave their reason behind for LastErrorText, and a call that
// would block says for LastCallWaitsFor what the stream waits for.
#pragma once

#include <cstdint>

namespace host {

// A socket address of either family, as the stack takes it (a sockaddr_in or
// a sockaddr_in6); only the platform looks inside.
struct Address {
    alignas(8) unsigned char bytes[28] = {};
    std::uint8_t length = 0;
};

// What a stream needs before a call that would block can make progress.
enum class Ready : std::uint8_t { kReadable, kWritable };

// How a connect began.
enum class Connecting : std::uint8_t { kConnected, kInProgress, kFailed };

// What WaitInput watches on the socket (nothing while fd is negative).
struct SocketInterest {
    int fd = -1;
    bool readable = false;
    bool writable = false;
};

// What WaitInput found: the socket readable or writable (either also when
// it has an end or an error to report), or a key on standard input.
struct InputReady {
    bool readable = false;
    bool writable = false;
    bool keyboard = false;
};

// How StartTls sets the TLS stream up.
struct TlsSetup {
    const char* serverName = "";  // the name or address the certificate must show
    bool verify = true;           // false: neither the certificate nor the name is checked
    const char* caFile = "";      // PEM authorities to trust instead of the system's; "" for those
    const char* certFile = "";    // PEM client certificate and its key; "" for none
};

// The address of numeric text, dotted IPv4 ("127.0.0.1") or IPv6 ("::1"),
// with `port`; false for any other text.
bool ParseNumericAddress(const char* text, std::uint16_t port, Address& address);
// A new non-blocking stream socket for the family of `address`, or -1.
int OpenStreamSocket(const Address& address);
// Begins connecting `fd` to `address` without waiting for the outcome.
Connecting StartConnect(int fd, const Address& address);
// Waits up to timeoutMs until one of the `count` connects in progress is
// decided; its index in `fds`, or -1 when none was in time.
int WaitConnectDecided(const int* fds, int count, std::int32_t timeoutMs);
// True when the decided connect of `fd` succeeded; otherwise its reason is kept.
bool ConnectSucceeded(int fd);

// Offers `count` bytes; the number taken, or -1. Never raises SIGPIPE. After
// a -1 that would block, the next Send must offer the same bytes again (at
// least as many): a TLS stream may have sealed some of them already.
std::int32_t Send(int fd, const void* bytes, std::int32_t count);
// Takes up to `room` bytes (leaves them queued with `peek`, plain sockets
// only); the number taken, 0 when the peer has ended the stream, -1 when none
// or on error. A TLS stream may hold bytes that the socket no longer shows:
// wait for the socket only after a Receive that would block. A stream that
// failed reports it once and the end from then on, as a socket after a reset.
std::int32_t Receive(int fd, void* buffer, std::int32_t room, bool peek);
// Closes `fd`, ending its TLS stream first when it has one.
void CloseSocket(int fd);
// Waits up to timeoutMs for `fd` to be ready as asked (or to have an error to
// report); true when it is.
bool WaitReady(int fd, Ready ready, std::int32_t timeoutMs);
// Waits in one call until the socket is as wanted, standard input is
// readable, a signal arrives, or timeoutMs passed (negative: no limit).
InputReady WaitInput(SocketInterest socket, std::int32_t timeoutMs);
// True when the last failed call only had nothing to do yet (would block).
bool LastCallWouldBlock();
// After a call that would block: what the stream waits for. A plain socket
// waits to be readable for Receive and writable for Send; a TLS stream may
// need either for either.
Ready LastCallWaitsFor();
// The host's reason for the last failed call ("Connection refused").
const char* LastErrorText();

// Puts a TLS client stream on the connected socket `fd`: from then on Send
// and Receive on `fd` go through it. False when it cannot be set up.
bool StartTls(int fd, const TlsSetup& setup);
// Takes the TLS handshake on `fd` one step further: 1 when it is done, 0 when
// it would block (see LastCallWaitsFor), -1 when it failed (see LastErrorText).
int TlsHandshake(int fd);

}  // namespace host
