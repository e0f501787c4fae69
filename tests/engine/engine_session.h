// A session of the engine against the fake peer.
#pragma once

#include <cstdint>
#include <string>

#include "engine/engine_events.h"

// Resets the fakes, records events and connects with the current settings;
// the registration lines are taken out of what was sent.
void StartSession();
// Feeds `line` plus CR LF and lets the engine handle it.
void Receive(const std::string& line);
// The bytes sent since the last call.
std::string Sent();
// Lets `ms` of fake time pass as the main loop spends it: received lines
// handled, the engine's timers run and the queue sent as they come due.
void PassTime(std::int64_t ms);
