// Test controls of the fake title service: it records every call.
#pragma once

#include <string>
#include <vector>

namespace fake_title {

// One call: which entry ("SetTitle" or "SetTitleAndIcon") and its arguments.
struct Call {
    std::string entry;
    std::string title;
    std::string iconPath;
};

// Forgets the calls made so far.
void Reset();
// The calls made since Reset, in order.
const std::vector<Call>& Calls();

}  // namespace fake_title
