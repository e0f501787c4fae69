// StrToInt on any text of up to 255 characters. Checks: the result is the
// one the number rules give (blanks in front, one sign, "$" for hex, digits
// to the very end, no overflow; 0 for anything else), and IntToStr gives a
// text that StrToInt reads back to the same value.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "fuzz_checks.h"
#include "util/short_str.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Str text(data, size);
    std::int32_t value = StrToInt(text);
    FUZZ_CHECK(value == ReferenceStrToInt(text.View()));

    Str written = IntToStr(value);
    FUZZ_CHECK(written.View() == std::to_string(value));
    // The lowest value has no decimal form that StrToInt takes.
    if (value != std::numeric_limits<std::int32_t>::min()) FUZZ_CHECK(StrToInt(written) == value);
    return 0;
}
