// Received lines in, lines sent and events out: every row of the
// dispatcher's tables, the automatic answers and the callbacks' view.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/engine_session.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_socket.h"
#include "util/settings.h"

namespace {

using Lines = std::vector<std::string>;

// One received line and all that must follow from it. A row names only the fields that differ from
// these defaults, and a field left out is still checked: no `sent` means that nothing may be sent,
// no `events` that no handler may be called. The lines in `sent` stand without CR LF, which Framed
// adds.
struct Case {
    const char* description = "";
    // These are handled before `in` is set, so in no channel. They leave behind what the engine
    // remembers, such as a new own nick, a welcome or the count of nick tries.
    Lines before{};    // received first; what they cause is not looked at
    // Assigned straight to the engine's variable, with no JOIN received for it.
    std::string in{};  // CurrentChannel before the line
    std::string login{};
    std::string channelSetting = "#os2";
    std::string received{};
    Lines sent{};
    Lines events{};
    // Does not default to `in`: a row that starts in "#os2" and stays there has to say so again,
    // and a row that leaves this out expects the client to be in no channel at the end.
    std::string after{};  // CurrentChannel afterwards
    std::string ownNickAfter = "me";
    // Set for the lines that end the message of the day or report that there is none. Nothing may
    // go out at once then, and the whole of `sent` is due together after the pause. This holds for
    // Login as well, even where no channel is set and no JOIN follows.
    bool pausesBeforeJoin = false;
};

// Longer than a line the client sends, shorter than one it receives, so it shows which texts are
// cut. Shown texts keep all 400. A PONG keeps 247 of them: "PONG :" is 6 characters, 6 + 247 =
// 253, and CR LF makes 255.
const std::string kLong400(400, 'x');
// 100 characters with the "#". As the current channel it is cut to 80, while the text of the join
// event still has all 100. In a channel-list entry it is cut to 40, the width to which "#os2" is
// filled up with 36 blanks.
const std::string kChannel100 = "#" + std::string(99, 'c');

// Every line is handled with nick "me", channel setting "#os2" and the
// local time 09:05:07 on Sunday, 5 January 2025, in a session that has
// sent its registration and not yet been welcomed.
const Case kCases[] = {
    // Lines from users.
    {.description = "QUIT of another user",
     .in = "#os2",
     .received = ":bob!x@h QUIT :bye",
     .sent = {"NAMES #os2"},
     .events = {"OnText(Leave) from=bob text=bob is leaving #os2 (09:05:07) chan=#os2"},
     .after = "#os2"},
    {.description = "NOTICE from a user, formatting stripped",
     .in = "#os2",
     .received = ":bob!x@h NOTICE me :\x02hi\x02 \x03"
                 "4there",
     .events = {"OnNotice(Notice) from=bob text=hi there chan=#os2"},
     .after = "#os2"},
    {.description = "own JOIN with the colon",
     .received = ":me!x@h JOIN :#os2",
     .sent = {"NAMES #os2"},
     .events = {"OnJoinedChannel(Join) from=me text=#os2 chan=#os2",
                "OnText(Join) from=me text=me is joining #os2 (09:05:07) chan=#os2"},
     .after = "#os2"},
    {.description = "own JOIN without the colon names the channel as well",
     .received = ":me!x@h JOIN #os2",
     .sent = {"NAMES #os2"},
     .events = {"OnJoinedChannel(Join) from=me text=#os2 chan=#os2",
                "OnText(Join) from=me text=me is joining #os2 (09:05:07) chan=#os2"},
     .after = "#os2"},
    {.description = "own JOIN of a second channel replaces the first",
     .in = "#os2",
     .received = ":me!x@h JOIN :#other",
     .sent = {"NAMES #other"},
     .events = {"OnJoinedChannel(Join) from=me text=#other chan=#other",
                "OnText(Join) from=me text=me is joining #other (09:05:07) chan=#other"},
     .after = "#other"},
    {.description = "own JOIN of a long channel name keeps 80 characters",
     .received = ":me!x@h JOIN :" + kChannel100,
     .sent = {"NAMES " + kChannel100.substr(0, 80)},
     .events = {"OnJoinedChannel(Join) from=me text=" + kChannel100 +
                    " chan=" + kChannel100.substr(0, 80),
                "OnText(Join) from=me text=me is joining " + kChannel100.substr(0, 80) +
                    " (09:05:07) chan=" + kChannel100.substr(0, 80)},
     .after = kChannel100.substr(0, 80)},
    {.description = "JOIN of another user",
     .in = "#os2",
     .received = ":bob!x@h JOIN :#os2",
     .sent = {"NAMES #os2"},
     .events = {"OnText(Join) from=bob text=bob is joining #os2 (09:05:07) chan=#os2"},
     .after = "#os2"},
    {.description = "JOIN of another user while in no channel",
     .received = ":bob!x@h JOIN :#os2",
     .events = {"OnText(Join) from=bob text=bob is joining  (09:05:07) chan="},
     .after = ""},
    {.description = "own JOIN naming no channel at all",
     .in = "#os2",
     .received = ":me!x@h JOIN",
     .events = {"OnJoinedChannel(Join) from=me text= chan=",
                "OnText(Join) from=me text=me is joining  (09:05:07) chan="},
     .after = ""},
    {.description = "PRIVMSG to the channel, formatting stripped",
     .in = "#os2",
     .received = ":bob!x@h PRIVMSG #os2 :\x03"
                 "04hi \x1f"
                 "all\x1f",
     .events = {"OnChannelMessage(PrivMsg) from=bob to=#os2 text=hi all chan=#os2"},
     .after = "#os2"},
    {.description = "ACTION to the channel",
     .in = "#os2",
     .received = ":bob!x@h PRIVMSG #os2 :" + Ctcp("ACTION waves"),
     .events = {"OnChannelAction(PrivMsg) from=bob to=#os2 text=^AACTION waves^A chan=#os2"},
     .after = "#os2"},
    {.description = "ACTION with nothing after it is a message",
     .in = "#os2",
     .received = ":bob!x@h PRIVMSG #os2 :\x01"
                 "ACTION",
     .events = {"OnChannelMessage(PrivMsg) from=bob to=#os2 text=^AACTION chan=#os2"},
     .after = "#os2"},
    {.description = "ACTION is recognised before formatting is stripped",
     .in = "#os2",
     .received = ":bob!x@h PRIVMSG #os2 :\x01"
                 "ACTION\x03",
     .events = {"OnChannelAction(PrivMsg) from=bob to=#os2 text=^AACTION chan=#os2"},
     .after = "#os2"},
    {.description = "a prefix beginning with ! gives no sender",
     .in = "#os2",
     .received = ":!x@h PRIVMSG #os2 :hi",
     .events = {"OnChannelMessage(PrivMsg) to=#os2 text=hi chan=#os2"},
     .after = "#os2"},
    {.description = "private message",
     .in = "#os2",
     .received = ":bob!x@h PRIVMSG me :hi \x02there\x02",
     .events = {"OnPrivateMessage(PrivMsg) from=bob to=me text=hi there chan=#os2"},
     .after = "#os2"},
    {.description = "private message of 400 characters is shown whole",
     .in = "#os2",
     .received = ":bob!x@h PRIVMSG me :" + kLong400,
     .events = {"OnPrivateMessage(PrivMsg) from=bob to=me text=" + kLong400 + " chan=#os2"},
     .after = "#os2"},
    {.description = "private ACTION, formatting stripped",
     .in = "#os2",
     .received = ":bob!x@h PRIVMSG me :\x01"
                 "ACTION \x02waves\x02\x01",
     .events = {"OnPrivateAction(PrivMsg) from=bob to=me text=^AACTION waves^A chan=#os2"},
     .after = "#os2"},
    {.description = "a target differing from the own nick in case is a channel",
     .in = "#os2",
     .received = ":bob!x@h PRIVMSG ME :hi",
     .events = {"OnChannelMessage(PrivMsg) from=bob to=ME text=hi chan=#os2"},
     .after = "#os2"},
    {.description = "own PART",
     .in = "#os2",
     .received = ":me!x@h PART #os2",
     .events = {"OnLeftChannel(None) from=me text= chan="},
     .after = ""},
    {.description = "PART of another user",
     .in = "#os2",
     .received = ":bob!x@h PART #os2 :later",
     .sent = {"NAMES #os2"},
     .events = {"OnText(Leave) from=bob text=bob is leaving #os2 (09:05:07) chan=#os2"},
     .after = "#os2"},
    {.description = "NICK is shown and refreshes the names",
     .in = "#os2",
     .received = ":bob!x@h NICK :robert",
     .sent = {"NAMES #os2"},
     .events = {"OnText(ChannelEvent) from=bob text=bob is now known as robert chan=#os2"},
     .after = "#os2"},
    {.description = "own NICK follows the new nick, is shown and refreshes the names",
     .in = "#os2",
     .received = ":me!x@h NICK :me2",
     .sent = {"NAMES #os2"},
     .events = {"OnText(ChannelEvent) from=me text=You are now known as me2 chan=#os2"},
     .after = "#os2",
     .ownNickAfter = "me2"},
    {.description = "own NICK without the colon",
     .received = ":me!x@h NICK me3",
     .events = {"OnText(ChannelEvent) from=me text=You are now known as me3 chan="},
     .ownNickAfter = "me3"},
    {.description = "own NICK naming no nick keeps the nick", .received = ":me!x@h NICK"},
    {.description = "NICK while in no channel",
     .received = ":bob!x@h NICK :robert",
     .events = {"OnText(ChannelEvent) from=bob text=bob is now known as robert chan="}},
    {.description = "a second own NICK follows the first",
     .before = {":me!x@h NICK :kim"},
     .received = ":kim!x@h NICK :kim2",
     .events = {"OnText(ChannelEvent) from=kim text=You are now known as kim2 chan="},
     .ownNickAfter = "kim2"},

    // What happens in the channel.
    {.description = "KICK of another user, with the reason",
     .in = "#os2",
     .received = ":alice!x@h KICK #os2 bob :\x02"
                 "enough\x02",
     .sent = {"NAMES #os2"},
     .events = {"OnText(ChannelEvent) from=alice text=bob was kicked by alice (enough) chan=#os2"},
     .after = "#os2"},
    {.description = "KICK of another user without a reason",
     .in = "#os2",
     .received = ":alice!x@h KICK #os2 bob",
     .sent = {"NAMES #os2"},
     .events = {"OnText(ChannelEvent) from=alice text=bob was kicked by alice chan=#os2"},
     .after = "#os2"},
    {.description = "own KICK leaves the channel, then says who and why",
     .in = "#os2",
     .received = ":alice!x@h KICK #OS2 me :bye now",
     .events = {"OnLeftChannel(None) from=alice text= chan=",
                "OnAlert(Kicked) from=alice text=You were kicked from #OS2 by alice (bye now) "
                "chan="},
     .after = ""},
    {.description = "own KICK under a new nick",
     .before = {":me!x@h NICK :kim"},
     .in = "#os2",
     .received = ":alice!x@h KICK #os2 kim",
     .events = {"OnLeftChannel(None) from=alice text= chan=",
                "OnAlert(Kicked) from=alice text=You were kicked from #os2 by alice chan="},
     .after = "",
     .ownNickAfter = "kim"},
    {.description = "own KICK from another channel keeps the one we are in",
     .in = "#os2",
     .received = ":alice!x@h KICK #other me :out",
     .events = {"OnText(ChannelEvent) from=alice text=You were kicked from #other by alice (out) "
                "chan=#os2"},
     .after = "#os2"},
    {.description = "TOPIC change",
     .in = "#os2",
     .received = ":alice!x@h TOPIC #os2 :new \x03"
                 "04topic",
     .events = {"OnText(ChannelEvent) from=alice text=alice sets the topic of #os2: new topic "
                "chan=#os2"},
     .after = "#os2"},
    {.description = "TOPIC cleared",
     .in = "#os2",
     .received = ":alice!x@h TOPIC #os2 :",
     .events = {"OnText(ChannelEvent) from=alice text=alice clears the topic of #os2 chan=#os2"},
     .after = "#os2"},
    {.description = "a long TOPIC is kept whole",
     .in = "#os2",
     .received = ":alice!x@h TOPIC #os2 :" + kLong400,
     .events = {"OnText(ChannelEvent) from=alice text=alice sets the topic of #os2: " + kLong400 +
                " chan=#os2"},
     .after = "#os2"},
    {.description = "channel MODE with its parameters",
     .in = "#os2",
     .received = ":alice!x@h MODE #os2 +ov bob :carol",
     .events = {"OnText(ChannelEvent) from=alice text=alice sets mode +ov bob carol chan=#os2"},
     .after = "#os2"},
    {.description = "a MODE of our own nick is not shown", .received = ":me!x@h MODE me :+i"},
    {.description = "INVITE to us",
     .received = ":alice!x@h INVITE me :#secret",
     .events = {"OnText(ChannelEvent) from=alice text=alice invites you to #secret chan="}},
    {.description = "topic on joining",
     .in = "#os2",
     .received = ":srv 332 me #os2 :Welcome to \x02os2\x02",
     .events = {"OnText(ChannelEvent) text=Topic of #os2: Welcome to os2 chan=#os2"},
     .after = "#os2"},
    {.description = "who set the topic and when (the fake clock's zone is UTC)",
     .in = "#os2",
     .received = ":srv 333 me #os2 alice!x@h 1765980120",
     .events = {"OnText(ChannelEvent) text=Topic set by alice on 2025-12-17 14:02 chan=#os2"},
     .after = "#os2"},
    {.description = "who set the topic, with a time that is no number",
     .in = "#os2",
     .received = ":srv 333 me #os2 alice :soon",
     .events = {"OnText(ChannelEvent) text=Topic set by alice chan=#os2"},
     .after = "#os2"},
    {.description = "no topic",
     .in = "#os2",
     .received = ":srv 331 me #os2 :No topic is set",
     .events = {"OnText(ChannelEvent) text=No topic is set for #os2 chan=#os2"},
     .after = "#os2"},

    // After a nick change, the new nick is the client's own.
    {.description = "own JOIN under the new nick",
     .before = {":me!x@h NICK :kim"},
     .received = ":kim!x@h JOIN :#os2",
     .sent = {"NAMES #os2"},
     .events = {"OnJoinedChannel(Join) from=kim text=#os2 chan=#os2",
                "OnText(Join) from=kim text=kim is joining #os2 (09:05:07) chan=#os2"},
     .after = "#os2",
     .ownNickAfter = "kim"},
    {.description = "the old nick is somebody else's",
     .before = {":me!x@h NICK :kim"},
     .in = "#os2",
     .received = ":me!x@h PART #os2",
     .sent = {"NAMES #os2"},
     .events = {"OnText(Leave) from=me text=me is leaving #os2 (09:05:07) chan=#os2"},
     .after = "#os2",
     .ownNickAfter = "kim"},
    {.description = "own PART under the new nick",
     .before = {":me!x@h NICK :kim"},
     .in = "#os2",
     .received = ":kim!x@h PART #os2",
     .events = {"OnLeftChannel(None) from=kim text= chan="},
     .ownNickAfter = "kim"},
    {.description = "private message to the new nick",
     .before = {":me!x@h NICK :kim"},
     .in = "#os2",
     .received = ":bob!x@h PRIVMSG kim :psst",
     .events = {"OnPrivateMessage(PrivMsg) from=bob to=kim text=psst chan=#os2"},
     .after = "#os2",
     .ownNickAfter = "kim"},
    {.description = "CTCP query to the new nick is answered",
     .before = {":me!x@h NICK :kim"},
     .received = ":bob!x@h PRIVMSG kim :" + Ctcp("VERSION"),
     .sent = {"NOTICE bob :" + Ctcp("VERSION vimo v3.00")},
     .ownNickAfter = "kim"},
    {.description = "commands are compared case-sensitively",
     .in = "#os2",
     .received = ":bob!x@h privmsg #os2 :hi",
     .after = "#os2"},

    // Client-to-client queries to the client.
    {.description = "CTCP PING is echoed",
     .received = ":bob!x@h PRIVMSG me :" + Ctcp("PING 12345"),
     .sent = {"NOTICE bob :" + Ctcp("PING 12345")}},
    {.description = "CTCP VERSION",
     .received = ":bob!x@h PRIVMSG me :" + Ctcp("VERSION"),
     .sent = {"NOTICE bob :" + Ctcp("VERSION vimo v3.00")}},
    {.description = "CTCP queries are prefix tests",
     .received = ":bob!x@h PRIVMSG me :" + Ctcp("VERSIONS"),
     .sent = {"NOTICE bob :" + Ctcp("VERSION vimo v3.00")}},
    {.description = "CTCP CLIENTINFO",
     .received = ":bob!x@h PRIVMSG me :" + Ctcp("CLIENTINFO"),
     .sent = {"NOTICE bob :" + Ctcp("CLIENTINFO vimo v3.00")}},
    {.description = "CTCP FINGER",
     .received = ":bob!x@h PRIVMSG me :" + Ctcp("FINGER"),
     .sent = {"NOTICE bob :" + Ctcp("FINGER finger text")}},
    {.description = "CTCP USERINFO",
     .received = ":bob!x@h PRIVMSG me :" + Ctcp("USERINFO"),
     .sent = {"NOTICE bob :" + Ctcp("USERINFO user info")}},
    {.description = "CTCP TIME",
     .received = ":bob!x@h PRIVMSG me :" + Ctcp("TIME"),
     .sent = {"NOTICE bob :" + Ctcp("TIME Sun, 5 Jan 2025 09:05:07")}},
    {.description = "an unknown CTCP query gets no answer",
     .received = ":bob!x@h PRIVMSG me :" + Ctcp("SOURCE")},
    {.description = "ACTION alone to the client is a query, neither answered nor shown",
     .in = "#os2",
     .received = ":bob!x@h PRIVMSG me :\x01"
                 "ACTION",
     .after = "#os2"},
    {.description = "a query without its closing byte loses its last character",
     .received = ":bob!x@h PRIVMSG me :\x01PING 12345",
     .sent = {"NOTICE bob :" + Ctcp("PING 1234")}},
    {.description = "a lone CTCP byte is no query", .received = ":bob!x@h PRIVMSG me :\x01"},
    {.description = "a CR inside a query cannot start a second line",
     .received = ":bob!x@h PRIVMSG me :\x01PING a\rQUIT :x\x01",
     .sent = {"NOTICE bob :" + Ctcp("PING aQUIT :x")}},

    // Lines from the server.
    {.description = "end of the message of the day joins the channel",
     .received = ":srv 376 me :End of MOTD",
     .sent = {"JOIN #os2"},
     .pausesBeforeJoin = true},
    {.description = "end of the message of the day sends Login first",
     .login = "PRIVMSG NickServ :IDENTIFY me secret",
     .received = ":srv 376 me :End of MOTD",
     .sent = {"PRIVMSG NickServ :IDENTIFY me secret", "JOIN #os2"},
     .pausesBeforeJoin = true},
    {.description = "no message of the day joins the channel as its end does",
     .login = "PRIVMSG NickServ :IDENTIFY me secret",
     .received = ":srv 422 me :MOTD File is missing",
     .sent = {"PRIVMSG NickServ :IDENTIFY me secret", "JOIN #os2"},
     .pausesBeforeJoin = true},
    {.description = "end of the message of the day with no channel set joins none",
     .login = "PRIVMSG NickServ :IDENTIFY me secret",
     .channelSetting = "",
     .received = ":srv 376 me :End of MOTD",
     .sent = {"PRIVMSG NickServ :IDENTIFY me secret"},
     .pausesBeforeJoin = true},
    {.description = "channel-list entry",
     .received = ":srv 322 me #os2 12 :a topic",
     .events = {"OnText(ListEntry) text=#os2" + std::string(36, ' ') + " 12 chan="}},
    {.description = "channel-list entry with a long name and no count",
     .received = ":srv 322 me :" + kChannel100 + " many :topic",
     .events = {"OnText(ListEntry) text=" + kChannel100.substr(0, 40) + " 0 chan="}},
    {.description = "names in a channel",
     .in = "#os2",
     .received = ":srv 353 me = #os2 :alice @bob  carol",
     .events = {"OnNames(None) text= chan=#os2 line=alice @bob  carol"},
     .after = "#os2"},
    {.description = "names with every prefix of each user (multi-prefix)",
     .in = "#os2",
     .received = ":srv 353 me = #os2 :@+alice +bob @me",
     .events = {"OnNames(None) text= chan=#os2 line=@+alice +bob @me"},
     .after = "#os2"},
    {.description = "no text to send", .received = ":srv 412 me :No text to send"},
    {.description = "end of the names", .received = ":srv 366 me #os2 :End of /NAMES list."},
    {.description = "other numerics are server text", .received = ":srv 002 me :Your host is srv"},
    {.description = "numerics outside 400 to 599 are server text",
     .before = {":srv 399 me x :below", ":srv 4a0 me x :not a number"},
     .received = ":srv 600 me x :above"},

    // The welcome and the nick.
    {.description = "the welcome names the own nick",
     .received = ":srv 001 me_ :Welcome to the net me_",
     .ownNickAfter = "me_"},
    {.description = "a welcome naming no nick keeps the nick", .received = ":srv 001 :Welcome"},
    {.description = "a nick in use before the welcome: one more underscore",
     .received = ":srv 433 * me :Nickname is already in use",
     .sent = {"NICK me_"},
     .ownNickAfter = "me_"},
    {.description = "an erroneous nick before the welcome: one more underscore",
     .before = {":srv 433 * me :Nickname is already in use"},
     .received = ":srv 432 * me_ :Erroneous nickname",
     .sent = {"NICK me__"},
     .ownNickAfter = "me__"},
    {.description = "after three tries the refusal is shown",
     .before = {":srv 433 * me :Nickname is already in use",
                ":srv 433 * me_ :Nickname is already in use",
                ":srv 433 * me__ :Nickname is already in use"},
     .received = ":srv 433 * me___ :Nickname is already in use",
     .events = {"OnAlert(Refusal) text=me___: Nickname is already in use chan="},
     .ownNickAfter = "me___"},
    {.description = "a nick refused after the welcome is only shown",
     .before = {":srv 001 me :Welcome"},
     .received = ":srv 433 me kim :Nickname is already in use",
     .events = {"OnAlert(Refusal) text=kim: Nickname is already in use chan="}},
    {.description = "the welcome after a refusal names the nick taken",
     .before = {":srv 433 * me :Nickname is already in use"},
     .received = ":srv 001 me_ :Welcome",
     .ownNickAfter = "me_"},

    // Refusals: what they refer to, then the server's text.
    {.description = "a refusal names the channel",
     .in = "#os2",
     .received = ":srv 404 me #os2 :Cannot send to channel",
     .events = {"OnAlert(Refusal) text=#os2: Cannot send to channel chan=#os2"},
     .after = "#os2"},
    {.description = "a refusal names every parameter after our nick",
     .received = ":srv 441 me bob #os2 :They aren't on that channel",
     .events = {"OnAlert(Refusal) text=bob #os2: They aren't on that channel chan="}},
    {.description = "a refusal with nothing between our nick and the text",
     .received = ":srv 464 me :Password incorrect",
     .events = {"OnAlert(Refusal) text=Password incorrect chan="}},
    {.description = "a refusal without our nick",
     .received = ":srv 451 :You have not registered",
     .events = {"OnAlert(Refusal) text=You have not registered chan="}},
    {.description = "a refusal whose text has no colon",
     .received = ":srv 403 me #nowhere No-such-channel",
     .events = {"OnAlert(Refusal) text=#nowhere: No-such-channel chan="}},
    {.description = "a refusal without text",
     .received = ":srv 401 me bob",
     .events = {"OnAlert(Refusal) text=bob chan="}},
    {.description = "a refusal in the 500s, formatting stripped",
     .received = ":srv 599 me x :\x02"
                 "bold\x02 words",
     .events = {"OnAlert(Refusal) text=x: bold words chan="}},
    {.description = "a long refusal is shown whole",
     .received = ":srv 404 me #os2 :" + kLong400,
     .events = {"OnAlert(Refusal) text=#os2: " + kLong400 + " chan="}},
    {.description = "a NOTICE from a server to our nick names the server",
     .received = ":irc.example.net NOTICE me :*** \x02server\x02 says",
     .events = {"OnNotice(Notice) from=irc.example.net text=*** server says chan="}},
    {.description = "a NOTICE from a server to * names the server",
     .received = ":srv.example NOTICE * :*** star target",
     .events = {"OnNotice(Notice) from=srv.example text=*** star target chan="}},
    {.description = "a NOTICE from a server before registration names the server",
     .received = ":srv.example NOTICE AUTH :*** Looking up your hostname",
     .events = {"OnNotice(Notice) from=srv.example text=*** Looking up your hostname chan="}},
    {.description = "a PING with a server prefix gets no answer", .received = ":srv PING :x"},

    // Lines without a prefix.
    {.description = "NOTICE without a prefix is shown as the server's",
     .received = "NOTICE AUTH :*** Looking up your hostname",
     .events = {"OnNotice(Notice) from=127.0.0.1 text=*** Looking up your hostname chan="}},
    {.description = "PING", .received = "PING :abc123", .sent = {"PONG :abc123"}},
    {.description = "PING without the colon", .received = "PING abc123", .sent = {"PONG :abc123"}},
    {.description = "PING with no token", .received = "PING", .sent = {"PONG :"}},
    {.description = "a long PING token is cut at 255",
     .received = "PING :" + kLong400,
     .sent = {"PONG :" + kLong400.substr(0, 247)}},
    {.description = "ERROR is shown",
     .received = "ERROR :Closing link: me[host] (\x02Killed\x02)",
     .events = {"OnAlert(Error) text=Closing link: me[host] (Killed) chan="}},
    {.description = "ERROR without the colon",
     .received = "ERROR Closing",
     .events = {"OnAlert(Error) text=Closing chan="}},
    {.description = "an unknown command is only logged", .received = "FOO :bar"},
    {.description = "bare commands are case-sensitive", .received = "ping :abc"},
    {.description = "an empty line", .received = ""},
};

// The form in which Sent returns lines. An empty list gives an empty string, which equals Sent
// after nothing was sent, so rows with and without answers go through the same comparison.
std::string Framed(const Lines& lines) {
    std::string bytes;
    for (const std::string& line : lines) bytes += line + "\r\n";
    return bytes;
}

// Runs each row in a connection of its own: settings, session, the earlier lines, the starting
// channel, then the one line under test. What was sent, the events, the channel and the own nick
// are compared afterwards. The order of the set-up matters, since UseTestSettings overwrites the
// settings and StartSession empties the channel and connects with the settings it finds.
TEST(ProcessIncoming, AnswersReportsAndTracksTheChannel) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.description);
        UseTestSettings();
        Settings.Login = Str(c.login);
        Settings.Channel = Str(c.channelSetting);
        StartSession();
        // One at a time, because a later line can depend on the engine's answer to an earlier one:
        // a second refusal names the nick that the first one made the client try.
        for (const std::string& line : c.before) Receive(line);
        // Both calls empty their record, so that only the line under test is compared. In the row
        // with three refused nicks, for example, NICK me_, NICK me__ and NICK me___ have gone out
        // by now, while the fourth refusal must send nothing.
        Sent();
        TakeEvents();
        // Only after the earlier lines, as those are to find no channel. Setting it directly also
        // leaves no NAMES request open. After a real JOIN one would be, and the NAMES a row
        // expects for a QUIT or a NICK would be held back until the answer to the first.
        CurrentChannel = Str(c.in);
        std::int64_t startMs = fake_clock::Ms();

        Receive(c.received);

        // A wait on the fake clock would have moved it. Handling a line must not wait, since the
        // pause before a JOIN is a timer and not a delay inside the handler.
        EXPECT_EQ(fake_clock::Ms(), startMs) << "nothing waits";
        if (c.pausesBeforeJoin) {
            EXPECT_EQ(Sent(), "") << "the join waits for its pause";
            // From the start of a tick, 19 ticks of 55 ms: the first whole
            // ticks to reach a second.
            EXPECT_EQ(EngineDueMs(), 19 * 55);
            // 18 ticks are 990 ms and too few, 19 are 1045 ms. The clock first goes to 1044 ms,
            // where the timers must still do nothing, and then one millisecond on. Advance moves
            // the clock alone; PassTime would run the timers by itself and blur the edge.
            fake_clock::Advance(19 * 55 - 1);
            RunEngineTimers();
            EXPECT_EQ(Sent(), "") << "one millisecond early";
            fake_clock::Advance(1);
            // 0 says that the pause is over, but the lines go out only when RunEngineTimers is
            // called.
            EXPECT_EQ(EngineDueMs(), 0);
            RunEngineTimers();
        }
        EXPECT_EQ(Sent(), Framed(c.sent));
        // The watch asks a silent server after 2185 ticks, 120175 ms from the last line received.
        // In a row with a pause 1045 ms of that are gone, which leaves 119130, so the bound of
        // 119000 holds for both sorts of rows. A JOIN or a queued line still pending would give a
        // far smaller number.
        EXPECT_GT(EngineDueMs(), 119000) << "nothing due but the watch on a silent server";
        // Compares order as well as content: an own JOIN, for example, must report OnJoinedChannel
        // before OnText.
        EXPECT_EQ(TakeEvents(), c.events);
        EXPECT_EQ(CurrentChannel.ToString(), c.after);
        EXPECT_EQ(OwnNick.ToString(), c.ownNickAfter);
        // The record of the current line is global, and handlers and SendCtcpReply read it. It has
        // to be empty again once the line is done, or a later line without a sender could seem to
        // come from this one's. The row's own events have already been copied as text, so clearing
        // the record does not touch them.
        EXPECT_EQ(ParsedLine.Kind, EventKind::None);
        EXPECT_EQ(ParsedLine.TextLen, 0);
        EXPECT_TRUE(ParsedLine.SenderNick.Empty());
        EXPECT_TRUE(ParsedLine.Target.Empty());
        // Ends the row's connection before the next row changes the settings and connects again.
        Disconnect();
    }
}

