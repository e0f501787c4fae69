/*
 * Turns a host name into addresses ready for connecting: getaddrinfo blocks until it has an
 * answer, and each IPv4 or IPv6 result is copied into the caller's array with the port filled in.
 * The reason for an empty result stays in one static buffer until the next such failure, so it
 * means something only right after a look-up that returned 0.
 */
#include "platform/host_resolve.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace {

char lastError[128] = "";

void Remember(const char* reason) {
    std::strncpy(lastError, reason, sizeof lastError - 1);
    lastError[sizeof lastError - 1] = '\0';
}

// `found` with `port` in its own place, which is the same for both families.
bool TakeAddress(const addrinfo& found, std::uint16_t port, host::Address& address) {
    if (found.ai_addrlen > sizeof address.bytes) return false;
    address = host::Address{};
    std::memcpy(address.bytes, found.ai_addr, found.ai_addrlen);
    address.length = std::uint8_t(found.ai_addrlen);
    if (found.ai_family == AF_INET) {
        reinterpret_cast<sockaddr_in*>(address.bytes)->sin_port = htons(port);
    } else if (found.ai_family == AF_INET6) {
        reinterpret_cast<sockaddr_in6*>(address.bytes)->sin6_port = htons(port);
    } else {
        return false;
    }
    return true;
}

}  // namespace

namespace host {

int LookUpName(const char* name, std::uint16_t port, Address* addresses, int room) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type the resolver would list the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    int result = getaddrinfo(name, nullptr, &hints, &found);
    if (result != 0) {
        Remember(result == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(result));
        return 0;
    }
    int count = 0;
    for (const addrinfo* at = found; at != nullptr && count < room; at = at->ai_next) {
        // A refused entry leaves count alone, so the next one overwrites its slot.
        if (TakeAddress(*at, port, addresses[count])) ++count;
    }
    freeaddrinfo(found);
    if (count == 0) Remember("no address of a known family");
    return count;
}

const char* LookUpError() {
    return lastError;
}

}  // namespace host
