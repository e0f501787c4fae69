// The host's name look-up, a service of its own so that tests can answer
// names without DNS.
#pragma once

#include <cstdint>

#include "platform/host_socket.h"

namespace host {

// Looks `name` up for both address families and fills up to `room`
// addresses with `port`, in the order the resolver gives them; their number,
// 0 when none was found (LookUpError says why).
int LookUpName(const char* name, std::uint16_t port, Address* addresses, int room);
// Why the last LookUpName found nothing ("Name or service not known").
const char* LookUpError();

}  // namespace host
