#include "shell/options.h"

#include <getopt.h>
#include <string.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "platform/host_args.h"
#include "platform/host_env.h"
#include "platform/host_files.h"
#include "platform/host_prompt.h"
#include "shell/settings.h"
#include "util/settings.h"

namespace {

// Values of the options that have no short form.
enum LongOnly : int { kTls = 256, kNoTls, kHelp, kVersion };

const option kOptions[] = {
    {"server", required_argument, nullptr, 's'},
    {"port", required_argument, nullptr, 'p'},
    {"nick", required_argument, nullptr, 'n'},
    {"channel", required_argument, nullptr, 'c'},
    {"sasl-user", required_argument, nullptr, 'u'},
    {"log", required_argument, nullptr, 'l'},
    {"tls", no_argument, nullptr, kTls},
    {"no-tls", no_argument, nullptr, kNoTls},
    {"help", no_argument, nullptr, kHelp},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};
// The leading ':' tells a missing value apart from an unknown option.
constexpr const char* kShortOptions = ":s:p:n:c:u:l:";

constexpr const char* kHelpHint = "; see 'vimo --help'";

// An option as --help lists it: "-s/--server", or "--tls" without a short form.
std::string OptionName(int value) {
    for (const option* o = kOptions; o->name != nullptr; ++o) {
        if (o->val != value) continue;
        std::string name = std::string("--") + o->name;
        if (value >= kTls) return name;
        std::string both = "-";
        both += char(value);
        return both + "/" + name;
    }
    return "?";
}

// The text of an argument as it may be shown: controls as '?'.
std::string Shown(std::string_view text) {
    std::string shown(text);
    for (char& ch : shown) {
        if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) ch = '?';
    }
    return shown;
}

// The long options whose names start with `start`, as "--a, --b".
std::string OptionsStartingWith(std::string_view start) {
    std::string names;
    for (const option* o = kOptions; o->name != nullptr; ++o) {
        if (std::string_view(o->name).substr(0, start.size()) != start) continue;
        names += (names.empty() ? "--" : ", --") + std::string(o->name);
    }
    return names;
}

// Why getopt_long refused an option. Every short option takes a value and
// every option without one is long, so optopt tells them apart: the option's
// value for a missing value or a value not taken, 0 for an unknown long
// option (getopt_long has then moved past it), else the unknown character.
std::string RefusalProblem(int result, char** argv) {
    if (result == ':') return "vimo: option " + OptionName(optopt) + " needs a value" + kHelpHint;
    if (optopt >= kTls) return "vimo: option " + OptionName(optopt) + " takes no value" + kHelpHint;
    std::string_view typed = argv[optind - 1];
    std::string name =
        optopt == 0
            ? Shown(typed.substr(0, typed.find('=')))
            : std::string("-").append(Shown(std::string_view(reinterpret_cast<char*>(&optopt), 1)));
    std::string meant = optopt == 0 ? OptionsStartingWith(name.substr(2)) : "";
    if (meant.find(',') != meant.npos)
        return "vimo: ambiguous option " + name + " (" + meant + ")" + kHelpHint;
    return "vimo: unknown option " + name + kHelpHint;
}

// A word the server takes as it is: no blank, no control.
bool IsPlainWord(std::string_view text) {
    for (char ch : text) {
        if (static_cast<unsigned char>(ch) <= 0x20 || ch == 0x7F) return false;
    }
    return true;
}

// A decimal port from 1 to 65535; 0 for anything else.
std::uint16_t PortNumber(std::string_view text) {
    if (text.empty() || text.size() > 5) return 0;
    unsigned value = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9') return 0;
        value = value * 10 + unsigned(ch - '0');
    }
    return value <= 65535 ? std::uint16_t(value) : 0;
}

