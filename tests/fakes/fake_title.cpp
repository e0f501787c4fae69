/*
 * Stands in for the host's title service: both entry points append their name and arguments to one
 * shared list, which tests read back and clear.
 */
#include "fakes/fake_title.h"

#include "platform/host_title.h"

namespace fake_title {

namespace {

std::vector<Call> calls;

}  // namespace

void Reset() {
    calls.clear();
}

const std::vector<Call>& Calls() {
    return calls;
}

}  // namespace fake_title

namespace host {

void SetTitle(const char* title) {
    fake_title::calls.push_back({"SetTitle", title, ""});
}

void SetTitleAndIcon(const char* title, const char* iconPath) {
    fake_title::calls.push_back({"SetTitleAndIcon", title, iconPath});
}

}  // namespace host
