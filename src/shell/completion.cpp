#include "shell/completion.h"

#include <algorithm>

#include "engine/engine.h"
#include "shell/input_commands.h"

namespace {

// Longer than the nicks any server hands out.
using Nick = ShortStr<64>;
// A names line of 511 characters holds at most 256 one-letter nicks.
constexpr int kMaxNicks = 256;
// Senders of the last channel messages remembered for the order of the
// matches.
constexpr int kMaxSpeakers = 64;
// The marks of channel status before a nick in a names line (@+ and the
// like, several with multi-prefix).
constexpr std::string_view kStatusMarks = "~&@%+";

Nick nicks[kMaxNicks];
int nickCount = 0;
// A ring of the senders of the last messages, repeats and all: noting one
// costs a copy, so a busy channel costs little; the order is worked out at
// Tab.
Nick speakers[kMaxSpeakers];
int speakerNext = 0;
int speakerCount = 0;

// The matches of the Tab that began a completion, in the order Tab goes
// through them; `replaced` is the length of what the last one put in.
struct Cycle {
    bool active = false;
    int wordStart = 0;
    int replaced = 0;
    int index = 0;
    int count = 0;
    Nick matches[kMaxNicks];
    const char* after = nullptr;  // set with the matches
};
Cycle cycle;

// ASCII letters in either case, as servers fold nicks; no copies, since
// every channel message looks its sender up among the speakers.
bool EqualIgnoringCase(std::string_view a, std::string_view b) {
    auto upper = [](char ch) { return ch >= 'a' && ch <= 'z' ? char(ch - 0x20) : ch; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char x, char y) { return upper(x) == upper(y); });
}

bool SameNick(const Nick& a, const Nick& b) {
    return EqualIgnoringCase(a.View(), b.View());
}

bool StartsWithIgnoringCase(const Nick& text, const Str& start) {
    return start.Len() <= text.Len() &&
           EqualIgnoringCase(text.View().substr(0, std::size_t(start.Len())), start.View());
}

int SpeakerRank(const Nick& nick) {
    for (int age = 0; age < speakerCount; ++age) {
        int at = (speakerNext - 1 - age + kMaxSpeakers) % kMaxSpeakers;
        if (SameNick(speakers[at], nick)) return age;
    }
    return kMaxSpeakers;
}

// Those who spoke last first, then the others in alphabetical order.
bool ComesBefore(const Nick& a, const Nick& b) {
    int rankA = SpeakerRank(a), rankB = SpeakerRank(b);
    if (rankA != rankB) return rankA < rankB;
    return UpperCase(a).View() < UpperCase(b).View();
}

void AddMatch(const Nick& match) {
    if (cycle.count < kMaxNicks) cycle.matches[cycle.count++] = match;
}

void MatchNicks(const Str& start) {
    for (int i = 0; i < nickCount; ++i) {
        if (StartsWithIgnoringCase(nicks[i], start) && !SameNick(nicks[i], Nick(OwnNick))) {
            AddMatch(nicks[i]);
        }
    }
    std::sort(cycle.matches, cycle.matches + cycle.count, ComesBefore);
}

// "/jo" gives "/join"; the commands in the order of their table.
void MatchCommands(const Str& start) {
    Str name;
    for (int i = 0; !(name = CommandName(i)).Empty(); ++i) {
        Nick command = "/" + name;
        if (StartsWithIgnoringCase(command, start)) AddMatch(command);
    }
}

int WordStart(const EditLine& line) {
    int start = line.cursor;
    while (start > 0 && line.text[start] != ' ') --start;
    return start;
}

bool StartCycle(const EditLine& line) {
    cycle.count = 0;
    cycle.index = 0;
    cycle.wordStart = WordStart(line);
    cycle.replaced = line.cursor - cycle.wordStart;
    if (cycle.replaced == 0) return false;
    Str word = Copy(line.text, cycle.wordStart + 1, cycle.replaced);
    bool command = cycle.wordStart == 0 && word[1] == '/';
    if (command) {
        MatchCommands(word);
    } else {
        MatchNicks(word);
    }
    cycle.after = cycle.wordStart == 0 && !command ? ": " : " ";
    cycle.active = cycle.count > 0;
    return cycle.active;
}

// Puts the current match in place of what the word or the last match took.
void PutMatch(EditLine& line) {
    Str inserted = cycle.matches[cycle.index] + cycle.after;
    int tail = cycle.wordStart + cycle.replaced;
    if (line.text.Len() - cycle.replaced + inserted.Len() > kInputMax) return;
    Str text = Copy(line.text, 1, cycle.wordStart) + inserted;
    text.Append(Copy(line.text, tail + 1, line.text.Len()));
    line.text = text;
    line.cursor = cycle.wordStart + inserted.Len();
    cycle.replaced = inserted.Len();
}

void NoteNick(std::string_view word) {
    std::size_t marks = std::min(word.find_first_not_of(kStatusMarks), word.size());
    word.remove_prefix(marks);
    if (!word.empty() && nickCount < kMaxNicks) nicks[nickCount++] = Nick(word);
}

}  // namespace

void NoteNames() {
    nickCount = 0;
    std::string_view names(reinterpret_cast<const char*>(LineBuf), std::size_t(LineLen));
    while (!names.empty()) {
        std::size_t end = std::min(names.find(' '), names.size());
        NoteNick(names.substr(0, end));
        names.remove_prefix(std::min(end + 1, names.size()));
    }
}

void NoteSpeaker() {
    speakers[speakerNext] = Nick(ParsedLine.SenderNick);
    speakerNext = (speakerNext + 1) % kMaxSpeakers;
    speakerCount = std::min(speakerCount + 1, kMaxSpeakers);
}

void ForgetNicks() {
    nickCount = 0;
    speakerCount = 0;
    cycle.active = false;
}

bool CompleteWord(EditLine& line) {
    if (!cycle.active) {
        if (!StartCycle(line)) return false;
    } else {
        cycle.index = (cycle.index + 1) % cycle.count;
    }
    PutMatch(line);
    return true;
}

void EndCompletion() {
    cycle.active = false;
}
