// The commands a user types beyond the channel's own: other channels, the
// topic, questions about a nick, being away, notices. Each builds its
// protocol line from what was typed and sends it at the pace of the rest.
#pragma once

#include "util/short_str.h"

// Leaves the current channel (PART with PartString) and joins `channel`,
// with `key` when it is not empty.
void SendJoin(const Str& channel, const Str& key);
// Leaves the current channel with `message`, or with PartString when empty.
void SendPart(const Str& message);
// Asks for the current channel's topic, or sets it to `text` when not empty.
void SendTopic(const Str& text);
void SendWhois(const Str& nick);
// Marks us away with `message`, or back when it is empty.
void SendAway(const Str& message);
void SendNotice(const Str& target, const Str& text);
