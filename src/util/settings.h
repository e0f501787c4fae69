// The configuration record: filled once at start-up from the settings file
// (shell/settings.cpp) and read directly by every layer afterwards.
#pragma once

#include <cstdint>

#include "util/short_str.h"

// The program's version, used in the session title and in VersionText.
inline constexpr const char* kVersion = "v3.00";

struct SettingsRecord {
    Str SettingsFile;
    ShortStr<50> Server;
    std::uint16_t Port = 0;
    ShortStr<30> LoginName;
    ShortStr<30> UserNick;
    ShortStr<30> UserPass;
    ShortStr<50> UserName;
    ShortStr<80> LogFile;
    bool LogIt = true;
    ShortStr<60> VersionText;
    ShortStr<60> FingerString;
    ShortStr<60> UserInfoString;
    ShortStr<60> PartString;
    ShortStr<60> Login;
    ShortStr<60> Channel;
    std::uint16_t NumLines = 0;
    bool TLS = false;       // TLS on the connection
    bool TLSVerify = true;  // the server's certificate and name checked
    Str TLSCAFile;          // authorities to trust instead of the system's
    Str TLSCert;            // client certificate and key, for identification
    // SASL login at registration: PLAIN with SASLUser (from the file or -u)
    // and SASLPass (from the file or asked on the terminal, never from the
    // command line), the mechanism when SASLMech is empty; or EXTERNAL with
    // TLSCert over TLS.
    Str SASLUser;
    Str SASLPass;              // never logged, shown or reported
    ShortStr<20> SASLMech;     // "PLAIN", "EXTERNAL" or empty, upper case
    bool SASLRequired = true;  // a failed login ends the session
    bool Reconnect = true;     // a lost connection is made again by itself
    std::uint16_t Columns = 0;  // columns of the layout; 0: the terminal's width
    bool Bell = true;           // the terminal bell rings for highlights and private messages
    bool Timestamps = false;    // HH:MM in front of every line of the message window
};

extern SettingsRecord Settings;
