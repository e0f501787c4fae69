// Reaching a server over the first of its addresses that answers: each
// attempt begins once the one before has failed, or has not connected after
// 250 ms (Happy Eyeballs), so an address that does not answer costs a
// quarter of a second, not the stack's two-minute time-out.
#pragma once

#include <cstdint>

#include "platform/host_socket.h"

// The pause before the next address is tried beside a silent one.
inline constexpr std::int32_t kDialStaggerMs = 250;
// How long all the attempts together may take.
inline constexpr std::int32_t kDialLimitMs = 30000;

// How the attempts ended.
struct DialResult {
    int fd = -1;              // the connected socket, or -1
    bool socketMade = false;  // false when not even a socket could be made
    char reason[128] = "";    // why the last attempt failed
};

// Tries the `count` addresses in their order; every socket but the one
// connected is closed again.
DialResult DialFirst(const host::Address* addresses, int count);
