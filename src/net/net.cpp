#include "net/net.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "net/dial.h"
#include "net/timers.h"
#include "platform/host_clock.h"
#include "platform/host_resolve.h"
#include "platform/host_socket.h"

namespace {

constexpr std::int32_t kWaitLimitSecs = 60;   // for the rest of a line, or one byte to send
constexpr std::int32_t kLineBufSize = 1024;   // the longest line assembled, before the caller's cut
constexpr std::int32_t kReceiveBlock = 4096;  // one receive call per block, not per byte
constexpr unsigned char kLf = 10;
constexpr unsigned char kCr = 13;
// A name's addresses tried at most; large networks give a dozen.
constexpr int kMostAddresses = 16;

// How the last receive from the stack ended.
enum class Received : std::uint8_t { kData, kNothingYet, kEnded, kFailed };

int socketHandle = -1;
bool connected = false;
char lastError[256] = "";

unsigned char received[kReceiveBlock];
std::int32_t receivedNext = 0;
std::int32_t receivedEnd = 0;
Received lastReceive = Received::kNothingYet;
// What the stream waits for after a receive that found nothing: a TLS
// stream may have to write before it can read.
host::Ready receiveWaitsFor = host::Ready::kReadable;
// The rest of an over-long line whose LF has not come yet is not a line.
bool droppingLongTail = false;

std::int32_t Buffered() {
    return receivedEnd - receivedNext;
}

void ForgetReceived() {
    receivedNext = receivedEnd = 0;
    lastReceive = Received::kNothingYet;
    droppingLongTail = false;
}

void KeepReason(const char* reason, const char* prefix = "") {
    std::snprintf(lastError, sizeof lastError, "%s%s", prefix, reason);
}

// Takes the next block once the last one is handed out, so the end of the
// stream is seen only after every byte before it.
void FillReceived() {
    if (Buffered() > 0) return;
    std::int32_t got = host::Receive(socketHandle, received, kReceiveBlock, false);
    receivedNext = 0;
    receivedEnd = got > 0 ? got : 0;
    if (got > 0) {
        lastReceive = Received::kData;
    } else if (got == 0) {
        lastReceive = Received::kEnded;
        connected = false;
    } else {
        lastReceive = host::LastCallWouldBlock() ? Received::kNothingYet : Received::kFailed;
        receiveWaitsFor = host::LastCallWaitsFor();
    }
}

// Waits for more received data, until `limit` runs out at the latest.
void AwaitData(TickTimer limit) {
    switch (lastReceive) {
        case Received::kNothingYet:
            host::WaitReady(socketHandle, receiveWaitsFor, TimerRemainingMs(limit));
            break;
        case Received::kEnded:  // nothing more can come; the limit still holds
            host::SleepMs(TimerRemainingMs(limit));
            break;
        default:  // an error the stack reports at once: keep to short pauses
            IdleSleep();
    }
}

// Offers the bytes until the stack has taken them all. After a would-block
// the same bytes are offered again, whole, as a TLS stream needs them; a
// wait of 60 seconds without progress drops the rest, and so does a peer
// that is gone: a dropped byte ends its string, since the rest would reach
// the server as a line with a hole in it, which it could read as a
// different command.
void SendRest(const unsigned char* bytes, std::int32_t count) {
    TickTimer limit;
    TimerStart(limit, kWaitLimitSecs);
    for (;;) {
        std::int32_t taken = host::Send(socketHandle, bytes, count);
        if (taken == count) return;
        if (taken > 0) {
            bytes += taken;
            count -= taken;
            TimerStart(limit, kWaitLimitSecs);
            continue;
        }
        if (taken < 0 && !host::LastCallWouldBlock()) return;
        host::WaitReady(socketHandle, host::LastCallWaitsFor(), TimerRemainingMs(limit));
        if (TimerExpired(limit)) return;
    }
}

// Moves the buffered bytes up to the next LF into `line`: CRs are dropped,
// bytes past `room` only set `overflowed`, and none are kept while the
// tail of an over-long line is skipped. True when the LF was taken.
bool TakeLinePart(unsigned char* line, std::int32_t room, std::int32_t& count, bool& overflowed) {
    const unsigned char* start = received + receivedNext;
    const void* lf = std::memchr(start, kLf, std::size_t(Buffered()));
    std::int32_t part =
        lf != nullptr ? std::int32_t(static_cast<const unsigned char*>(lf) - start) : Buffered();
    for (std::int32_t i = 0; i < part && !droppingLongTail; ++i) {
        if (start[i] == kCr) continue;
        if (count < room) {
            line[count++] = start[i];
        } else {
            overflowed = true;
        }
    }
    receivedNext += part + (lf != nullptr ? 1 : 0);
    return lf != nullptr;
}

// The reason of a failed dial; a name with several addresses says that
// each was tried.
void KeepTriedReason(const char* reason, int count) {
    char prefix[64] = "";
    if (count > 1) {
        std::snprintf(prefix, sizeof prefix,
                      "none of its %d addresses connected; the last: ", count);
    }
    KeepReason(reason, prefix);
}

// Puts the TLS stream on the connected socket and completes its handshake
// within its time limit; false with the reason kept.
bool ShakeHands(const char* serverName, const NetTls& tls) {
    std::string caFile = tls.caFile.ToString(), certFile = tls.certFile.ToString();
    host::TlsSetup setup{serverName, tls.verify, caFile.c_str(), certFile.c_str()};
    if (!host::StartTls(socketHandle, setup)) {
        KeepReason(host::LastErrorText(), "TLS: ");
        return false;
    }
    const std::int64_t endMs = host::MonotonicMs() + kNetHandshakeLimitSecs * 1000;
    for (;;) {
        int step = host::TlsHandshake(socketHandle);
        if (step > 0) return true;
        if (step < 0) {
            KeepReason(host::LastErrorText(), "TLS: ");
            return false;
        }
        std::int64_t left = endMs - host::MonotonicMs();
        if (left <= 0) {
            std::snprintf(lastError, sizeof lastError,
                          "TLS: no handshake within %d seconds; does the server speak TLS on "
                          "this port?",
                          kNetHandshakeLimitSecs);
            return false;
        }
        host::WaitReady(socketHandle, host::LastCallWaitsFor(), std::int32_t(left));
    }
}

}  // namespace

