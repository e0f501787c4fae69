// The command line: options over the settings file's values, the defaults
// for what neither sets, and the help for a start without a server.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

enum class CommandLineAction { Run, Help, Version, Bad };

// What the command line asks for; an empty text or a port of 0 was not given.
struct CommandLine {
    CommandLineAction action = CommandLineAction::Run;
    std::string problem;       // with Bad: one line for stderr, no line end
    std::string settingsFile;  // the non-option argument
    std::string server;        // the host alone: an IPv6 literal without [ ]
    std::uint16_t port = 0;    // from --port or the server's HOST:PORT
    std::string nick, channel, logFile, saslUser;
    std::optional<bool> tls;  // --tls or --no-tls, the last one given
};

// Reads the command line with getopt_long; `argv` may be reordered (options
// first, as getopt_long does).
CommandLine ParseCommandLine(int argc, char** argv);

// Puts the command line's values over those LoadSettings read, then fills in
// what neither set: the user's login name for UserNick, LoginName and
// UserName; port 6697 with TLS (verified unless the file says otherwise).
// With --sasl-user and no SASLPass in the file, asks for the password on the
// terminal. False when no server is set (then `problem` is a short help on
// how to start), no nick can be found, or the password cannot be read;
// `problem` is then the message for stderr, without its last line end.
bool ApplyCommandLine(const CommandLine& line, std::string& problem);
