// Inside the socket service: what the plain socket calls hand on to the TLS
// stream, and how either side leaves the reason of a failed call behind.
#pragma once

#include <cstdint>

#include "platform/host_socket.h"

namespace host {

// Keeps the outcome of a failed call for LastCallWouldBlock,
// LastCallWaitsFor and LastErrorText; always -1.
std::int32_t NoteFailure(const char* reason, bool wouldBlock, Ready waitsFor);

namespace tls {

// True when `fd` carries the TLS stream.
bool On(int fd);
// Send and Receive of the TLS stream, with the results of host::Send and
// host::Receive.
std::int32_t Send(const void* bytes, std::int32_t count);
std::int32_t Receive(void* buffer, std::int32_t room);
// Ends the TLS stream (a close notice goes out if the socket takes it).
void Close();

}  // namespace tls
}  // namespace host
