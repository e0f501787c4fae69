// Capability negotiation and the SASL login as transcripts: lines received,
// lines sent after each, the events reported and how the login ended.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/engine_session.h"
#include "engine/silence.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_socket.h"
#include "util/settings.h"

namespace {

using Lines = std::vector<std::string>;

// Selects what UseSasl writes into Settings. Plain and PlainNotRequired use the same user and
// password and differ only in whether a failed login ends the session.
enum class Sasl { None, Plain, External, PlainNotRequired };

// One line received and the lines sent at once in answer.
struct Step {
    std::string received;
    // Left empty, this still is an expectation: the step fails if anything at all is sent.
    Lines sent{};
};

// The defaults let a row name only what matters to it. Omitted events or failure are checked as
// well, as no events and an empty LoginFailure.
struct Case {
    const char* description = "";
    Sasl sasl = Sasl::None;
    std::vector<Step> steps{};
    Lines events{};
    std::string failure{};  // LoginFailure afterwards
};

// Offers both mechanisms, so the same line serves Plain and External, and account-notify, which
// must not turn up in any CAP REQ.
const std::string kLsAll =
    ":srv CAP * LS :account-notify sasl=EXTERNAL,PLAIN server-time multi-prefix ";
// The 12 plain bytes make 16 base64 digits without padding. They must agree with the user and
// password that UseSasl sets.
const std::string kPlainAnswer = "AUTHENTICATE bWUAbWUAc2VzYW1l";  // me NUL me NUL sesame
// A row appends the reason and " chan=" to this when the login is required. When it is not,
// kWarnedEvent, the reason and kGoingOn make up the whole event.
const std::string kFailedEvent = "OnAlert(None) text=SASL login failed: ";
const std::string kWarnedEvent = "OnWarning(None) text=SASL login failed: ";
// Already ends in " chan=", so nothing is appended after it.
const std::string kGoingOn = "; going on without logging in chan=";

// The PLAIN login up to the server's verdict.
const std::vector<Step> kPlainUpToVerdict = {
    {kLsAll, {"CAP REQ :sasl server-time multi-prefix"}},
    {":srv CAP me ACK :sasl server-time multi-prefix", {"AUTHENTICATE PLAIN"}},
    {"AUTHENTICATE +", {kPlainAnswer}},
};

// Works on a copy, so the shared steps stay as they are for the next row. The verdict carries its
// own expected answer, for example QUIT or CAP END after a 904.
std::vector<Step> PlainThen(const Step& verdict) {
    std::vector<Step> steps = kPlainUpToVerdict;
    steps.push_back(verdict);
    return steps;
}

// Each row is a session of its own, its steps played in order. The names in CAP REQ come in a
// fixed order, not the server's: multi-prefix offered ahead of server-time is still asked for
// after it. With SASL on, the ACK leads to AUTHENTICATE and CAP END waits for the verdict; without
// it, the ACK leads straight to CAP END. The rows are built from the strings and steps above,
// which are initialised first because they stand earlier in the same file; that order would not be
// guaranteed across files.
const Case kCases[] = {
    // Capabilities without SASL.
    {.description = "LS on one line: what is offered of what we use is asked for",
     .steps = {{kLsAll, {"CAP REQ :server-time multi-prefix"}},
               {":srv CAP * ACK :server-time multi-prefix", {"CAP END"}}}},
    {.description = "LS on several lines is answered after the last",
     .steps = {{":srv CAP * LS * :multi-prefix away-notify", {}},
               {":srv CAP * LS * :sasl=PLAIN extended-join", {}},
               {":srv CAP * LS :server-time", {"CAP REQ :server-time multi-prefix"}},
               {":srv CAP * ACK :server-time multi-prefix", {"CAP END"}}}},
    {.description = "LS without the colon, offering only multi-prefix",
     .steps = {{":srv CAP * LS multi-prefix", {"CAP REQ :multi-prefix"}},
               {":srv CAP * ACK multi-prefix", {"CAP END"}}}},
    {.description = "nothing offered that we use ends the negotiation at once",
     .steps = {{":srv CAP * LS :away-notify sasl", {"CAP END"}},
               {":srv CAP * ACK :server-time", {}}}},
    {.description = "an ACK over two lines is answered after the last",
     .steps = {{kLsAll, {"CAP REQ :server-time multi-prefix"}},
               {":srv CAP me ACK * :server-time", {}},
               {":srv CAP me ACK :multi-prefix", {"CAP END"}}}},
    {.description = "NAK ends the negotiation",
     .steps = {{kLsAll, {"CAP REQ :server-time multi-prefix"}},
               {":srv CAP * NAK :server-time multi-prefix", {"CAP END"}}}},
    {.description = "a server without CAP registers as before",
     .steps = {{":srv 001 me :Welcome", {}}, {":srv 376 me :End of MOTD", {}}}},
    {.description = "421 for CAP is not shown; another 421 is",
     .steps = {{":srv 421 me CAP :Unknown command", {}},
               {":srv 001 me :Welcome", {}},
               {":srv 421 me FOO :Unknown command", {}}},
     .events = {"OnAlert(Refusal) text=FOO: Unknown command chan="}},
    {.description = "NEW and DEL change nothing and show nothing",
     .steps = {{kLsAll, {"CAP REQ :server-time multi-prefix"}},
               {":srv CAP me ACK :server-time multi-prefix", {"CAP END"}},
               {":srv CAP me NEW :sasl=PLAIN", {}},
               {":srv CAP me DEL :server-time", {}},
               {":srv CAP me LS :sasl", {}}}},
    {.description = "tagged CAP lines are CAP lines",
     .steps = {{"@time=2026-12-17T17:12:15.002Z " + kLsAll, {"CAP REQ :server-time multi-prefix"}},
               {"@time=2026-12-17T17:12:15.002Z :srv CAP * ACK :server-time multi-prefix",
                {"CAP END"}}}},

    // SASL accepted.
    {.description = "PLAIN accepted",
     .sasl = Sasl::Plain,
     .steps = PlainThen({":srv 900 me me!u@h me :You are now logged in as me", {}}),
     .events = {"OnLoggedIn(None) text=logged in as me chan="}},
    {.description = "PLAIN accepted: 903 ends the negotiation",
     .sasl = Sasl::Plain,
     .steps = PlainThen({":srv 903 me :SASL authentication successful", {"CAP END"}})},
    {.description = "PLAIN with tags and AUTHENTICATE :+ as this server sends them",
     .sasl = Sasl::Plain,
     .steps = {{kLsAll, {"CAP REQ :sasl server-time multi-prefix"}},
               {"@time=2026-12-17T17:12:15.002Z :srv CAP me ACK :sasl server-time multi-prefix",
                {"AUTHENTICATE PLAIN"}},
               {"@time=2026-12-17T17:12:15.002Z AUTHENTICATE :+", {kPlainAnswer}},
               {"@time=2026-12-17T17:12:15.002Z AUTHENTICATE :+", {}},
               {"@time=2026-12-17T17:12:15.002Z :srv 903 me :SASL authentication successful",
                {"CAP END"}}}},
    {.description = "EXTERNAL accepted",
     .sasl = Sasl::External,
     .steps = {{":srv CAP * LS :sasl=EXTERNAL", {"CAP REQ :sasl"}},
               {":srv CAP * ACK :sasl", {"AUTHENTICATE EXTERNAL"}},
               {"AUTHENTICATE +", {"AUTHENTICATE +"}},
               {":srv 900 me me!u@h acct :You are now logged in as acct", {}},
               {":srv 903 me :SASL authentication successful", {"CAP END"}}},
     .events = {"OnLoggedIn(None) text=logged in as acct chan="}},
    {.description = "sasl offered without a list of mechanisms",
     .sasl = Sasl::Plain,
     .steps = {{":srv CAP * LS :sasl", {"CAP REQ :sasl"}},
               {":srv CAP * ACK :sasl", {"AUTHENTICATE PLAIN"}}}},

    // SASL failed: the session ends unless SASLRequired=No.
    {.description = "904 ends the session",
     .sasl = Sasl::Plain,
     .steps = PlainThen({":srv 904 me :SASL authentication failed", {"QUIT"}}),
     .events = {kFailedEvent + "SASL authentication failed (904) chan="},
     .failure = "SASL authentication failed (904)"},
    {.description = "905 ends the session",
     .sasl = Sasl::Plain,
     .steps = PlainThen({":srv 905 me :SASL message too long", {"QUIT"}}),
     .events = {kFailedEvent + "SASL message too long (905) chan="},
     .failure = "SASL message too long (905)"},
    {.description = "906 ends the session",
     .sasl = Sasl::Plain,
     .steps = PlainThen({":srv 906 me :SASL authentication aborted", {"QUIT"}}),
     .events = {kFailedEvent + "SASL authentication aborted (906) chan="},
     .failure = "SASL authentication aborted (906)"},
    {.description = "902 ends the session",
     .sasl = Sasl::Plain,
     .steps = PlainThen({":srv 902 me :You must use a nick assigned to you", {"QUIT"}}),
     .events = {kFailedEvent + "You must use a nick assigned to you (902) chan="},
     .failure = "You must use a nick assigned to you (902)"},
    {.description = "904 with SASLRequired=No goes on with a warning",
     .sasl = Sasl::PlainNotRequired,
     .steps = PlainThen({":srv 904 me :SASL authentication failed", {"CAP END"}}),
     .events = {kWarnedEvent + "SASL authentication failed (904)" + kGoingOn}},
    {.description = "sasl not offered ends the session before registration",
     .sasl = Sasl::Plain,
     .steps = {{":srv CAP * LS :server-time", {"QUIT"}}, {":srv CAP * ACK :server-time", {}}},
     .events = {kFailedEvent + "the server does not offer SASL chan="},
     .failure = "the server does not offer SASL"},
    {.description = "sasl not offered with SASLRequired=No asks for the rest",
     .sasl = Sasl::PlainNotRequired,
     .steps = {{":srv CAP * LS :server-time", {"CAP REQ :server-time"}},
               {":srv CAP * ACK :server-time", {"CAP END"}}},
     .events = {kWarnedEvent + "the server does not offer SASL" + kGoingOn}},
    {.description = "sasl offered without our mechanism",
     .sasl = Sasl::Plain,
     .steps = {{":srv CAP * LS :sasl=EXTERNAL server-time", {"QUIT"}}},
     .events = {kFailedEvent + "the server does not offer SASL PLAIN chan="},
     .failure = "the server does not offer SASL PLAIN"},
    {.description = "a server without CAP cannot log us in",
     .sasl = Sasl::Plain,
     .steps = {{":srv 421 me CAP :Unknown command", {"QUIT"}}},
     .events = {kFailedEvent + "the server does not offer SASL chan="},
     .failure = "the server does not offer SASL"},
    {.description = "a server that ignores CAP and welcomes us cannot log us in",
     .sasl = Sasl::PlainNotRequired,
     .steps = {{":srv 001 me :Welcome", {}}},
     .events = {kWarnedEvent + "the server does not offer SASL" + kGoingOn}},
    {.description = "NAK of sasl ends the session",
     .sasl = Sasl::Plain,
     .steps = {{kLsAll, {"CAP REQ :sasl server-time multi-prefix"}},
               {":srv CAP * NAK :sasl server-time multi-prefix", {"QUIT"}}},
     .events = {kFailedEvent + "the server refused the capabilities asked for chan="},
     .failure = "the server refused the capabilities asked for"},
    {.description = "a verdict before the request changes nothing",
     .sasl = Sasl::Plain,
     .steps = {{":srv 904 me :SASL authentication failed", {}},
               {"AUTHENTICATE +", {}},
               {kLsAll, {"CAP REQ :sasl server-time multi-prefix"}}}},
};

// Builds the byte stream that Sent() is compared with, each line closed by CR LF. No lines give an
// empty string, which is how a step demands silence.
std::string Framed(const Lines& lines) {
    std::string bytes;
    for (const std::string& line : lines) bytes += line + "\r\n";
    return bytes;
}

// Begins from the test settings, so that nothing set for an earlier case carries over; None adds
// nothing to them. Anything a test changes in Settings itself has to come after this call.
void UseSasl(Sasl sasl) {
    UseTestSettings();
    if (sasl == Sasl::Plain || sasl == Sasl::PlainNotRequired) {
        Settings.SASLUser = "me";
        Settings.SASLPass = "sesame";
        // True for Plain and false for PlainNotRequired, the only two values that get here.
        Settings.SASLRequired = sasl == Sasl::Plain;
    } else if (sasl == Sasl::External) {
        // Only the mechanism changes: EXTERNAL sends "+" as its answer, with no user or password
        // in it.
        Settings.SASLMech = "EXTERNAL";
    }
}

// Plays each row against a new session and checks the output after every step, but the events and
// LoginFailure only once at the end.
TEST(Negotiation, Transcripts) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.description);
        UseSasl(c.sasl);
        // The rows do not list the CAP LS, NICK and USER lines of the connection, so these must
        // not be left for the first Sent() below.
        StartSession();
        for (const Step& step : c.steps) {
            SCOPED_TRACE(step.received);
            Receive(step.received);
            // Comparing step by step pins each answer to the line that caused it. An early CAP END
            // fails here even if the total output would be the same.
            EXPECT_EQ(Sent(), Framed(step.sent));
        }
        // Compares the whole list, so an extra event, a missing one or a different order fails the
        // row.
        EXPECT_EQ(TakeEvents(), c.events);
        EXPECT_EQ(LoginFailure.ToString(), c.failure);
        // Ends this row's session before the next one starts. The checks above are EXPECT and not
        // ASSERT, so a failed row still gets here and the remaining rows still run.
        Disconnect();
    }
    // Settings is shared by all tests in the process, so the last row's login must not stay
    // behind.
    UseTestSettings();
}