// HOST, HOST:PORT, [IPV6] or [IPV6]:PORT; a bare IPv6 literal (more than
// one colon) is a host without a port. False with `why` when it is none.
bool SplitServer(std::string_view text, CommandLine& line, std::string& why) {
    std::string_view host = text, port;
    bool hasPort = false;
    if (text.substr(0, 1) == "[") {
        std::size_t close = text.find(']');
        std::string_view rest = close == text.npos ? "" : text.substr(close + 1);
        if (close == text.npos || !(rest.empty() || rest[0] == ':')) {
            why = "an address in [ ] is [ADDRESS] or [ADDRESS]:PORT";
            return false;
        }
        host = text.substr(1, close - 1);
        hasPort = !rest.empty();
        if (hasPort) port = rest.substr(1);
    } else if (std::size_t colon = text.find(':');
               colon != text.npos && text.find(':', colon + 1) == text.npos) {
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
        hasPort = true;
    }
    if (host.empty()) {
        why = "no host";
    } else if (hasPort && PortNumber(port) == 0) {
        why = "the port is not a number from 1 to 65535";
    } else {
        line.server = std::string(host);
        if (hasPort) line.port = PortNumber(port);
        return true;
    }
    return false;
}

// The most each text option's value may hold: its settings field's capacity.
constexpr std::size_t kServerMax = decltype(SettingsRecord::Server)::Capacity();
constexpr std::size_t kNickMax = decltype(SettingsRecord::UserNick)::Capacity();
constexpr std::size_t kChannelMax = decltype(SettingsRecord::Channel)::Capacity();
constexpr std::size_t kLogFileMax = decltype(SettingsRecord::LogFile)::Capacity();
constexpr std::size_t kSaslUserMax = decltype(SettingsRecord::SASLUser)::Capacity();
constexpr std::size_t kSaslPassMax = decltype(SettingsRecord::SASLPass)::Capacity();

// A text option's value, whole (a cut server name or path would name
// another), plain where the server reads it; `why` tells what is wrong.
bool TakeText(std::string_view value, std::size_t most, bool plain, std::string& into,
              std::string& why) {
    if (value.empty()) {
        why = "the value is empty";
    } else if (value.size() > most) {
        why = "the value is longer than " + std::to_string(most) + " characters";
    } else if (plain && !IsPlainWord(value)) {
        why = "the value holds a blank or a control character";
    } else {
        into = std::string(value);
        return true;
    }
    return false;
}

// Takes one option's value; false with `why` when it is not one.
bool TakeOption(int option, std::string_view value, CommandLine& line, std::string& why) {
    switch (option) {
        case 's':
            return TakeText(value, kShortStrMax, true, line.server, why) &&
                   SplitServer(value, line, why) &&
                   TakeText(line.server, kServerMax, true, line.server, why);
        case 'p':
            line.port = PortNumber(value);
            if (line.port == 0) why = "not a port number from 1 to 65535";
            return line.port != 0;
        case 'n':
            return TakeText(value, kNickMax, true, line.nick, why);
        case 'c':
            return TakeText(value, kChannelMax, true, line.channel, why);
        case 'u':
            return TakeText(value, kSaslUserMax, true, line.saslUser, why);
        case 'l':
            return TakeText(value, kLogFileMax, false, line.logFile, why);
        case kTls:
            line.tls = true;
            return true;
        case kNoTls:
            line.tls = false;
            return true;
        case kHelp:
            line.action = CommandLineAction::Help;
            return true;
        case kVersion:
            if (line.action != CommandLineAction::Help) line.action = CommandLineAction::Version;
            return true;
    }
    return false;
}

bool TakeSettingsFile(const char* argument, CommandLine& line) {
    // An empty argument names no file, as none at all.
    if (argument[0] == '\0') return true;
    if (!line.settingsFile.empty()) {
        line.problem = "vimo: more than one settings file: " + Shown(line.settingsFile) + " and " +
                       Shown(argument) + kHelpHint;
        return false;
    }
    line.settingsFile = argument;
    return true;
}

CommandLine Refused(std::string problem) {
    CommandLine line;
    line.action = CommandLineAction::Bad;
    line.problem = std::move(problem);
    return line;
}

// The example settings file as installed: under the running program's own
// prefix (a package, or an install to another prefix) when it is there,
// else where this build installs it.
std::string ExampleSettingsPath() {
    std::string program = host::ProgramPath();
    std::size_t bin = program.rfind('/');
    std::size_t prefix =
        bin == program.npos || bin == 0 ? program.npos : program.rfind('/', bin - 1);
    if (prefix != program.npos) {
        std::string beside = program.substr(0, prefix) + "/" VIMO_DOCDIR_IN_PREFIX "/Vimo.INI";
        if (host::PathExists(beside)) return beside;
    }
    return VIMO_EXAMPLE_SETTINGS;
}

