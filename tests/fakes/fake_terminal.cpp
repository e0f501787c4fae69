/*
 * Feeds typed bytes to the host terminal interface by the fake clock. Typed bytes wait in a queue
 * with their arrival times, and asking for a key first decodes whatever has come due into a second
 * queue, which the reads then empty. Size and flush count are plain variables that the test side
 * sets or reads back.
 */
#include "fakes/fake_terminal.h"

#include <algorithm>
#include <deque>
#include <string>

#include "fakes/fake_clock.h"
#include "platform/host_terminal.h"

namespace {

struct TimedBytes {
    std::int64_t atMs;
    std::string bytes;
};

std::deque<TimedBytes> typed;
int flushes = 0;
bool started = false;
int terminalRows = 25;
int terminalColumns = 80;
bool resized = false;

std::deque<host::Key> ready;

// Decodes the bytes due now into keys waiting to be read, in order.
void CollectDueKeys() {
    // Looks at the front entry alone, so bytes must be queued in order of time: one due at 100
    // behind one due at 500 comes out at 500.
    while (!typed.empty() && typed.front().atMs <= fake_clock::Ms()) {
        const std::string& bytes = typed.front().bytes;
        const auto* at = reinterpret_cast<const unsigned char*>(bytes.data());
        int left = int(bytes.size());
        while (left > 0) {
            // The loop moves on by the bytes the decoder used, so it ends only if that is at least
            // one.
            KeyDecode key = DecodeKey(at, left, true);
            host::Key out{key.role, key.used, {}};
            for (int i = 0; i < key.used && i < 4; ++i) out.text[i] = at[i];
            ready.push_back(out);
            at += key.used;
            left -= key.used;
        }
        typed.pop_front();
    }
}

}  // namespace

namespace fake_terminal {

void Reset() {
    typed.clear();
    ready.clear();
    flushes = 0;
    started = false;
    terminalRows = 25;
    terminalColumns = 80;
    resized = false;
}

void Resize(int rows, int columns) {
    terminalRows = rows;
    terminalColumns = columns;
    resized = true;
}

void TypeAt(std::int64_t atMs, std::string_view bytes) {
    typed.push_back({atMs, std::string(bytes)});
}

void Type(std::string_view bytes) {
    TypeAt(fake_clock::Ms(), bytes);
}

int Flushes() {
    return flushes;
}

int KeysLeft() {
    CollectDueKeys();
    return int(ready.size() + typed.size());
}

std::int64_t MsUntilNextKey() {
    if (!ready.empty()) return 0;
    // Bytes overdue but not yet decoded give 0, not a negative time.
    return typed.empty() ? -1 : std::max<std::int64_t>(typed.front().atMs - fake_clock::Ms(), 0);
}

}  // namespace fake_terminal

namespace host {

bool TerminalSize(int& rows, int& columns) {
    rows = terminalRows;
    columns = terminalColumns;
    return true;
}

bool TerminalStart() {
    started = true;
    return true;
}

void TerminalFlush() {
    ++flushes;
}

bool KeyWaiting() {
    CollectDueKeys();
    return !ready.empty();
}

bool TerminalResized() {
    bool seen = resized;
    resized = false;
    return seen;
}

Key ReadKey() {
    // KeyWaiting decodes the due bytes first; with no key there, an Ignore key of 0 bytes comes
    // back at once.
    if (!KeyWaiting()) return Key{KeyRole::Ignore, 0, {}};
    Key key = ready.front();
    ready.pop_front();
    return key;
}

void TerminalStop() {
    started = false;
}

void TerminalRestoreFromSignal() {}

void TerminalSetTitle(const char*) {}

}  // namespace host
