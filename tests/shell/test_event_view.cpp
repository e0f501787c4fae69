/*
 * Checks how received and sent lines look in the session screen, cell by cell, by text and by
 * colour attribute. A test fills the globals that the parser would fill (ParsedLine, LineBuf,
 * CurrentChannel, OwnNick), calls one of the Show functions, and reads the simulated console back
 * through ScreenText, RowText and RowAttrs. The fixture draws a fresh 25-row screen before each
 * test. State outside its SetUp, such as OwnNick, the muting of bells and the fake clock, is put
 * back by the tests that change it.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "engine/engine.h"
#include "fakes/fake_clock.h"
#include "platform/console.h"
#include "platform/screen_dump.h"
#include "shell/event_view.h"
#include "shell/screen.h"
#include "util/settings.h"

namespace {

using Rows = std::vector<std::string>;

// Gives each attribute byte a letter, so that a row's colours compare as a string. The high hex
// digit is the background (1 is blue) and the low one the foreground: 0x1B is light cyan on blue,
// 'C'.
const AttrLegend kLegend = {
    {0x17, 'b'}, {0x10, 'r'}, {0x1E, 'Y'}, {0x1F, 'W'},
    {0x1B, 'C'}, {0x1A, 'G'}, {0x1C, 'R'}, {0x1D, 'M'}, {0x18, 'D'},
};

const std::string kRule = Repeat("─", 80);

// The session screen of 25 rows: message window rows 4 to 21.
class EventViewTest : public ::testing::Test {
   protected:
    // The number of lines is set before DrawScreen, which lays out the screen by it.
    // ForgetWarnings is needed because warnings outlive a clearing of the window on joining or
    // leaving, and would turn up in a later test.
    void SetUp() override {
        ConsoleInit();
        Settings = SettingsRecord();
        Settings.NumLines = 25;
        DrawScreen();
        ParsedLine = ParsedLineRecord();
        LineLen = 0;
        CurrentChannel = "";
        ForgetWarnings();
    }

    // Sets only the sender and the text. TagTimeSecs keeps its value from call to call, so a test
    // can set it before or after this. The bytes are not terminated; TextLen bounds them.
    static void Received(const std::string& sender, const std::string& text) {
        ParsedLine.SenderNick = Str(sender);
        std::memcpy(ParsedLine.Text, text.data(), text.size());
        ParsedLine.TextLen = std::uint16_t(text.size());
    }

    static void Names(const std::string& names) {
        std::memcpy(LineBuf, names.data(), names.size());
        LineLen = std::int32_t(names.size());
    }

    static void Wrapped(const std::string& text) { WriteWrapped(Str(text)); }

    // The screen just after DrawScreen, with the given message window rows.
    static Rows SessionWith(const Rows& window) {
        // Indexes here start at 0 while RowText, RowAttrs and CursorRow count from 1: rows[3] is
        // screen row 4, the first of the message window, and the two rules stand on rows 3 and 22.
        Rows rows(25, "");
        rows[2] = rows[21] = kRule;
        for (std::size_t i = 0; i < window.size(); ++i) rows[3 + i] = window[i];
        return rows;
    }
};

TEST_F(EventViewTest, ChannelMessageShowsNickInCyanAndTextInWhite) {
    Received("bob", "hello");
    ShowChannelMessage();
    EXPECT_EQ(ScreenText(), SessionWith({"bob: hello"}));
    // The sender's colour covers "bob: " with its colon and blank, 5 cells. The text takes 5 more,
    // and the other 70 keep the window's own attribute.
    EXPECT_EQ(RowAttrs(4, kLegend), "CCCCC" + std::string(5, 'W') + std::string(70, 'b'));
    EXPECT_EQ(CursorRow(), 5);
    EXPECT_EQ(CursorColumn(), 1);
}

// A line the server stamped more than a minute before the clock (2025-01-05
// 09:05:07 in the fake's UTC) shows that time in dark grey; live lines as ever.
TEST_F(EventViewTest, LinesSaidEarlierShowTheirTimeInDarkGrey) {
    fake_clock::Reset();
    const std::int64_t now = 1736067907;
    // An hour earlier is still the same day, so the time alone is shown: 09:05 less an hour gives
    // "[08:05]". A day earlier, as below, the date is put before it.
    ParsedLine.TagTimeSecs = now - 3600;
    Received("bob", "hello");
    ShowChannelMessage();
    ParsedLine.TagTimeSecs = now - 86400;
    Received("bob", "note");
    ShowNotice();
    // The literal is split because a hex escape takes in every hex digit that follows: in
    // "\x01ACTION" the A and C would become part of the escape.
    Received("bob", "\x01" "ACTION waves\x01");
    ShowChannelAction();
    // Exactly 60 seconds is not yet more than a minute, so this line counts as live and has no
    // time before it.
    ParsedLine.TagTimeSecs = now - 60;
    Received("bob", "live");
    ShowPrivateMessage();
    EXPECT_EQ(ScreenText(), SessionWith({"[08:05] bob: hello", "[2025-01-04 09:05] -bob- note",
                                         "[2025-01-04 09:05] *bob waves*", "[bob] live"}));
    EXPECT_EQ(RowAttrs(4, kLegend), std::string(8, 'D') + "CCCCC" + std::string(5, 'W') +
                                        std::string(62, 'b'));
    // "[2025-01-04 09:05] " is 19 cells of grey, and the 11 of "*bob waves*" follow in the
    // action's yellow.
    EXPECT_EQ(RowAttrs(6, kLegend).substr(0, 30), std::string(19, 'D') + "YYYYYYYYYYY");
}

TEST_F(EventViewTest, WarningIsALightRedLineOfItsOwn) {
    std::string warning =
        "Others can read the password in your settings file; make it private: chmod 600 " +
        std::string(20, 'd') + "/Vimo.INI";
    ShowWarning(Str(warning));
    Received("bob", "hi");
    ShowChannelMessage();
    // Broken after its first blank in column 70 or later, which keeps the
    // warning's colour.
    std::size_t cut = warning.find(' ', 69), rest = warning.size() - cut - 1;
    EXPECT_EQ(ScreenText(),
              SessionWith({warning.substr(0, cut), warning.substr(cut + 1), "bob: hi"}));
    // Index 69 is column 70. The blank found is at index 74, after "chmod", so the first row has
    // 75 red cells counting that blank, and 5 in the window's colour. The remaining 33 characters
    // are red on the second row.
    EXPECT_EQ(RowAttrs(4, kLegend), std::string(cut + 1, 'R') + std::string(80 - cut - 1, 'b'));
    EXPECT_EQ(RowAttrs(5, kLegend), std::string(rest, 'R') + std::string(80 - rest, 'b'));
    EXPECT_EQ(RowAttrs(6, kLegend).substr(0, 5), "CCCCC");
}

// The first 7 bytes, "\x01ACTION", are cut off and then the last byte, whatever it is. Without a
// closing marker "waves" therefore loses its s, "ACTIONx" leaves nothing, and a text of just the 7
// bytes has no last byte to lose.
TEST_F(EventViewTest, ActionsLoseTheirMarkersAndLastCharacter) {
    const struct {
        std::string text;
        std::string shown;
    } cases[] = {
        {"\x01"
         "ACTION waves\x01",
         "*bob waves*"},
        {"\x01"
         "ACTION waves",
         "*bob wave*"},
        {"\x01"
         "ACTIONx",
         "*bob*"},
        {"\x01"
         "ACTION",
         "*bob*"},
    };
    for (const auto& c : cases) {
        ClearWindow();
        Received("bob", c.text);
        ShowChannelAction();
        EXPECT_EQ(RowText(4), c.shown);
        EXPECT_EQ(RowAttrs(4, kLegend).substr(0, c.shown.size()), std::string(c.shown.size(), 'Y'));
        EXPECT_EQ(CursorRow(), 5);
    }
}

// The row breaks after the first blank standing in column 70 or later, which is counted in screen
// cells, not bytes. 67 letters and one wide character fill 69 cells, so the next blank is in
// column 70 and breaks; with 66 letters it is in 69 and does not. A blank in column 80 has filled
// the row already, and a break added there would leave an empty row.
TEST_F(EventViewTest, WrappingBreaksAfterABlankThatEndsPastColumn70) {
    const struct {
        const char* description;
        std::string text;
        Rows window;
    } cases[] = {
        {"blank in column 69 stays on the row",
         std::string(68, 'a') + " bc",
         {std::string(68, 'a') + " bc"}},
        {"blank in column 70 breaks", std::string(69, 'a') + " bc", {std::string(69, 'a'), "bc"}},
        {"blank in column 80 adds no break",
         std::string(79, 'a') + " bc",
         {std::string(79, 'a'), "bc"}},
        {"long word broken by the console at column 80",
         std::string(100, 'x'),
         {std::string(80, 'x'), std::string(20, 'x')}},
        {"break at the first blank past 69 only",
         "one two " + std::string(62, 'c') + " d e",
         {"one two " + std::string(62, 'c'), "d e"}},
        {"columns count cells: a wide character before the blank in 69",
         std::string(66, 'a') + "中 x",
         {std::string(66, 'a') + "中 x"}},
        {"columns count cells: a wide character before the blank in 70",
         std::string(67, 'a') + "中 x",
         {std::string(67, 'a') + "中", "x"}},
        {"é takes one cell", Repeat("é", 69) + " x", {Repeat("é", 69), "x"}},
    };
    for (const auto& c : cases) {
        ClearWindow();
        Wrapped(c.text);
        EXPECT_EQ(ScreenText(), SessionWith(c.window)) << c.description;
    }
}

// The blank in column 70 moves the cursor to a new row before the text ends, and the end of the
// line then moves it once more, so "next" lands two rows down.
TEST_F(EventViewTest, TrailingBlankPastColumn69LeavesAnEmptyRow) {
    Received("", std::string(69, 'a') + " ");
    ShowText();
    Received("", "next");
    ShowText();
    EXPECT_EQ(ScreenText(), SessionWith({std::string(69, 'a'), "", "next"}));
}

TEST_F(EventViewTest, TextScrollsWithinTheMessageWindowOnly) {
    Names("alice bob");
    ShowNames();
    for (int line = 1; line <= 30; ++line) {
        Received("", "line " + std::to_string(line));
        ShowText();
    }
    Rows window;
    // The window has 18 rows, 4 to 21, but after each line the cursor moves on to an empty row.
    // The last row is thus blank and 17 lines remain: 14 to 30.
    for (int line = 14; line <= 30; ++line) window.push_back("line " + std::to_string(line));
    Rows expected = SessionWith(window);
    expected[0] = "alice bob";
    EXPECT_EQ(ScreenText(), expected);
    EXPECT_EQ(CursorRow(), 21);
}

// ShowText writes the text alone: the sender that is set here adds no prefix and no colour of its
// own.
TEST_F(EventViewTest, TextIsGreyWithoutASender) {
    Received("bob", "bob is joining #os2 (09:05:07)");
    ShowText();
    EXPECT_EQ(ScreenText(), SessionWith({"bob is joining #os2 (09:05:07)"}));
    EXPECT_EQ(RowAttrs(4, kLegend), std::string(80, 'b'));
}

// Each form names who wrote and cannot pass for a channel message
// ("kim: hi") or a channel action ("*bob waves*").
TEST_F(EventViewTest, PrivateLinesNoticesAndAlertsInTheirOwnForms) {
    const struct {
        const char* description;
        void (*show)();
        std::string sender;
        std::string text;
        std::string row;
        std::string attrs;
    } cases[] = {
        {"private message", ShowPrivateMessage, "bob", "kim: hi", "[bob] kim: hi",
         "MMMMMM" + std::string(7, 'W')},
        {"private action", ShowPrivateAction, "bob",
         "\x01"
         "ACTION waves\x01",
         "(*) *bob waves*", "MMMM" + std::string(11, 'Y')},
        {"notice from a user", ShowNotice, "bob", "psst", "-bob- psst", "GGGGGGbbbb"},
        {"notice from the server", ShowNotice, "irc.example.net", "*** Looking up",
         "-irc.example.net- *** Looking up", std::string(18, 'G') + std::string(14, 'b')},
        {"alert", ShowAlert, "", "#os2: Cannot send to channel", "#os2: Cannot send to channel",
         std::string(28, 'R')},
    };
    // Only the first cells named by attrs are compared, so each case needs to give just its prefix
    // and text: "[bob] " is 6 cells in magenta, then 7 in white. The cursor must end at the start
    // of the next row, ready for the next line.
    for (const auto& c : cases) {
        ClearWindow();
        Received(c.sender, c.text);
        c.show();
        EXPECT_EQ(ScreenText(), SessionWith({c.row})) << c.description;
        EXPECT_EQ(RowAttrs(4, kLegend).substr(0, c.attrs.size()), c.attrs) << c.description;
        EXPECT_EQ(CursorRow(), 5) << c.description;
        EXPECT_EQ(CursorColumn(), 1) << c.description;
    }
}

TEST_F(EventViewTest, LongAlertsAndPrivateMessagesWrapLikeMessages) {
    Received("bob", std::string(69, 'a') + " bc");
    ShowAlert();
    // The prefix counts towards the column: "[bob] " and 63 letters fill 69 cells, which puts the
    // blank in column 70. The alert above needs 69 letters for the same break, as it shows no
    // sender.
    Received("bob", std::string(63, 'a') + " bc");
    ShowPrivateMessage();
    EXPECT_EQ(ScreenText(),
              SessionWith({std::string(69, 'a'), "bc", "[bob] " + std::string(63, 'a'), "bc"}));
    EXPECT_EQ(RowAttrs(5, kLegend).substr(0, 2), "RR");
}

TEST_F(EventViewTest, ReceivedBytesShowAsGlyphsAndNeverAsControls) {
    // Valid UTF-8 is shown as its character, and other bytes as their code page 437 glyphs: 0x1B
    // as ←, 0x01 as ☺, 0xDB 0xC4 as █─. The pair 0xC2 0x9B is valid UTF-8 but encodes a control
    // character that terminals may take as the start of an escape sequence, so it too is shown as
    // two glyphs. The literal breaks before "31m" to keep its digits out of the hex escape.
    Received("bob",
             "hi\x1b]0;x\x1b[2J\x01 caf\xc3\xa9 \xe4\xb8\xad\xe6\x96\x87! \xc2\x9b"
             "31m \xdb\xc4");
    ShowChannelMessage();
    EXPECT_EQ(ScreenText(), SessionWith({"bob: hi←]0;x←[2J☺ café 中文! ┬¢31m █─"}));
    Received("bob", "ring\x07");
    ShowChannelMessage();
    // The bell is the exception among the control bytes: it takes no cell and is counted as a
    // sound.
    EXPECT_EQ(RowText(5), "bob: ring");
    EXPECT_EQ(TakeBells(), 1) << "a bell in a message sounds";
}

TEST_F(EventViewTest, NamesFillTheTwoTopRowsPaddedOrCut) {
    std::string longNames;
    for (int i = 0; longNames.size() < 300; ++i) longNames += "nick" + std::to_string(i) + " ";
    longNames.resize(300);
    Names(longNames);
    ShowNames();
    Rows expected = SessionWith({});
    expected[0] = longNames.substr(0, 80);
    expected[1] = longNames.substr(80, 80);
    expected[1].erase(expected[1].find_last_not_of(' ') + 1);
    EXPECT_EQ(ScreenText(), expected) << "the first 160 of 300 characters";

    // A list of 40 characters after one of 300 shows that the rest of row 1 and the whole of row 2
    // are overwritten with blanks; otherwise old nicks would remain there.
    std::string shortNames = "alice bob carol dave eve frank gina hugo";
    ASSERT_EQ(shortNames.size(), 40u);
    Names(shortNames);
    ShowNames();
    expected[0] = shortNames;
    expected[1] = "";
    EXPECT_EQ(ScreenText(), expected);
    EXPECT_EQ(RowAttrs(1, kLegend) + RowAttrs(2, kLegend), std::string(160, 'Y'));
}

TEST_F(EventViewTest, JoinedChannelClearsTheWindowAndNamesTheChannel) {
    Received("", "old text");
    ShowText();
    CurrentChannel = "#vimo";
    ShowJoinedChannel();
    Rows expected = SessionWith({});
    // The name is written over the rule from its second cell: 1 + 5 + 74 = 80 cells, with yellow
    // for the name only.
    expected[2] = "─#vimo" + Repeat("─", 74);
    EXPECT_EQ(ScreenText(), expected);
    EXPECT_EQ(RowAttrs(3, kLegend), "rYYYYY" + std::string(74, 'r'));
    EXPECT_EQ(CursorRow(), 4);
    EXPECT_EQ(CursorColumn(), 1);
}

TEST_F(EventViewTest, LeftChannelBlanksNamesRuleAndWindow) {
    CurrentChannel = "#vimo";
    ShowJoinedChannel();
    Names("alice bob");
    ShowNames();
    Received("", "some text");
    ShowText();
    // The channel is emptied before the call, as ShowLeftChannel is to leave a plain rule with no
    // name in it.
    CurrentChannel = "";
    ShowLeftChannel();
    EXPECT_EQ(ScreenText(), SessionWith({}));
    Rows attrs(25, std::string(80, 'b'));
    attrs[0] = attrs[1] = std::string(80, 'Y');
    attrs[2] = attrs[21] = std::string(80, 'r');
    EXPECT_EQ(ScreenAttrs(kLegend), attrs);
    EXPECT_EQ(CursorRow(), 4);
    EXPECT_EQ(CursorColumn(), 1);
}

// A warning would otherwise vanish with the join a second after start-up;
// the user's own clearing of the window is not repeated over.
TEST_F(EventViewTest, WarningsStayAtTheTopWhenJoiningOrLeavingClearsTheWindow) {
    // ShowJoinedChannel and ShowLeftChannel clear the window and write the remembered warnings
    // again in their first order, so later text starts below them. ClearWindow by itself writes
    // none back.
    ShowWarning("first warning");
    ShowWarning("second warning");
    Received("", "old text");
    ShowText();
    CurrentChannel = "#vimo";
    ShowJoinedChannel();
    Received("", "kim is joining #vimo");
    ShowText();
    Rows expected = SessionWith({"first warning", "second warning", "kim is joining #vimo"});
    expected[2] = "─#vimo" + Repeat("─", 74);
    EXPECT_EQ(ScreenText(), expected);
    EXPECT_EQ(RowAttrs(4, kLegend), std::string(13, 'R') + std::string(67, 'b'));

    CurrentChannel = "";
    ShowLeftChannel();
    EXPECT_EQ(ScreenText(), SessionWith({"first warning", "second warning"}));

    ClearWindow();
    EXPECT_EQ(ScreenText(), SessionWith({}));
}

TEST_F(EventViewTest, InputLineFills240CellsWithTheTypingMark) {
    DrawInputLine(Str(""));
    Rows expected = SessionWith({});
    expected[22] = "█";
    EXPECT_EQ(ScreenText(), expected);
    Rows attrs(25, std::string(80, 'b'));
    attrs[2] = attrs[21] = std::string(80, 'r');
    attrs[22] = attrs[23] = attrs[24] = std::string(80, 'W');
    EXPECT_EQ(ScreenAttrs(kLegend), attrs);

    // The input area is three rows of 80 cells. 239 characters leave exactly one for the mark, in
    // the last column of row 25.
    DrawInputLine(CharStr('a', 239));
    expected[22] = expected[23] = std::string(80, 'a');
    expected[24] = std::string(79, 'a') + "█";
    EXPECT_EQ(ScreenText(), expected) << "239 characters and the mark fill it exactly";

    // A typed é is two bytes but one cell: the area is still 240 cells.
    DrawInputLine(Str(std::string(237, 'a') + "é"));
    expected[24] = std::string(77, 'a') + "é█";
    EXPECT_EQ(ScreenText(), expected) << "no stale cell after a multi-byte character";
}

// The cursor is a byte offset: 3 in "中文" is just after the first character, which takes three
// bytes. The mark is inserted there and moves the rest along by one cell, hiding nothing.
TEST_F(EventViewTest, TheTypingMarkStandsAtTheCursor) {
    const struct {
        std::string text;
        int cursor;
        const char* rows;  // the three input rows, trailing blanks dropped
    } cases[] = {
        {"hello", 3, "hel█lo"},
        {"hello", 0, "█hello"},
        {"中文", 3, "中█文"},
        // A byte of another encoding after the cursor: the mark does not
        // join it into one UTF-8 character, as the byte 0xDB would.
        {"x\xa9", 1, "x█⌐"},
    };
    for (const auto& c : cases) {
        DrawInputLine(Str(c.text), c.cursor);
        EXPECT_EQ(RowText(23), c.rows) << c.text << " at " << c.cursor;
    }
    DrawInputLine(CharStr('a', 239), 0);
    EXPECT_EQ(RowText(23), "█" + std::string(79, 'a'));
    EXPECT_EQ(RowText(25), std::string(80, 'a')) << "the 239 bytes and the mark still fill it";
}

}  // namespace

namespace {

// The highlight rule as the window shows it: the sender on red and the
// bell once; the nick inside another word is no highlight.
TEST_F(EventViewTest, AMessageNamingUsHasTheSenderOnRedAndRingsOnce) {
    OwnNick = "kim";
    // A legend of its own, as kLegend has no red backgrounds: 0x4B is the sender's cyan and 0x4E
    // the action's yellow, both on red.
    const AttrLegend legend = {{0x17, 'b'}, {0x1B, 'C'}, {0x1F, 'W'},
                               {0x4B, 'H'}, {0x1E, 'Y'}, {0x4E, 'A'}};
    const struct {
        const char* description;
        std::string text;
        bool action;
        std::string attrs;  // of the first cells of the row
        int bells;
    } cases[] = {
        {"named", "hi KIM, look", false, "HHHCC" + std::string(12, 'W'), 1},
        {"inside another word", "kimono", false, "CCCCC" + std::string(6, 'W'), 0},
        {"an action that names us",
         "\x01"
         "ACTION pokes kim\x01",
         true, "AAAA" + std::string(11, 'Y'), 1},
        {"an action that does not",
         "\x01"
         "ACTION pokes kimmy\x01",
         true, std::string(17, 'Y'), 0},
    };
    for (const auto& c : cases) {
        ClearWindow();
        // Reading the count also empties it, so each case starts from no bells.
        TakeBells();
        Received("bob", c.text);
        c.action ? ShowChannelAction() : ShowChannelMessage();
        // Red covers the nick but not the ": " after it, hence "HHHCC". In an action it covers the
        // opening star as well: "*bob" is 4 cells and " pokes kim*" the other 11. Upper or lower
        // case makes no difference to the match.
        EXPECT_EQ(RowAttrs(4, legend).substr(0, c.attrs.size()), c.attrs) << c.description;
        EXPECT_EQ(TakeBells(), c.bells) << c.description;
    }
    OwnNick = "";
}

TEST_F(EventViewTest, PrivateLinesRingAndBellNoKeepsSilent) {
    Received("bob", "psst");
    ShowPrivateMessage();
    Received("bob",
             "\x01"
             "ACTION waves\x01");
    ShowPrivateAction();
    // Each private line rings once, though neither text names anyone: being addressed privately is
    // enough.
    EXPECT_EQ(TakeBells(), 2);
    MuteBells(true);
    ShowPrivateMessage();
    Received("bob", "ring\x07");
    ShowChannelMessage();
    EXPECT_EQ(TakeBells(), 0) << "muted: neither ours nor a bell in the text";
    // SetUp does not touch the muting, so it has to end here or later tests would count no bells.
    MuteBells(false);
}

TEST_F(EventViewTest, HighlightsWhilePagedBackAreCountedUntilTheLiveRows) {
    OwnNick = "kim";
    // Thirty lines are more than the window's 18 rows, so there are earlier rows for MoveView to
    // go back to.
    for (int n = 0; n < 30; ++n)
        ShowMessageLine(Str("me"), reinterpret_cast<const unsigned char*>("x"), 1);
    Received("bob", "kim: live");
    ShowChannelMessage();
    EXPECT_EQ(UnseenWhilePaged(), 0) << "seen as it came";
    MoveView(5);
    ShowChannelMessage();
    Received("bob", "nothing for us");
    ShowChannelMessage();
    Received("bob", "psst");
    ShowPrivateMessage();
    // The repeated "kim: live" and the private "psst" count; the channel line that does not name
    // us adds nothing. Going back to the live rows sets the count to zero.
    EXPECT_EQ(UnseenWhilePaged(), 2);
    ViewLiveRows();
    EXPECT_EQ(UnseenWhilePaged(), 0);
    MoveView(5);
    EXPECT_EQ(UnseenWhilePaged(), 0) << "the count starts again";
    ViewLiveRows();
    OwnNick = "";
}

// The blanks before the target are skipped, a single blank ends it, and the rest is shown just as
// typed. So "  bob  spaced" keeps one of its two inner blanks, and the white part " spaced" is 7
// cells. An action is shown with our own nick, as we are the one acting.
TEST_F(EventViewTest, WhatWeSentPrivatelyIsSetApart) {
    OwnNick = "kim";
    const struct {
        const char* typed;  // after "/msg"
        std::string shown;
        std::string attrs;
    } cases[] = {
        {" bob hi there", "[→bob] hi there", "MMMMMMM" + std::string(8, 'W')},
        {"  bob  spaced", "[→bob]  spaced", "MMMMMMM" + std::string(7, 'W')},
        {" bob \x01"
         "ACTION waves\x01",
         "(→bob) *kim waves*", "MMMMMMM" + std::string(11, 'Y')},
        {" #os2 to a channel", "[→#os2] to a channel", "MMMMMMMM" + std::string(12, 'W')},
    };
    for (const auto& c : cases) {
        ClearWindow();
        ShowSentPrivate(Str(c.typed));
        EXPECT_EQ(RowText(4), c.shown) << c.typed;
        EXPECT_EQ(RowAttrs(4, kLegend).substr(0, c.attrs.size()), c.attrs) << c.typed;
    }
    ClearWindow();
    ShowSentPrivate(Str(" bob"));
    EXPECT_EQ(RowText(4), "") << "nothing sent, nothing shown";
    OwnNick = "";
}

// The time and its blank, "14:02 ", are 6 grey cells, and each line's own colour begins at the
// seventh. Messages, plain text and warnings all get it.
TEST_F(EventViewTest, TimestampsPutTheTimeInDarkGreyBeforeEveryLine) {
    Settings.Timestamps = true;
    host::LocalDateTime time{2025, 1, 5, 0, 14, 2, 0};
    fake_clock::SetLocalTime(time);
    const AttrLegend legend = {{0x18, 'd'}, {0x1B, 'C'}, {0x1F, 'W'}, {0x17, 'L'}, {0x1C, 'R'}};
    Received("bob", "hello");
    ShowChannelMessage();
    Received("", "alice sets mode +o bob");
    ShowText();
    ShowWarning(Str("careful"));
    EXPECT_EQ(RowText(4), "14:02 bob: hello");
    EXPECT_EQ(RowAttrs(4, legend).substr(0, 16),
              "dddddd"
              "CCCCC"
              "WWWWW");
    EXPECT_EQ(RowText(5), "14:02 alice sets mode +o bob");
    EXPECT_EQ(RowAttrs(5, legend).substr(0, 7), "ddddddL");
    EXPECT_EQ(RowText(6), "14:02 careful");
    EXPECT_EQ(RowAttrs(6, legend).substr(0, 7), "ddddddR");
    // The clock was set by hand and SetUp leaves it alone, so it is reset here for the tests that
    // follow.
    fake_clock::Reset();
    Settings.Timestamps = false;
}

}  // namespace
