#include "shell/settings.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/host_env.h"
#include "platform/host_files.h"
#include "util/settings.h"

namespace {

constexpr unsigned char kCR = 13, kLF = 10;
// Byte 26 (Ctrl+Z) marks the end of a text file even before its physical end.
constexpr unsigned char kEndOfText = 26;

// A " (slogan!)" of 43 characters after the version: 57 in all.
constexpr const char* kVersionSuffix = " (Small and quick IRC at vimo.example.org!)";

constexpr const char* kSettingsName = "Vimo.INI";
// Group and other read bits: anybody but the owner may read the file.
constexpr unsigned kReadableByOthers = 0044;

// The files looked for when none was named and none of them was there.
std::vector<std::string> lookedFor;

// Reads a settings file line by line over the host's byte reads.
class TextReader {
   public:
    explicit TextReader(host::File file) : file_(file) {}

    // The next line without its line end, cut to 255 characters. CR, LF and
    // CR LF each end a line.
    Str ReadLine() {
        Str line;
        for (int ch = Peek(); ch >= 0 && ch != kEndOfText; ch = Peek()) {
            ++at_;
            if (ch == kCR) {
                if (Peek() == kLF) ++at_;
                break;
            }
            if (ch == kLF) break;
            line.Append(static_cast<unsigned char>(ch));  // past 255 the rest is dropped
        }
        return line;
    }

    bool AtEnd() {
        int ch = Peek();
        return ch < 0 || ch == kEndOfText;
    }

    int Error() const { return error_; }

   private:
    // The next byte without taking it; -1 at the physical end or on an error.
    int Peek() {
        if (at_ == len_ && !ended_) {
            at_ = 0;
            int error = host::FileRead(file_, chunk_, sizeof chunk_, len_);
            if (error != 0) error_ = error;
            ended_ = error != 0 || len_ == 0;
        }
        return at_ < len_ ? chunk_[at_] : -1;
    }

    host::File file_;
    unsigned char chunk_[512];
    std::size_t at_ = 0, len_ = 0;
    bool ended_ = false;
    int error_ = 0;
};

// The value behind the first "=" of a trimmed line whose name matches
// `upperKey`; false when the line has no "=" or another name.
bool MatchLine(const Str& rawLine, const Str& upperKey, Str& value) {
    Str line = TrimRight(TrimLeft(rawLine));
    int eq = Find(Str("="), line);
    if (eq == 0) return false;
    if (!(UpperCase(SubStr(line, 1, std::uint8_t(eq - 1))) == upperKey)) return false;
    value = Copy(line, eq + 1, line.Len());
    return true;
}

// ReadIniValue that also tells why an opened file could not be read:
// `readError` is 0 or the host's error number.
Str ReadIniValue(const Str& fileName, const Str& key, int& readError) {
    readError = 0;
    Str upperKey = UpperCase(key);
    host::File file;
    if (host::FileOpenForReading(fileName.View(), file) != 0) return Str();
    TextReader reader(file);
    Str value;
    bool found = false;
    do found = MatchLine(reader.ReadLine(), upperKey, value);
    while (!found && !reader.AtEnd());
    readError = reader.Error();
    int closeError = host::FileClose(file);
    if (readError == 0) readError = closeError;
    return found && readError == 0 ? value : Str();
}

// Reads the settings one key after another; the first read error stops it.
class SettingsSource {
   public:
    explicit SettingsSource(const Str& fileName) : fileName_(fileName) {}

    Str Value(const char* key) {
        if (error_ != 0) return Str();
        return ReadIniValue(fileName_, Str(key), error_);
    }

    int Error() const { return error_; }

   private:
    Str fileName_;
    int error_ = 0;
};

// The user's settings file in the config folder: $XDG_CONFIG_HOME/vimo, or
// ~/.config/vimo when that is unset; empty when neither can be told.
std::string UserSettingsPath() {
    std::string base = host::EnvValue("XDG_CONFIG_HOME");
    // A relative folder is invalid in XDG_CONFIG_HOME and counts as unset.
    if (base.empty() || base[0] != '/') {
        std::string home = host::EnvValue("HOME");
        if (home.empty()) return {};
        base = home + "/.config";
    }
    return base + "/vimo/" + kSettingsName;
}

// The settings file when none is named: the first of Vimo.INI here and the
// user's that is there. With neither, Vimo.INI (absent: every setting empty).
Str DefaultSettingsFile() {
    std::vector<std::string> tried;
    for (const std::string& candidate : {std::string(kSettingsName), UserSettingsPath()}) {
        // A path cut to fit would name another file.
        if (candidate.empty() || candidate.size() > std::size_t(kShortStrMax)) continue;
        if (host::PathExists(candidate)) return Str(candidate);
        tried.push_back(candidate);
    }
    lookedFor = tried;
    return Str(kSettingsName);
}

// The low 16 bits of the number, as a 16-bit field keeps it.
std::uint16_t Low16(const Str& text) {
    return static_cast<std::uint16_t>(StrToInt(text));
}

bool StartsWithN(const Str& value) {
    return !value.Empty() && UpperCase(value)[1] == 'N';
}

bool StartsWithY(const Str& value) {
    return !value.Empty() && UpperCase(value)[1] == 'Y';
}

// 0 when the file named in `path` can be opened and read; the host's error
// number otherwise (a directory opens but does not read).
int ReadableFileError(const Str& path) {
    host::File file;
    int error = host::FileOpenForReading(path.View(), file);
    if (error != 0) return error;
    unsigned char byte;
    std::size_t got = 0;
    error = host::FileRead(file, &byte, 1, got);
    host::FileClose(file);
    return error;
}

// A TLS file that is named must be readable; `problem` tells which is not.
bool CheckTlsFile(const char* key, const Str& path, std::string& problem) {
    if (path.Empty()) return true;
    int error = ReadableFileError(path);
    if (error == 0) return true;
    problem = std::string("vimo: cannot read ") + key + " " + path.ToString() + ": " +
              std::strerror(error);
    return false;
}

}  // namespace

