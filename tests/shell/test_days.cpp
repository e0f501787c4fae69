// The session's two timers over simulated days, on a tick count that
// starts again from zero once a day, as the PC's system timer did at
// midnight: the clock must be redrawn every 183 ticks and the keep-alive
// sent every 9104 ticks straight through each restart.
//
// The test brings its own host clock instead of the fake one: its count
// restarts every `kTicksPerDay` ticks, and it notes when the clock is read
// for drawing and when lines are sent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_socket.h"
#include "fakes/fake_terminal.h"
#include "net/timers.h"
#include "platform/console.h"
#include "platform/host_clock.h"
#include "platform/screen_dump.h"
#include "shell/main_loop.h"
#include "shell/screen.h"
#include "shell/shell_session.h"
#include "util/settings.h"

namespace {

constexpr std::int64_t kSecond = 1000;
constexpr std::int64_t kDay = 86400 * kSecond;
// Where the tick count starts again from zero.
constexpr std::int64_t kRestartMs = std::int64_t(kTicksPerDay) * kMsPerTick;
// A timer of N ticks runs out in the first tick past N: 10 seconds are 182
// ticks, 500 seconds 9103.
constexpr std::int64_t kClockPeriodMs = 183 * kMsPerTick;
constexpr std::int64_t kKeepAlivePeriodMs = 9104 * kMsPerTick;

std::int64_t sessionMs = 0;            // time since the session began; never restarts
std::int64_t countAtStart = 0;         // the host's millisecond count at sessionMs 0
std::vector<std::int64_t> clockDraws;  // sessionMs of each reading of the local time
std::vector<std::int64_t> emptyLines;  // sessionMs of each empty line sent (the keep-alive)
// A loop that no longer waits for its timers would spin through a month
// in 1-millisecond sleeps; far fewer sleeps than that end the session.
constexpr std::int64_t kSleepBudget = 5'000'000;
std::int64_t sleeps = 0;

// Lines go out only in passes that take no time, and every pass with
// nothing to do sleeps; so at each sleep the lines sent since the last one
// were sent at the current time.
void NoteSentLines() {
    std::string sent = fake_socket::TakeSent();
    for (std::size_t at = 0; (at = sent.find("\r\n", at)) != std::string::npos; at += 2) {
        bool empty = at == 0 || sent[at - 1] == '\n';
        if (empty) emptyLines.push_back(sessionMs);
    }
}

}  // namespace

namespace host {

std::int64_t MonotonicMs() {
    return (countAtStart + sessionMs) % kRestartMs;
}

void SleepMs(std::int32_t ms) {
    NoteSentLines();
    if (++sleeps == kSleepBudget) {  // Alt+X now, in place of the one due later
        fake_terminal::Reset();
        fake_terminal::Type("\x1bx");
    }
    if (ms > 0) sessionMs += ms;
}

LocalDateTime LocalNow() {
    clockDraws.push_back(sessionMs);
    return LocalDateTime{2025, 1, 5, 0, 9, 5, 7};
}

// Only a topic's date asks for it; the days' sessions show none.
LocalDateTime LocalTimeAt(std::int64_t) {
    return LocalDateTime{};
}

}  // namespace host

// The keys' schedule runs on the session's time.
namespace fake_clock {
std::int64_t Ms() {
    return sessionMs;
}
}  // namespace fake_clock

namespace {

class DaysTest : public ::testing::Test {
   protected:
    // A session outside any channel, so the keep-alive is an empty line,
    // whose host count stands at `countMs` when it begins.
    void StartSession(std::int64_t countMs) {
        sessionMs = 0;
        sleeps = 0;
        countAtStart = countMs;
        clockDraws.clear();
        emptyLines.clear();
        StartShellSession([] {});
    }
    void TearDown() override { Disconnect(); }

    // Runs the session until Alt+X at `endMs`.
    void RunUntil(std::int64_t endMs) {
        fake_terminal::TypeAt(endMs, "\x1bx");
        MainLoop();
        EXPECT_GE(sessionMs, endMs) << "the session ended after " << sleeps << " sleeps";
    }

    // Every gap between two moments is `periodMs`, give or take a tick.
    static void ExpectEvery(const std::vector<std::int64_t>& moments, std::int64_t periodMs,
                            const char* what) {
        int late = 0, early = 0;
        std::int64_t longest = 0;
        for (std::size_t i = 1; i < moments.size(); ++i) {
            std::int64_t gap = moments[i] - moments[i - 1];
            late += gap > periodMs + kMsPerTick;
            early += gap < periodMs - kMsPerTick;
            longest = std::max(longest, gap);
        }
        EXPECT_EQ(late, 0) << what << ": the longest gap was " << longest << " ms";
        EXPECT_EQ(early, 0) << what;
    }
};

TEST_F(DaysTest, BothTimersKeepTheirScheduleAcrossATickCountRestart) {
    // The count starts again 30 seconds into the session, while both
    // timers run with a StartTick near the top of the day.
    StartSession(kRestartMs - 30 * kSecond);
    RunUntil(1100 * kSecond);
    ASSERT_GE(clockDraws.size(), 100u);
    EXPECT_NEAR(clockDraws.front(), 19 * kMsPerTick, kMsPerTick) << "first drawn after a second";
    ExpectEvery(clockDraws, kClockPeriodMs, "clock");
    ASSERT_EQ(emptyLines.size(), 2u);
    EXPECT_NEAR(emptyLines[0], kKeepAlivePeriodMs, kMsPerTick);
    EXPECT_NEAR(emptyLines[1], 2 * kKeepAlivePeriodMs, 2 * kMsPerTick);
}

TEST_F(DaysTest, BothTimersKeepTheirScheduleOverThirtyDaysOfRestarts) {
    constexpr std::int64_t kDays = 30;
    // The count starts again 30 times, the first after about 20 hours.
    StartSession(12345 * kSecond);
    RunUntil(kDays * kDay);
    ExpectEvery(clockDraws, kClockPeriodMs, "clock");
    ExpectEvery(emptyLines, kKeepAlivePeriodMs, "keep-alive");
    EXPECT_NEAR(double(clockDraws.size()), double(kDays * kDay) / kClockPeriodMs, 2.0);
    EXPECT_NEAR(double(emptyLines.size()), double(kDays * kDay) / kKeepAlivePeriodMs, 1.0);
    EXPECT_EQ(RowText(22), Repeat("─", 72) + "9:05am──");
}

}  // namespace
