// Test controls of the fake terminal prompt: a scripted answer or error,
// and the prompts asked.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace fake_prompt {

// No answer scripted (an empty line), no error, nothing asked yet.
void Reset();
// What the user types next, without the line end.
void Answer(std::string_view line);
// The next question fails with the host's error number `error`.
void Fail(int error);
// Every prompt shown since the last Reset.
const std::vector<std::string>& Asked();

}  // namespace fake_prompt
