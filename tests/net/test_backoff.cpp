// The waits between tries to connect again, as a table of what happened.
#include <gtest/gtest.h>

#include <vector>

#include "net/backoff.h"

namespace {

constexpr std::int64_t kMinute = 60 * 1000;

// The waits given after each ending in turn, each ending being a
// connection registered for that many milliseconds (0: a failed try).
std::vector<std::int32_t> Waits(const std::vector<std::int64_t>& registeredMs) {
    Backoff backoff;
    std::vector<std::int32_t> waits;
    for (std::int64_t ms : registeredMs) waits.push_back(BackoffNextWaitSecs(backoff, ms));
    return waits;
}

TEST(Backoff, WaitsGrowToTheirCapAndStartAgainOnlyAfterAGoodSession) {
    struct Case {
        const char* what;
        std::vector<std::int64_t> endings;
        std::vector<std::int32_t> waits;
    } cases[] = {
        {"a long session lost, then every try fails",
         {60 * kMinute, 0, 0, 0, 0, 0, 0, 0},
         {10, 20, 40, 80, 160, 300, 300, 300}},
        {"a server that ends every session at once",
         {60 * kMinute, 100, 100, 100, 100, 100},
         {10, 20, 40, 80, 160, 300}},
        {"a session of 5 minutes is a good one again",
         {60 * kMinute, 0, 0, 0, 5 * kMinute, 0},
         {10, 20, 40, 80, 10, 20}},
        {"one millisecond short of 5 minutes is not",
         {60 * kMinute, 0, 0, 5 * kMinute - 1, 0},
         {10, 20, 40, 80, 160}},
        {"past the cap a good session still starts again",
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 6 * kMinute, 1000},
         {10, 20, 40, 80, 160, 300, 300, 300, 300, 10, 20}},
    };
    for (const Case& c : cases) EXPECT_EQ(Waits(c.endings), c.waits) << c.what;
}

}  // namespace
