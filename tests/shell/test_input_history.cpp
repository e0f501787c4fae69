/*
 * Walks through the lines sent earlier, as Up and Down do at the input line. The history is global
 * state: HistoryRemember adds a line and ends any browsing, while HistoryOlder and HistoryNewer
 * replace the line they are given or refuse and return false. The first step back sets the line
 * being typed aside, and stepping past the newest brings it back.
 */
#include <gtest/gtest.h>

#include <string>

#include "shell/input_history.h"

namespace {

class InputHistoryTest : public ::testing::Test {
   protected:
    void SetUp() override { HistoryClear(); }

    // Up or Down from `shown`; "-" when the step was refused.
    static std::string Older(std::string& shown) { return Step(HistoryOlder, shown); }
    static std::string Newer(std::string& shown) { return Step(HistoryNewer, shown); }
    // On success `shown` takes the new line, so the next call starts from it as the input line
    // would. A refused step leaves it unchanged.
    static std::string Step(bool (*step)(Str&), std::string& shown) {
        Str line(shown);
        if (!step(line)) return "-";
        return shown = line.ToString();
    }
};

TEST_F(InputHistoryTest, UpAndDownWalkTheLinesAndBringBackTheOneBeingTyped) {
    for (const char* sent : {"one", "/msg bob hi", "three"}) HistoryRemember(Str(sent));
    std::string shown = "draft";
    EXPECT_EQ(Newer(shown), "-") << "Down while not browsing";
    EXPECT_EQ(Older(shown), "three");
    EXPECT_EQ(Older(shown), "/msg bob hi");
    EXPECT_EQ(Older(shown), "one");
    EXPECT_EQ(Older(shown), "-") << "the oldest";
    EXPECT_EQ(shown, "one");
    EXPECT_EQ(Newer(shown), "/msg bob hi");
    // An edit to a recalled line is dropped when the user steps away from it.
    shown = "edited, then left";
    EXPECT_EQ(Newer(shown), "three");
    EXPECT_EQ(Newer(shown), "draft") << "past the newest: the line being typed";
    EXPECT_EQ(Newer(shown), "-");
    EXPECT_EQ(Older(shown), "three") << "the kept lines are as they were sent";
    EXPECT_EQ(Older(shown), "/msg bob hi");
}

TEST_F(InputHistoryTest, KeepsNoEmptyLineNoRepeatAndOnlyTheLast100) {
    HistoryRemember(Str("a"));
    HistoryRemember(Str("a"));
    HistoryRemember(Str(""));
    HistoryRemember(Str("b"));
    // Only a repeat of the line just before is dropped, so this "a" is kept after "b" and the
    // history is a, b, a.
    HistoryRemember(Str("a"));
    std::string shown;
    EXPECT_EQ(Older(shown), "a");
    EXPECT_EQ(Older(shown), "b");
    EXPECT_EQ(Older(shown), "a");
    EXPECT_EQ(Older(shown), "-") << "a repeat in a row is kept once";

    HistoryClear();
    for (int n = 1; n <= 250; ++n) HistoryRemember(Str(std::to_string(n)));
    shown = "";
    int steps = 0;
    while (Older(shown) != "-") ++steps;
    EXPECT_EQ(steps, 100);
    EXPECT_EQ(shown, "151");
}

TEST_F(InputHistoryTest, SendingEndsBrowsing) {
    HistoryRemember(Str("one"));
    HistoryRemember(Str("two"));
    std::string shown = "";
    Older(shown);
    Older(shown);
    HistoryRemember(Str("one"));  // the recalled line, sent again
    shown = "";
    EXPECT_EQ(Older(shown), "one");
    EXPECT_EQ(Older(shown), "two");
    EXPECT_EQ(Newer(shown), "one");
    EXPECT_EQ(Newer(shown), "") << "the new line being typed";
}

}  // namespace
