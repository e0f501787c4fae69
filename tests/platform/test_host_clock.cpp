/*
 * Checks the host's local time and its monotonic clock. Fixed moments, in seconds since 1970 UTC,
 * are turned into local time under several TZ rules and compared as text; the environment belongs
 * to the whole process, so the fixture saves TZ and restores it. The monotonic clock is measured
 * across a real sleep.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/host_clock.h"

namespace {

constexpr std::int64_t kSun5Jan2025At090507Utc = 1736067907;
constexpr std::int64_t kTue1Jul2025At1200Utc = 1751371200;

// Sets TZ for one test and puts the old value back.
class LocalTime : public ::testing::Test {
   protected:
    void SetUp() override {
        const char* old = std::getenv("TZ");
        hadTz_ = old != nullptr;
        // Copied, because the pointer from getenv may stop being valid once setenv changes the
        // variable.
        if (hadTz_) oldTz_ = old;
    }
    void TearDown() override {
        if (hadTz_) {
            setenv("TZ", oldTz_.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
    }

   private:
    bool hadTz_ = false;
    std::string oldTz_;
};

std::string Show(const host::LocalDateTime& t) {
    return std::to_string(t.year) + "-" + std::to_string(t.month) + "-" + std::to_string(t.day) +
           " wd" + std::to_string(t.weekday) + " " + std::to_string(t.hour) + ":" +
           std::to_string(t.minute) + ":" + std::to_string(t.second);
}

TEST_F(LocalTime, FollowsTzAsItChanges) {
    struct Case {
        const char* tz;
        std::int64_t when;
        const char* shown;
    };
    // In TZ a positive offset lies west of UTC: IST-5:30 turns 9:05 into 14:35, and HST+10 turns
    // it into 23:05 on the day before. July falls in daylight time, so 12:00 becomes 8:00, not
    // 7:00.
    for (Case c : {
             Case{"UTC0", kSun5Jan2025At090507Utc, "2025-1-5 wd0 9:5:7"},
             Case{"IST-5:30", kSun5Jan2025At090507Utc, "2025-1-5 wd0 14:35:7"},
             Case{"HST+10", kSun5Jan2025At090507Utc, "2025-1-4 wd6 23:5:7"},
             Case{"EST5EDT,M3.2.0,M11.1.0", kSun5Jan2025At090507Utc, "2025-1-5 wd0 4:5:7"},
             Case{"EST5EDT,M3.2.0,M11.1.0", kTue1Jul2025At1200Utc, "2025-7-1 wd2 8:0:0"},
         }) {
        setenv("TZ", c.tz, 1);
        EXPECT_EQ(Show(host::LocalTimeAt(c.when)), c.shown) << "TZ=" << c.tz;
    }
}

TEST(MonotonicClock, GrowsAcrossASleep) {
    std::int64_t before = host::MonotonicMs();
    host::SleepMs(20);
    std::int64_t after = host::MonotonicMs();
    // The upper bound is wide because a sleep can run over on a busy machine.
    EXPECT_GE(after - before, 20);
    EXPECT_LT(after - before, 2000);
}

}  // namespace
