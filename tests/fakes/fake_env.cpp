/*
 * Answers environment and login-name queries from process-wide variables that a test fills, so
 * what one test sets stays until Reset clears it.
 */
#include "fakes/fake_env.h"

#include <map>
#include <string>

#include "platform/host_env.h"

namespace fake_env {

namespace {

std::map<std::string, std::string, std::less<>> variables;
std::string loginName;

}  // namespace

void Reset() {
    variables.clear();
    loginName.clear();
}

void Set(std::string_view name, std::string_view value) {
    variables[std::string(name)] = std::string(value);
}

void SetLoginName(std::string_view name) {
    loginName = name;
}

}  // namespace fake_env

namespace host {

std::string EnvValue(std::string_view name) {
    // An unset name and one set to an empty value look the same to the caller.
    auto it = fake_env::variables.find(name);
    return it == fake_env::variables.end() ? std::string() : it->second;
}

std::string LoginName() {
    return fake_env::loginName;
}

}  // namespace host