// The NAMES request follows the handlers, so a handler sees the channel
// before anything about it was sent.
TEST(ProcessIncoming, OwnJoinReportsBeforeAskingForNames) {
    UseTestSettings();
    StartSession();
    // Static, because the handler below captures nothing and so cannot reach an ordinary local
    // variable.
    static std::string sentBeforeText;
    // Takes the place of the recorder in this slot until RecordEvents, which StartSession calls,
    // puts the recorder back. Sent empties what it returns, so a NAMES sent before the handler ran
    // would land in this string and be missing from the comparison after Receive.
    SetOnText([] { sentBeforeText = Sent(); });
    Receive(":me!x@h JOIN :#os2");
    EXPECT_EQ(sentBeforeText, "");
    EXPECT_EQ(Sent(), "NAMES #os2\r\n");
    Disconnect();
}

TEST(ProcessIncoming, NoWholeLineDoesNothing) {
    UseTestSettings();
    StartSession();
    // Fed directly because Receive would add the CR LF that this line must lack. The engine has to
    // leave the bytes alone until the end of the line arrives: no PONG for half a token, no event,
    // and nothing left in the record of the current line.
    fake_socket::Feed("PING :never ends");
    ProcessIncoming();
    EXPECT_EQ(Sent(), "");
    EXPECT_TRUE(TakeEvents().empty());
    EXPECT_EQ(ParsedLine.TextLen, 0);
    Disconnect();
}

