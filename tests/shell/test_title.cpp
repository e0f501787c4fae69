/*
 * Checks that setting the session title makes one host call per title, and that an existing icon
 * path selects the call that also takes the icon. Fake files decide whether the icon exists, and
 * the fake title records the calls.
 */
#include <gtest/gtest.h>

#include <string>

#include "fakes/fake_files.h"
#include "fakes/fake_title.h"
#include "platform/host_args.h"
#include "shell/title.h"

namespace {

using Call = fake_title::Call;

// The icon file looked for: the program's path up to its first dot, ".ICO".
std::string IconPath() {
    // The first dot of the whole path counts, even one in a folder name: "/a.b/vimo" gives
    // "/a.ICO". Without a dot, find returns npos and substr keeps the whole path.
    std::string program = host::ProgramPath();
    return program.substr(0, program.find('.')) + ".ICO";
}

class TitleTest : public ::testing::Test {
   protected:
    void SetUp() override {
        fake_files::Reset();
        fake_title::Reset();
        ASSERT_FALSE(host::ProgramPath().empty());
    }

    // The count is asserted first, since reading entry 0 of an empty list would be undefined.
    static void ExpectOneCall(const Call& expected) {
        ASSERT_EQ(fake_title::Calls().size(), 1u);
        const Call& call = fake_title::Calls()[0];
        EXPECT_EQ(call.entry, expected.entry);
        EXPECT_EQ(call.title, expected.title);
        EXPECT_EQ(call.iconPath, expected.iconPath);
    }
};

TEST_F(TitleTest, WithoutIconFileOnlyTheTitleIsSet) {
    SetSessionTitle(Str("Vimo v3.00"));
    ExpectOneCall({"SetTitle", "Vimo v3.00", ""});
}

TEST_F(TitleTest, IconFileNextToTheProgramSelectsTitleAndIcon) {
    fake_files::PutFile(IconPath(), "icon");
    SetSessionTitle(Str("Vimo v3.00"));
    ExpectOneCall({"SetTitleAndIcon", "Vimo v3.00", IconPath()});
}

TEST_F(TitleTest, DirectoryOfTheIconNameCounts) {
    fake_files::PutDirectory(IconPath());
    SetSessionTitle(Str("Vimo v3.00"));
    ExpectOneCall({"SetTitleAndIcon", "Vimo v3.00", IconPath()});
}

TEST_F(TitleTest, TitlesArePassedWhole) {
    SetSessionTitle(Str(""));
    SetSessionTitle(CharStr('t', 255));
    ASSERT_EQ(fake_title::Calls().size(), 2u);
    EXPECT_EQ(fake_title::Calls()[0].title, "");
    EXPECT_EQ(fake_title::Calls()[1].title, std::string(255, 't'));
}

}  // namespace
