#include "platform/host_env.h"

#include <cstdlib>

namespace host {

std::string EnvValue(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    return value == nullptr ? std::string() : std::string(value);
}

}  // namespace host