TEST(ProcessIncoming, DefaultHandlersAcceptEveryEvent) {
    UseTestSettings();
    StartSession();
    // After StartSession, because that puts the recorders into the slots. From here on the lines
    // meet the engine's own handlers, which is why TakeEvents must come back empty at the end
    // although the lines below would all have been recorded.
    EngineInit();
    Receive(":me!x@h JOIN :#os2");
    Receive(":srv 353 me = #os2 :me bob");
    Receive(":bob!x@h PRIVMSG #os2 :hi");
    Receive(":bob!x@h PRIVMSG #os2 :" + Ctcp("ACTION waves"));
    Receive(":bob!x@h PRIVMSG me :hi");
    Receive(":bob!x@h PRIVMSG me :" + Ctcp("ACTION waves"));
    Receive(":bob!x@h NOTICE me :hi");
    Receive(":srv 404 me #os2 :Cannot send to channel");
    Receive(":me!x@h PART #os2");
    Receive("ERROR :Closing link");
    EXPECT_TRUE(TakeEvents().empty());
    // The own JOIN asks for the names. The 353 line only delivers some, the messages and the
    // refusal ask for nothing, and an own PART leaves no channel to ask about. Both ACTIONs carry
    // text, so the private one is shown and not treated as a query that might get an answer.
    EXPECT_EQ(Sent(), "NAMES #os2\r\n");
    Disconnect();
}

