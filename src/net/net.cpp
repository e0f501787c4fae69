#include "net/net.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "net/dial.h"
#include "net/pacer.h"
#include "net/timers.h"
#include "platform/host_clock.h"
#include "platform/host_resolve.h"
#include "platform/host_socket.h"

namespace {

// For the rest of a line that has begun to arrive, and for a line let go
// to be taken by the server.
constexpr std::int32_t kWaitLimitSecs = 60;
// The longest line assembled, before the caller's cut: an IRCv3 tag section
// (8191 bytes), its blank and a 511-byte line.
constexpr std::int32_t kLineBufSize = 8703;
constexpr std::int32_t kReceiveBlock = 4096;  // one receive call per block, not per byte
constexpr unsigned char kLf = 10;
constexpr unsigned char kCr = 13;
// The outgoing queue: room for 256 lines of at most 512 bytes, 128 KiB.
constexpr std::int32_t kQueueLines = 256;
// Slots that only lines going at once may take, so that a queue full of
// paced lines (a long paste) never holds back a PONG.
constexpr std::int32_t kSlotsKeptForUrgent = 16;
// CTCP replies waiting for the pacer beyond these are not queued, so that
// queries from many clones can neither fill the queue nor raise the pace.
constexpr std::int32_t kMostCtcpRepliesWaiting = 3;
// A name's addresses tried at most; large networks give a dozen.
constexpr int kMostAddresses = 16;

// How the last receive from the stack ended.
enum class Received : std::uint8_t { kData, kNothingYet, kEnded, kFailed };

int socketHandle = -1;
bool connected = false;
bool tlsStream = false;
char lastError[256] = "";
char endReason[256] = "";

unsigned char received[kReceiveBlock];
std::int32_t receivedNext = 0;
std::int32_t receivedEnd = 0;
Received lastReceive = Received::kNothingYet;
// What the stream waits for after a receive that found nothing: a TLS
// stream may have to write before it can read.
host::Ready receiveWaitsFor = host::Ready::kReadable;

// The line that has arrived in part, kept across calls until its LF.
unsigned char part[kLineBufSize];
std::int32_t partLen = 0;
bool partStarted = false;  // a byte of it has come (a CR alone counts)
TickTimer partLimit;       // runs from its first byte
// The rest of a line dropped for its time is not a line either.
bool droppingTail = false;

// A line to send, with its CR LF.
struct OutLine {
    unsigned char bytes[kNetLongLineMax + 2] = {};
    std::int32_t len = 0;
    std::int32_t taken = 0;  // by the socket so far
    // Offered to a TLS stream that would block: it may have sealed some of
    // it already, so it must be offered again rather than given up.
    bool sealed = false;
    NetSendKind kind{};  // set with the line
    TickTimer limit;  // for the server to take it, from when it may go
};

// Slot numbers in order: lines waiting for the pacer, or lines let go.
struct SlotRing {
    std::int16_t slots[kQueueLines];
    std::int32_t head = 0;
    std::int32_t count = 0;
};

OutLine outLines[kQueueLines];
std::int16_t freeSlots[kQueueLines];
std::int32_t freeCount = 0;
SlotRing waiting;   // paced lines the pacer has not let go yet
SlotRing goingOut;  // lines let go, in the order they go out
std::int32_t ctcpRepliesWaiting = 0;
Pacer pacer;
bool sendFailed = false;
// What the stream waits for after a send that would block.
host::Ready sendWaitsFor = host::Ready::kWritable;
NetSentReporter reportSent = nullptr;
NetDropReporter reportDropped = nullptr;

std::int32_t Buffered() {
    return receivedEnd - receivedNext;
}

void ForgetPart() {
    partLen = 0;
    partStarted = false;
    droppingTail = false;
}

void ForgetReceived() {
    receivedNext = receivedEnd = 0;
    lastReceive = Received::kNothingYet;
    receiveWaitsFor = host::Ready::kReadable;
    ForgetPart();
}

void KeepReason(const char* reason, const char* prefix = "") {
    std::snprintf(lastError, sizeof lastError, "%s%s", prefix, reason);
}

// The first reason seen is why the connection ended: a reset is followed
// by the end of the stream, which must not hide it.
void KeepEndReason(const char* reason) {
    if (endReason[0] == '\0') std::snprintf(endReason, sizeof endReason, "%s", reason);
}

// Takes the next block once the last one is handed out, so the end of the
// stream is seen only after every byte before it.
void FillReceived() {
    if (Buffered() > 0 || socketHandle < 0) return;
    std::int32_t got = host::Receive(socketHandle, received, kReceiveBlock, false);
    receivedNext = 0;
    receivedEnd = got > 0 ? got : 0;
    if (got > 0) {
        lastReceive = Received::kData;
    } else if (got == 0) {
        lastReceive = Received::kEnded;
        connected = false;
        KeepEndReason("the server closed the connection");
    } else {
        lastReceive = host::LastCallWouldBlock() ? Received::kNothingYet : Received::kFailed;
        receiveWaitsFor = host::LastCallWaitsFor();
        if (lastReceive == Received::kFailed) KeepEndReason(host::LastErrorText());
    }
}

// A line whose LF has not come within its time is dropped, and so is
// whatever of it still comes, up to its LF.
void DropPartPastItsLimit() {
    if (!partStarted || !TimerExpired(partLimit)) return;
    ForgetPart();
    droppingTail = true;
}

// Moves the buffered bytes up to the next LF into the part: CRs are
// dropped, bytes past `room` too, and all of them while a dropped line's
// tail goes by. True when the LF was taken.
bool TakeLinePart(std::int32_t room) {
    const unsigned char* start = received + receivedNext;
    const void* lf = std::memchr(start, kLf, std::size_t(Buffered()));
    std::int32_t length =
        lf != nullptr ? std::int32_t(static_cast<const unsigned char*>(lf) - start) : Buffered();
    if (!partStarted && (length > 0 || lf != nullptr)) {
        partStarted = true;
        // Only a line that is not whole yet needs its time limit: most come
        // whole, and the clock is not read for them.
        if (lf == nullptr) TimerStart(partLimit, kWaitLimitSecs);
    }
    // Copied a stretch between CRs at a time (most lines have one, at their end).
    const unsigned char* from = start;
    const unsigned char* end = start + length;
    while (from < end && partLen < room && !droppingTail) {
        const void* cr = std::memchr(from, kCr, std::size_t(end - from));
        const unsigned char* stop = cr != nullptr ? static_cast<const unsigned char*>(cr) : end;
        std::int32_t count = std::min(std::int32_t(stop - from), room - partLen);
        std::memcpy(part + partLen, from, std::size_t(count));
        partLen += count;
        from = cr != nullptr ? stop + 1 : end;
    }
    receivedNext += length + (lf != nullptr ? 1 : 0);
    return lf != nullptr;
}

// The outgoing queue.

std::int16_t At(const SlotRing& ring, std::int32_t index) {
    return ring.slots[(ring.head + index) % kQueueLines];
}

void PushBack(SlotRing& ring, std::int16_t slot) {
    ring.slots[(ring.head + ring.count) % kQueueLines] = slot;
    ++ring.count;
}

// Takes the slot at `index` out, keeping the order of the others.
std::int16_t TakeOut(SlotRing& ring, std::int32_t index) {
    std::int16_t slot = At(ring, index);
    for (std::int32_t i = index; i > 0; --i) {
        ring.slots[(ring.head + i) % kQueueLines] = At(ring, i - 1);
    }
    ring.head = (ring.head + 1) % kQueueLines;
    --ring.count;
    return slot;
}

void ForgetQueue() {
    waiting = SlotRing{};
    goingOut = SlotRing{};
    freeCount = kQueueLines;
    for (std::int32_t i = 0; i < kQueueLines; ++i) freeSlots[i] = std::int16_t(kQueueLines - 1 - i);
    ctcpRepliesWaiting = 0;
    pacer = Pacer{};
    sendFailed = false;
    sendWaitsFor = host::Ready::kWritable;
}

// The line as the reporters see it: without its CR LF, its first 255 bytes.
Str Unframed(const OutLine& line) {
    return Str(line.bytes, std::size_t(line.len - 2));
}

void Report(const OutLine& line, NetDropReason why) {
    if (reportDropped != nullptr) reportDropped(Unframed(line), why);
}

void FreeSlot(std::int16_t slot) {
    freeSlots[freeCount++] = slot;
}

// The line may go from now on; the server has its time to take it.
void LetGo(std::int16_t slot) {
    TimerStart(outLines[slot].limit, kWaitLimitSecs);
    PushBack(goingOut, slot);
}

void LetGoWhatThePacerAllows() {
    if (waiting.count == 0) return;  // every pass comes here: no clock read for nothing
    std::int64_t now = host::MonotonicMs();
    while (waiting.count > 0 && PaceDelayMs(pacer, now) == 0) {
        std::int16_t slot = TakeOut(waiting, 0);
        if (outLines[slot].kind == NetSendKind::CtcpReply) --ctcpRepliesWaiting;
        PaceSpend(pacer, now);
        LetGo(slot);
    }
}

void DropAll(SlotRing& ring, NetDropReason why) {
    while (ring.count > 0) {
        std::int16_t slot = TakeOut(ring, 0);
        Report(outLines[slot], why);
        FreeSlot(slot);
    }
    if (&ring == &waiting) ctcpRepliesWaiting = 0;
}

// Every queued line is given up: the connection cannot take them.
void DropEverything() {
    DropAll(goingOut, NetDropReason::SendFailed);
    DropAll(waiting, NetDropReason::SendFailed);
}

// Offers the lines let go, in order, until the socket takes no more.
void WriteWhatWasLetGo() {
    while (goingOut.count > 0) {
        OutLine& line = outLines[At(goingOut, 0)];
        std::int32_t left = line.len - line.taken;
        std::int32_t taken = host::Send(socketHandle, line.bytes + line.taken, left);
        if (taken < 0) {
            if (host::LastCallWouldBlock()) {
                sendWaitsFor = host::LastCallWaitsFor();
                line.sealed = line.sealed || tlsStream;
                return;
            }
            sendFailed = true;
            KeepEndReason(host::LastErrorText());
            DropEverything();
            return;
        }
        line.taken += taken;
        if (taken < left) return;
        std::int16_t slot = TakeOut(goingOut, 0);
        if (reportSent != nullptr) reportSent(Unframed(outLines[slot]));
        FreeSlot(slot);
    }
}

// A line that has begun to go out is finished whenever the server reads.
bool FrontBegun() {
    if (goingOut.count == 0) return false;
    const OutLine& front = outLines[At(goingOut, 0)];
    return front.taken > 0 || front.sealed;
}

// Lines were let go in order, so their limits run out in order too.
void DropLinesNotTaken() {
    std::int32_t first = FrontBegun() ? 1 : 0;
    while (goingOut.count > first && TimerExpired(outLines[At(goingOut, first)].limit)) {
        std::int16_t slot = TakeOut(goingOut, first);
        Report(outLines[slot], NetDropReason::NotTaken);
        FreeSlot(slot);
    }
}

// What the wait watches: the stream says what it waits for after a call
// that would block (a TLS stream may need the other direction), and a
// line may go once the socket has room.
host::SocketInterest Interest() {
    host::SocketInterest socket;
    if (socketHandle < 0) return socket;
    bool sending = goingOut.count > 0 && !sendFailed;
    socket.fd = socketHandle;
    socket.readable = (connected && receiveWaitsFor == host::Ready::kReadable) ||
                      (sending && sendWaitsFor == host::Ready::kReadable);
    socket.writable = (connected && receiveWaitsFor == host::Ready::kWritable) ||
                      (sending && sendWaitsFor == host::Ready::kWritable);
    return socket;
}

// Milliseconds until the queue has something to do without the socket:
// a paced line may go, or a line let go runs out of time.
std::int32_t QueueDueMs() {
    std::int64_t due = kTicksPerDay * std::int64_t(kMsPerTick);
    if (waiting.count > 0) due = PaceDelayMs(pacer, host::MonotonicMs());
    std::int32_t first = FrontBegun() ? 1 : 0;
    if (goingOut.count > first) {
        due = std::min<std::int64_t>(due, TimerRemainingMs(outLines[At(goingOut, first)].limit));
    }
    return static_cast<std::int32_t>(due);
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
    endReason[0] = '\0';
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
    tlsStream = tls.on;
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
    tlsStream = false;
    ForgetReceived();
    ForgetQueue();
}

const char* NetLastError() {
    return lastError;
}

const char* NetEndReason() {
    return endReason;
}

void NetAbandon(const char* reason) {
    KeepEndReason(reason);
    NetClose();
}

void NetSetReporters(NetSentReporter sent, NetDropReporter dropped) {
    reportSent = sent;
    reportDropped = dropped;
}

bool NetQueueLine(const Str& line, NetSendKind kind) {
    return NetQueueLongLine(line.View().substr(0, kNetLineMax), kind);
}

bool NetQueueLongLine(std::string_view line, NetSendKind kind) {
    if (kind == NetSendKind::CtcpReply && ctcpRepliesWaiting >= kMostCtcpRepliesWaiting) {
        return false;
    }
    OutLine out;
    line = line.substr(0, kNetLongLineMax);
    std::memcpy(out.bytes, line.data(), line.size());
    std::memcpy(out.bytes + line.size(), "\r\n", 2);
    out.len = std::int32_t(line.size()) + 2;
    out.kind = kind;
    if (socketHandle < 0) {
        Report(out, NetDropReason::NotConnected);
        return false;
    }
    if (sendFailed) {
        Report(out, NetDropReason::SendFailed);
        return false;
    }
    if (freeCount <= (kind == NetSendKind::Urgent ? 0 : kSlotsKeptForUrgent)) {
        Report(out, NetDropReason::NoRoom);
        return false;
    }
    std::int16_t slot = freeSlots[--freeCount];
    outLines[slot] = out;
    if (kind == NetSendKind::Urgent) {
        LetGo(slot);
    } else {
        PushBack(waiting, slot);
        if (kind == NetSendKind::CtcpReply) ++ctcpRepliesWaiting;
    }
    NetSendQueued();
    return true;
}

void NetSendQueued() {
    if (socketHandle < 0 || sendFailed) return;
    LetGoWhatThePacerAllows();
    WriteWhatWasLetGo();
    DropLinesNotTaken();
}

void NetDropWaiting() {
    DropAll(waiting, NetDropReason::LeftBehind);
}

void NetDropEverything() {
    DropAll(goingOut, NetDropReason::Lost);
    DropAll(waiting, NetDropReason::Lost);
}

std::int32_t NetQueuedLines() {
    return waiting.count + goingOut.count;
}

bool NetReadLine(unsigned char* buf, std::int32_t capacity, std::int32_t& len) {
    len = 0;
    // One block a call: a line that never ends cannot keep the loop from
    // the keys and the screen.
    if (!NetDataWaiting()) return false;
    DropPartPastItsLimit();
    if (!TakeLinePart(std::clamp(capacity, 0, kLineBufSize))) return false;
    bool wasTail = droppingTail;
    std::int32_t count = partLen;
    ForgetPart();
    if (wasTail) return false;
    std::memcpy(buf, part, std::size_t(count));
    len = count;
    return true;
}

bool NetDataWaiting() {
    FillReceived();
    return Buffered() > 0;
}

void NetIdleWait(std::int32_t maxMs) {
    NetSendQueued();
    // A TLS stream may hold bytes that the socket no longer shows: the
    // socket is waited for only after a receive that found nothing.
    if (lastReceive == Received::kData) FillReceived();
    // Once the end of the stream has been seen the socket wakes nobody, and
    // a wait would hold the end of the session back until the next timer.
    if (Buffered() > 0 || lastReceive == Received::kEnded || maxMs <= 0) return;
    std::int32_t timeoutMs = std::min(maxMs, QueueDueMs());
    if (lastReceive == Received::kFailed) {  // the stack would report the error at once
        host::WaitInput(host::SocketInterest{}, std::min(timeoutMs, 1));
        return;
    }
    host::WaitInput(Interest(), timeoutMs);
}
