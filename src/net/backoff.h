// The waits between tries to connect again: arithmetic over what happened
// to the connections, not a clock.
#pragma once

#include <cstdint>

// A session registered this long counts as a good one: the waits start
// again from the shortest after it.
inline constexpr std::int64_t kBackoffGoodSessionMs = 5 * 60 * 1000;

struct Backoff {
    int tries = 0;  // waits taken since the last good session
};

// The wait, in seconds, before the next try: after a connection that ended
// having stayed registered `registeredMs` (0: it never was, or a try that
// failed). 10 s, then 20, 40, 80, 160 and 300 s, then every 300 s; back to
// 10 s only after a good session, so that a server that ends every session
// at once is not hammered.
std::int32_t BackoffNextWaitSecs(Backoff& backoff, std::int64_t registeredMs);
