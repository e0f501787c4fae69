/*
 * Checks timers counted in ticks of 55 ms against a fake clock that the tests set and move by
 * hand. A timer holds a start and a stop tick; it is started from the clock or built from fixed
 * ticks, and then asked again at later times. Whether it has run out and how many milliseconds
 * remain must agree to the millisecond.
 */
#include <gtest/gtest.h>

#include "fakes/fake_clock.h"
#include "net/timers.h"

namespace {

class Timers : public ::testing::Test {
   protected:
    void SetUp() override { fake_clock::Reset(); }
    static void SetTick(std::int32_t tick, std::int32_t msIntoTick = 0) {
        fake_clock::SetMs(std::int64_t(tick) * kMsPerTick + msIntoTick);
    }
};

// 500 s must give 9103 ticks; a rounded 18.2 ticks a second would give 9100.
TEST_F(Timers, SecondsBecomeTicks) {
    const std::pair<std::int32_t, std::int32_t> cases[] = {
        {0, 0}, {1, 18}, {10, 182}, {60, 1092}, {500, 9103}};
    for (auto [secs, ticks] : cases) EXPECT_EQ(SecsToTicks(secs), ticks) << secs << " s";
}

TEST_F(Timers, TickCountDropsTheRemainder) {
    SetTick(7, 54);
    EXPECT_EQ(TickCount(), 7);
    fake_clock::Advance(1);
    EXPECT_EQ(TickCount(), 8);
}

TEST_F(Timers, SpanIsCutToOneDay) {
    SetTick(100);
    TickTimer t;
    TimerSetTicks(t, kTicksPerDay + 5000);
    EXPECT_EQ(t.StartTick, 100);
    EXPECT_EQ(t.StopTick, 100 + kTicksPerDay);
}

TEST_F(Timers, RunsOutOneTickAfterItsStopTick) {
    for (std::int32_t span : {0, 1, 1092}) {
        SetTick(500, 30);
        TickTimer t;
        TimerSetTicks(t, span);
        EXPECT_FALSE(TimerExpired(t)) << "span " << span << ", started this tick";
        // The last millisecond of StopTick still counts as running. So span 0, started 30 ms into
        // tick 500, lasts the 25 ms until tick 501.
        SetTick(500 + span, 54);
        EXPECT_FALSE(TimerExpired(t)) << "span " << span << ", at StopTick";
        SetTick(500 + span + 1);
        EXPECT_TRUE(TimerExpired(t)) << "span " << span << ", one tick later";
    }
}

TEST_F(Timers, CountStartedAgainFromZero) {
    const TickTimer t{1573000, 1573100};
    struct Case {
        std::int32_t now;
        bool expired;
    };
    // Tick 61 is the first past the end, so StopTick 1573100 falls on tick 60 of the new count,
    // 1573040 lower.
    for (Case c : {Case{50, false}, Case{60, false}, Case{61, true}, Case{70, true}}) {
        SetTick(c.now);
        EXPECT_EQ(TimerExpired(t), c.expired) << "tick " << c.now;
    }
}

TEST_F(Timers, RemainingMsEndsExactlyWhenTheTimerRunsOut) {
    fake_clock::SetMs(1000);
    TickTimer t;
    TimerStart(t, 60);
    std::int32_t remaining = TimerRemainingMs(t);
    EXPECT_EQ(remaining, (t.StopTick + 1) * kMsPerTick - 1000);
    fake_clock::Advance(remaining - 1);
    EXPECT_FALSE(TimerExpired(t));
    EXPECT_EQ(TimerRemainingMs(t), 1);
    fake_clock::Advance(1);
    EXPECT_TRUE(TimerExpired(t));
    EXPECT_EQ(TimerRemainingMs(t), 0);

    SetTick(50, 10);  // the count started again below the start
    const TickTimer wrapped{1573000, 1573100};
    // Tick 61 ends it: 11 ticks from tick 50, less the 10 ms already gone, is 595 ms.
    EXPECT_EQ(TimerRemainingMs(wrapped), 11 * kMsPerTick - 10);
}

}  // namespace
