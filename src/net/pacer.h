// Flood protection for what the client sends: a burst of lines at once,
// then one line every two seconds until the burst is earned back. Servers
// of the hybrid and solanum families cut off a client that sends faster
// for long; this is the pace good clients keep (irssi: 5 at once).
#pragma once

#include <cstdint>

inline constexpr std::int32_t kPaceBurst = 5;
inline constexpr std::int64_t kPaceIntervalMs = 2000;

// The pace of one connection, owned by whoever sends.
struct Pacer {
    // Where the lines sent so far leave the pace once each has taken its
    // interval; a burst is free while this is at most kPaceBurst - 1
    // intervals ahead of now.
    std::int64_t BusyUntilMs = 0;
};

// Milliseconds from `nowMs` until the next line may go; 0 when it may go now.
std::int64_t PaceDelayMs(const Pacer& pacer, std::int64_t nowMs);
// Counts one line sent at `nowMs`.
void PaceSpend(Pacer& pacer, std::int64_t nowMs);
