#include "shell/input_commands.h"

#include "engine/engine.h"
#include "engine/user_commands.h"
#include "net/net.h"
#include "platform/console.h"
#include "shell/event_view.h"
#include "shell/main_loop.h"

namespace {

// The width of the first column of /help.
constexpr std::uint8_t kHelpColumn = 24;
// Typed before a text that begins with "/" so that it is said, not run.
constexpr unsigned char kCommandMark = '/';

// `rest` is what followed the command's name, as typed, blank included.
using CommandRun = void (*)(const Str& rest);

struct Command {
    const char* name;   // as typed after "/", matched in any case
    const char* usage;  // the first column of /help, and the hint when words are missing
    const char* help;
    CommandRun run;
};

// The rest of a window line already begun.
void EndInColour(int colour, const Str& text) {
    SetForeground(colour);
    WriteWrapped(text);
    WriteLineEnd();
}

void ShowInColour(int colour, const Str& text) {
    StartWindowLine();
    EndInColour(colour, text);
}

void Complain(const Str& text) {
    ShowInColour(kAlertColour, text);
}

// The first word of `text` and what follows it, blanks before each dropped.
struct Split {
    Str word;
    Str rest;
};

Split SplitWord(const Str& text) {
    Str trimmed = TrimLeft(text);
    int blank = Find(Str(" "), trimmed);
    if (blank == 0) return {trimmed, Str()};
    return {Copy(trimmed, 1, blank - 1), TrimLeft(Copy(trimmed, blank + 1, trimmed.Len()))};
}

// Without a connection a line is reported as not sent instead of echoed.
void Say(const Str& text) {
    SendToChannel(text);
    if (NetConnected()) ShowMessageLine(OwnNick, text.Data(), text.Len());
}

void RunMsg(const Str& rest) {
    SendPrivMsg(rest);
    if (NetConnected()) ShowSentPrivate(rest);
}

void RunNick(const Str& rest) {
    SendNick(rest);
}

// The rest keeps the blank that followed "/me", so that the action reads
// "*kim waves*" here and in the other clients.
void RunMe(const Str& rest) {
    SendAction(rest);
    if (NetConnected()) ShowInColour(kActionColour, "*" + OwnNick + rest + "*");
}

// The names area is refreshed when the answer comes.
void RunClear(const Str&) {
    ClearWindow();
    SendNames();
}

bool HasChannelPrefix(const Str& name) {
    unsigned char first = name[1];
    return first == '#' || first == '&' || first == '+' || first == '!';
}

void RunHelp(const Str&);

void RunJoin(const Str& rest) {
    Split words = SplitWord(rest);
    if (words.word.Empty()) {
        Complain("usage: /join #channel [key]");
        return;
    }
    // "/join os2" means #os2: leaving for a name no server takes would
    // only leave the user in no channel.
    Str channel = HasChannelPrefix(words.word) ? words.word : "#" + words.word;
    SendJoin(channel, SplitWord(words.rest).word);
}

bool InChannel(const char* command) {
    if (!CurrentChannel.Empty()) return true;
    Complain(Str("not in a channel: ") + command);
    return false;
}

void RunPart(const Str& rest) {
    if (InChannel("/part")) SendPart(TrimLeft(rest));
}

void RunQuit(const Str& rest) {
    QuitSession(TrimLeft(rest));
}

void RunTopic(const Str& rest) {
    if (InChannel("/topic")) SendTopic(TrimLeft(rest));
}

void RunWhois(const Str& rest) {
    Split words = SplitWord(rest);
    if (words.word.Empty()) {
        Complain("usage: /whois nick");
        return;
    }
    SendWhois(words.word);
}

void RunAway(const Str& rest) {
    SendAway(TrimLeft(rest));
}

// The arrow sets our own notice apart from one received ("-bob- text").
void RunNotice(const Str& rest) {
    Split words = SplitWord(rest);
    if (words.rest.Empty()) {
        Complain("usage: /notice target text");
        return;
    }
    SendNotice(words.word, words.rest);
    if (!NetConnected()) return;
    StartWindowLine();
    SetForeground(kNoticeColour);
    WriteStr("-\xE2\x86\x92" + words.word + "- ");
    EndInColour(kTextColour, words.rest);
}

void RunQuote(const Str& rest) {
    Str line = TrimLeft(rest);
    if (line.Empty()) {
        Complain("usage: /quote line");
        return;
    }
    SendLine(line);
}

constexpr Command kCommands[] = {
    {"join", "/join #channel [key]", "leave this channel for another", RunJoin},
    {"part", "/part [message]", "leave the channel, stay connected", RunPart},
    {"msg", "/msg nick text", "private message", RunMsg},
    {"me", "/me text", "action in the channel", RunMe},
    {"notice", "/notice target text", "notice to a nick or a channel", RunNotice},
    {"topic", "/topic [text]", "show the channel's topic, or set it", RunTopic},
    {"whois", "/whois nick", "who a nick is", RunWhois},
    {"away", "/away [message]", "mark yourself away, or back without message", RunAway},
    {"nick", "/nick nick", "ask for another nickname", RunNick},
    {"clear", "/clear", "clear the window, refresh the names", RunClear},
    {"quote", "/quote line", "send a line to the server as it stands", RunQuote},
    {"raw", "/raw line", "the same as /quote", RunQuote},
    {"help", "/help", "this list", RunHelp},
    {"quit", "/quit [message]", "leave, quit and end, as Alt+X", RunQuit},
};

// One paragraph, so that the whole help fits in the window of a 25-row screen.
constexpr const char* kKeyHelp =
    "Keys: Tab completes a nick or a command, Tab again the next one; "
    "Up, Down: lines sent before; PgUp, PgDn: page the window; Ctrl+U: clear "
    "the line; Alt+X: leave, quit and end. //text says a text that begins with /.";

void RunHelp(const Str&) {
    for (const Command& command : kCommands) {
        ShowInColour(kTextColour, "  " + PadRight(Str(command.usage), kHelpColumn) + command.help);
    }
    ShowInColour(kTextColour, kKeyHelp);
}

const Command* FindCommand(const Str& name) {
    Str wanted = UpperCase(name);
    for (const Command& command : kCommands) {
        if (wanted == UpperCase(Str(command.name))) return &command;
    }
    return nullptr;
}

// "/name rest": the name ends at the first blank, the rest keeps that blank.
void RunCommand(const Str& line) {
    int blank = Find(Str(" "), line);
    int nameEnd = blank == 0 ? line.Len() + 1 : blank;
    Str name = Copy(line, 2, nameEnd - 2);
    const Command* command = FindCommand(name);
    if (command == nullptr) {
        Complain("unknown command: /" + name + " (/help lists them)");
        return;
    }
    command->run(Copy(line, nameEnd, line.Len()));
}

}  // namespace

void RunTypedLine(const Str& line) {
    if (line.Empty()) return;
    if (line[1] != kCommandMark) {
        Say(line);
    } else if (line.Len() > 1 && line[2] == kCommandMark) {
        Say(Copy(line, 2, line.Len()));
    } else {
        RunCommand(line);
    }
}

Str CommandName(int index) {
    constexpr int count = int(sizeof kCommands / sizeof kCommands[0]);
    return index >= 0 && index < count ? Str(kCommands[index].name) : Str();
}
