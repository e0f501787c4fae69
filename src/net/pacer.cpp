#include "net/pacer.h"

#include <algorithm>

namespace {

// How far ahead of now the lines sent may reach while one more still goes.
constexpr std::int64_t kBurstReachMs = (kPaceBurst - 1) * kPaceIntervalMs;
// How far ahead they can reach at all: the burst and the line just sent.
constexpr std::int64_t kMostReachMs = kPaceBurst * kPaceIntervalMs;

// Lines sent can reach no further ahead than this unless the clock has
// started again from zero (once a day, on some hosts); the pace then starts
// afresh instead of waiting a day.
std::int64_t BusyUntil(const Pacer& pacer, std::int64_t nowMs) {
    return pacer.BusyUntilMs > nowMs + kMostReachMs ? nowMs : pacer.BusyUntilMs;
}

}  // namespace

std::int64_t PaceDelayMs(const Pacer& pacer, std::int64_t nowMs) {
    return std::max<std::int64_t>(0, BusyUntil(pacer, nowMs) - nowMs - kBurstReachMs);
}

void PaceSpend(Pacer& pacer, std::int64_t nowMs) {
    pacer.BusyUntilMs = std::max(BusyUntil(pacer, nowMs), nowMs) + kPaceIntervalMs;
}
