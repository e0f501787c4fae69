// Test controls of the fake host sockets: a scripted peer. It hands out the
// bytes fed to it, records what is sent, and can refuse, resolve, block and
// fail as a test asks. Its waits take no real time: a wait with nothing to
// come moves the host clock (link fake_clock after it) on by its time-out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fake_socket {

// No peer data, sends accepted, every name unknown, connects succeed.
void Reset();

// Bytes the peer sends now. Each Feed is handed out by its own receives.
void Feed(std::string_view bytes);
// Bytes the peer sends once the host clock has moved on by `delayMs`.
void FeedAfter(std::int64_t delayMs, std::string_view bytes);
// Receives hand out at most `bytes` at a time (0: a whole Feed at a time).
void SetReceiveChunk(std::int32_t bytes);
// The peer ends the stream in order, after every byte fed so far.
void PeerClose();
// The next receive fails with this error (such as ECONNRESET).
void FailNextReceive(int errorCode);
// True while fed bytes (or the end of stream) wait to be received.
bool PeerDataPending();

// Everything sent since the last call, and clears it.
std::string TakeSent();
// The byte counts offered to each send since the last call, and clears them.
std::vector<std::int32_t> TakeSendOffers();
// The next send takes at most `bytes` bytes.
void LimitNextSend(std::int32_t bytes);
// Sends take nothing (would block) until the clock has moved on by `ms`.
void BlockSends(std::int64_t ms);
// Sends fail with this error (EPIPE, ECONNRESET; 0 stops it), once
// `afterSends` more sends have gone through as usual.
void FailSends(int errorCode, std::int32_t afterSends = 0);

// `name` resolves to the dotted address `dotted`.
void AddHost(const std::string& name, const char* dotted);
// Number of name look-ups since Reset.
std::int32_t LookUps();
// Socket creation fails with this error (such as EMFILE; 0 stops it).
void FailSocket(int errorCode);
// Connects fail with this error (such as ECONNREFUSED; 0 stops it).
void FailConnect(int errorCode);
// "a.b.c.d:port" of the last connect call, "" when none since Reset.
std::string LastConnectTarget();
// Number of sockets created and not yet closed.
std::int32_t OpenSockets();

// Whether WaitInput finds a key waiting on standard input.
void SetKeyboardReady(bool ready);

}  // namespace fake_socket
