/*
 * Checks how bytes from a terminal are cut into keys. KeysOf adds each read to a buffer and calls
 * DecodeKey on its front until the decoder asks for more; a last pass with the final flag set
 * stands for the escape delay running out. The tables pair bytes with the keys they must give,
 * written as names from RoleName. The flag decides how a cut-off key is read: it waits before the
 * delay and becomes some key after it.
 */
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
            // The bytes stay in pending, so the next read can complete them: Escape [ 1 ; and then
            // 5 D give one WordLeft.
            if (key.role == KeyRole::NeedMore) return;
            std::string name = RoleName(key.role);
            if (key.role == KeyRole::AddChar) name += "(" + pending.substr(0, key.used) + ")";
            keys.push_back(name);
            // A key other than NeedMore has to use at least one byte, or this loop would not end.
            pending.erase(0, key.used);
        }
    };
    for (const auto& read : reads) {
        pending += read;
        take(false);
    }
    // What is still held must become keys now: a lone Escape comes out as AddChar, and a sequence
    // cut off in its parameters as one Ignore.
    take(true);
    return keys;
}

using Keys = std::vector<std::string>;

struct KeyCase {
    const char* description;
    std::vector<std::string> reads;
    Keys keys;
};

// Some literals are split after \x1b because a hex escape takes in every hex digit that follows:
// \x1bb would be read as one number.
TEST(Keys, Table) {
    const KeyCase cases[] = {
        {"typed text", {"hi"}, {"AddChar(h)", "AddChar(i)"}},
        {"Enter as CR", {"\r"}, {"RunLine"}},
        {"Enter as LF", {"\n"}, {"RunLine"}},
        {"Backspace (127)", {"\x7f"}, {"DeleteBack"}},
        {"Ctrl+Backspace (8)", {"\b"}, {"ClearLine"}},
        {"Ctrl+U", {"\x15"}, {"ClearLine"}},
        {"Alt+x", {"\x1bx"}, {"Quit"}},
        {"Alt+X", {"\x1bX"}, {"Quit"}},
        {"Alt+X split over two reads", {"\x1b", "x"}, {"Quit"}},
        {"lone Escape", {"\x1b"}, {"AddChar(\x1b)"}},
        {"two lone Escapes", {"\x1b\x1b"}, {"AddChar(\x1b)", "AddChar(\x1b)"}},
        {"Escape then Alt+X", {"\x1b\x1bx"}, {"AddChar(\x1b)", "Quit"}},
        {"Tab completes", {"\t"}, {"Complete"}},
        {"other controls are characters", {"\x01\x1f"}, {"AddChar(\x01)", "AddChar(\x1f)"}},
        {"F5", {"\x1b[15~"}, {"Ignore"}},
        {"Insert", {"\x1b[2~"}, {"Ignore"}},
        {"F1 (SS3) and Shift+F1 with a parameter", {"\x1bOP\x1bO2P"}, {"Ignore", "Ignore"}},
        {"Shift+Tab", {"\x1b[Z"}, {"Ignore"}},
        {"private parameters", {"\x1b[?1;5D"}, {"Ignore"}},
        {"Linux console F1", {"\x1b[[A"}, {"Ignore"}},
        {"other Alt keys do nothing",
         {"\x1b"
          "a\x1b\r\x1b"
          "B"},
         {"Ignore", "Ignore", "Ignore"}},
        {"Alt+B and Alt+F move by words",
         {"\x1b"
          "b\x1b"
          "f"},
         {"WordLeft", "WordRight"}},
        {"arrow split after Escape", {"\x1b", "[A", "z"}, {"HistoryOlder", "AddChar(z)"}},
        {"Ctrl+Left split inside its parameters", {"\x1b[1;", "5D"}, {"WordLeft"}},
        {"F5 split inside its parameters", {"\x1b[1", "5~"}, {"Ignore"}},
        {"sequence then text in one read",
         {"\x1b[Bok\r"},
         {"HistoryNewer", "AddChar(o)", "AddChar(k)", "RunLine"}},
        {"rxvt's '$' ends its sequence", {"\x1b[5$a"}, {"PageUp", "AddChar(a)"}},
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

// The same key as the terminals in use send it: normal and application
// cursor modes, modifiers as xterm, tmux and screen send them, and the
// Linux console's and rxvt's own forms.
TEST(Keys, EditingAndPagingKeysInEachTerminalsForm) {
    // An Escape in front of a whole sequence is read as Alt: Escape Escape [ D gives WordLeft, as
    // 1;3D does, while the up arrow stays HistoryOlder with or without it.
    const struct {
        const char* key;
        std::vector<std::string> forms;
    } cases[] = {
        {"HistoryOlder", {"\x1b[A", "\x1bOA", "\x1b[1;5A", "\x1b[a", "\x1bOa", "\x1b\x1b[A"}},
        {"HistoryNewer", {"\x1b[B", "\x1bOB", "\x1b[1;2B", "\x1b[b", "\x1bOb"}},
        {"CharLeft", {"\x1b[D", "\x1bOD", "\x1b[1;2D", "\x1b[d"}},
        {"CharRight", {"\x1b[C", "\x1bOC", "\x1b[1;2C", "\x1b[c"}},
        {"WordLeft",
         {"\x1b[1;5D", "\x1b[1;3D", "\x1b[1;6D", "\x1b[5D", "\x1bO5D", "\x1bOd", "\x1b\x1b[D"}},
        {"WordRight", {"\x1b[1;5C", "\x1b[1;3C", "\x1b[5C", "\x1bO5C", "\x1bOc", "\x1b\x1bOC"}},
        {"LineStart",
         {"\x1b[H", "\x1bOH", "\x1b[1~", "\x1b[7~", "\x1b[1;5H", "\x1b[7$", "\x1b[7^"}},
        {"LineEnd", {"\x1b[F", "\x1bOF", "\x1b[4~", "\x1b[8~", "\x1b[1;2F", "\x1b[8$", "\x1b[8@"}},
        {"DeleteAt", {"\x1b[3~", "\x1b[3;5~", "\x1b[3$", "\x1b[3^"}},
        {"PageUp", {"\x1b[5~", "\x1b[5;5~", "\x1b[5$", "\x1b[5^"}},
        {"PageDown", {"\x1b[6~", "\x1b[6;2~", "\x1b[6$", "\x1b[6@"}},
    };
    // Each form is decoded twice, alone and with an x after it. The second shows where the key
    // ends: of Escape [ 5 $ x, the first four bytes are PageUp and x is typed text. The messages
    // leave out the leading Escape byte.
    for (const auto& c : cases) {
        for (const std::string& form : c.forms) {
            EXPECT_EQ(KeysOf({form}), Keys{c.key}) << c.key << " as " << form.substr(1);
            EXPECT_EQ(KeysOf({form + "x"}), (Keys{c.key, "AddChar(x)"}))
                << c.key << " as " << form.substr(1) << " takes its own bytes only";
        }
    }
}

TEST(Keys, IncompleteKeysWaitUntilTheDelayHasPassed) {
    // Each entry is the start of a longer key. Two Escapes wait as well, since they may begin
    // Escape Escape [ D, which is one WordLeft, or Escape Escape x, which is two keys.
    const std::string waiting[] = {"\x1b",     "\x1b[", "\x1b[1;5", "\x1bO",
                                   "\xe4\xb8", "\xf0",  "\x1b\x1b"};
    for (const auto& bytes : waiting) {
        auto data = reinterpret_cast<const unsigned char*>(bytes.data());
        EXPECT_EQ(DecodeKey(data, int(bytes.size()), false).role, KeyRole::NeedMore) << bytes;
        // With final set the decoder has to settle on some key, or KeysOf would leave these bytes
        // behind.
        EXPECT_NE(DecodeKey(data, int(bytes.size()), true).role, KeyRole::NeedMore) << bytes;
    }
}

}  // namespace
