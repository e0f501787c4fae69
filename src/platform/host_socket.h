// The host's IPv4 stream sockets, as thin as the transport needs them.
// Failed calls leave their reason behind for LastErrorText/LastCallWouldBlock.
#pragma once

#include <cstdint>

namespace host {

// An IPv4 address in network byte order, as the stack takes it.
using Ipv4 = std::uint32_t;
// What ParseDottedAddress gives for text that is no dotted address
// (and for 255.255.255.255 itself).
inline constexpr Ipv4 kNoAddress = 0xFFFFFFFFu;

// Which of the two inputs WaitInput found readable.
struct InputReady {
    bool socket = false;
    bool keyboard = false;
};

// The address of dotted text such as "127.0.0.1", or kNoAddress.
Ipv4 ParseDottedAddress(const char* text);
// Looks `name` up; true with its first IPv4 address.
bool LookUpName(const char* name, Ipv4& address);
// A new stream socket, or -1.
int OpenStreamSocket();
// Connects `fd` to address:port, waiting for the outcome; true on success.
bool Connect(int fd, Ipv4 address, std::uint16_t port);
// Switches `fd` to non-blocking mode; the result is not needed.
void SetNonBlocking(int fd);
// Offers `count` bytes; the number taken, or -1. Never raises SIGPIPE.
std::int32_t Send(int fd, const void* bytes, std::int32_t count);
// Takes up to `room` bytes (leaves them queued with `peek`); the number
// taken, 0 when the peer has ended the stream, -1 when none or on error.
std::int32_t Receive(int fd, void* buffer, std::int32_t room, bool peek);
// Closes `fd`; the result is not needed.
void CloseSocket(int fd);
// Waits up to timeoutMs for `fd` to have data (or an end or error to report).
bool WaitReadable(int fd, std::int32_t timeoutMs);
// Waits up to timeoutMs for `fd` to take data (or an error to report).
bool WaitWritable(int fd, std::int32_t timeoutMs);
// Waits in one call until the socket (skipped when negative) or standard
// input is readable, or timeoutMs passed (negative: no limit).
InputReady WaitInput(int socketFd, std::int32_t timeoutMs);
// True when the last failed call only had nothing to do yet (would block).
bool LastCallWouldBlock();
// The host's reason for the last failed call ("Connection refused").
const char* LastErrorText();

}  // namespace host
