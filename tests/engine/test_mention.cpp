// The highlight rule: the nick as a word of its own, without regard to case.
#include <gtest/gtest.h>

#include <string>

#include "engine/mention.h"

namespace {

// A row expects mentions to be the answer for nick in text; description labels a failed row.
struct Case {
    const char* description;
    std::string text;
    const char* nick;
    bool mentions;
};

// Letters, digits, underscore and hyphen next to the nick spoil a match, while a non-ASCII byte
// does not. In "kimono kim" the hit at 0 is followed by "o", so the search must go on to the one
// at 7.
const Case kCases[] = {
    {"the whole text", "kim", "kim", true},
    {"at the start with a colon", "kim: hello", "kim", true},
    {"at the end", "hello kim", "kim", true},
    {"in the middle, in another case", "so KiM says", "kim", true},
    {"after punctuation", "(kim), hi", "kim", true},
    {"before a non-ASCII character", "kim\xc3\xa9 hi", "kim", true},
    {"a nick with special characters", "hi [kim]_| there", "[kim]_|", true},
    {"inside another word", "kimono", "kim", false},
    {"at the end of another word", "akim", "kim", false},
    {"joined by an underscore", "kim_ hi", "kim", false},
    {"joined by a hyphen", "x-kim", "kim", false},
    {"joined by digits", "kim2 is here", "kim", false},
    {"found on a second try", "kimono kim", "kim", true},
    {"a text shorter than the nick", "ki", "kim", false},
    {"no nick", "kim", "", false},
};

TEST(MentionsNick, AsAWordOfItsOwn) {
    for (const Case& c : kCases) {
        // MentionsNick reads unsigned bytes and takes the length separately; the cast copies
        // nothing, so c.text must outlive the call.
        const auto* text = reinterpret_cast<const unsigned char*>(c.text.data());
        EXPECT_EQ(MentionsNick(text, int(c.text.size()), Str(c.nick)), c.mentions) << c.description;
    }
}

}  // namespace
