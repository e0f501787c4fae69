#include "shell/input_history.h"

namespace {

// A ring: lines[(oldest + i) % kHistoryLines] is the i-th oldest.
Str lines[kHistoryLines];
int oldest = 0;
int count = 0;
// The line shown while browsing, from 0 (the oldest); count when the line
// being typed is shown.
int shown = 0;
Str typed;

Str& Kept(int index) {
    return lines[(oldest + index) % kHistoryLines];
}

}  // namespace

void HistoryClear() {
    oldest = 0;
    count = 0;
    shown = 0;
    typed = Str();
}

void HistoryRemember(const Str& line) {
    bool repeated = count > 0 && Kept(count - 1) == line;
    if (!line.Empty() && !repeated) {
        if (count == kHistoryLines) {
            oldest = (oldest + 1) % kHistoryLines;
            --count;
        }
        Kept(count++) = line;
    }
    shown = count;
    typed = Str();
}

bool HistoryOlder(Str& line) {
    if (shown == 0) return false;
    if (shown == count) typed = line;
    line = Kept(--shown);
    return true;
}

bool HistoryNewer(Str& line) {
    if (shown == count) return false;
    ++shown;
    line = shown == count ? typed : Kept(shown);
    return true;
}
