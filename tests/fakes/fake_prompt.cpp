/*
 * Plays the user at the terminal: AskSecret records each prompt, then gives the scripted error or
 * copies out the scripted answer. Neither is used up, so both hold until changed or Reset.
 */
#include "fakes/fake_prompt.h"

#include <cerrno>
#include <cstring>

#include "platform/host_prompt.h"

namespace fake_prompt {

namespace {

std::string answer;
int error = 0;
std::vector<std::string> asked;

}  // namespace

void Reset() {
    answer.clear();
    error = 0;
    asked.clear();
}

void Answer(std::string_view line) {
    answer = line;
}

void Fail(int errorNumber) {
    error = errorNumber;
}

const std::vector<std::string>& Asked() {
    return asked;
}

}  // namespace fake_prompt

namespace host {

// As the real one: the whole line or nothing, NUL-terminated.
int AskSecret(const char* prompt, char* answer, std::size_t capacity, std::size_t& length) {
    fake_prompt::asked.push_back(prompt);
    length = 0;
    if (capacity > 0) answer[0] = '\0';
    if (fake_prompt::error != 0) return fake_prompt::error;
    // The 1 is for the NUL: a 7-character answer needs a capacity of 8.
    if (fake_prompt::answer.size() + 1 > capacity) return EMSGSIZE;
    std::memcpy(answer, fake_prompt::answer.data(), fake_prompt::answer.size());
    answer[fake_prompt::answer.size()] = '\0';
    length = fake_prompt::answer.size();
    return 0;
}

}  // namespace host
