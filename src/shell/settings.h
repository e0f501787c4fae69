// The settings file reader and the start-up filling of Settings.
#pragma once

#include <cstdint>
#include <string>

#include "util/short_str.h"

// The value of the first key=value line of `fileName` whose name matches
// `key` without regard to case; "" when there is none or the file cannot
// be opened or read.
Str ReadIniValue(const Str& fileName, const Str& key);

// The port registered for IRC over TLS.
inline constexpr std::uint16_t kTlsPort = 6697;

// Fills Settings from the settings file: `namedFile` (the one named on the
// command line) unless empty, else Vimo.INI in the current folder, else the
// user's vimo/Vimo.INI in $XDG_CONFIG_HOME (~/.config when unset). False when
// the file opened but could not be read; `problem` then holds a one-line
// message for stderr that names the file and the reason.
bool LoadSettings(const std::string& namedFile, std::string& problem);

// Whether TLS is on for the file's TLS value and the port: off only for a
// value that starts with N; with none, on for kTlsPort alone.
bool TlsWanted(const Str& value, std::uint16_t port);

// The one-line message for stderr when no server is set: it names the
// settings file read, or every file looked for when there was none.
std::string NoServerProblem();

// False, with the one-line problem, for a SASL set-up that cannot log in
// (PLAIN without an account or a password, EXTERNAL without TLS and a
// client certificate, another mechanism): told at start-up, once the
// command line has had its say, not by a failure at every connection.
bool CheckSaslSetup(std::string& problem);

// A warning when the settings file holds a password (UserPass, SASLPass or
// a Login line) and others may read it (group or other read bits); empty otherwise.
Str PasswordFileWarning();
