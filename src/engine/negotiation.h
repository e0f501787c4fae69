// Capability negotiation (IRCv3 CAP, version 302) and the SASL login at
// registration, as the commands start it and the dispatcher feeds it.
// The state lives from one ConnectAndRegister to the next.
#pragma once

#include <cstdint>

// At every connection, before NICK and USER: all state afresh and CAP LS 302
// sent; with SASL set up its 20-second limit starts.
void NegotiationStart();
// A CAP line from the server; LineBuf holds what follows the command.
void NegotiationCap();
// AUTHENTICATE from the server; LineBuf holds its parameter.
void NegotiationAuthenticate();
// Numerics 900 to 908; LineBuf holds what follows the numeric.
void NegotiationSaslNumeric(int code);
// A 421 for CAP, or the welcome while the LS reply is still awaited: the
// server does not negotiate.
void NegotiationUnsupported();
// Milliseconds until the SASL limit runs out; kEngineNothingDueMs when none runs.
std::int32_t NegotiationDueMs();
// A SASL login without an outcome within its limit has failed.
void RunNegotiationTimer();