// The shell tells the user the server's last word once the screen is gone.
TEST(ProcessIncoming, TheLastErrorIsKeptForTheWholeSession) {
    UseTestSettings();
    StartSession();
    EXPECT_TRUE(LastServerError.Empty());
    // The text is split after \x03 because a hex escape takes in all the hex digits that follow:
    // with the 4 joined on, it would be read as one other character. The colour code and its digit
    // are gone from the stored error.
    Receive(
        "ERROR :Closing link: \x03"
        "4killed");
    EXPECT_EQ(LastServerError.ToString(), "Closing link: killed");
    // An ordinary line in between must not clear the error; only a later ERROR replaces it.
    Receive(":bob!x@h PRIVMSG #os2 :hi");
    EXPECT_EQ(LastServerError.ToString(), "Closing link: killed");
    Receive("ERROR :Server going down");
    EXPECT_EQ(LastServerError.ToString(), "Server going down");
    Disconnect();
    StartSession();
    EXPECT_TRUE(LastServerError.Empty()) << "a new connection starts without one";
    Disconnect();
}

// What the client sends by itself goes at the pace too, with three
// exceptions: PONG never waits, CTCP replies beyond a few are not sent at
// all, and NAMES is asked for once until its answer.

std::string Numbered(const std::string& prefix, int from, int to) {
    // Both ends count: 1 to 3 gives three lines, and a `from` above `to` gives none.
    std::string lines;
    for (int n = from; n <= to; ++n) lines += prefix + std::to_string(n) + "\r\n";
    return lines;
}

