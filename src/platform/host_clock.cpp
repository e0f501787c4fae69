#include "platform/host_clock.h"

#include <time.h>

#include <cerrno>

namespace {

std::int64_t RawMonotonicMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

namespace host {

// Counted from the first reading, so the tick count stays small all run.
std::int64_t MonotonicMs() {
    static const std::int64_t origin = RawMonotonicMs();
    return RawMonotonicMs() - origin;
}

void SleepMs(std::int32_t ms) {
    if (ms < 0) ms = 0;
    timespec left{ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

LocalDateTime LocalNow() {
    return LocalTimeAt(time(nullptr));
}

std::int64_t UnixSecsNow() {
    return std::int64_t(time(nullptr));
}

LocalDateTime LocalTimeAt(std::int64_t unixSecs) {
    tzset();  // TZ may have changed since the last call
    time_t when = static_cast<time_t>(unixSecs);
    tm parts{};
    if (localtime_r(&when, &parts) == nullptr) return LocalDateTime{};
    return LocalDateTime{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_wday,
                         parts.tm_hour,        parts.tm_min,     parts.tm_sec};
}

}  // namespace host
