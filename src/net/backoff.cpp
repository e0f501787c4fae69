/*
 * Picks the next wait from a fixed table by the caller's own count, so nothing is remembered here
 * between calls.
 */
#include "net/backoff.h"

namespace {

constexpr std::int32_t kWaitSecs[] = {10, 20, 40, 80, 160, 300};
constexpr int kSteps = int(sizeof kWaitSecs / sizeof kWaitSecs[0]);

}  // namespace

std::int32_t BackoffNextWaitSecs(Backoff& backoff, std::int64_t registeredMs) {
    if (registeredMs >= kBackoffGoodSessionMs) backoff.tries = 0;
    std::int32_t wait = kWaitSecs[backoff.tries < kSteps ? backoff.tries : kSteps - 1];
    // Stops at 6, so the count cannot overflow.
    if (backoff.tries < kSteps) ++backoff.tries;
    return wait;
}
