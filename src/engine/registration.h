// What the server answers to the registration, as the dispatcher hands it
// to the commands that began it.
#pragma once

#include "util/short_str.h"

// Numeric 001: the client is registered, under `nick` when that is not empty.
void NoteWelcome(const Str& nick);
// Numerics 432 and 433 (nick refused): before the welcome, asks for UserNick
// with one more "_", three times at most. False when it asked for nothing.
bool RetryRefusedNick();
// A new run: no connection made yet.
void ForgetEarlierConnections();
