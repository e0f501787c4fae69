// The pure pieces of the terminal backend on any input: the title sequence
// built from any title bytes into a buffer of any size, the narrow stand-in
// for any character and the colours of any attribute. Checks: the sequence
// fits its buffer exactly, is ESC ] 0 ; then printable ASCII only (the
// title's printable bytes, in order) then BEL, so no title byte can become
// a control; the stand-in is printable ASCII; colours stay in the range the
// terminal has.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz_checks.h"
#include "platform/console_style.h"

namespace {

constexpr std::string_view kTitleStart = "\x1b]0;";

void CheckTitle(const std::string& title, int room) {
    // Exactly `room` bytes, so a byte written past it is a heap overflow.
    std::unique_ptr<char[]> out(new char[std::size_t(room)]);
    int length = TitleSequence(title.c_str(), out.get(), room);
    FUZZ_CHECK(length >= 0 && length <= room);
    if (length == 0) return;
    std::string_view sequence(out.get(), std::size_t(length));
    FUZZ_CHECK(sequence.starts_with(kTitleStart) && sequence.ends_with('\a'));
    std::string_view shown =
        sequence.substr(kTitleStart.size(), sequence.size() - kTitleStart.size() - 1);
    std::string printable;
    for (char ch : title) {
        if (ch >= 0x20 && ch < 0x7F) printable.push_back(ch);
    }
    FUZZ_CHECK(std::string_view(printable).starts_with(shown));
    FUZZ_CHECK(shown.size() == printable.size() || length == room);
}

void CheckCharacter(char32_t shown) {
    char narrow = NarrowFallback(shown);
    FUZZ_CHECK(narrow >= 0x20 && narrow < 0x7F);
    if (shown >= 0x20 && shown < 0x7F) FUZZ_CHECK(narrow == char(shown));
}

void CheckColours(std::uint8_t attr) {
    for (int colours : {0, 2, 8, 16, 88, 256}) {
        for (bool bright : {false, true}) {
            TermStyle style = StyleOf(attr, colours, bright);
            int most = colours < 8 ? -1 : colours < 16 ? 7 : 15;
            FUZZ_CHECK(style.foreground >= -1 && style.foreground <= most);
            FUZZ_CHECK(style.background >= -1 && style.background <= most);
            FUZZ_CHECK((style.foreground < 0) == (style.background < 0));
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    int room = 1 + data[0] % 200 + (data[1] & 0x80 ? data[1] : 0);
    std::string title(reinterpret_cast<const char*>(data + 2), size - 2);
    CheckTitle(title.substr(0, title.find('\0')), room);
    for (std::size_t at = 0; at + 4 <= size; at += 4) {
        char32_t shown = char32_t(data[at]) | char32_t(data[at + 1]) << 8 |
                         char32_t(data[at + 2]) << 16 | char32_t(data[at + 3]) << 24;
        CheckCharacter(shown);
    }
    for (std::size_t at = 0; at < size; ++at) CheckColours(data[at]);
    return 0;
}
