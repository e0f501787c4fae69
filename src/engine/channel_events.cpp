#include "engine/channel_events.h"

#include "engine/callbacks.h"
#include "engine/engine.h"
#include "engine/parser.h"
#include "net/clock_str.h"

namespace {

bool RestStartsWithColon() {
    return LineLen > 0 && LineBuf[0] == ':';
}

// The next parameter: a word, or the trailing one without its colon.
Str NextParameter() {
    if (!RestStartsWithColon()) return TakeWord();
    DropFirstChar();
    Str rest(LineBuf, std::size_t(LineLen < kShortStrMax ? LineLen : kShortStrMax));
    LineLen = 0;
    return rest;
}

// The rest of the line after "text" as the event's text, cut only by the
// line's own capacity; a trailing parameter loses its colon.
void TextThenRest(const Str& text) {
    if (RestStartsWithColon()) DropFirstChar();
    SetText(text);
    AppendRestToText();
}

void SetEvent(const Str& text, EventKind kind) {
    SetText(text);
    ParsedLine.Kind = kind;
}

bool IsChannelName(const Str& name) {
    return !name.Empty() && (name[1] == '#' || name[1] == '&' || name[1] == '+' || name[1] == '!');
}

// The nick of a "nick!user@host" mask; the whole word when it is none.
Str NickOfMask(const Str& mask) {
    int bang = Find(Str("!"), mask);
    return bang == 0 ? mask : Copy(mask, 1, bang - 1);
}

// Digits only, as a count of seconds; -1 for anything else.
std::int64_t UnixSeconds(const Str& text) {
    if (text.Empty()) return -1;
    std::int64_t value = 0;
    for (int at = 1; at <= text.Len(); ++at) {
        if (text[at] < '0' || text[at] > '9' || value > (std::int64_t(1) << 40)) return -1;
        value = value * 10 + (text[at] - '0');
    }
    return value;
}

}  // namespace

void ClassifyKick() {
    Str channel = TakeWord();
    Str kicked = TakeWord();
    Str reason = NextParameter();
    Str why = reason.Empty() ? Str() : " (" + reason + ")";
    if (kicked != OwnNick) {
        SetEvent(kicked + " was kicked by " + ParsedLine.SenderNick + why, EventKind::ChannelEvent);
        SendNames();
        return;
    }
    // Compared as the user typed it: channel names ignore case.
    bool current = UpperCase(channel) == UpperCase(CurrentChannel);
    Str text = "You were kicked from " + channel + " by " + ParsedLine.SenderNick + why;
    if (!current) {
        SetEvent(text, EventKind::ChannelEvent);
        return;
    }
    CurrentChannel = Str();
    EventHandlers.OnLeftChannel();
    SetEvent(text, EventKind::Kicked);
}

void ClassifyTopic() {
    Str channel = TakeWord();
    ParsedLine.Kind = EventKind::ChannelEvent;
    if (LineLen == 0 || (LineLen == 1 && RestStartsWithColon())) {
        SetText(ParsedLine.SenderNick + " clears the topic of " + channel);
        return;
    }
    TextThenRest(ParsedLine.SenderNick + " sets the topic of " + channel + ": ");
}

void ClassifyChannelMode() {
    Str target = TakeWord();
    if (!IsChannelName(target)) return;
    Str modes;
    while (LineLen > 0) {
        Str word = NextParameter();
        if (word.Empty()) continue;
        if (!modes.Empty()) modes.Append(' ');
        modes.Append(word);
    }
    SetEvent(ParsedLine.SenderNick + " sets mode " + modes, EventKind::ChannelEvent);
}

void ClassifyInvite() {
    SkipWord();  // our own nick
    SetEvent(ParsedLine.SenderNick + " invites you to " + NextParameter(), EventKind::ChannelEvent);
}

void ClassifyTopicReply() {
    SkipWord();  // our own nick
    Str channel = TakeWord();
    ParsedLine.Kind = EventKind::ChannelEvent;
    TextThenRest("Topic of " + channel + ": ");
}

void ClassifyTopicSetter() {
    SkipWord();  // our own nick
    SkipWord();  // the channel
    Str setter = NickOfMask(TakeWord());
    std::int64_t when = UnixSeconds(NextParameter());
    Str text = "Topic set by " + setter;
    if (when >= 0) text = text + " on " + DateMinuteStrAt(when);
    SetEvent(text, EventKind::ChannelEvent);
}

void ClassifyNoTopic() {
    SkipWord();  // our own nick
    SetEvent("No topic is set for " + TakeWord(), EventKind::ChannelEvent);
}

void ComposeNickChange(const Str& newNick, bool own) {
    Str who = own ? Str("You are") : ParsedLine.SenderNick + " is";
    SetEvent(who + " now known as " + newNick, EventKind::ChannelEvent);
}