TEST(PacedReplies, PongGoesAheadOfLinesWaitingForThePace) {
    UseTestSettings();
    StartSession();  // NICK and USER: two lines of the burst
    CurrentChannel = "#os2";
    for (int n = 1; n <= 6; ++n) SendToChannel("line " + IntToStr(n));
    EXPECT_EQ(Sent(), Numbered("PRIVMSG #os2 :line ", 1, 3));
    // Three lines are queued at this moment. The PONG must come out alone and at once: behind them
    // it would wait for several seconds, and a server that gets no answer to its PING may close
    // the connection.
    Receive("PING :now");
    EXPECT_EQ(Sent(), "PONG :now\r\n");
    // Enough for the three waiting lines, which must come out complete and in their old order
    // although the PONG overtook them.
    PassTime(6000);
    EXPECT_EQ(Sent(), Numbered("PRIVMSG #os2 :line ", 4, 6));
    Disconnect();
}

TEST(PacedReplies, CtcpQueriesFromManyClonesAreAnsweredAtThePaceOrNotAtAll) {
    UseTestSettings();
    Settings.VersionText = "v";
    StartSession();
    // A different nick each time, so the limit cannot be one for each sender. Handling a line
    // takes no fake time, so all 50 queries arrive at the same moment and meet the same three free
    // places in the burst.
    for (int n = 1; n <= 50; ++n) {
        Receive(":clone" + std::to_string(n) + "!x@h PRIVMSG me :" + Ctcp("VERSION"));
    }
    auto replies = [](int from, int to) {
        std::string lines;
        for (int n = from; n <= to; ++n) {
            lines += "NOTICE clone" + std::to_string(n) + " :" + Ctcp("VERSION v") + "\r\n";
        }
        return lines;
    };
    EXPECT_EQ(Sent(), replies(1, 3)) << "the rest of the burst";
    // A line waits about two seconds at most, so a minute has room for far more than three. Had
    // the other 44 replies been queued, many of them would show up here: 3 sent at once, 3 from
    // the queue and 44 dropped make the 50. A minute is also short enough that the PING to a
    // silent server is not yet due.
    PassTime(60000);
    EXPECT_EQ(Sent(), replies(4, 6)) << "three waited for the pace; the other 44 were let go";
    // This also covers the replies that were dropped: unlike a line lost from the queue, they
    // raise no "not sent" alert.
    EXPECT_TRUE(TakeEvents().empty()) << "queries are neither shown nor reported";
    Disconnect();
}

