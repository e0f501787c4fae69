/*
 * Turns clock readings into fixed text layouts. The functions without a parameter read the host's
 * clock themselves, while the others first convert the given Unix seconds to local time; TwoDigits
 * pads the fields for all of them.
 */
#include "net/clock_str.h"

#include "platform/host_clock.h"

namespace {

const char* const kDayNames[7] = {"Sun, ", "Mon, ", "Tue, ", "Wed, ", "Thu, ", "Fri, ", "Sat, "};
// The empty first entry lets months 1 to 12 index the table directly.
const char* const kMonthNames[13] = {"",     "Jan ", "Feb ", "Mar ", "Apr ", "May ", "Jun ",
                                     "Jul ", "Aug ", "Sep ", "Oct ", "Nov ", "Dec "};

// A line stamped no more than this before the clock is shown as live.
constexpr std::int64_t kLiveSecs = 60;

Str TwoDigits(int value) {
    Str text = IntToStr(value);
    return text.Len() == 1 ? "0" + text : text;
}

Str HourMinuteSecond(const host::LocalDateTime& time) {
    return TwoDigits(time.hour) + ":" + TwoDigits(time.minute) + ":" + TwoDigits(time.second);
}

}  // namespace

Str AmPmTimeStr() {
    host::LocalDateTime now = host::LocalNow();
    const char* suffix = now.hour > 11 ? "pm" : "am";
    // 13 becomes 1 and 12 stays 12; midnight's 0 is turned into 12 below, so 00:30 reads
    // "12:30am".
    Str hour = IntToStr(now.hour > 12 ? now.hour - 12 : now.hour);
    if (hour == "0") hour = "12";
    return hour + ":" + TwoDigits(now.minute) + suffix;
}

Str TimeStr() {
    return HourMinuteSecond(host::LocalNow());
}

Str TimeStrAt(std::int64_t unixSecs) {
    return HourMinuteSecond(host::LocalTimeAt(unixSecs));
}

Str PlaybackTimeStr(std::int64_t unixSecs) {
    std::int64_t now = host::UnixSecsNow();
    // With the clock at 1000, 940 still counts as live and 939 gets a stamp. A time ahead of the
    // clock, as from a server running fast, counts as live too.
    if (unixSecs >= now - kLiveSecs) return Str();
    host::LocalDateTime then = host::LocalTimeAt(unixSecs);
    // Made from the reading already compared above, so both decisions rest on the same moment.
    host::LocalDateTime today = host::LocalTimeAt(now);
    Str shown = "[";
    // The local calendar day decides, not the age: a line from 23:58 shown at 00:03 carries its
    // date though it is five minutes old.
    if (then.year != today.year || then.month != today.month || then.day != today.day) {
        shown.Append(IntToStr(then.year) + "-" + TwoDigits(then.month) + "-" + TwoDigits(then.day) +
                     " ");
    }
    return shown + TwoDigits(then.hour) + ":" + TwoDigits(then.minute) + "]";
}

Str HourMinuteStr() {
    host::LocalDateTime now = host::LocalNow();
    return TwoDigits(now.hour) + ":" + TwoDigits(now.minute);
}

Str DateMinuteStrAt(std::int64_t unixSecs) {
    host::LocalDateTime at = host::LocalTimeAt(unixSecs);
    return IntToStr(at.year) + "-" + TwoDigits(at.month) + "-" + TwoDigits(at.day) + " " +
           TwoDigits(at.hour) + ":" + TwoDigits(at.minute);
}

// The date and the time are two readings, the date first.
Str DateTimeStr() {
    host::LocalDateTime date = host::LocalNow();
    Str text = kDayNames[date.weekday] + IntToStr(date.day) + " ";
    text.Append(kMonthNames[date.month]);
    return text + IntToStr(date.year) + " " + TimeStr();
}
