/*
 * Forwards titles to the terminal code, which copies them, so calls may precede TerminalStart.
 */
#include "platform/host_title.h"

#include "platform/host_terminal.h"

namespace host {

void SetTitle(const char* title) {
    TerminalSetTitle(title);
}

void SetTitleAndIcon(const char* title, const char* /*iconPath*/) {
    TerminalSetTitle(title);
}

}  // namespace host