TEST(PacedReplies, NamesIsAskedForOnceUntilItsAnswer) {
    UseTestSettings();
    StartSession();
    // Set without a JOIN, so no request is open yet and the first user's JOIN is the one that
    // sends NAMES.
    CurrentChannel = "#os2";
    // The first JOIN sends the request. The other 199, and the nick change and the departure
    // below, find it open and only leave a note that the list has changed since. Without this, 202
    // NAMES lines would fill the queue and hold up what the user types.
    for (int n = 0; n < 200; ++n) Receive(":user" + std::to_string(n) + "!x@h JOIN :#os2");
    Receive(":bob!x@h NICK :robert");
    Receive(":carol!x@h QUIT :bye");
    EXPECT_EQ(Sent(), "NAMES #os2\r\n") << "a netsplit rejoins 200 users";
    // A 353 line carries names but does not close the request, because a long list comes in
    // several of them. The 366 closes it and, as changes were noted meanwhile, sends one new
    // request at once.
    Receive(":srv 353 me = #os2 :me bob");
    Receive(":srv 366 me #os2 :End of /NAMES list.");
    EXPECT_EQ(Sent(), "NAMES #os2\r\n") << "one more, for the changes meanwhile";
    // Closes the second request. Nobody came or went while it was open, so a third would bring
    // nothing new.
    Receive(":srv 366 me #os2 :End of /NAMES list.");
    EXPECT_EQ(Sent(), "") << "nothing changed since";
    // With no request open, a change asks at once again. This is the fifth line after NICK, USER
    // and two NAMES, and it uses up the burst.
    Receive(":dave!x@h JOIN :#os2");
    EXPECT_EQ(Sent(), "NAMES #os2\r\n");

    // A NAMES that never went out is asked for again at the next change.
    fake_socket::BlockSends(100000);
    // Closes the request that dave's JOIN sent. Otherwise the next JOIN would only be noted and
    // there would be no new NAMES to get stuck.
    Receive(":srv 366 me #os2 :End of /NAMES list.");
    Receive(":erin!x@h JOIN :#os2");
    // Up to 2 s for the pace and 60 s for the blocked line make 62, with 3 to spare. It must also
    // stay below the 120 s after which a silent server is sent a PING, as that would be one more
    // line in the blocked queue.
    PassTime(65000);  // the pace lets it go within 2 s; 60 s later it is dropped
    // The last event, because the record also holds the joins and the other changes since the
    // session began.
    EXPECT_EQ(TakeEvents().back(),
              "OnAlert(None) text=not sent (the server took nothing for 60 seconds): NAMES "
              "#os2 chan=#os2");
    fake_socket::BlockSends(0);
    // Dropping the line has to close the request as well. No 366 can ever come for a NAMES the
    // server did not get, so a request left open would keep the list of names from being refreshed
    // until the connection ends.
    Receive(":frank!x@h JOIN :#os2");
    EXPECT_EQ(Sent(), "NAMES #os2\r\n");
    Disconnect();
}

