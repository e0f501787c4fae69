#include "engine/user_commands.h"

#include "engine/engine.h"
#include "util/settings.h"

namespace {

// A last parameter that may hold blanks, or be empty, goes after a colon.
Str Trailing(const Str& text) {
    return " :" + text;
}

void PartCurrent(const Str& message) {
    if (CurrentChannel.Empty()) return;
    SendLine("PART " + CurrentChannel + Trailing(message));
}

}  // namespace

// The server's answers (our PART, then our JOIN) move the layout from one
// channel to the next, as for the channel joined at start-up.
void SendJoin(const Str& channel, const Str& key) {
    PartCurrent(Settings.PartString);
    SendLine(key.Empty() ? "JOIN " + channel : "JOIN " + channel + " " + key);
}

void SendPart(const Str& message) {
    PartCurrent(message.Empty() ? Str(Settings.PartString) : message);
}

void SendTopic(const Str& text) {
    if (CurrentChannel.Empty()) return;
    Str line = "TOPIC " + CurrentChannel;
    SendLine(text.Empty() ? line : line + Trailing(text));
}

void SendWhois(const Str& nick) {
    SendLine("WHOIS " + nick);
}

void SendAway(const Str& message) {
    SendLine(message.Empty() ? Str("AWAY") : "AWAY" + Trailing(message));
}

void SendNotice(const Str& target, const Str& text) {
    SendLine("NOTICE " + target + Trailing(text));
}
