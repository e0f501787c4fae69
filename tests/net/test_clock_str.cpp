/*
 * Sets the fake clock and compares the text that the time functions make from it: 12-hour and
 * 24-hour times, a full date, and the stamps for lines said earlier. The first tests set the local
 * time directly, while the last counts back from a fixed Unix time.
 */
#include <gtest/gtest.h>

#include <string>

#include "fakes/fake_clock.h"
#include "net/clock_str.h"

namespace {

void SetTime(int hour, int minute, int second = 0) {
    fake_clock::SetLocalTime(host::LocalDateTime{2025, 3, 4, 2, hour, minute, second});
}

TEST(ClockStr, AmPmTime) {
    struct Case {
        int hour, minute;
        const char* shown;
    };
    // Hours 0 and 12 both show as 12, so the cases sit on either side of midnight and noon.
    for (Case c : {Case{0, 0, "12:00am"}, Case{0, 7, "12:07am"}, Case{9, 5, "9:05am"},
                   Case{11, 59, "11:59am"}, Case{12, 0, "12:00pm"}, Case{12, 45, "12:45pm"},
                   Case{13, 5, "1:05pm"}, Case{22, 10, "10:10pm"}, Case{23, 59, "11:59pm"}}) {
        SetTime(c.hour, c.minute);
        EXPECT_EQ(AmPmTimeStr().ToString(), c.shown) << c.hour << ":" << c.minute;
    }
}

TEST(ClockStr, TwentyFourHourTime) {
    SetTime(7, 3, 9);
    EXPECT_EQ(TimeStr().ToString(), "07:03:09");
    SetTime(23, 59, 59);
    EXPECT_EQ(TimeStr().ToString(), "23:59:59");
    SetTime(0, 0, 0);
    EXPECT_EQ(TimeStr().ToString(), "00:00:00");
}

TEST(ClockStr, DateAndTime) {
    fake_clock::SetLocalTime(host::LocalDateTime{2025, 1, 5, 0, 9, 5, 7});
    EXPECT_EQ(DateTimeStr().ToString(), "Sun, 5 Jan 2025 09:05:07");
    fake_clock::SetLocalTime(host::LocalDateTime{2025, 12, 27, 6, 18, 0, 0});
    EXPECT_EQ(DateTimeStr().ToString(), "Sat, 27 Dec 2025 18:00:00");
    fake_clock::SetLocalTime(host::LocalDateTime{2024, 7, 31, 3, 12, 30, 0});
    EXPECT_EQ(DateTimeStr().ToString(), "Wed, 31 Jul 2024 12:30:00");
}

// The fake's local time is UTC; its wall clock stands at 2025-01-05 09:05:07.
TEST(ClockStr, TimesOfLinesSaidEarlier) {
    fake_clock::Reset();
    const std::int64_t now = 1736067907;
    EXPECT_EQ(TimeStrAt(now - 3600).ToString(), "08:05:07");
    const struct {
        std::int64_t secsBefore;
        const char* shown;
    } cases[] = {
        {-30, ""},  // a server clock a little ahead
        {0, ""},
        {60, ""},
        {61, "[09:04]"},
        {9 * 3600 + 5 * 60 + 7, "[00:00]"},          // midnight today
        {9 * 3600 + 5 * 60 + 8, "[2025-01-04 23:59]"},  // one second before it
        {400 * 86400, "[2023-12-02 09:05]"},
    };
    // Sixty seconds or less gives no stamp; 61 seconds before 09:05:07 is 09:04:06, shown as
    // [09:04]. The date appears once the line falls on an earlier day, however recent: 32707
    // seconds back is midnight today, and one second more is yesterday.
    for (const auto& c : cases) {
        EXPECT_EQ(PlaybackTimeStr(now - c.secsBefore).ToString(), c.shown) << c.secsBefore;
    }
}

}  // namespace