// Lets a first connection fail its login, then connects again and checks that neither the failure
// nor the missing sasl offer is remembered.
TEST(Negotiation, CapLsGoesFirstAtEveryConnection) {
    UseSasl(Sasl::Plain);
    StartSession();
    Receive(":srv CAP * LS :server-time");
    EXPECT_EQ(LoginFailure.ToString(), "the server does not offer SASL");
    Disconnect();

    fake_socket::Reset();
    // Called directly and not through StartSession, so that the opening lines are still there for
    // Sent() to return.
    ASSERT_TRUE(ConnectAndRegister());
    // CAP LS has to come before NICK and USER: a server that knows CAP then holds the registration
    // back until CAP END, which leaves time for the login.
    EXPECT_EQ(Sent(), "CAP LS 302\r\nNICK me\r\nUSER login host server :Full Name\r\n");
    EXPECT_TRUE(LoginFailure.Empty()) << "each connection starts afresh";
    Receive(kLsAll);
    // Asking for sasl again shows that the second negotiation goes by its own LS and not by the
    // first, which lacked it.
    EXPECT_EQ(Sent(), "CAP REQ :sasl server-time multi-prefix\r\n");
    Disconnect();
    UseTestSettings();
}

// The limit runs from the connection: a server that never answers, or one
// that stops answering halfway, fails the login 20 seconds on.
TEST(Negotiation, NoOutcomeWithinTwentySecondsFails) {
    // Four runs: the server is silent from the start or stops after the PLAIN answer, each with
    // the login required and not required.
    for (Sasl sasl : {Sasl::Plain, Sasl::PlainNotRequired}) {
        for (bool halfway : {false, true}) {
            SCOPED_TRACE(std::string(halfway ? "halfway" : "silent") +
                         (sasl == Sasl::Plain ? ", required" : ", not required"));
            UseSasl(sasl);
            StartSession();
            if (halfway) {
                for (const Step& step : kPlainUpToVerdict) Receive(step.received);
                // Throws away the CAP REQ and AUTHENTICATE lines, so that the check after 19
                // seconds sees only what the passing time brings.
                Sent();
            }
            // At 19 seconds nothing may have happened yet. The further 1100 ms make 20100, just
            // past the limit, so together the two checks enclose the 20 seconds.
            PassTime(19000);
            EXPECT_EQ(Sent(), "");
            EXPECT_TRUE(TakeEvents().empty());
            PassTime(1100);
            bool required = sasl == Sasl::Plain;
            // A required login gives up the session; otherwise CAP END lets the registration go on
            // without it.
            EXPECT_EQ(Sent(), required ? "QUIT\r\n" : "CAP END\r\n");
            std::string reason = "no outcome within 20 seconds";
            // Exactly one event, an alert or a warning, so the limit must not report twice.
            EXPECT_EQ(TakeEvents(), Lines{(required ? kFailedEvent + reason + " chan="
                                                    : kWarnedEvent + reason + kGoingOn)});
            // Stays empty when the login is not required, since the session then goes on and only
            // the warning tells of it.
            EXPECT_EQ(LoginFailure.ToString(), required ? reason : "");
            Disconnect();
        }
    }
    UseTestSettings();
}

