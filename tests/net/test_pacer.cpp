// The pace of sending as arithmetic over times: which line may go when.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "net/pacer.h"

namespace {

// The times at which lines offered at `offeredMs` go, each as soon as the
// pacer lets it (in the order offered; none goes before it is offered).
std::vector<std::int64_t> SendTimes(const std::vector<std::int64_t>& offeredMs, Pacer pacer = {}) {
    std::vector<std::int64_t> sent;
    std::int64_t now = 0;
    for (std::int64_t offered : offeredMs) {
        // Times never step back: a line offered at 0 after one that went at 2000 is asked about at
        // 2000, which keeps the order of offering.
        now = std::max(now, offered);
        now += PaceDelayMs(pacer, now);
        PaceSpend(pacer, now);
        sent.push_back(now);
    }
    return sent;
}

// The cases fix a burst of five lines, earned back at one line per 2000 ms. In the last case a
// line leaves and half a line comes back each second, so at 8000 exactly one is left and goes; at
// 9000 only half a line is earned, and the line waits 1000 ms, to 10000.
TEST(Pacer, BurstThenOneLineEveryTwoSeconds) {
    struct Case {
        const char* what;
        std::vector<std::int64_t> offered;
        std::vector<std::int64_t> sent;
    } cases[] = {
        {"a burst of five goes at once", {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}},
        {"the sixth waits two seconds, then one every two",
         {0, 0, 0, 0, 0, 0, 0, 0},
         {0, 0, 0, 0, 0, 2000, 4000, 6000}},
        {"a line offered late goes at once", {0, 0, 0, 0, 0, 0, 9000}, {0, 0, 0, 0, 0, 2000, 9000}},
        {"lines two seconds apart never wait",
         {0, 2000, 4000, 6000, 8000, 10000, 12000},
         {0, 2000, 4000, 6000, 8000, 10000, 12000}},
        {"the whole burst is back ten seconds after it was spent",
         {0, 0, 0, 0, 0, 10000, 10000, 10000, 10000, 10000, 10000},
         {0, 0, 0, 0, 0, 10000, 10000, 10000, 10000, 10000, 12000}},
        {"after nine seconds four and a half lines are earned: four go",
         {0, 0, 0, 0, 0, 9000, 9000, 9000, 9000, 9000},
         {0, 0, 0, 0, 0, 9000, 9000, 9000, 9000, 10000}},
        {"a line a second spends the burst by the ninth, then waits for the pace",
         {0, 1000, 2000, 3000, 4000, 5000, 6000, 7000, 8000, 9000, 10000, 11000},
         {0, 1000, 2000, 3000, 4000, 5000, 6000, 7000, 8000, 10000, 12000, 14000}},
    };
    for (const Case& c : cases) EXPECT_EQ(SendTimes(c.offered), c.sent) << c.what;
}

TEST(Pacer, DelayIsTheTimeLeftAndNeverNegative) {
    Pacer pacer;
    // Five spends at one moment use up the burst, so the next line is due 2000 ms later, at
    // 102000; from then on the delay stays 0 instead of going below it.
    for (int i = 0; i < 5; ++i) PaceSpend(pacer, 100000);
    const std::pair<std::int64_t, std::int64_t> cases[] = {
        {100000, 2000}, {101999, 1}, {102000, 0}, {500000, 0}};
    for (auto [now, delay] : cases) EXPECT_EQ(PaceDelayMs(pacer, now), delay) << "at " << now;
}

TEST(Pacer, AClockThatStartsAgainFromZeroStartsThePaceAfresh) {
    Pacer pacer;
    for (int i = 0; i < 5; ++i) PaceSpend(pacer, 86'000'000);
    ASSERT_EQ(PaceDelayMs(pacer, 86'000'000), kPaceIntervalMs);
    // SendTimes takes a copy of the pacer, with its burst spent at 86,000,000. The offered times
    // lie far below that, and still five lines go at 100 and the sixth at 2100, as from a new
    // pacer.
    EXPECT_EQ(SendTimes({100, 100, 100, 100, 100, 100}, pacer),
              (std::vector<std::int64_t>{100, 100, 100, 100, 100, 2100}));
}

}  // namespace
