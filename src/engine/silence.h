// The watch on a silent server: a link that died without a close (a
// suspended laptop, a lost NAT entry) shows only as silence.
#pragma once

#include <cstdint>

// Nothing heard for this long: a PING asks the server for an answer.
inline constexpr std::int32_t kSilencePingSecs = 120;
// Still nothing this long after the PING: the connection counts as lost.
inline constexpr std::int32_t kSilenceAnswerSecs = 60;

// The server was heard from (a connection begun, a line received): both
// times start again.
void SilenceHeard();
// Milliseconds until the watch has something to do (0: now).
std::int32_t SilenceDueMs();
// Sends the PING when the first time is up; abandons the connection when
// the second is.
void RunSilenceTimer();
