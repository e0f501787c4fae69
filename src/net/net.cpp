#include "net/net.h"

#include <algorithm>
#include <cstring>

#include "net/timers.h"
#include "platform/host_clock.h"
#include "platform/host_socket.h"

namespace {

constexpr std::int32_t kWaitLimitSecs = 60;   // for the rest of a line, or one byte to send
constexpr std::int32_t kLineBufSize = 1024;   // the longest line assembled, before the caller's cut
constexpr std::int32_t kReceiveBlock = 4096;  // one receive call per block, not per byte
constexpr unsigned char kLf = 10;
constexpr unsigned char kCr = 13;

// How the last receive from the stack ended.
enum class Received : std::uint8_t { kData, kNothingYet, kEnded, kFailed };

// How one byte's sending ended.
enum class ByteSent : std::uint8_t { kTaken, kDropped, kPeerGone };

int socketHandle = -1;
bool connected = false;
char lastError[128] = "";

unsigned char received[kReceiveBlock];
std::int32_t receivedNext = 0;
std::int32_t receivedEnd = 0;
Received lastReceive = Received::kNothingYet;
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

void KeepHostReason() {
    std::strncpy(lastError, host::LastErrorText(), sizeof lastError - 1);
    lastError[sizeof lastError - 1] = '\0';
}

std::uint8_t Failed(std::uint8_t code) {
    KeepHostReason();
    return code;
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
    }
}

// Waits for more received data, until `limit` runs out at the latest.
void AwaitData(TickTimer limit) {
    switch (lastReceive) {
        case Received::kNothingYet:
            host::WaitReadable(socketHandle, TimerRemainingMs(limit));
            break;
        case Received::kEnded:  // nothing more can come; the limit still holds
            host::SleepMs(TimerRemainingMs(limit));
            break;
        default:  // an error the stack reports at once: keep to short pauses
            IdleSleep();
    }
}

// Offers one byte until the stack takes it, refuses it for good, or the
// time limit runs out.
ByteSent SendByte(unsigned char ch) {
    TickTimer limit;
    TimerStart(limit, kWaitLimitSecs);
    for (;;) {
        if (host::Send(socketHandle, &ch, 1) == 1) return ByteSent::kTaken;
        if (!host::LastCallWouldBlock()) return ByteSent::kPeerGone;
        host::WaitWritable(socketHandle, TimerRemainingMs(limit));
        if (TimerExpired(limit)) return ByteSent::kDropped;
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

}  // namespace

std::uint8_t NetConnect(const Str& hostName, std::uint16_t port) {
    NetClose();
    lastError[0] = '\0';
    char name[kShortStrMax + 1];
    std::memcpy(name, hostName.Data(), hostName.Len());
    name[hostName.Len()] = '\0';

    host::Ipv4 address = host::ParseDottedAddress(name);
    if (address == host::kNoAddress && !host::LookUpName(name, address)) {
        return Failed(kNetNoSuchHost);
    }
    socketHandle = host::OpenStreamSocket();
    if (socketHandle < 0) return Failed(kNetNoSocket);
    if (!host::Connect(socketHandle, address, port)) {
        KeepHostReason();
        NetClose();
        return kNetConnectFailed;
    }
    host::SetNonBlocking(socketHandle);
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
    std::int32_t taken = host::Send(socketHandle, s.Data(), s.Len());
    if (taken == s.Len()) return;
    if (taken < 0 && !host::LastCallWouldBlock()) return;  // the peer is gone
    // A byte dropped after its 60 seconds ends the string too: the rest
    // would reach the server as a line with a hole in it, which it could
    // read as a different command.
    for (std::int32_t i = std::max(taken, 0); i < s.Len(); ++i) {
        if (SendByte(s.Data()[i]) != ByteSent::kTaken) return;
    }
}

void NetSendByte(unsigned char ch) {
    SendByte(ch);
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
    // Once the end of the stream has been seen the socket wakes nobody, and
    // a wait would hold the end of the session back until the next timer.
    if (Buffered() > 0 || lastReceive == Received::kEnded || maxMs <= 0) return;
    if (lastReceive == Received::kFailed) {  // the stack would report the error at once
        host::WaitInput(-1, std::min(maxMs, 1));
        return;
    }
    host::WaitInput(connected ? socketHandle : -1, maxMs);
}
