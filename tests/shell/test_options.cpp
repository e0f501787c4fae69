/*
 * Checks how a command line becomes the settings of a session, in two stages. The first tests hand
 * words to ParseCommandLine and compare the CommandLine it returns, or the one-line problem when
 * it refuses. The later ones go through the fixture's Start, which writes a settings file, parses
 * the words, then calls LoadSettings and ApplyCommandLine in that order, and they read the outcome
 * from the global Settings. The login name and the password prompt come from fakes, so no test
 * depends on the account or terminal it runs under.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "fakes/fake_env.h"
#include "fakes/fake_prompt.h"
#include "shell/options.h"
#include "shell/settings.h"
#include "util/settings.h"
#include "util/temp_dir.h"

namespace {

// A command line as the shell hands it to main, words after "vimo".
class Argv {
   public:
    // Copies the words after the program name, which takes the place of argv[0], so the parser
    // finds the first real word at index 1.
    explicit Argv(const std::vector<std::string>& words) : words_{"vimo"} {
        words_.insert(words_.end(), words.begin(), words.end());
        // Pointers are taken only after the last word is in: a later insertion could move the
        // strings and leave the earlier pointers dangling.
        for (auto& word : words_) pointers_.push_back(word.data());
        // The C convention ends argv with a null pointer. Count leaves it out, because it counts
        // words_ and not pointers_.
        pointers_.push_back(nullptr);
    }
    int Count() const { return int(words_.size()); }
    // The array and the text belong to this object and are valid only while it lives. A copy of
    // the object would still point into the first one's words.
    char** Values() { return pointers_.data(); }

   private:
    std::vector<std::string> words_;
    std::vector<char*> pointers_;
};

// The Argv is destroyed on return, so whatever the CommandLine keeps of the words must be its own
// copy.
CommandLine Parse(const std::vector<std::string>& words) {
    Argv argv(words);
    return ParseCommandLine(argv.Count(), argv.Values());
}

// Labels a case in failure messages. The blank is added only once there is text, so a leading
// empty word leaves no trace: {"", "-n", "kim"} reads "-n kim".
std::string Joined(const std::vector<std::string>& words) {
    std::string text;
    for (const auto& word : words) text += (text.empty() ? "" : " ") + word;
    return text;
}

TEST(ParseCommandLine, TakesEveryOptionAndTheSettingsFile) {
    struct Case {
        std::vector<std::string> words;
        CommandLine want;
    };
    // Expected result with the fields not named here left at their defaults. An empty server or
    // port 0 means that none was given, and an empty tls means that neither --tls nor --no-tls
    // was, which is not the same as false.
    auto line = [](std::string server, std::uint16_t port, std::optional<bool> tls = {}) {
        CommandLine want;
        want.server = server;
        want.port = port;
        want.tls = tls;
        return want;
    };
    // Shared by two cases that give the same options in different spellings: separate words,
    // values joined to a short option, and the = form.
    CommandLine all = line("irc.test", 6667, false);
    all.nick = "kim";
    all.channel = "#x";
    all.saslUser = "account";
    all.logFile = "/tmp/session log";
    // The settings file is the one word that belongs to no option. It may stand before or after
    // the options, and an empty word in front is passed over.
    CommandLine file = line("", 0);
    file.settingsFile = "my.ini";
    file.nick = "kim";
    // After "--" a word is no longer read as an option, which is how a file name starting with a
    // dash can be given.
    CommandLine dashFile = line("", 0);
    dashFile.settingsFile = "-odd.ini";
    CommandLine help = line("", 0);
    help.action = CommandLineAction::Help;
    CommandLine version = line("", 0);
    version.action = CommandLineAction::Version;
    // The port in -s and the one in -p are the same value, and the later wins: "-s irc.test:7000
    // -p 7001" gives 7001, the reverse order 7000. A bare address with several colons is taken
    // whole, so 2001:db8::7 has no port; with a port it needs brackets.
    Case cases[] = {
        {{}, line("", 0)},
        {{"-s", "irc.test"}, line("irc.test", 0)},
        {{"--server", "irc.test:6667"}, line("irc.test", 6667)},
        {{"--server=irc.test:6697"}, line("irc.test", 6697)},
        {{"-sirc.test"}, line("irc.test", 0)},
        {{"--ser=irc.test"}, line("irc.test", 0)},
        {{"-s", "[::1]:6697"}, line("::1", 6697)},
        {{"-s", "[2001:db8::7]"}, line("2001:db8::7", 0)},
        {{"-s", "2001:db8::7"}, line("2001:db8::7", 0)},
        {{"-s", "::1"}, line("::1", 0)},
        {{"-s", "irc.test:7000", "-p", "7001"}, line("irc.test", 7001)},
        {{"-p", "7001", "-s", "irc.test:7000"}, line("irc.test", 7000)},
        {{"--port=1"}, line("", 1)},
        {{"-p", "65535"}, line("", 65535)},
        {{"--tls"}, line("", 0, true)},
        {{"--tls", "--no-tls"}, line("", 0, false)},
        {{"--no-tls", "--tls"}, line("", 0, true)},
        {{"-s", "irc.test", "-p", "6667", "--no-tls", "-n", "kim", "--channel", "#x", "-u",
          "account", "--log", "/tmp/session log"},
         all},
        {{"-s", "irc.test", "--port", "6667", "--no-tls", "-nkim", "-c#x", "--sasl-user=account",
          "-l", "/tmp/session log"},
         all},
        {{"my.ini", "-n", "kim"}, file},
        {{"-n", "kim", "my.ini"}, file},
        {{"", "-n", "kim", "my.ini"}, file},
        {{"--", "-odd.ini"}, dashFile},
        {{"--help"}, help},
        {{"--version"}, version},
        {{"--version", "--help"}, help},
        {{"-s", "irc.test", "--help"},
         [&] {
             // Asking for help does not discard what the other options gave: the server is still
             // expected in the result.
             CommandLine h = line("irc.test", 0);
             h.action = CommandLineAction::Help;
             return h;
         }()},
    };
    for (const auto& c : cases) {
        CommandLine got = Parse(c.words);
        std::string what = Joined(c.words);
        // Prints the parser's problem too, so that a line refused by mistake shows the reason and
        // not just a different action.
        EXPECT_EQ(got.action, c.want.action) << what << ": " << got.problem;
        EXPECT_EQ(got.problem, "") << what;
        EXPECT_EQ(got.settingsFile, c.want.settingsFile) << what;
        EXPECT_EQ(got.server, c.want.server) << what;
        EXPECT_EQ(got.port, c.want.port) << what;
        EXPECT_EQ(got.nick, c.want.nick) << what;
        EXPECT_EQ(got.channel, c.want.channel) << what;
        EXPECT_EQ(got.saslUser, c.want.saslUser) << what;
        EXPECT_EQ(got.logFile, c.want.logFile) << what;
        // Compares the optionals themselves, so an unset tls does not pass for false.
        // ApplyCommandLine needs that difference to know whether the file or the port decides.
        EXPECT_EQ(got.tls, c.want.tls) << what;
    }
}

// One line naming the option and the way to the help; nothing else is taken.
TEST(ParseCommandLine, RefusesBadOptionsWithOneLine) {
    // Appended to each expected problem below, so the table holds only the part that differs.
    const std::string hint = "; see 'vimo --help'";
    // Wording for -p. The table tries both sides of the range, 0 and 65536, and 123456 too: cut to
    // 16 bits, 65536 would turn into 0 and 123456 into 57920, a port that looks valid.
    const std::string port = "not a port number from 1 to 65535";
    // Wording for a port inside the -s value, where the host and the port share one word and the
    // message has to say which part is wrong.
    const std::string hostPort = "the port is not a number from 1 to 65535";
    struct Case {
        std::vector<std::string> words;
        // The length cases are one character over the limit, for example 51 for a server that may
        // have 50, and "#" with 60 more for a channel that may have 60. The escape byte in "--bad"
        // is expected as '?', so that a message cannot send control sequences to the terminal.
        std::string problem;
    } cases[] = {
        {{"--bogus"}, "vimo: unknown option --bogus"},
        {{"--bogus=1"}, "vimo: unknown option --bogus"},
        {{"-x"}, "vimo: unknown option -x"},
        {{"-s", "irc.test", "-x", "-n", "kim"}, "vimo: unknown option -x"},
        {{"--bad\x1b[2J"}, "vimo: unknown option --bad?[2J"},
        {{"--s", "irc.test"}, "vimo: ambiguous option --s (--server, --sasl-user)"},
        {{"--n=kim"}, "vimo: ambiguous option --n (--nick, --no-tls)"},
        {{"--help", "--bogus"}, "vimo: unknown option --bogus"},
        {{"-P", "6667"}, "vimo: unknown option -P"},
        {{"--password", "secret"}, "vimo: unknown option --password"},
        {{"--tls=yes"}, "vimo: option --tls takes no value"},
        {{"--no-tls=1"}, "vimo: option --no-tls takes no value"},
        {{"--help=x"}, "vimo: option --help takes no value"},
        {{"-s"}, "vimo: option -s/--server needs a value"},
        {{"-n", "kim", "--server"}, "vimo: option -s/--server needs a value"},
        {{"--channel"}, "vimo: option -c/--channel needs a value"},
        {{"-u"}, "vimo: option -u/--sasl-user needs a value"},
        {{"-p", "0"}, "vimo: option -p/--port: " + port},
        {{"-p", "65536"}, "vimo: option -p/--port: " + port},
        {{"-p", "123456"}, "vimo: option -p/--port: " + port},
        {{"-p", "6667x"}, "vimo: option -p/--port: " + port},
        {{"-p", " 6667"}, "vimo: option -p/--port: " + port},
        {{"-p", "-1"}, "vimo: option -p/--port: " + port},
        {{"--port="}, "vimo: option -p/--port: " + port},
        {{"-s", ""}, "vimo: option -s/--server: the value is empty"},
        {{"-s", "irc test"},
         "vimo: option -s/--server: the value holds a blank or a control character"},
        {{"-s", "irc.test:"}, "vimo: option -s/--server: " + hostPort},
        {{"-s", "irc.test:0"}, "vimo: option -s/--server: " + hostPort},
        {{"-s", "irc.test:ircs"}, "vimo: option -s/--server: " + hostPort},
        {{"-s", ":6667"}, "vimo: option -s/--server: no host"},
        {{"-s", "[]:6667"}, "vimo: option -s/--server: no host"},
        {{"-s", "[::1]:"}, "vimo: option -s/--server: " + hostPort},
        {{"-s", "[::1"},
         "vimo: option -s/--server: an address in [ ] is [ADDRESS] or [ADDRESS]:PORT"},
        {{"-s", "[::1]6667"},
         "vimo: option -s/--server: an address in [ ] is [ADDRESS] or [ADDRESS]:PORT"},
        {{"-s", std::string(51, 'h')},
         "vimo: option -s/--server: the value is longer than 50 characters"},
        {{"-n", std::string(31, 'n')},
         "vimo: option -n/--nick: the value is longer than 30 characters"},
        {{"-n", "kim\r\nQUIT"},
         "vimo: option -n/--nick: the value holds a blank or a control character"},
        {{"-c", "#a b"},
         "vimo: option -c/--channel: the value holds a blank or a control character"},
        {{"-c", "#" + std::string(60, 'c')},
         "vimo: option -c/--channel: the value is longer than 60 characters"},
        {{"-u", ""}, "vimo: option -u/--sasl-user: the value is empty"},
        {{"-l", ""}, "vimo: option -l/--log: the value is empty"},
        {{"-l", "/" + std::string(80, 'f')},
         "vimo: option -l/--log: the value is longer than 80 characters"},
        {{"a.ini", "b.ini"}, "vimo: more than one settings file: a.ini and b.ini"},
    };
    for (const auto& c : cases) {
        CommandLine got = Parse(c.words);
        std::string what = Joined(c.words);
        EXPECT_EQ(got.action, CommandLineAction::Bad) << what;
        EXPECT_EQ(got.problem, c.problem + hint) << what;
        // A refused line gives back none of its values, even those read before the bad word: in
        // "-s irc.test -x -n kim" the server was already parsed, yet it must come back empty.
        EXPECT_TRUE(got.server.empty() && got.nick.empty() && got.port == 0) << what;
    }
}

// The settings as the session uses them after the file and the command line.
struct Session {
    std::string server;
    std::uint16_t port;
    bool tls, verify;
    // The cases and Now fill this struct by position. These four are all strings, so a changed
    // order would still compile and compare the wrong values.
    std::string nick, loginName, userName, channel;
};

// Settings is global and is not cleared here. The tables expect nothing of one case to be left in
// the next, so they also rely on LoadSettings starting from the defaults.
class ApplyCommandLineTest : public TempDirTest {
   protected:
    void SetUp() override {
        TempDirTest::SetUp();
        fake_env::Reset();
        // No test passes this name as a nick, so "kimlogin" in a result shows that the value was
        // filled in from the login name.
        fake_env::SetLoginName("kimlogin");
        fake_prompt::Reset();
    }

    // LoadSettings and ApplyCommandLine as main calls them, with `file` as
    // the settings file (none when empty) and `words` after it.
    bool Start(const std::string& file, std::vector<std::string> words, std::string& problem) {
        // An empty file text means a path where nothing was written. Loading it is expected to
        // succeed with the defaults, so that options alone can start a session.
        std::string path = file.empty() ? PathOf("absent.ini") : Put("t.ini", file);
        // The path goes last, after the options. The words must therefore not end in an option
        // that still waits for its value, which would take the path, nor name a settings file of
        // their own, which would be one too many.
        words.push_back(path);
        CommandLine line = Parse(words);
        // ASSERT cannot be used in a function that returns a value, so a refused line is recorded
        // as a failure and the start goes on.
        EXPECT_EQ(line.action, CommandLineAction::Run) << line.problem;
        // Callers reuse one string for several starts, and a text left from the last one would
        // look like a new problem.
        problem.clear();
        // The order matters: the file is loaded first and the options are laid over it. If loading
        // fails, the options are not applied and the problem stays the loader's.
        return LoadSettings(line.settingsFile, problem) && ApplyCommandLine(line, problem);
    }

    static Session Now() {
        const SettingsRecord& s = Settings;
        return {s.Server.ToString(),
                s.Port,
                s.TLS,
                s.TLSVerify,
                s.UserNick.ToString(),
                s.LoginName.ToString(),
                s.UserName.ToString(),
                s.Channel.ToString()};
    }
};

// Puts a whole session into one string, so that a single comparison covers every field and a
// failure shows both sides in full. The user name is quoted because it may hold blanks, as "File
// User" does.
std::string Describe(const Session& s) {
    std::ostringstream out;
    out << s.server << " port " << s.port << (s.tls ? " tls" : " plain")
        << (s.verify ? " verified" : " unverified") << " nick " << s.nick << " login "
        << s.loginName << " name '" << s.userName << "' channel " << s.channel;
    return out.str();
}

TEST_F(ApplyCommandLineTest, OptionsOverTheFileOverTheDefaults) {
    // Lines of a settings file end in a carriage return here. The port is set but TLS is not, so
    // the cases with this text show how TLS follows from the port.
    const std::string file =
        "Server=file.test\rPort=6667\rUserNick=filenick\rLoginName=filelogin\r"
        "UserName=File User\rChannel=#file\r";
    // With no port in the file either, 6697 is used. TLS is then on, unless the file says TLS=No,
    // which leaves the port as it is.
    const std::string noPort = "Server=file.test\rUserNick=filenick\r";
    struct Case {
        const char* what;
        std::string file;
        std::vector<std::string> words;
        // TLS is decided in steps: --tls or --no-tls first, then the file's TLS, and with neither
        // it is on just for port 6697. So "-p 6697" over a file with 6667 turns it on, while "-p
        // 7000" over TLS=Yes keeps it on. A new server without a port keeps the file's port.
        Session want;
    } cases[] = {
        {"the server alone: login name, 6697, TLS verified",
         "",
         {"-s", "irc.test"},
         {"irc.test", 6697, true, true, "kimlogin", "kimlogin", "kimlogin", ""}},
        {"options alone, plain",
         "",
         {"-s", "127.0.0.1:6667", "--no-tls", "-n", "kim", "-c", "#x"},
         {"127.0.0.1", 6667, false, true, "kim", "kimlogin", "kimlogin", "#x"}},
        {"a port given alone is plain, as in the file",
         "",
         {"-s", "irc.test", "-p", "6667"},
         {"irc.test", 6667, false, true, "kimlogin", "kimlogin", "kimlogin", ""}},
        {"--tls on any port",
         "",
         {"-s", "irc.test:6667", "--tls"},
         {"irc.test", 6667, true, true, "kimlogin", "kimlogin", "kimlogin", ""}},
        {"an IPv6 literal",
         "",
         {"-s", "[::1]:6697"},
         {"::1", 6697, true, true, "kimlogin", "kimlogin", "kimlogin", ""}},
        {"the file alone",
         file,
         {},
         {"file.test", 6667, false, true, "filenick", "filelogin", "File User", "#file"}},
        {"options over the file, the rest from it",
         file,
         {"-s", "other.test", "-n", "kim", "-c", "#x"},
         {"other.test", 6667, false, true, "kim", "filelogin", "File User", "#x"}},
        {"a port over the file's turns TLS on at 6697",
         file,
         {"-p", "6697"},
         {"file.test", 6697, true, true, "filenick", "filelogin", "File User", "#file"}},
        {"HOST:PORT over the file's server and port",
         file,
         {"-s", "other.test:7000"},
         {"other.test", 7000, false, true, "filenick", "filelogin", "File User", "#file"}},
        {"--no-tls over the file's TLS",
         file + "TLS=Yes\r",
         {"--no-tls"},
         {"file.test", 6667, false, true, "filenick", "filelogin", "File User", "#file"}},
        {"the file's TLS=Yes holds over a new port",
         file + "TLS=Yes\r",
         {"-p", "7000"},
         {"file.test", 7000, true, true, "filenick", "filelogin", "File User", "#file"}},
        {"the file's TLSVerify=No holds",
         file + "TLS=Yes\rTLSVerify=No\r",
         {"-s", "x.test"},
         {"x.test", 6667, true, false, "filenick", "filelogin", "File User", "#file"}},
        {"no port in the file: 6697 with TLS",
         noPort,
         {},
         {"file.test", 6697, true, true, "filenick", "kimlogin", "kimlogin", ""}},
        {"no port, TLS=No in the file: 6697 in the clear",
         noPort + "TLS=No\r",
         {},
         {"file.test", 6697, false, true, "filenick", "kimlogin", "kimlogin", ""}},
    };
    for (const auto& c : cases) {
        std::string problem;
        EXPECT_TRUE(Start(c.file, c.words, problem)) << c.what << ": " << problem;
        EXPECT_EQ(Describe(Now()), Describe(c.want)) << c.what;
    }
}

TEST_F(ApplyCommandLineTest, LogOptionTurnsTheLogOnEvenWhenTheFileSaysNo) {
    std::string problem;
    // The first start shows that LogIt=No is obeyed without the option; otherwise the check after
    // the second start would prove nothing.
    ASSERT_TRUE(Start("Server=irc.test\rLogIt=No\rLogFile=file.log\r", {}, problem));
    EXPECT_FALSE(Settings.LogIt);
    ASSERT_TRUE(
        Start("Server=irc.test\rLogIt=No\rLogFile=file.log\r", {"-l", "/tmp/o.log"}, problem));
    EXPECT_TRUE(Settings.LogIt);
    EXPECT_EQ(Settings.LogFile.ToString(), "/tmp/o.log");
}

// No server: what failed, a command line that starts a session, and where
// the settings file and its example are.
TEST_F(ApplyCommandLineTest, WithoutAServerTellsHowToStart) {
    std::string problem;
    // The nick is given, so the missing server is the one thing that can stop this start.
    EXPECT_FALSE(Start("Channel=#x\r", {"-n", "kim"}, problem));
    std::vector<std::string> lines;
    std::istringstream in(problem);
    for (std::string text; std::getline(in, text);) lines.push_back(text);
    // Has to be an ASSERT, since the lines are read by index below and a shorter message would be
    // read past its end.
    ASSERT_EQ(lines.size(), 4u) << problem;
    EXPECT_EQ(lines[0], "vimo: no server set in settings file " + PathOf("t.ini"));
    EXPECT_EQ(lines[1], "Name the server on the command line, for example:");
    // The macro must be a string literal: it is joined to the text before it at compile time.
    EXPECT_EQ(lines[3],
              "or set Server in a settings file; every key is shown in " VIMO_EXAMPLE_SETTINGS);
    // The example is a command line that starts a session.
    std::string example = lines[2];
    const std::string program = "  vimo ";
    // Searching backwards from position 0 can match only at the start, so this tests for the
    // prefix. It must hold before substr cuts that many characters off.
    ASSERT_EQ(example.rfind(program, 0), 0u) << example;
    std::vector<std::string> words;
    // The program name is cut off because Argv adds its own; left in, it would be taken as the
    // settings file.
    std::istringstream wordsIn(example.substr(program.size()));
    for (std::string word; wordsIn >> word;) {
        // Removes the single quotes as a shell would, so '#libera' becomes #libera. A lone quote
        // is both front and back, hence the size check. Words are split at blanks first, so a
        // quoted value with a blank inside would not be put together again.
        if (word.size() > 1 && word.front() == '\'' && word.back() == '\'')
            word = word.substr(1, word.size() - 2);
        words.push_back(word);
    }
    CommandLine line = Parse(words);
    EXPECT_EQ(line.action, CommandLineAction::Run) << line.problem;
    EXPECT_EQ(line.server, "irc.libera.chat");
    EXPECT_EQ(line.channel, "#libera");
    // Parsing alone does not show that the example works, so it is also started without a settings
    // file, as a new user would run it.
    ASSERT_TRUE(Start("", words, problem)) << problem;
    EXPECT_EQ(Describe(Now()), Describe({"irc.libera.chat", 6697, true, true, "kimlogin",
                                         "kimlogin", "kimlogin", "#libera"}));
}

TEST_F(ApplyCommandLineTest, WithoutANickOrALoginNameSaysSo) {
    // Takes away the name that the nick falls back on, so that a nick has to be given.
    fake_env::SetLoginName("");
    std::string problem;
    EXPECT_FALSE(Start("", {"-s", "irc.test"}, problem));
    EXPECT_EQ(problem, "vimo: no nick set, and the login name is unknown: give one with -n NICK");
    // A nick is enough to start: the unknown login name is no problem then and simply stays empty.
    EXPECT_TRUE(Start("", {"-s", "irc.test", "-n", "kim"}, problem)) << problem;
    EXPECT_TRUE(Settings.LoginName.Empty());
}

// The password is asked for only with --sasl-user and none in the file; it
// is kept whole and never shown in a message.
TEST_F(ApplyCommandLineTest, SaslPasswordAskedOnlyWhenTheFileHasNone) {
    // Exactly the longest password accepted. One case expects it unchanged, and another adds one
    // character and expects a refusal with nothing stored, not a password cut to fit.
    const std::string longest(255, 'p');
    struct Case {
        const char* what;
        std::string file;
        std::vector<std::string> words;
        std::string typed;
        // An errno value for the prompt to fail with, or 0 when it answers. For ENXIO the expected
        // problem ends in the system's own text for that error.
        int error;
        // Whether the prompt is expected at all. A password in the file, a missing -u or a missing
        // server each prevent it, even when an answer is ready.
        bool asked;
        std::string problem, user, pass;
    } cases[] = {
        {"asked",
         "Server=irc.test\r",
         {"-u", "acct"},
         "s3cret pass",
         0,
         true,
         "",
         "acct",
         "s3cret pass"},
        {"255 characters kept whole",
         "Server=irc.test\r",
         {"-u", "acct"},
         longest,
         0,
         true,
         "",
         "acct",
         longest},
        {"the file's password is taken",
         "Server=irc.test\rSASLPass=filepass\r",
         {"-u", "acct"},
         "",
         0,
         false,
         "",
         "acct",
         "filepass"},
        {"-u over the file's user",
         "Server=irc.test\rSASLUser=fileacct\rSASLPass=filepass\r",
         {"-u", "acct"},
         "",
         0,
         false,
         "",
         "acct",
         "filepass"},
        {"no -u: nothing asked, and PLAIN without a password is refused",
         "Server=irc.test\rSASLUser=fileacct\r",
         {},
         "typed",
         0,
         false,
         "vimo: SASL PLAIN needs both SASLUser and SASLPass",
         "fileacct",
         ""},
        {"an empty answer",
         "Server=irc.test\r",
         {"-u", "acct"},
         "",
         0,
         true,
         "vimo: no SASL password given",
         "acct",
         ""},
        {"too long",
         "Server=irc.test\r",
         {"-u", "acct"},
         longest + "p",
         0,
         true,
         "vimo: the SASL password is longer than 255 characters",
         "acct",
         ""},
        {"no terminal",
         "Server=irc.test\r",
         {"-u", "acct"},
         "",
         ENXIO,
         true,
         "vimo: cannot ask for the SASL password: No such device or address",
         "acct",
         ""},
        {"no server: not asked", "", {"-u", "acct"}, "typed", 0, false, "", "acct", ""},
    };
    for (const auto& c : cases) {
        // Clears the prompts recorded in the case before; otherwise they would count as asked in
        // this one.
        fake_prompt::Reset();
        fake_prompt::Answer(c.typed);
        if (c.error != 0) fake_prompt::Fail(c.error);
        std::string problem;
        bool started = Start(c.file, c.words, problem);
        // The case without a file has no server, and its longer message is checked in a test of
        // its own. Here it matters only that the start fails without asking for a password.
        if (c.file.empty()) {
            EXPECT_FALSE(started) << c.what;
        } else {
            EXPECT_EQ(started, c.problem.empty()) << c.what;
            EXPECT_EQ(problem, c.problem) << c.what;
        }
        // Compares the whole list, so a second prompt would fail too. The account in the text is
        // the one from -u.
        EXPECT_EQ(fake_prompt::Asked(), c.asked
                                            ? std::vector<std::string>{"SASL password for acct: "}
                                            : std::vector<std::string>{})
            << c.what;
        // Checked after failed starts as well: the user is already set by then, while the password
        // must still be empty.
        EXPECT_EQ(Settings.SASLUser.ToString(), c.user) << c.what;
        EXPECT_EQ(Settings.SASLPass.ToString(), c.pass) << c.what;
        // An empty string is found at position 0 of any text, so without this condition the cases
        // with no answer would fail.
        if (!c.typed.empty()) {
            EXPECT_EQ(problem.find(c.typed), std::string::npos) << c.what;
        }
    }
}

}  // namespace
