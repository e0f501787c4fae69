// Test controls of the fake host sockets: a scripted peer. It hands out the
// bytes fed to it, records what is sent, and can refuse, block, fail and
// stay silent as a test asks, for each address and for the TLS stream. Its
// waits take no real time: a wait moves the host clock (link fake_clock
// after it) on to the first thing it waits for, or by its time-out. Names are answered by the
// fake resolver (fakes/fake_resolve.h), which comes with it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host_socket.h"

namespace fake_socket {

// No peer data, sends accepted, connects succeed at once, no TLS plan.
void Reset();

// From now on each connection made has a peer of its own: its stream starts
// empty and open, and `script` (null: none) is called with the number of
// the connection (counted from Reset, the first is 1) to feed it.
void SetPeerScript(void (*script)(int connection));

// Bytes the peer sends now. Each Feed is handed out by its own receives.
void Feed(std::string_view bytes);
// Bytes the peer sends once the host clock has moved on by `delayMs`.
void FeedAfter(std::int64_t delayMs, std::string_view bytes);
// Bytes a receive takes but no wait shows, as a TLS stream holds them once
// it has read their whole record from the socket.
void FeedHeld(std::string_view bytes);
// Receives hand out at most `bytes` at a time (0: a whole Feed at a time).
void SetReceiveChunk(std::int32_t bytes);
// The peer ends the stream in order, after every byte fed so far.
void PeerClose();
// The next receive fails with this error (such as ECONNRESET).
void FailNextReceive(int errorCode);
// True while fed bytes (or the end of stream) wait to be received.
bool PeerDataPending();
// What a receive that finds nothing waits for (a TLS stream may wait to be
// writable); a wait for the other direction sees nothing coming.
void SetReceiveWaitsFor(host::Ready ready);

// Everything sent since the last call, and clears it.
std::string TakeSent();
// What one send took, and when.
struct TimedSend {
    std::int64_t atMs = 0;
    std::string bytes;
    bool operator==(const TimedSend&) const = default;
};
// The sends that took bytes since the last call (kept apart from TakeSent),
// and clears them.
std::vector<TimedSend> TakeTimedSends();
// The byte counts offered to each send since the last call, and clears them.
std::vector<std::int32_t> TakeSendOffers();
// The next send takes at most `bytes` bytes.
void LimitNextSend(std::int32_t bytes);
// Sends take nothing (would block) for `ms`, from now or from when
// `afterSends` more sends have gone through.
void BlockSends(std::int64_t ms, std::int32_t afterSends = 0);
// Sends fail with this error (EPIPE, ECONNRESET; 0 stops it), once
// `afterSends` more sends have gone through as usual.
void FailSends(int errorCode, std::int32_t afterSends = 0);

// Socket creation fails with this error (such as EMFILE; 0 stops it).
void FailSocket(int errorCode);
// Connects fail at once with this error (such as ECONNREFUSED; 0 stops it).
void FailConnect(int errorCode);
// How a connect to one address ("10.0.0.1:6667", "[::1]:6697") goes: it is
// decided `afterMs` after it began, connected or refused; or never, silent.
enum class Answer : std::uint8_t { kConnects, kRefuses, kSilent };
void PlanConnect(const std::string& target, Answer answer, std::int64_t afterMs = 0);
// One connect begun: its target and the clock's count then.
struct ConnectStart {
    std::string target;
    std::int64_t atMs = 0;
};
// The connects begun since the last call, in order, and clears them.
std::vector<ConnectStart> TakeConnectStarts();
// Target of the last connect call, "" when none since Reset.
std::string LastConnectTarget();
// Number of sockets created and not yet closed.
std::int32_t OpenSockets();

// How the TLS handshake goes: it waits once for each entry of `waits`, then
// succeeds, or fails with `failure` when that is not empty; with `silent`
// it waits to be readable for ever.
struct TlsPlan {
    std::vector<host::Ready> waits;
    std::string failure;
    bool silent = false;
};
void PlanTls(const TlsPlan& plan);
// The set-up of the last TLS stream started since Reset; serverName is ""
// when none was.
struct TlsStarted {
    std::string serverName, caFile, certFile;
    bool verify = false;
};
TlsStarted LastTlsStart();

// Whether WaitInput finds a key waiting on standard input.
void SetKeyboardReady(bool ready);
// WaitInput also wakes when a key is typed: `msUntilNextKey` gives the time
// until the next key not yet read (0: one is there), -1 when none is coming
// (fake_terminal::MsUntilNextKey).
void SetKeyboardSchedule(std::int64_t (*msUntilNextKey)());

// One WaitInput call: what it watched on the socket and its time-out.
struct Wait {
    bool readable = false;
    bool writable = false;
    std::int32_t timeoutMs = 0;
    bool operator==(const Wait&) const = default;
};
// The WaitInput calls since the last call, and clears them.
std::vector<Wait> TakeWaits();

}  // namespace fake_socket
