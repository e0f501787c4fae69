#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/key_names.h"
#include "platform/keys.h"

namespace {

// Decodes everything a terminal sent in `reads`, one read after the other,
// as the backend does: keys are taken while whole, and after the last read
// the escape delay passes. Each key is written as its role, and for AddChar
// its bytes: "AddChar(é)".
std::vector<std::string> KeysOf(const std::vector<std::string>& reads) {
    std::vector<std::string> keys;
    std::string pending;
    auto take = [&](bool final) {
        while (!pending.empty()) {
            auto bytes = reinterpret_cast<const unsigned char*>(pending.data());
            KeyDecode key = DecodeKey(bytes, int(pending.size()), final);
            if (key.role == KeyRole::NeedMore) return;
            std::string name = RoleName(key.role);
            if (key.role == KeyRole::AddChar) name += "(" + pending.substr(0, key.used) + ")";
            keys.push_back(name);
            pending.erase(0, key.used);
        }
    };
    for (const auto& read : reads) {
        pending += read;
        take(false);
    }
    take(true);
    return keys;
}

using Keys = std::vector<std::string>;

struct KeyCase {
    const char* description;
    std::vector<std::string> reads;
    Keys keys;
};

TEST(Keys, Table) {
    const KeyCase cases[] = {
        {"typed text", {"hi"}, {"AddChar(h)", "AddChar(i)"}},
        {"Enter as CR", {"\r"}, {"RunLine"}},
        {"Enter as LF", {"\n"}, {"RunLine"}},
        {"Backspace (127)", {"\x7f"}, {"DeleteLast"}},
        {"Ctrl+Backspace (8)", {"\b"}, {"ClearLine"}},
        {"Ctrl+U", {"\x15"}, {"ClearLine"}},
        {"Alt+x", {"\x1bx"}, {"Quit"}},
        {"Alt+X", {"\x1bX"}, {"Quit"}},
        {"Alt+X split over two reads", {"\x1b", "x"}, {"Quit"}},
        {"lone Escape", {"\x1b"}, {"AddChar(\x1b)"}},
        {"two lone Escapes", {"\x1b\x1b"}, {"AddChar(\x1b)", "AddChar(\x1b)"}},
        {"Escape then Alt+X", {"\x1b\x1bx"}, {"AddChar(\x1b)", "Quit"}},
        {"Tab and other controls are characters",
         {"\t\x01\x1f"},
         {"AddChar(\t)", "AddChar(\x01)", "AddChar(\x1f)"}},
        {"arrow up (CSI)", {"\x1b[A"}, {"Ignore"}},
        {"arrow up (SS3)", {"\x1bOA"}, {"Ignore"}},
        {"Ctrl+Right with parameters", {"\x1b[1;5C"}, {"Ignore"}},
        {"F5", {"\x1b[15~"}, {"Ignore"}},
        {"Shift+F1 as SS3 with a parameter", {"\x1bO2P"}, {"Ignore"}},
        {"Linux console F1", {"\x1b[[A"}, {"Ignore"}},
        {"Alt+arrow with a doubled Escape", {"\x1b\x1b[A"}, {"Ignore"}},
        {"other Alt keys do nothing",
         {"\x1b"
          "a\x1b\r"},
         {"Ignore", "Ignore"}},
        {"arrow split after Escape", {"\x1b", "[A", "z"}, {"Ignore", "AddChar(z)"}},
        {"F5 split inside its parameters", {"\x1b[1", "5~"}, {"Ignore"}},
        {"sequence then text in one read",
         {"\x1b[Bok\r"},
         {"Ignore", "AddChar(o)", "AddChar(k)", "RunLine"}},
        {"sequence cut off by the delay is swallowed", {"\x1b[1;"}, {"Ignore"}},
        {"UTF-8 character whole", {"é"}, {"AddChar(é)"}},
        {"UTF-8 character split over reads", {"\xe4", "\xb8", "\xad"}, {"AddChar(中)"}},
        {"wide and four-byte characters", {"中😀"}, {"AddChar(中)", "AddChar(😀)"}},
        {"byte of another encoding", {"\xe9"}, {"AddChar(\xe9)"}},
        {"malformed UTF-8 goes byte by byte", {"\xc3("}, {"AddChar(\xc3)", "AddChar(()"}},
        {"Alt with a UTF-8 character", {"\x1b\xc3\xa9"}, {"Ignore"}},
    };
    for (const auto& c : cases) EXPECT_EQ(KeysOf(c.reads), c.keys) << c.description;
}

TEST(Keys, IncompleteKeysWaitUntilTheDelayHasPassed) {
    const std::string waiting[] = {"\x1b",     "\x1b[", "\x1b[1;5", "\x1bO",
                                   "\xe4\xb8", "\xf0",  "\x1b\x1b"};
    for (const auto& bytes : waiting) {
        auto data = reinterpret_cast<const unsigned char*>(bytes.data());
        EXPECT_EQ(DecodeKey(data, int(bytes.size()), false).role, KeyRole::NeedMore) << bytes;
        EXPECT_NE(DecodeKey(data, int(bytes.size()), true).role, KeyRole::NeedMore) << bytes;
    }
}

}  // namespace