std::uint8_t NetConnect(const Str& hostName, std::uint16_t port, const NetTls& tls) {
    NetClose();
    lastError[0] = '\0';
    char name[kShortStrMax + 1];
    std::memcpy(name, hostName.Data(), hostName.Len());
    name[hostName.Len()] = '\0';

    host::Address addresses[kMostAddresses];
    int count = 1;
    if (!host::ParseNumericAddress(name, port, addresses[0])) {
        count = host::LookUpName(name, port, addresses, kMostAddresses);
        if (count == 0) {
            KeepReason(host::LookUpError());
            return kNetNoSuchHost;
        }
    }
    DialResult dialled = DialFirst(addresses, count);
    if (dialled.fd < 0) {
        KeepTriedReason(dialled.reason, count);
        return dialled.socketMade ? kNetConnectFailed : kNetNoSocket;
    }
    socketHandle = dialled.fd;
    if (tls.on && !ShakeHands(name, tls)) {
        NetClose();
        return kNetTlsFailed;
    }
    connected = true;
    return kNetOk;
}

bool NetConnected() {
    return connected;
}

void NetClose() {
    if (socketHandle >= 0) host::CloseSocket(socketHandle);
    socketHandle = -1;
    connected = false;
    ForgetReceived();
}

const char* NetLastError() {
    return lastError;
}

void NetSendStr(const Str& s) {
    SendRest(s.Data(), s.Len());
}

void NetSendByte(unsigned char ch) {
    SendRest(&ch, 1);
}

bool NetReadByte(unsigned char& ch) {
    FillReceived();
    if (Buffered() == 0) return false;
    ch = received[receivedNext++];
    return true;
}

bool NetReadLine(unsigned char* buf, std::int32_t capacity, std::int32_t& len) {
    unsigned char line[kLineBufSize];
    std::int32_t count = 0;
    std::int32_t room = std::clamp(capacity, 0, kLineBufSize);
    bool overflowed = false;
    len = 0;
    TickTimer limit;
    TimerStart(limit, kWaitLimitSecs);
    // The limit is looked at after each wait or block, not after each byte:
    // a block is taken apart in far less than one tick of the clock.
    do {
        if (!NetDataWaiting()) {
            AwaitData(limit);
        } else if (TakeLinePart(line, room, count, overflowed)) {
            if (droppingLongTail) {
                droppingLongTail = false;
                return false;
            }
            std::memcpy(buf, line, std::size_t(count));
            len = count;
            return true;
        }
    } while (!TimerExpired(limit));
    droppingLongTail = droppingLongTail || overflowed;
    return false;
}

bool NetDataWaiting() {
    FillReceived();
    return Buffered() > 0;
}

void NetIdleWait(std::int32_t maxMs) {
    // A TLS stream may hold bytes that the socket no longer shows: the
    // socket is waited for only after a receive that found nothing.
    if (lastReceive == Received::kData) FillReceived();
    // Once the end of the stream has been seen the socket wakes nobody, and
    // a wait would hold the end of the session back until the next timer.
    if (Buffered() > 0 || lastReceive == Received::kEnded || maxMs <= 0) return;
    if (lastReceive == Received::kFailed) {  // the stack would report the error at once
        host::WaitInput(-1, host::Ready::kReadable, std::min(maxMs, 1));
        return;
    }
    host::WaitInput(connected ? socketHandle : -1, receiveWaitsFor, maxMs);
}