TEST(ProcessIncoming, ASlotSetTwiceHoldsTheSecondHandler) {
    UseTestSettings();
    StartSession();
    // Static so that the handlers, which capture nothing, can count in them.
    static int first = 0;
    static int second = 0;
    SetOnChannelMessage([] { ++first; });
    SetOnChannelMessage([] { ++second; });
    // The client is in no channel here and the message still counts as a channel message: what
    // decides is that the target differs from the own nick, not that it equals the current
    // channel.
    Receive(":bob!x@h PRIVMSG #os2 :hi");
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    SetOnChannelMessage(nullptr);  // an empty slot would crash the next dispatch
    Receive(":bob!x@h PRIVMSG #os2 :hi");
    // Still 1: the second handler is out of the slot, and the message sent to it afterwards was
    // handled without one of the test's own.
    EXPECT_EQ(second, 1);
    Disconnect();
}

// Tags come off before the line is parsed, and the 511 bytes a line may
// have are counted after them: a full-length line with server-time keeps
// its end.
TEST(ProcessIncoming, TagsComeOffAndDoNotCountAgainstTheLine) {
    const std::string kTime = "@time=2026-12-17T17:12:15.002Z ";
    const std::string head = ":bob!x@h PRIVMSG #os2 :";
    // Fills the line to exactly 511 bytes: the head has 23, so 485 times "x" and "END" follow, 488
    // in all. The "END" makes a cut visible, since a missing "x" among hundreds would be hard to
    // see in a failed comparison.
    const std::string text = std::string(511 - head.size() - 3, 'x') + "END";
    // The time stands at the very end, behind 8164 bytes of filler, so it is read correctly only
    // if the whole run of tags was kept. 1 for the "@", 8164 and the 26 of ";time=" with its value
    // make 8191.
    const std::string bigTags = "@" + std::string(8164, 'k') + ";time=2026-12-17T17:12:15Z";
    // The number after "time=" in an event is the stamp in seconds since 1970, UTC, with fractions
    // dropped: 17:12:15.002 and 17:12:15 both give 1797527535. In the row with a join and a
    // departure, the 30 minutes between the stamps are 1736065800 - 1736064000 = 1800, and the
    // time in the text is the stamp's, not the clock's 09:05:07. Without a time tag the event has
    // no "time=" at all.
    const struct {
        const char* description;
        std::string received;
        Lines events;
    } cases[] = {
        {"a full-length line with a time tag",
         kTime + head + text,
         {"OnChannelMessage(PrivMsg) from=bob to=#os2 text=" + text +
          " chan=#os2 time=1797527535"}},
        {"8191 bytes of tags", bigTags + " " + head + "hi",
         {"OnChannelMessage(PrivMsg) from=bob to=#os2 text=hi chan=#os2 time=1797527535"}},
        {"tags without a time", "@msgid=1;account=bob " + head + "hi",
         {"OnChannelMessage(PrivMsg) from=bob to=#os2 text=hi chan=#os2"}},
        {"a join and a departure at the time the server stamped on them",
         "@time=2025-01-05T08:00:00.250Z :bob!x@h JOIN :#os2\r\n@time=2025-01-05T08:30:00Z "
         ":bob!x@h QUIT :bye",
         {"OnText(Join) from=bob text=bob is joining #os2 (08:00:00) chan=#os2 time=1736064000",
          "OnText(Leave) from=bob text=bob is leaving #os2 (08:30:00) chan=#os2 time=1736065800"}},
        {"a line that is only tags", kTime, {}},
        {"a line that is only a lone @", "@", {}},
        {"a line past 511 bytes after its tags is cut there",
         kTime + head + text + "MORE",
         {"OnChannelMessage(PrivMsg) from=bob to=#os2 text=" + text +
          " chan=#os2 time=1797527535"}},
    };
    // Checked here because the filler's length was counted by hand and the row's description
    // relies on it.
    ASSERT_EQ(bigTags.size(), 8191u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        UseTestSettings();
        StartSession();
        // After StartSession, which empties the channel, so that the events end in "chan=#os2".
        CurrentChannel = Str("#os2");
        TakeEvents();
        // Receive adds one CR LF at the end. The row that needs two lines carries the first line's
        // CR LF in its own text, so both arrive in one piece.
        Receive(c.received);
        PassTime(0);  // a line longer than one receive block takes more than one pass
        EXPECT_EQ(TakeEvents(), c.events);
        Disconnect();
    }
}

}  // namespace
