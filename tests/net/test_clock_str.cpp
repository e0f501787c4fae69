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

}  // namespace
