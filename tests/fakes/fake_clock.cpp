#include "fakes/fake_clock.h"

#include <time.h>

namespace {

const host::LocalDateTime kDefaultLocalTime{2025, 1, 5, 0, 9, 5, 7};
constexpr std::int64_t kDefaultUnixSecs = 1736067907;  // 2025-01-05T09:05:07Z

std::int64_t nowMs = 0;
std::int32_t sleepCalls = 0;
host::LocalDateTime localTime = kDefaultLocalTime;
std::int64_t unixSecs = kDefaultUnixSecs;

}  // namespace

namespace fake_clock {

void Reset() {
    nowMs = 0;
    sleepCalls = 0;
    localTime = kDefaultLocalTime;
    unixSecs = kDefaultUnixSecs;
}

void SetMs(std::int64_t ms) {
    nowMs = ms;
}
std::int64_t Ms() {
    return nowMs;
}
void Advance(std::int64_t ms) {
    nowMs += ms;
}
std::int32_t SleepCalls() {
    return sleepCalls;
}
void SetLocalTime(const host::LocalDateTime& time) {
    localTime = time;
}
void SetUnixSecs(std::int64_t secs) {
    unixSecs = secs;
}

}  // namespace fake_clock

namespace host {

std::int64_t MonotonicMs() {
    return nowMs;
}

// Sleeping takes no real time: it only moves the count on.
void SleepMs(std::int32_t ms) {
    ++sleepCalls;
    if (ms > 0) nowMs += ms;
}

LocalDateTime LocalNow() {
    return localTime;
}

std::int64_t UnixSecsNow() {
    return unixSecs;
}

// The fake's time zone is UTC, so that a test can state the result.
LocalDateTime LocalTimeAt(std::int64_t unixSecs) {
    time_t when = time_t(unixSecs);
    struct tm parts;
    if (gmtime_r(&when, &parts) == nullptr) return LocalDateTime{};
    return {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_wday,
            parts.tm_hour,        parts.tm_min,     parts.tm_sec};
}

}  // namespace host
