// Staying connected: a connection that ends without the user asking is made
// again after a wait that grows while connections keep failing. The wait is
// a timer the main loop waits for like any other.
#pragma once

#include <cstdint>

// A new run: no connection registered or lost yet.
void ReconnectRunStart();
// Called after each received line: notes when the connection registered
// (and says so in the window when it is a connection made again).
void NoteRegistration();
// The connection has ended without the user asking. True when the client
// goes on: Reconnect is on and a connection of this run has registered;
// the window then says why it ended and when the next try comes. False:
// the session ends.
bool WaitToReconnect();
// True while no connection is up and the next try is waited for.
bool WaitingToReconnect();
// Milliseconds until the next try (0: now).
std::int32_t ReconnectDueMs();
// The wait is over: one whole try (look-up, connection, TLS, registration);
// when it cannot connect, the window says why and when the next comes.
void RunReconnectTimer();
// Registered connections lost, and connections registered again, so far.
int ConnectionsLost();
int Reconnections();