// A server that ignores CAP registers the client; with the login required
// the session ends there, and neither the Login line nor the JOIN follows.
TEST(Negotiation, NothingFollowsAFailedLogin) {
    UseSasl(Sasl::Plain);
    // Set after UseSasl, which would otherwise reset it. It gives the session a line that it could
    // wrongly send after the failure.
    Settings.Login = "PRIVMSG NickServ :IDENTIFY me sesame";
    StartSession();
    // A welcome without any CAP reply already settles that there will be no SASL login, so the
    // failure comes here and not after 20 seconds.
    Receive(":srv 001 me :Welcome");
    Receive(":srv 376 me :End of MOTD");
    // Gives anything sent with a delay the time to show up, while staying well short of the
    // 20-second limit.
    PassTime(5000);
    // Covers everything sent since the start of the session, so this one comparison rules out the
    // Login line, a JOIN and a second QUIT.
    EXPECT_EQ(Sent(), "QUIT\r\n");
    EXPECT_EQ(LoginFailure.ToString(), "the server does not offer SASL");
    Disconnect();
    UseTestSettings();
}

TEST(Negotiation, NoLimitRunsWithoutSaslOrAfterTheVerdict) {
    // Only the watch on a silent server is left.
    UseSasl(Sasl::None);
    StartSession();
    // Equal values mean that no login limit adds a due time of its own.
    EXPECT_EQ(EngineDueMs(), SilenceDueMs());
    Disconnect();

    UseSasl(Sasl::Plain);
    StartSession();
    // The limit is 20000 ms from the connection; the bound leaves a second of slack.
    EXPECT_GT(EngineDueMs(), 19000);
    // Only the received lines are used here. The empty answer to 903 is not checked and does not
    // mean that nothing is sent.
    for (const Step& step : PlainThen({":srv 903 me :ok", {}})) Receive(step.received);
    EXPECT_EQ(EngineDueMs(), SilenceDueMs());
    Disconnect();
    UseTestSettings();
}

