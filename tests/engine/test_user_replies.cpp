// The answers to WHOIS, AWAY and an unset topic, received as numerics and
// reported as readable lines; the commands that ask for them, on the wire.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/engine_session.h"
#include "engine/user_commands.h"
#include "util/settings.h"

namespace {

using Lines = std::vector<std::string>;

// The events are compared as a complete list, so an empty one means that the reply must be shown
// nowhere, as with the end of WHOIS.
struct ReplyCase {
    const char* received;
    Lines events;
};

// Idle time is split into units and leading zero units are left out: 3725 is 3600 + 120 + 5, hence
// "1 h 2 min 5 s", while 42 is just "42 s". A sign-on time that is no number or is too large drops
// its clause, and 253402300799, the last second of the year 9999, is still shown. An idle time
// with too many digits counts as 0.
const ReplyCase kReplies[] = {
    {":srv 311 me bob ~bob host.example * :Bob Smith",
     {"OnText(None) text=bob is ~bob@host.example (Bob Smith) chan=#os2"}},
    {":srv 312 me bob irc.example.net :The \x02"
     "best\x02 server",
     {"OnText(None) text=bob is on irc.example.net (The best server) chan=#os2"}},
    {":srv 313 me bob :is an IRC operator", {"OnText(None) text=bob is an IRC operator chan=#os2"}},
    {":srv 317 me bob 3725 1797000000 :seconds idle, signon time",
     {"OnText(None) text=bob has been idle 1 h 2 min 5 s, signed on 2026-12-11 14:40 UTC "
      "chan=#os2"}},
    {":srv 317 me bob 42 :seconds idle", {"OnText(None) text=bob has been idle 42 s chan=#os2"}},
    {":srv 317 me bob 61 x :seconds idle",
     {"OnText(None) text=bob has been idle 1 min 1 s chan=#os2"}},
    {":srv 319 me bob :@#os2 +#other #third",
     {"OnText(None) text=bob is in @#os2 +#other #third chan=#os2"}},
    {":srv 330 me bob bobacct :is logged in as",
     {"OnText(None) text=bob is logged in as bobacct chan=#os2"}},
    {":srv 671 me bob :is using a secure connection",
     {"OnText(None) text=bob uses a secure connection chan=#os2"}},
    {":srv 301 me bob :gone fishing", {"OnText(None) text=bob is away: gone fishing chan=#os2"}},
    {":srv 318 me bob :End of WHOIS list", {}},
    {":srv 305 me :You are no longer marked as being away",
     {"OnText(None) text=You are no longer marked as being away chan=#os2"}},
    {":srv 306 me :You have been marked as being away",
     {"OnText(None) text=You have been marked as being away chan=#os2"}},
    // An unknown nick is refused, as any refusal is.
    {":srv 401 me nobody :No such nick or channel name",
     {"OnAlert(Refusal) text=nobody: No such nick or channel name chan=#os2"}},
    {":srv 406 me nobody :There was no such nickname",
     {"OnAlert(Refusal) text=nobody: There was no such nickname chan=#os2"}},
    // Short or odd lines show what they have and nothing else.
    {":srv 311 me", {"OnText(None) text= is @ () chan=#os2"}},
    {":srv 317 me bob 99999999999999999999 9999999999999 :x",
     {"OnText(None) text=bob has been idle 0 s chan=#os2"}},
    {":srv 317 me bob 0 253402300799 :x",
     {"OnText(None) text=bob has been idle 0 s, signed on 9999-12-31 23:59 UTC chan=#os2"}},
};

TEST(UserReplies, AreShownAsReadableLines) {
    for (const ReplyCase& c : kReplies) {
        SCOPED_TRACE(c.received);
        UseTestSettings();
        StartSession();
        // Set directly, without joining, so that every event can be expected with "chan=#os2" and
        // no JOIN appears among the lines sent.
        CurrentChannel = "#os2";
        Receive(c.received);
        EXPECT_EQ(TakeEvents(), c.events);
        EXPECT_EQ(Sent(), "");
        // A reply that has been handled must leave no text behind in the parsed line.
        EXPECT_EQ(ParsedLine.TextLen, 0);
        Disconnect();
    }
}

struct CommandCase {
    const char* description;
    std::string in;  // CurrentChannel
    // A plain function pointer, so the lambdas in the table cannot capture anything; their
    // arguments are written out in each case.
    void (*command)();
    std::string sent;
};

// An empty argument selects another form: SendTopic asks instead of setting, SendAway marks the
// user as back, and SendPart falls back on the message from the settings. Commands that need a
// channel send nothing without one. The message given to SendQuit goes only into the QUIT; the
// PART before it still carries the one from the settings.
const CommandCase kCommands[] = {
    {"join from a channel parts it first", "#os2", [] { SendJoin("#b", ""); },
     "PART #os2 :bye all\r\nJOIN #b\r\n"},
    {"join with a key", "", [] { SendJoin("#b", "k"); }, "JOIN #b k\r\n"},
    {"part with the setting's message", "#os2", [] { SendPart(""); }, "PART #os2 :bye all\r\n"},
    {"part with a message", "#os2", [] { SendPart("so long"); }, "PART #os2 :so long\r\n"},
    {"part in no channel", "", [] { SendPart("x"); }, ""},
    {"topic asked", "#os2", [] { SendTopic(""); }, "TOPIC #os2\r\n"},
    {"topic set", "#os2", [] { SendTopic("a b"); }, "TOPIC #os2 :a b\r\n"},
    {"topic in no channel", "", [] { SendTopic("a"); }, ""},
    {"whois", "", [] { SendWhois("bob"); }, "WHOIS bob\r\n"},
    {"away", "", [] { SendAway("out now"); }, "AWAY :out now\r\n"},
    {"back", "", [] { SendAway(""); }, "AWAY\r\n"},
    {"notice", "", [] { SendNotice("bob", "a b"); }, "NOTICE bob :a b\r\n"},
    {"quit with a message", "#os2", [] { SendQuit("gone"); },
     "PART #os2 :bye all\r\nQUIT :gone\r\n"},
};

TEST(UserCommands, SendTheirLines) {
    for (const CommandCase& c : kCommands) {
        SCOPED_TRACE(c.description);
        UseTestSettings();
        StartSession();
        CurrentChannel = Str(c.in);
        c.command();
        // No time is passed after the command, so its lines must go out at once, in this order and
        // with nothing else among them.
        EXPECT_EQ(Sent(), c.sent);
        Disconnect();
    }
}

}  // namespace