// What to do when no server is set: the reason, then a start from the
// command line, then the settings file.
std::string NoServerHelp() {
    return NoServerProblem() +
           "\n"
           "Name the server on the command line, for example:\n"
           "  vimo -s irc.libera.chat -c '#libera'\n"
           "or set Server in a settings file; every key is shown in " +
           ExampleSettingsPath();
}

void PutOptions(const CommandLine& line) {
    SettingsRecord& s = Settings;
    if (!line.server.empty()) s.Server = Str(line.server);
    if (line.port != 0) s.Port = line.port;
    if (!line.nick.empty()) s.UserNick = Str(line.nick);
    if (!line.channel.empty()) s.Channel = Str(line.channel);
    if (!line.logFile.empty()) {
        s.LogFile = Str(line.logFile);
        s.LogIt = true;
    }
    if (!line.saslUser.empty()) s.SASLUser = Str(line.saslUser);
}

void FillDefaults(const CommandLine& line) {
    SettingsRecord& s = Settings;
    bool portChanged = line.port != 0 || s.Port == 0;
    if (s.Port == 0) s.Port = kTlsPort;
    // The file's TLS key still counts when only the port changed.
    if (line.tls) {
        s.TLS = *line.tls;
    } else if (portChanged) {
        s.TLS = TlsWanted(ReadIniValue(s.SettingsFile, Str("TLS")), s.Port);
    }
    // The user database is asked only when a name is missing.
    if (!s.UserNick.Empty() && !s.LoginName.Empty() && !s.UserName.Empty()) return;
    std::string login = host::LoginName();
    if (s.UserNick.Empty()) s.UserNick = Str(login);
    if (s.LoginName.Empty()) s.LoginName = Str(login);
    if (s.UserName.Empty()) s.UserName = Str(login);
}

// The password of an account named on the command line, from the terminal
// when the file has none; never shown, and wiped from the buffer it passed.
bool AskSaslPassword(const CommandLine& line, std::string& problem) {
    if (line.saslUser.empty() || !Settings.SASLPass.Empty()) return true;
    char answer[kSaslPassMax + 1];
    std::size_t length = 0;
    std::string prompt = "SASL password for " + line.saslUser + ": ";
    int error = host::AskSecret(prompt.c_str(), answer, sizeof answer, length);
    if (error == 0) Settings.SASLPass = Str(std::string_view(answer, length));
    explicit_bzero(answer, sizeof answer);
    if (error == EMSGSIZE) {
        problem = "vimo: the SASL password is longer than " + std::to_string(kSaslPassMax) +
                  " characters";
    } else if (error != 0) {
        problem = std::string("vimo: cannot ask for the SASL password: ") + strerror(error);
    } else if (length == 0) {
        problem = "vimo: no SASL password given";
    }
    return problem.empty();
}

}  // namespace

CommandLine ParseCommandLine(int argc, char** argv) {
    CommandLine line;
    optind = 0;  // 0, not 1: glibc starts over completely
    opterr = 0;
    for (int result; (result = getopt_long(argc, argv, kShortOptions, kOptions, nullptr)) != -1;) {
        if (result == '?' || result == ':') return Refused(RefusalProblem(result, argv));
        std::string why;
        if (!TakeOption(result, optarg == nullptr ? "" : optarg, line, why))
            return Refused("vimo: option " + OptionName(result) + ": " + why + kHelpHint);
    }
    for (int at = optind; at < argc; ++at) {
        if (!TakeSettingsFile(argv[at], line)) return Refused(line.problem);
    }
    return line;
}

bool ApplyCommandLine(const CommandLine& line, std::string& problem) {
    PutOptions(line);
    FillDefaults(line);
    if (Settings.Server.Empty()) {
        problem = NoServerHelp();
        return false;
    }
    if (Settings.UserNick.Empty()) {
        problem = "vimo: no nick set, and the login name is unknown: give one with -n NICK";
        return false;
    }
    return AskSaslPassword(line, problem) && CheckSaslSetup(problem);
}
