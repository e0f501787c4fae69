/*
 * Checks how the text of a settings file becomes the global Settings record, and what is then
 * reported about that record. Single lines are tested through ReadIniValue; whole files go through
 * LoadSettings, which fills Settings from the file named in named_, or from a lookup when that is
 * empty. NoServerProblem, PasswordFileWarning and CheckSaslSetup take no file, so each is called
 * only after a load. Settings, the current folder and the environment outlive a single case, so
 * the tests load, enter or reset them again before they check anything.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fakes/fake_env.h"
#include "shell/settings.h"
#include "util/settings.h"
#include "util/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// The current folder for one test, the old one back afterwards.
class CurrentFolder {
   public:
    // Remembers the folder at construction, so the object has to exist before the first Enter.
    CurrentFolder() : before_(fs::current_path()) {}
    // As a destructor this also runs when a failed ASSERT leaves the test early, so later tests do
    // not start in a temp folder.
    ~CurrentFolder() { fs::current_path(before_); }
    void Enter(const fs::path& folder) { fs::current_path(folder); }

   private:
    fs::path before_;
};

// Gives each test a temp folder for its files, a reset environment and no named settings file.
class SettingsTest : public TempDirTest {
   protected:
    // The environment is reset because the lookup without a named file depends on HOME and
    // XDG_CONFIG_HOME. Settings is not cleared in this body, so a test has to call LoadSettings
    // before it checks a field.
    void SetUp() override {
        TempDirTest::SetUp();
        UseArgs({});
        fake_env::Reset();
    }

    // The settings file named on the command line; none when `args` is empty.
    void UseArgs(std::vector<std::string> args) { named_ = args.empty() ? "" : args[0]; }

    // Writes the bytes as a whole file and looks up one key in it. Each call uses the same file
    // name, so a case sees only its own text.
    Str Value(const std::string& bytes, const char* key) {
        return ReadIniValue(Str(Put("t.ini", bytes)), Str(key));
    }

    // What LoadSettings gets as the file to read. Empty means that the usual places are searched.
    std::string named_;
};

// Two rows sit exactly on the 255 character limit. "Server=" takes 7, so 248 of the 300 letters
// are left; "X=" and 253 letters fill a line, so the "Server=no" right behind them is dropped and
// the next line answers. The row with byte 0 gives its length of 10, as the text would otherwise
// end at that byte. In the "ab" row the literal is split because c and d are hex digits and would
// be taken into the \x1A escape.
TEST_F(SettingsTest, LineRules) {
    struct Case {
        const char* what;
        std::string file;
        const char* key;
        std::string want;
    } cases[] = {
        {"header skipped, case folded, first match wins",
         "[Setup]\r\nserver=irc.test\r\nServer=other\r\n", "SERVER", "irc.test"},
        {"blank before = is part of the name", "Server = irc.test\r\n", "Server", ""},
        {"blanks around the line trimmed", "   Channel=#room   \r\n", "Channel", "#room"},
        {"no trimming behind =", "Channel= #room\r\n", "Channel", " #room"},
        {"tab is no blank", "\tChannel=#room\r\n", "Channel", ""},
        {"only the first = splits", "Login=PRIVMSG service :a=b\r\n", "Login",
         "PRIVMSG service :a=b"},
        {"empty name matches no key", "=value\r\nX=1\r\n", "X", "1"},
        {"lone CR ends a line", "A=1\rServer=x", "Server", "x"},
        {"lone LF ends a line", "A=1\nServer=x\n", "Server", "x"},
        {"CR CR LF is two line ends", "A=1\r\r\nServer=x\r\n", "Server", "x"},
        {"last line without line end", "A=1\r\nServer=x", "Server", "x"},
        {"byte 26 ends the text", "A=1\r\n\x1AServer=x\r\n", "Server", ""},
        {"byte 26 ends a line's text too",
         "Server=ab\x1A"
         "cd\r\n",
         "Server", "ab"},
        {"empty file", "", "Server", ""},
        {"absent key", "A=1\r\n", "Server", ""},
        {"a line's first 255 characters count", "Server=" + std::string(300, 'a'), "Server",
         std::string(248, 'a')},
        {"the rest of a long line is skipped, not a new line",
         "X=" + std::string(253, 'b') + "Server=no\r\nServer=yes", "Server", "yes"},
        {"byte 0 is an ordinary character", std::string("Nick=a\0b\r\n", 10), "Nick",
         std::string("a\0b", 3)},
    };
    // Compared as std::string, which goes by length, so the value holding a byte 0 is checked to
    // its end.
    for (const auto& c : cases) EXPECT_EQ(Value(c.file, c.key).ToString(), c.want) << c.what;
}

// Asks for the first, middle and last keys under each line end, so a style that merged lines or
// lost one would show. The keys are also spelled in other cases than in the file.
TEST_F(SettingsTest, LineEndStylesReadAlike) {
    const char* lines[] = {"[vimo]", "Server=irc.test", "Port=6667", "UserNick=tester",
                           "Channel=#room"};
    for (const char* end : {"\n", "\r\n", "\r"}) {
        std::string file;
        for (const char* line : lines) file += std::string(line) + end;
        EXPECT_EQ(Value(file, "server").ToString(), "irc.test");
        EXPECT_EQ(Value(file, "PORT").ToString(), "6667");
        EXPECT_EQ(Value(file, "UserNick").ToString(), "tester");
        EXPECT_EQ(Value(file, "channel").ToString(), "#room");
    }
}

// The same name gives the new value after the file is rewritten, so a cache inside ReadIniValue
// would break this test.
TEST_F(SettingsTest, FileIsReadAgainForEveryKey) {
    Str name(Put("t.ini", "Server=first\n"));
    EXPECT_EQ(ReadIniValue(name, "Server").ToString(), "first");
    Put("t.ini", "Server=second\n");
    EXPECT_EQ(ReadIniValue(name, "Server").ToString(), "second");
}

// The values made of one repeated letter are longer than their fields, so the expected lengths are
// the capacities: 50 for Server, 30 for LoginName, 50 for UserName, 80 for LogFile and 60 for
// PartString. The excess is dropped silently and the load still succeeds.
TEST_F(SettingsTest, LoadsEveryFieldCutToItsCapacity) {
    std::string file =
        "Server=" + std::string(70, 's') + "\n" + "Port=70000\n" +
        "LoginName=" + std::string(40, 'l') + "\n" + "UserNick=nick\n" + "UserPass=pass\n" +
        "UserName=" + std::string(60, 'u') + "\n" + "LogFile=" + std::string(90, 'f') + "\n" +
        "LogIt=no\n" + "FingerString=finger\n" + "UserInfoString=info\n" +
        "PartString=" + std::string(70, 'p') + "\n" + "Login=PRIVMSG NickServ :identify a=b\n" +
        "Channel=#room\n" + "NumLines=50\n";
    std::string path = Put("full.ini", file);
    UseArgs({path});
    std::string problem;
    ASSERT_TRUE(LoadSettings(named_, problem));

    EXPECT_EQ(Settings.SettingsFile.ToString(), path);
    EXPECT_EQ(Settings.Server.ToString(), std::string(50, 's'));
    // 70000 does not fit in 16 bits: 70000 - 65536 = 4464.
    EXPECT_EQ(Settings.Port, 4464);
    EXPECT_EQ(Settings.LoginName.ToString(), std::string(30, 'l'));
    EXPECT_EQ(Settings.UserNick.ToString(), "nick");
    EXPECT_EQ(Settings.UserPass.ToString(), "pass");
    EXPECT_EQ(Settings.UserName.ToString(), std::string(50, 'u'));
    EXPECT_EQ(Settings.LogFile.ToString(), std::string(80, 'f'));
    EXPECT_FALSE(Settings.LogIt);
    EXPECT_EQ(Settings.FingerString.ToString(), "finger");
    EXPECT_EQ(Settings.UserInfoString.ToString(), "info");
    EXPECT_EQ(Settings.PartString.ToString(), std::string(60, 'p'));
    EXPECT_EQ(Settings.Login.ToString(), "PRIVMSG NickServ :identify a=b");
    EXPECT_EQ(Settings.Channel.ToString(), "#room");
    EXPECT_EQ(Settings.NumLines, 50);
}

// The file named here does not exist, which shows that the version text does not depend on any
// setting.
TEST_F(SettingsTest, VersionText) {
    UseArgs({(dir_ / "none.ini").string()});
    std::string problem;
    ASSERT_TRUE(LoadSettings(named_, problem));
    std::string text = Settings.VersionText.ToString();
    // The total includes kVersion, so a version text of another length changes this number.
    EXPECT_EQ(text.size(), 57u);
    // Searching backwards from position 0 can only match at the start, so this is a test for the
    // prefix.
    EXPECT_EQ(text.rfind(std::string("Vimo/os2 ") + kVersion + " (", 0), 0u) << text;
    EXPECT_EQ(text.substr(text.size() - 2), "!)");
    EXPECT_NE(text.find("vimo.example.org"), std::string::npos);
}

// A leading blank is accepted, but any character behind the digits, even a tab, makes the whole
// number 0. A $ starts a hex number: $1A0B is 4096 + 2560 + 11 = 6667. Numbers out of range wrap
// instead of failing, so -1 becomes 65535.
TEST_F(SettingsTest, NumbersKeepTheirLow16Bits) {
    struct Case {
        const char* value;
        std::uint16_t want;
    } cases[] = {{"6667", 6667},  {" 6667", 6667}, {"6667x", 0},    {"6667\t", 0},
                 {"70000", 4464}, {"-1", 65535},   {"$1A0B", 6667}, {"", 0}};
    for (const auto& c : cases) {
        // The same value goes to both keys, which holds Port and NumLines to one conversion rule.
        UseArgs({Put("n.ini", std::string("Port=") + c.value + "\nNumLines=" + c.value + "\n")});
        std::string problem;
        ASSERT_TRUE(LoadSettings(named_, problem));
        EXPECT_EQ(Settings.Port, c.want) << c.value;
        EXPECT_EQ(Settings.NumLines, c.want) << c.value;
    }
}

// Only the first character behind the = decides, in either case, so "nope" turns logging off while
// "off", "0" and "false" leave it on. " no" leaves it on too, because the blank is part of the
// value. An absent key means on.
TEST_F(SettingsTest, LogItIsOffOnlyForN) {
    struct Case {
        const char* line;
        bool want;
    } cases[] = {{"LogIt=No", false},   {"LogIt=no", false}, {"logit=N", false},
                 {"LogIt=nope", false}, {"LogIt=off", true}, {"LogIt=0", true},
                 {"LogIt=false", true}, {"LogIt= no", true}, {"LogIt=", true},
                 {"Other=no", true}};
    for (const auto& c : cases) {
        UseArgs({Put("l.ini", std::string(c.line) + "\n")});
        std::string problem;
        ASSERT_TRUE(LoadSettings(named_, problem));
        EXPECT_EQ(Settings.LogIt, c.want) << c.line;
    }
}

// TLS follows the port when absent; a value turns it off only when it
// starts with N, so that one not understood never sends passwords in the clear.
TEST_F(SettingsTest, TlsFollowsThePortUnlessSetAndVerifiesUnlessToldNo) {
    // Without a TLS line, port 6697 turns TLS on and 6667 does not. The port is judged as a
    // number, not as text: $1A29 is 4096 + 2560 + 41 = 6697. An empty "TLS=" on 6697 leaves it on.
    // The TLSVerify rows use 6697 so that TLS is on while only the check of the certificate
    // changes.
    struct Case {
        const char* lines;
        bool tls, verify;
    } cases[] = {
        {"Port=6667", false, true},
        {"Port=6697", true, true},
        {"Port=$1A29", true, true},
        {"Port=6667\nTLS=Yes", true, true},
        {"Port=6667\ntls=y", true, true},
        {"Port=6697\nTLS=No", false, true},
        {"Port=6697\nTLS=no", false, true},
        {"Port=6667\nTLS=true", true, true},
        {"Port=6667\nTLS=off", true, true},
        {"Port=6697\nTLS=", true, true},
        {"Port=6697\nTLSVerify=No", true, false},
        {"Port=6697\nTLSVerify=n", true, false},
        {"Port=6697\nTLSVerify=off", true, true},
        {"Port=6697\nTLSVerify=", true, true},
    };
    for (const auto& c : cases) {
        std::string text = c.lines;
        // Turns each line feed into a lone CR, so these files also exercise that line end. The
        // search starts over each time and stops once no line feed is left.
        for (std::size_t at; (at = text.find('\n')) != std::string::npos;) text[at] = '\r';
        UseArgs({Put("t.ini", text + "\r")});
        std::string problem;
        ASSERT_TRUE(LoadSettings(named_, problem)) << problem;
        EXPECT_EQ(Settings.TLS, c.tls) << c.lines;
        EXPECT_EQ(Settings.TLSVerify, c.verify) << c.lines;
    }
}

// Reconnecting is on unless the value starts with N.
TEST_F(SettingsTest, ReconnectIsOnUnlessToldNo) {
    // The first row has no Reconnect line and so pins the default.
    struct Case {
        const char* line;
        bool reconnect;
    } cases[] = {
        {"Server=x", true},      {"Reconnect=No", false}, {"reconnect=n", false},
        {"Reconnect=Yes", true}, {"Reconnect=", true},    {"Reconnect=off", true},
    };
    for (const auto& c : cases) {
        UseArgs({Put("t.ini", std::string(c.line) + "\r")});
        std::string problem;
        ASSERT_TRUE(LoadSettings(named_, problem)) << problem;
        EXPECT_EQ(Settings.Reconnect, c.reconnect) << c.line;
    }
}

// The certificate files are read only at connection; one that cannot be
// read stops the start instead.
TEST_F(SettingsTest, TlsFilesNamedMustBeReadable) {
    // A bare header line is no usable certificate, yet it passes: loading checks that the file can
    // be read, not what it holds.
    std::string ca = Put("ca.pem", "-----BEGIN CERTIFICATE-----\n");
    std::string missing = PathOf("missing.pem");
    std::string folder = dir_.string();
    // A folder counts as unreadable just as a missing file does, with the system's own reason at
    // the end of the message. The last row shows that TLSCert is checked even when TLS is off.
    struct Case {
        std::string lines;
        std::string problem;
    } cases[] = {
        {"TLSCAFile=" + ca + "\rTLSCert=" + ca, ""},
        {"TLSCAFile=" + missing,
         "vimo: cannot read TLSCAFile " + missing + ": No such file or directory"},
        {"TLSCert=" + folder, "vimo: cannot read TLSCert " + folder + ": Is a directory"},
        {"TLS=No\rTLSCert=" + missing,
         "vimo: cannot read TLSCert " + missing + ": No such file or directory"},
    };
    for (const auto& c : cases) {
        UseArgs({Put("t.ini", c.lines + "\r")});
        std::string problem;
        EXPECT_EQ(LoadSettings(named_, problem), c.problem.empty()) << c.lines;
        EXPECT_EQ(problem, c.problem) << c.lines;
    }
    // The last case was refused, but its path is already stored in Settings. A refused load
    // therefore still changes the record, and the next load has something to clear.
    EXPECT_EQ(Settings.TLSCert.ToString(), missing);
    UseArgs({Put("t.ini", "TLSCAFile=" + ca + "\r")});
    std::string problem;
    ASSERT_TRUE(LoadSettings(named_, problem));
    EXPECT_EQ(Settings.TLSCAFile.ToString(), ca);
    // The new file has no TLSCert line, so the path left by the load before must be gone.
    EXPECT_TRUE(Settings.TLSCert.Empty());
}

// A settings line holds 255 characters: the SASL values keep all that fits
// after their key, so a long password is never cut short of the line.
TEST_F(SettingsTest, SaslSettings) {
    std::string cert = Put("me.pem", "-----BEGIN CERTIFICATE-----\n");
    // The final "!" makes a loss of just the last character visible; with equal letters only the
    // length would tell.
    std::string longPass = std::string(246 - 1, 'p') + "!";  // "SASLPass=" + 246 = 255
    // A case that lists no problem must be accepted. SASLMech is folded to upper case and stays
    // empty when absent, even if user and password are given. EXTERNAL needs both halves: one row
    // has a certificate but no port that turns TLS on, the other has TLS but no certificate. An
    // unknown name is cut to 20 characters before it is reported, hence "EXTERNALS-AND-MORE-T".
    struct Case {
        std::string lines;
        std::string problem{};
        std::string mech{};
        bool required = true;
    } cases[] = {
        {"SASLUser=me\nSASLPass=" + longPass, "", ""},
        {"SASLUser=me\nSASLPass=x\nsaslmech=plain\nSASLRequired=No", "", "PLAIN", false},
        {"SASLUser=me\nSASLPass=x\nSASLRequired=yes", "", "", true},
        {"Port=6697\nTLSCert=" + cert + "\nSASLMech=External", "", "EXTERNAL"},
        {"SASLMech=EXTERNAL\nTLSCert=" + cert,
         "vimo: SASL EXTERNAL needs TLS and a client certificate in TLSCert"},
        {"Port=6697\nSASLMech=EXTERNAL",
         "vimo: SASL EXTERNAL needs TLS and a client certificate in TLSCert"},
        {"SASLUser=me", "vimo: SASL PLAIN needs both SASLUser and SASLPass"},
        {"SASLMech=PLAIN\nSASLPass=x", "vimo: SASL PLAIN needs both SASLUser and SASLPass"},
        {"SASLUser=me\nSASLPass=x\nSASLMech=SCRAM-SHA-256",
         "vimo: SASLMech must be PLAIN or EXTERNAL, not SCRAM-SHA-256"},
        {"SASLUser=me\nSASLPass=x\nSASLMech=EXTERNALS-AND-MORE-THAN-TWENTY",
         "vimo: SASLMech must be PLAIN or EXTERNAL, not EXTERNALS-AND-MORE-T"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        UseArgs({Put("t.ini", c.lines + "\n")});
        std::string problem;
        // Loading accepts even the bad combinations; they are refused only by CheckSaslSetup,
        // which works on the loaded record and so has to come second.
        ASSERT_TRUE(LoadSettings(named_, problem)) << problem;
        EXPECT_EQ(CheckSaslSetup(problem), c.problem.empty());
        EXPECT_EQ(problem, c.problem);
        // Refused cases list no mechanism, so there is nothing more to compare for them.
        if (!c.problem.empty()) continue;
        EXPECT_EQ(Settings.SASLMech.ToString(), c.mech);
        EXPECT_EQ(Settings.SASLRequired, c.required);
    }
    // "SASLUser=" is 9 characters as well, so 246 letters again fill the line to exactly 255.
    UseArgs({Put("t.ini", "SASLUser=" + std::string(246, 'u') + "\nSASLPass=" + longPass + "\n")});
    std::string problem;
    ASSERT_TRUE(LoadSettings(named_, problem));
    EXPECT_EQ(Settings.SASLUser.ToString(), std::string(246, 'u'));
    EXPECT_EQ(Settings.SASLPass.ToString(), longPass);
}

// A named file that does not exist is no error, unlike one that exists but cannot be read. LogIt
// and TLSVerify come out true because only a value starting with N turns them off; TLS is false
// because the port is 0.
TEST_F(SettingsTest, MissingFileLeavesEverythingEmpty) {
    std::string path = (dir_ / "missing.ini").string();
    UseArgs({path});
    std::string problem;
    EXPECT_TRUE(LoadSettings(named_, problem));
    EXPECT_EQ(problem, "");
    EXPECT_EQ(Settings.SettingsFile.ToString(), path);
    EXPECT_TRUE(Settings.Server.Empty());
    EXPECT_TRUE(Settings.Channel.Empty());
    EXPECT_EQ(Settings.Port, 0);
    EXPECT_EQ(Settings.NumLines, 0);
    EXPECT_TRUE(Settings.LogIt);
    EXPECT_FALSE(Settings.TLS);
    EXPECT_TRUE(Settings.TLSVerify);
}

TEST_F(SettingsTest, WithoutArgumentReadsVimoIniHere) {
    Put("Vimo.INI", "Server=local.test\n");
    // The folder is put back by hand at the end. The checks in between are EXPECT, which carry on
    // after a failure, so that line is still reached.
    fs::path before = fs::current_path();
    fs::current_path(dir_);
    // No argument and an empty one both end as an empty named_, and so both start the lookup.
    for (auto args : {std::vector<std::string>{}, std::vector<std::string>{""}}) {
        UseArgs(args);
        std::string problem;
        EXPECT_TRUE(LoadSettings(named_, problem));
        EXPECT_EQ(Settings.SettingsFile.ToString(), "Vimo.INI");
        EXPECT_EQ(Settings.Server.ToString(), "local.test");
    }
    fs::current_path(before);
}

// Without a named file: Vimo.INI here, else the one in the user's config
// folder. Each file present says where it is in its Server line.
TEST_F(SettingsTest, LookupOrderWithoutANamedFile) {
    const std::string here = "Vimo.INI", xdg = PathOf("xdg/vimo/Vimo.INI"),
                      home = PathOf("home/.config/vimo/Vimo.INI"),
                      relative = PathOf("work/cfg/vimo/Vimo.INI");
    const std::string neither = "vimo: no server set: no settings file Vimo.INI or ";
    // A case lists the files that exist, the environment, and the file that should win. The
    // relative "cfg" row really has a file at work/cfg/vimo, so it proves that the folder is
    // ignored and not merely empty. When XDG_CONFIG_HOME is set, it replaces ~/.config even if it
    // holds no file, and the problem text names the place that was looked in.
    struct Case {
        const char* what;
        std::vector<std::string> present;
        const char* xdgConfigHome;  // nullptr: unset
        bool homeSet;
        std::string wantFile;  // its Server names it; empty when none was there
        std::string wantProblem;
    } cases[] = {
        {"current folder wins", {here, xdg, home}, "xdg", true, here, ""},
        {"XDG_CONFIG_HOME next", {xdg, home}, "xdg", true, xdg, ""},
        {"~/.config when XDG_CONFIG_HOME is unset", {xdg, home}, nullptr, true, home, ""},
        {"an empty XDG_CONFIG_HOME counts as unset", {home}, "", true, home, ""},
        {"a relative XDG_CONFIG_HOME counts as unset", {relative, home}, "cfg", true, home, ""},
        {"XDG_CONFIG_HOME set: ~/.config is not looked at", {home}, "xdg", true, "", neither + xdg},
        {"neither", {}, nullptr, true, "", neither + home},
        {"neither, and no HOME to look in",
         {},
         nullptr,
         false,
         "",
         "vimo: no server set: no settings file Vimo.INI"},
    };
    CurrentFolder folder;
    for (const auto& c : cases) {
        // From the second case on, this deletes the folder the process is standing in, so "work"
        // has to be created and entered again each time.
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "work");
        folder.Enter(dir_ / "work");
        for (const std::string& path : c.present) {
            // The plain "Vimo.INI" has no folder part to create; it lands in the current folder.
            if (fs::path(path).has_parent_path())
                fs::create_directories(fs::path(path).parent_path());
            std::ofstream(path) << "Server=" << path << "\n";
        }
        fake_env::Reset();
        if (c.xdgConfigHome) {
            std::string value = c.xdgConfigHome;
            // "xdg" stands for an absolute path in the temp folder. The empty and the relative
            // value are passed on unchanged, because they are what those rows test.
            fake_env::Set("XDG_CONFIG_HOME", value == "xdg" ? PathOf("xdg") : value);
        }
        if (c.homeSet) fake_env::Set("HOME", PathOf("home"));

        std::string problem;
        EXPECT_TRUE(LoadSettings(named_, problem)) << c.what;
        // Server keeps 50 characters, so this comparison needs a short temp folder:
        // "home/.config/vimo/Vimo.INI" takes 26, which leaves 24 for the folder and its separator.
        EXPECT_EQ(Settings.Server.ToString(), c.wantFile) << c.what;
        // When no file is found, SettingsFile still holds the plain "Vimo.INI".
        EXPECT_EQ(Settings.SettingsFile.ToString(), c.wantFile.empty() ? here : c.wantFile)
            << c.what;
        if (c.wantFile.empty()) {
            EXPECT_EQ(NoServerProblem(), c.wantProblem) << c.what;
        }
    }
}

// A usable Vimo.INI lies in the current folder, so a fallback from the missing named file would
// show up as a Server. The problem text names only the given file, not the places of the lookup.
TEST_F(SettingsTest, NamedFileIsTheOnlyOneRead) {
    Put("Vimo.INI", "Server=here\n");
    fake_env::Set("HOME", dir_.string());
    CurrentFolder folder;
    folder.Enter(dir_);
    std::string missing = PathOf("missing.ini");
    UseArgs({missing});
    std::string problem;
    EXPECT_TRUE(LoadSettings(named_, problem));
    EXPECT_EQ(Settings.SettingsFile.ToString(), missing);
    EXPECT_TRUE(Settings.Server.Empty());
    EXPECT_EQ(NoServerProblem(), "vimo: no server set in settings file " + missing);
}

// The warning names the file and the fix, never the password itself.
TEST_F(SettingsTest, WarnsOfAPasswordOthersCanRead) {
    // One read bit for the group or for others is enough to warn: 0640 and 0604 each set just one
    // of them. Keys with empty values do not count as passwords. All modes keep read and write for
    // the owner, so the next case can rewrite the file.
    struct Case {
        const char* what;
        std::string file;
        fs::perms mode;
        bool warns;
    } cases[] = {
        {"UserPass, group and others may read", "UserPass=secret\n", fs::perms(0644), true},
        {"Login line, the group may read", "Login=PRIVMSG NickServ :IDENTIFY secret\n",
         fs::perms(0640), true},
        {"others may read", "UserPass=secret\n", fs::perms(0604), true},
        {"SASLPass, the group may read", "SASLUser=me\nSASLPass=secret\n", fs::perms(0640), true},
        {"SASLPass, others may read", "SASLUser=me\nSASLPass=secret\n", fs::perms(0604), true},
        {"private", "UserPass=secret\nLogin=IDENTIFY secret\nSASLUser=me\nSASLPass=secret\n",
         fs::perms(0600), false},
        {"no password", "Server=irc.test\nUserPass=\nLogin=\n", fs::perms(0644), false},
    };
    for (const auto& c : cases) {
        std::string path = Put("pw.ini", c.file);
        // Set after writing and replacing the whole mode, so the umask of the test run has no
        // influence.
        fs::permissions(path, c.mode);
        UseArgs({path});
        std::string problem;
        ASSERT_TRUE(LoadSettings(named_, problem)) << c.what;
        std::string warning = PasswordFileWarning().ToString();
        if (c.warns) {
            EXPECT_EQ(warning,
                      "Others can read the password in your settings file; make it private: "
                      "chmod 600 " +
                          path)
                << c.what;
        } else {
            EXPECT_EQ(warning, "") << c.what;
        }
        EXPECT_EQ(warning.find("secret"), std::string::npos) << c.what;
    }
}

// A folder stands in for a file that exists but cannot be read. ReadIniValue just gives an empty
// value, as for an absent key; only LoadSettings tells the two apart and fails with a reason.
TEST_F(SettingsTest, UnreadableFileIsReportedNotCrashed) {
    std::string path = dir_.string();
    EXPECT_EQ(ReadIniValue(Str(path), "Server").ToString(), "");
    UseArgs({path});
    std::string problem;
    EXPECT_FALSE(LoadSettings(named_, problem));
    EXPECT_EQ(problem, "vimo: cannot read settings file " + path + ": Is a directory");
}

}  // namespace
