// The settings file through ReadIniValue and LoadSettings: the input is
// written to a file of its own and read as the client reads it at start-up.
// Checks: every value is the one the file's rules give (lines end at CR, LF
// or CR LF, byte 26 ends the text, only a line's first 255 characters count,
// blanks trimmed, the name before the first "=" matched without regard to
// case, the first match wins), and LoadSettings stores each value cut to its
// field, with the numbers and LogIt read from it.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_checks.h"
#include "shell/settings.h"
#include "util/settings.h"

namespace {

constexpr std::size_t kLineLimit = 255;
constexpr char kEndOfText = 26;
constexpr const char* kKeys[] = {
    "Server", "Port",         "LoginName",      "UserNick",   "UserPass", "UserName", "LogFile",
    "LogIt",  "FingerString", "UserInfoString", "PartString", "Login",    "Channel",  "NumLines",
    "SASLUser", "SASLPass", "SASLMech", "SASLRequired"};

std::string settingsPath;

// A private folder for the settings file, the one named on the command line.
void MakeSettingsFile() {
    static char folder[] = "/tmp/vimo-fuzz-settings-XXXXXX";
    FUZZ_CHECK(mkdtemp(folder) != nullptr);
    settingsPath = std::string(folder) + "/Vimo.INI";
    std::atexit([] {
        std::remove(settingsPath.c_str());
        rmdir(settingsPath.substr(0, settingsPath.rfind('/')).c_str());
    });
}

void WriteSettingsFile(const std::uint8_t* data, std::size_t size) {
    std::FILE* file = std::fopen(settingsPath.c_str(), "wb");
    FUZZ_CHECK(file != nullptr);
    FUZZ_CHECK(std::fwrite(data, 1, size, file) == size);
    FUZZ_CHECK(std::fclose(file) == 0);
}

std::string Upper(std::string text) {
    for (char& ch : text) {
        if (ch >= 'a' && ch <= 'z') ch = char(ch - 'a' + 'A');
    }
    return text;
}

std::string Trimmed(const std::string& line) {
    std::size_t first = line.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    return line.substr(first, line.find_last_not_of(' ') - first + 1);
}

// The file's lines, trimmed, as far as the text goes.
std::vector<std::string> FileLines(std::string_view text) {
    std::vector<std::string> lines(1);
    for (std::size_t at = 0; at < text.size() && text[at] != kEndOfText; ++at) {
        char ch = text[at];
        if (ch == '\r' || ch == '\n') {
            if (ch == '\r' && at + 1 < text.size() && text[at + 1] == '\n') ++at;
            lines.emplace_back();
        } else if (lines.back().size() < kLineLimit) {
            lines.back().push_back(ch);
        }
    }
    for (std::string& line : lines) line = Trimmed(line);
    return lines;
}

std::string ExpectedValue(const std::vector<std::string>& lines, std::string_view key) {
    std::string upperKey = Upper(std::string(key));
    for (const std::string& line : lines) {
        std::size_t eq = line.find('=');
        if (eq != std::string::npos && Upper(line.substr(0, eq)) == upperKey) {
            return line.substr(eq + 1);
        }
    }
    return "";
}

// Keys worth asking for besides the fixed ones: the names the file uses,
// in their own spelling and in other letter cases.
std::vector<std::string> KeysOfFile(const std::vector<std::string>& lines) {
    std::vector<std::string> keys;
    for (const std::string& line : lines) {
        std::size_t eq = line.find('=');
        if (eq == std::string::npos || keys.size() >= 6) continue;
        std::string name = line.substr(0, eq);
        keys.push_back(name);
        keys.push_back(Upper(name));
    }
    return keys;
}

template <int N>
bool StoredCut(const ShortStr<N>& field, const std::string& value) {
    return field.View() == std::string_view(value).substr(0, N);
}

void CheckLoadedSettings(const std::vector<std::string>& lines) {
    auto value = [&](const char* key) { return ExpectedValue(lines, key); };
    std::string problem;
    Settings = SettingsRecord();
    FUZZ_CHECK(LoadSettings(settingsPath, problem));
    const SettingsRecord& s = Settings;
    FUZZ_CHECK(s.SettingsFile.View() == settingsPath);
    FUZZ_CHECK(StoredCut(s.Server, value("Server")));
    FUZZ_CHECK(s.Port == std::uint16_t(ReferenceStrToInt(value("Port"))));
    FUZZ_CHECK(StoredCut(s.LoginName, value("LoginName")));
    FUZZ_CHECK(StoredCut(s.UserNick, value("UserNick")));
    FUZZ_CHECK(StoredCut(s.UserPass, value("UserPass")));
    FUZZ_CHECK(StoredCut(s.UserName, value("UserName")));
    FUZZ_CHECK(StoredCut(s.LogFile, value("LogFile")));
    std::string logIt = Upper(value("LogIt"));
    FUZZ_CHECK(s.LogIt == (logIt.empty() || logIt[0] != 'N'));
    FUZZ_CHECK(s.VersionText.View().starts_with(std::string("Vimo/os2 ") + kVersion));
    FUZZ_CHECK(StoredCut(s.FingerString, value("FingerString")));
    FUZZ_CHECK(StoredCut(s.UserInfoString, value("UserInfoString")));
    FUZZ_CHECK(StoredCut(s.PartString, value("PartString")));
    FUZZ_CHECK(StoredCut(s.Login, value("Login")));
    FUZZ_CHECK(StoredCut(s.Channel, value("Channel")));
    FUZZ_CHECK(s.NumLines == std::uint16_t(ReferenceStrToInt(value("NumLines"))));
    FUZZ_CHECK(StoredCut(s.SASLUser, value("SASLUser")));
    FUZZ_CHECK(StoredCut(s.SASLPass, value("SASLPass")));
    FUZZ_CHECK(s.SASLMech.View() == std::string_view(Upper(value("SASLMech"))).substr(0, 20));
    std::string required = Upper(value("SASLRequired"));
    FUZZ_CHECK(s.SASLRequired == (required.empty() || required[0] != 'N'));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static bool made = (MakeSettingsFile(), true);
    (void)made;
    WriteSettingsFile(data, size);
    std::vector<std::string> lines =
        FileLines(std::string_view(reinterpret_cast<const char*>(data), size));

    std::vector<std::string> keys = KeysOfFile(lines);
    keys.insert(keys.end(), std::begin(kKeys), std::end(kKeys));
    for (const std::string& key : keys) {
        Str got = ReadIniValue(Str(settingsPath), Str(key));
        std::string want = ExpectedValue(lines, std::string_view(key).substr(0, kShortStrMax));
        FUZZ_CHECK(got.View() == want);
        FUZZ_CHECK(got.View().find_first_of("\r\n\x1a") == std::string_view::npos);
    }
    CheckLoadedSettings(lines);
    return 0;
}
