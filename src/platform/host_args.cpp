#include "platform/host_args.h"

#include <limits.h>
#include <unistd.h>

namespace host {

std::string ProgramPath() {
    char path[PATH_MAX];
    ssize_t len = ::readlink("/proc/self/exe", path, sizeof path);
    // A full buffer may be a cut path: better none than a wrong one.
    if (len <= 0 || std::size_t(len) >= sizeof path) return {};
    return std::string(path, std::size_t(len));
}

}  // namespace host