// Decodes standard base64, so that the pieces are checked against the
// plain answer and not against the encoder that made them.
std::string FromBase64(const std::string& text) {
    // The position of a character in this string is its 6-bit value, so the order must not change.
    // The input may hold only these characters and the closing padding.
    const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::uint32_t bits = 0;
    int count = 0;
    for (char ch : text) {
        // Padding ends the data; the two or four bits still waiting are filler and are dropped.
        if (ch == '=') break;
        // Each character adds six bits at the low end and count says how many are still unused, at
        // most 12. Older bits may run off the top, as they have been written out already. For
        // "bW", 27 and 22 give 011011010110: the upper eight bits are "m" and four wait for the
        // next character.
        bits = (bits << 6) | std::uint32_t(digits.find(ch));
        count += 6;
        if (count >= 8) {
            count -= 8;
            out += char((bits >> count) & 0xFF);
        }
    }
    return out;
}

// The answer goes in 400-byte pieces; a last piece of exactly 400 bytes is
// followed by "AUTHENTICATE +" so that the server knows it was the last.
TEST(Negotiation, PlainAnswerGoesInPiecesOf400) {
    // Every three bytes, or a started group of three, become four digits. So 297 bytes give 396,
    // 298 to 300 give 400, and 301 give 404, sent as 400 and 4. The largest, 767, is three fields
    // of 255 and two NULs: 1024 digits, or 400, 400 and 224.
    const struct {
        std::size_t plainBytes;
        std::vector<std::size_t> pieces;
        bool closingPlus;
    } cases[] = {
        {297, {396}, false},  {298, {400}, true},       {300, {400}, true},
        {301, {400, 4}, false}, {600, {400, 400}, true}, {767, {400, 400, 224}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.plainBytes);
        // user NUL user NUL password: the user takes what the password cannot.
        std::size_t userLen = std::min<std::size_t>(255, (c.plainBytes - 2) / 3);
        std::string user(userLen, 'u');
        std::string password(c.plainBytes - 2 - 2 * userLen, 'p');
        // Makes the first byte differ from the rest, so a password that lost its beginning cannot
        // pass for a whole one.
        password[0] = 'P';
        UseSasl(Sasl::Plain);
        Settings.SASLUser = Str(user);
        Settings.SASLPass = Str(password);
        // Makes sure that the setting holds the full length. A shortened password would give other
        // piece sizes, and the checks below would then blame the splitting.
        ASSERT_EQ(Settings.SASLPass.ToString(), password);
        StartSession();
        for (const Step& step : kPlainUpToVerdict) Receive(step.received);
        std::string sent = Sent();
        // Cuts off everything through the mechanism line, which is 20 bytes long with its CR LF,
        // so that only the answer is left.
        sent = sent.substr(sent.find("AUTHENTICATE PLAIN\r\n") + 20);

        std::string encoded;
        for (std::size_t piece : c.pieces) {
            // The prefix is 13 bytes with its space. ASSERT stops here when a piece is missing,
            // since the offsets below rely on the prefix.
            ASSERT_EQ(sent.substr(0, 13), "AUTHENTICATE ") << sent;
            std::size_t end = sent.find("\r\n");
            EXPECT_EQ(end - 13, piece);
            // Pieces are joined before decoding, as base64 text may be cut anywhere and only the
            // whole has to decode.
            encoded += sent.substr(13, end - 13);
            sent.erase(0, end + 2);
        }
        // All expected pieces have been removed by now, so only the closing line may remain, and
        // nothing when the last piece was shorter than 400.
        EXPECT_EQ(sent, c.closingPlus ? "AUTHENTICATE +\r\n" : "");
        // The NULs are added as single characters; as the string literal "\0" they would add
        // nothing.
        EXPECT_EQ(FromBase64(encoded), user + '\0' + user + '\0' + password);
        Disconnect();
    }
    UseTestSettings();
}

}  // namespace
