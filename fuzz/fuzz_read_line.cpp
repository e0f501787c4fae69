// The received byte stream through NetReadLine, read as a main loop does
// (waiting only in NetIdleWait): pieces of any size, CR, LF and NUL
// anywhere, over-long lines, pauses, and in the slow mode pauses past the
// 60-second limit. Checks: no byte is stored past the capacity (the buffer
// is exactly that large), a line holds no CR or LF, a false result leaves
// the length 0; when everything arrives in time the lines are exactly the
// stream's lines, and otherwise they are some of the stream's lines, whole
// and in order (a line whose LF comes too late is dropped with its rest).
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_socket.h"
#include "fuzz_checks.h"
#include "net/net.h"

namespace {

// What NetReadLine assembles at most: a tag section, a blank and a line.
constexpr std::int32_t kLineBufSize = 8191 + 1 + kLineCapacity;
constexpr int kMostPieces = 64;
// Slow pauses reach past the 60-second wait for a line; quick ones, all
// added up, stay far below it.
constexpr std::int64_t kMostSlowPauseMs = 90000;
constexpr std::int64_t kMostQuickPauseMs = 100;

// The stream's lines: CR dropped, each cut to `room`, the last piece
// without LF left out.
std::vector<std::string> StreamLines(std::string_view stream, std::int32_t room) {
    std::vector<std::string> lines(1);
    for (char ch : stream) {
        if (ch == '\n') {
            lines.emplace_back();
        } else if (ch != '\r') {
            lines.back().push_back(ch);
        }
    }
    lines.pop_back();
    for (std::string& line : lines) {
        if (line.size() > std::size_t(room)) line.resize(std::size_t(room));
    }
    return lines;
}

// True when `line` is one of the lines from `next` on; `next` then moves
// past it.
bool FindInOrder(const std::vector<std::string>& lines, const std::string& line,
                 std::size_t& next) {
    for (; next < lines.size(); ++next) {
        if (lines[next] == line) {
            ++next;
            return true;
        }
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    bool slow = input.ConsumeBool();
    std::int32_t capacity =
        input.ConsumeBool() ? kLineCapacity : input.ConsumeIntegralInRange<std::int32_t>(0, kLineBufSize + 100);
    bool close = input.ConsumeBool();

    fake_socket::Reset();
    fake_clock::Reset();
    FUZZ_CHECK(NetConnect("127.0.0.1", 6667) == kNetOk);

    std::string stream;
    std::int64_t arrival = 0;
    for (int piece = 0; piece < kMostPieces && input.remaining_bytes() > 0; ++piece) {
        std::size_t length = input.ConsumeIntegralInRange<std::size_t>(1, 600);
        arrival += input.ConsumeIntegralInRange<std::int64_t>(
            0, slow ? kMostSlowPauseMs : kMostQuickPauseMs);
        std::string bytes = input.ConsumeBytesAsString(length);
        fake_socket::FeedAfter(arrival, bytes);
        stream += bytes;
    }
    if (close) fake_socket::PeerClose();

    std::int32_t room = capacity < kLineBufSize ? capacity : kLineBufSize;
    std::vector<std::string> expected = StreamLines(stream, room);
    std::vector<std::string> got;
    std::size_t next = 0;
    // Exactly `capacity` bytes, so a byte stored past it is a heap overflow.
    std::unique_ptr<unsigned char[]> buf(new unsigned char[std::size_t(capacity)]);
    std::size_t mostCalls = stream.size() + 2 * kMostPieces + 2;
    for (std::size_t calls = 0;; ++calls) {
        FUZZ_CHECK(calls < mostCalls);
        std::int32_t len = -1;
        if (NetReadLine(buf.get(), capacity, len)) {
            FUZZ_CHECK(len >= 0 && len <= room);
            std::string line(reinterpret_cast<const char*>(buf.get()), std::size_t(len));
            FUZZ_CHECK(line.find_first_of("\r\n") == std::string::npos);
            FUZZ_CHECK(slow || got.size() < expected.size());
            if (!slow) FUZZ_CHECK(line == expected[got.size()]);
            FUZZ_CHECK(FindInOrder(expected, line, next));
            got.push_back(line);
            continue;
        }
        FUZZ_CHECK(len == 0);
        if (NetDataWaiting()) continue;
        bool ended = close ? !NetConnected() : !fake_socket::PeerDataPending();
        if (ended) break;
        NetIdleWait(std::int32_t(kMostSlowPauseMs));
    }
    if (!slow) FUZZ_CHECK(got.size() == expected.size());
    FUZZ_CHECK(NetConnected() == !close);
    NetClose();
    fake_socket::Reset();  // frees what the run took, for libFuzzer's leak check
    return 0;
}
