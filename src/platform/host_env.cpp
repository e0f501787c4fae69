#include "platform/host_env.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace host {

std::string EnvValue(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    return value == nullptr ? std::string() : std::string(value);
}

std::string LoginName() {
    // The user database first: $LOGNAME is whatever the caller set.
    const passwd* entry = getpwuid(getuid());
    if (entry != nullptr && entry->pw_name != nullptr && entry->pw_name[0] != '\0')
        return entry->pw_name;
    return EnvValue("LOGNAME");
}

}  // namespace host
