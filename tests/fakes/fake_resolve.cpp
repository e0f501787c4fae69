/*
 * Resolves names from a table the test fills; the stored texts become addresses only at look-up,
 * through ParseNumericAddress.
 */
#include "fakes/fake_resolve.h"

#include <map>
#include <vector>

#include "platform/host_resolve.h"

namespace {

std::map<std::string, std::vector<std::string>> hosts;
std::int32_t lookUps = 0;

}  // namespace

namespace fake_resolve {

void Reset() {
    hosts.clear();
    lookUps = 0;
}

void AddHost(const std::string& name, std::initializer_list<const char*> numeric) {
    // Replaces the list of a name added before.
    hosts[name].assign(numeric.begin(), numeric.end());
}

std::int32_t LookUps() {
    return lookUps;
}

}  // namespace fake_resolve

namespace host {

// The numeric parser of the socket service (real or fake) makes the addresses.
int LookUpName(const char* name, std::uint16_t port, Address* addresses, int room) {
    ++lookUps;
    auto found = hosts.find(name);
    if (found == hosts.end()) return 0;
    int count = 0;
    for (const std::string& text : found->second) {
        // A text that does not parse takes no slot, and a full array drops the rest: three good
        // texts with room 2 give 2.
        if (count < room && ParseNumericAddress(text.c_str(), port, addresses[count])) ++count;
    }
    return count;
}

const char* LookUpError() {
    return "Name or service not known";
}

}  // namespace host
