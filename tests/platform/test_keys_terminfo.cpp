// The key sequences that ncurses' terminal descriptions list, decoded: each
// must come out as its key, taking exactly its own bytes.
#include <curses.h>
#include <gtest/gtest.h>
#include <term.h>

#include <string>

#include "platform/key_names.h"
#include "platform/keys.h"

namespace {

// Feeds the key strings from ncurses' terminal database to DecodeKey for eight terminal types and
// checks the role and length that come back. The table pairs a capability name with the role
// expected of it. The test loads one terminal's entry at a time, looks up the names in it, skips
// those it lacks, and frees the entry before the next is loaded.
struct Capability {
    const char* name;
    KeyRole role;
};

// Terminfo's names: kcuu1 is the up arrow, kLFT5 Ctrl+Left, kPRV Shift+PgUp.
const Capability kCapabilities[] = {
    {"kcuu1", KeyRole::HistoryOlder}, {"kcud1", KeyRole::HistoryNewer},
    {"kUP", KeyRole::HistoryOlder},   {"kDN", KeyRole::HistoryNewer},
    {"kUP5", KeyRole::HistoryOlder},  {"kDN5", KeyRole::HistoryNewer},
    {"kcub1", KeyRole::CharLeft},     {"kcuf1", KeyRole::CharRight},
    {"kLFT", KeyRole::CharLeft},      {"kRIT", KeyRole::CharRight},
    {"kLFT5", KeyRole::WordLeft},     {"kRIT5", KeyRole::WordRight},
    {"kLFT3", KeyRole::WordLeft},     {"kRIT3", KeyRole::WordRight},
    {"khome", KeyRole::LineStart},    {"kend", KeyRole::LineEnd},
    {"kHOM", KeyRole::LineStart},     {"kEND", KeyRole::LineEnd},
    {"kHOM5", KeyRole::LineStart},    {"kEND5", KeyRole::LineEnd},
    {"kdch1", KeyRole::DeleteAt},     {"kDC", KeyRole::DeleteAt},
    {"kpp", KeyRole::PageUp},         {"knp", KeyRole::PageDown},
    {"kPRV", KeyRole::PageUp},        {"kNXT", KeyRole::PageDown},
    {"kPRV5", KeyRole::PageUp},       {"kNXT5", KeyRole::PageDown},
    {"kich1", KeyRole::Ignore},       {"kf1", KeyRole::Ignore},
    {"kf5", KeyRole::Ignore},         {"kf12", KeyRole::Ignore},
    {"kf13", KeyRole::Ignore},
};

TEST(KeysTerminfo, EveryListedKeyDecodesWhole) {
    for (const char* term : {"xterm", "xterm-256color", "screen", "screen-256color",
                             "tmux-256color", "linux", "rxvt", "rxvt-unicode"}) {
        int error = 0;
        // With an error pointer given, setupterm returns a failure instead of ending the process,
        // so a missing entry is reported by terminal name.
        ASSERT_EQ(setupterm(term, 1, &error), OK) << "no terminfo entry for " << term;
        int checked = 0;
        for (const Capability& capability : kCapabilities) {
            const char* value = tigetstr(capability.name);
            // tigetstr gives null for a string the terminal lacks and (char*)-1 for a name it does
            // not know as a string; neither may be copied.
            if (value == nullptr || value == reinterpret_cast<const char*>(-1)) continue;
            std::string bytes = value;
            auto data = reinterpret_cast<const unsigned char*>(bytes.data());
            KeyDecode key = DecodeKey(data, int(bytes.size()), true);
            EXPECT_STREQ(RoleName(key.role), RoleName(capability.role))
                << term << " " << capability.name;
            EXPECT_EQ(key.used, int(bytes.size())) << term << " " << capability.name;
            ++checked;
        }
        // Skipped names cause no failure, so this floor keeps a terminal with hardly any
        // capabilities found from passing unnoticed.
        EXPECT_GE(checked, 12) << term;
        del_curterm(cur_term);
    }
}

}  // namespace