bool CheckSaslSetup(std::string& problem) {
    const SettingsRecord& s = Settings;
    Str mech = s.SASLMech.Empty() && !s.SASLUser.Empty() ? Str("PLAIN") : Str(s.SASLMech);
    if (mech == "PLAIN" && (s.SASLUser.Empty() || s.SASLPass.Empty())) {
        problem = "vimo: SASL PLAIN needs both SASLUser and SASLPass";
        return false;
    }
    if (mech == "EXTERNAL" && (!s.TLS || s.TLSCert.Empty())) {
        problem = "vimo: SASL EXTERNAL needs TLS and a client certificate in TLSCert";
        return false;
    }
    if (!mech.Empty() && !(mech == "PLAIN") && !(mech == "EXTERNAL")) {
        problem = "vimo: SASLMech must be PLAIN or EXTERNAL, not " + mech.ToString();
        return false;
    }
    return true;
}

Str ReadIniValue(const Str& fileName, const Str& key) {
    int readError;
    return ReadIniValue(fileName, key, readError);
}

// A value that is not understood ("true", "on") turns TLS on rather than
// send passwords in the clear.
bool TlsWanted(const Str& value, std::uint16_t port) {
    return value.Empty() ? port == kTlsPort : !StartsWithN(value);
}

bool LoadSettings(const std::string& namedFile, std::string& problem) {
    SettingsRecord& s = Settings;
    lookedFor.clear();
    s.SettingsFile = namedFile.empty() ? DefaultSettingsFile() : Str(namedFile);

    SettingsSource source(s.SettingsFile);
    s.Server = source.Value("Server");
    s.Port = Low16(source.Value("Port"));
    s.LoginName = source.Value("LoginName");
    s.UserNick = source.Value("UserNick");
    s.UserPass = source.Value("UserPass");
    s.UserName = source.Value("UserName");
    s.LogFile = source.Value("LogFile");
    Str logIt = UpperCase(source.Value("LogIt"));
    s.LogIt = logIt.Empty() || logIt[1] != 'N';
    s.VersionText = Str("Vimo/os2 ") + kVersion + kVersionSuffix;
    s.FingerString = source.Value("FingerString");
    s.UserInfoString = source.Value("UserInfoString");
    s.PartString = source.Value("PartString");
    s.Login = source.Value("Login");
    s.Channel = source.Value("Channel");
    s.NumLines = Low16(source.Value("NumLines"));
    s.TLS = TlsWanted(source.Value("TLS"), s.Port);
    s.TLSVerify = !StartsWithN(source.Value("TLSVerify"));
    s.TLSCAFile = source.Value("TLSCAFile");
    s.TLSCert = source.Value("TLSCert");
    s.SASLUser = source.Value("SASLUser");
    s.SASLPass = source.Value("SASLPass");
    s.Reconnect = !StartsWithN(source.Value("Reconnect"));
    s.SASLMech = UpperCase(source.Value("SASLMech"));
    s.SASLRequired = !StartsWithN(source.Value("SASLRequired"));
    s.Columns = Low16(source.Value("Columns"));
    s.Bell = !StartsWithN(source.Value("Bell"));
    s.Timestamps = StartsWithY(source.Value("Timestamps"));

    if (source.Error() != 0) {
        problem = "vimo: cannot read settings file " + s.SettingsFile.ToString() + ": " +
                  std::strerror(source.Error());
        return false;
    }
    return CheckTlsFile("TLSCAFile", s.TLSCAFile, problem) &&
           CheckTlsFile("TLSCert", s.TLSCert, problem);
}

std::string NoServerProblem() {
    std::string problem = "vimo: no server set";
    if (lookedFor.empty()) return problem + " in settings file " + Settings.SettingsFile.ToString();
    problem += ": no settings file";
    for (std::size_t i = 0; i < lookedFor.size(); ++i)
        problem += (i == 0 ? " " : " or ") + lookedFor[i];
    return problem;
}

Str PasswordFileWarning() {
    if (Settings.UserPass.Empty() && Settings.SASLPass.Empty() && Settings.Login.Empty()) {
        return Str();
    }
    unsigned mode = 0;
    if (host::FileMode(Settings.SettingsFile.View(), mode) != 0) return Str();
    if ((mode & kReadableByOthers) == 0) return Str();
    // The file named once, in the fix, so that a long path still fits.
    return Str("Others can read the password in your settings file; make it private: chmod 600 " +
               Settings.SettingsFile.ToString());
}
