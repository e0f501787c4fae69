// Tab completion over the input line: the nicks of the names line, the
// last speakers first, and command names after "/".
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "shell/completion.h"

namespace {

// What OnNames leaves in LineBuf: the names after the colon.
void NamesLine(const char* names) {
    // The text goes into LineBuf without a terminating zero, so LineLen alone says where the names
    // end. It must be set before NoteNames runs.
    LineLen = std::int32_t(std::strlen(names));
    std::memcpy(LineBuf, names, std::size_t(LineLen));
    NoteNames();
}

// NoteSpeaker takes the nick from the global ParsedLine. The record is emptied afterwards, so no
// sender is left over for the code that runs next.
void Spoke(const char* nick) {
    ParsedLine.SenderNick = nick;
    NoteSpeaker();
    ParsedLine = ParsedLineRecord{};
}

// `text` with '|' where the cursor stands.
EditLine Line(const std::string& text) {
    // The text must hold a '|': without one, find gives npos and erase throws. The mark's index
    // becomes the byte offset of the cursor once it is gone, so "hi al| there" gives the text "hi
    // al there" with the cursor at 5.
    std::size_t cursor = text.find('|');
    std::string without = text;
    without.erase(cursor, 1);
    return EditLine{Str(without), int(cursor)};
}

std::string Shown(const EditLine& line) {
    std::string text = line.text.ToString();
    return text.insert(std::size_t(line.cursor), "|");
}

struct Case {
    const char* description;
    std::vector<const char*> spoke;  // the oldest first
    const char* typed;
    std::vector<std::string> afterEachTab;  // "" where Tab completes nothing
};

const char* const kNames = "@kim +bob alice @+bobby ~&carol %Bobo";

// Successive entries of afterEachTab are successive Tabs on the same line, so {"bob: |", "bobby:
// |", "Bobo: |", "bob: |"} also checks that the fourth Tab wraps round to the first match.
const Case kCases[] = {
    {"at the start of the line: ': ', in alphabetical order without the marks",
     {},
     "bo|",
     {"bob: |", "bobby: |", "Bobo: |", "bob: |"}},
    {"the last to speak comes first", {"bob", "bobby"}, "bo|", {"bobby: |", "bob: |", "Bobo: |"}},
    {"a speaker again moves to the front",
     {"bobby", "bob", "bobby"},
     "bo|",
     {"bobby: |", "bob: |"}},
    {"a speaker no longer in the names is not offered", {"bobcat"}, "bob|", {"bob: |", "bobby: |"}},
    {"elsewhere a blank follows", {}, "hi al|", {"hi alice |"}},
    {"any case", {}, "hi CAR|", {"hi carol |"}},
    {"the text after the cursor stays", {}, "hi al| there", {"hi alice | there"}},
    {"one match: Tab again keeps it", {}, "a|", {"alice: |", "alice: |"}},
    {"our own nick is not offered", {}, "ki|", {""}},
    {"no match", {}, "zed|", {""}},
    {"no word before the cursor", {}, "hi |", {""}},
    {"commands after / at the start of the line", {}, "/JO|", {"/join |"}},
    {"commands in the order of the table", {}, "/q|", {"/quote |", "/quit |", "/quote |"}},
    {"/ alone goes through every command", {}, "/|", {"/join |", "/part |"}},
    {"no such command", {}, "/xyz|", {""}},
    {"a / word later in the line is no command", {}, "hi /jo|", {""}},
};

TEST(Completion, Table) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.description);
        OwnNick = "kim";
        ForgetNicks();
        NamesLine(kNames);
        for (const char* nick : c.spoke) Spoke(nick);
        EditLine line = Line(c.typed);
        for (const std::string& expected : c.afterEachTab) {
            // A refused Tab must leave both text and cursor alone, so the line is compared with
            // this copy when nothing was completed.
            EditLine before = line;
            bool completed = CompleteWord(line);
            EXPECT_EQ(completed, !expected.empty());
            EXPECT_EQ(Shown(line), completed ? expected : Shown(before));
        }
        // Ends the run of Tabs, or the next case's first Tab could carry on from this case's
        // matches.
        EndCompletion();
    }
}

TEST(Completion, AnyOtherKeyKeepsTheChoiceAndTheNextTabStartsAfresh) {
    OwnNick = "kim";
    ForgetNicks();
    NamesLine(kNames);
    EditLine line = Line("bo|");
    ASSERT_TRUE(CompleteWord(line));
    EndCompletion();
    EXPECT_FALSE(CompleteWord(line)) << "after \"bob: \" there is no word to complete";
    line = Line("bob: a|");
    ASSERT_TRUE(CompleteWord(line));
    EXPECT_EQ(Shown(line), "bob: alice |");
}

TEST(Completion, EachNamesLineReplacesTheNicksAndLeavingForgetsThem) {
    OwnNick = "kim";
    ForgetNicks();
    NamesLine(kNames);
    // The second list has no nick in "bo", so a match below could only come from names kept from
    // the first.
    NamesLine("kim dave");
    EditLine line = Line("bo|");
    EXPECT_FALSE(CompleteWord(line));
    line = Line("d|");
    EXPECT_TRUE(CompleteWord(line));
    EXPECT_EQ(Shown(line), "dave: |");
    EndCompletion();
    ForgetNicks();
    line = Line("d|");
    EXPECT_FALSE(CompleteWord(line));
}

// A match that would make the line longer than typing may is not put in.
TEST(Completion, TheLineStaysWithinItsLimit) {
    OwnNick = "kim";
    ForgetNicks();
    NamesLine("alexandria");
    // The line holds 235 + 1 + 2 = 238 bytes. With "alexandria " in place of "al" it would hold
    // 247, so the text stays as it was, yet CompleteWord still returns true because a match was
    // found.
    EditLine line = Line(std::string(235, 'x') + " al|");
    EXPECT_TRUE(CompleteWord(line));
    EXPECT_EQ(line.text.Len(), 238);
    EXPECT_EQ(Shown(line), std::string(235, 'x') + " al|");
    EndCompletion();
}

}  // namespace
