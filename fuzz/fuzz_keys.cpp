// Typed bytes through the key decoder and the input line, as the terminal
// backend hands them over: bursts of bytes, after some of which the escape
// delay passes. Input: one byte that picks the screen's height and the
// channel the client is in (none, short or long), then bursts,
// each a header byte (low 3 bits: length - 1; bit 7: the delay passes
// after it) and its bytes.
// Checks: the decoder uses between 1 and the bytes it has, waits for more
// only while it may, never changes a decision when more bytes come or time
// passes, and gives at most 4 bytes, a whole UTF-8 character or one byte,
// for a typed character; the line sent for typed text is exactly the text
// typed (the line as a simple model of typing, editing at a cursor and
// recalling sent lines gives it); what is sent is framed and short enough;
// the screen stays sound, the message window paged back or not.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_socket.h"
#include "fuzz_checks.h"
#include "net/net.h"
#include "net/pacer.h"
#include "platform/console.h"
#include "platform/glyphs.h"
#include "platform/keys.h"
#include "shell/input_commands.h"
#include "shell/main_loop.h"
#include "shell/screen.h"
#include "util/settings.h"

namespace {

// Bytes the terminal backend holds while a key is incomplete.
constexpr std::size_t kPendingCapacity = 64;
constexpr std::size_t kInputMax = 239;
constexpr std::size_t kHistoryMax = 100;
constexpr int kMostKeyBytes = 4;

void Configure() {
    Settings = SettingsRecord();
    Settings.Server = "127.0.0.1";
    Settings.Port = 6667;
    Settings.UserNick = "me";
    Settings.LogIt = false;
    Settings.PartString = "bye";
    Settings.Channel = "#os2";
    EngineInit();
}

int RowsFor(std::uint8_t pick) {
    return pick == 0xFF ? kMaxScreenRows : kMinNumLines + pick % 33;
}

// Mostly a short channel; sometimes one so long that lines are cut, or none.
std::string ChannelFor(std::uint8_t pick) {
    if (pick & 0x40) return (pick & 0x20) ? "" : "#" + std::string(79, 'c');
    return "#os2";
}

bool SameDecode(KeyDecode a, KeyDecode b) {
    return a.role == b.role && a.used == b.used;
}

// DecodeKey with its promises checked.
KeyDecode CheckedDecode(const std::string& pending, bool final) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(pending.data());
    int count = int(pending.size());
    KeyDecode key = DecodeKey(bytes, count, final);
    if (key.role == KeyRole::NeedMore) {
        FUZZ_CHECK(!final && key.used == 0);
        return key;
    }
    FUZZ_CHECK(key.used >= 1 && key.used <= count);
    if (key.role == KeyRole::AddChar) {
        FUZZ_CHECK(key.used <= kMostKeyBytes);
        char32_t codePoint;
        FUZZ_CHECK(key.used == 1 || Utf8Length(bytes, key.used, &codePoint) == key.used);
    }
    if (!final) FUZZ_CHECK(SameDecode(DecodeKey(bytes, count, true), key));
    for (int fewer = 1; fewer < count; ++fewer) {
        KeyDecode early = DecodeKey(bytes, fewer, false);
        if (early.role != KeyRole::NeedMore) FUZZ_CHECK(SameDecode(early, key));
    }
    return key;
}

// The input line as the model has it: its characters found afresh from the
// start after every change, the cursor moved by their starts.
struct ModelLine {
    std::string text;
    std::size_t cursor = 0;

    static ModelLine AtEnd(const std::string& text) { return {text, text.size()}; }

    // Where each character starts, and the end: a whole UTF-8 character or one byte.
    std::vector<std::size_t> Starts() const {
        std::vector<std::size_t> starts;
        const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
        for (std::size_t at = 0; at < text.size();) {
            starts.push_back(at);
            char32_t ignored;
            int length = Utf8Length(bytes + at, int(text.size() - at), &ignored);
            at += std::size_t(length > 0 ? length : 1);
        }
        starts.push_back(text.size());
        return starts;
    }
    std::size_t Before(std::size_t at) const {
        std::size_t before = 0;
        for (std::size_t start : Starts()) before = start < at ? start : before;
        return before;
    }
    std::size_t After(std::size_t at) const {
        for (std::size_t start : Starts()) {
            if (start > at) return start;
        }
        return text.size();
    }
    // The first start at or after `at`: bytes can join into one character.
    std::size_t Snapped(std::size_t at) const {
        for (std::size_t start : Starts()) {
            if (start >= at) return start;
        }
        return text.size();
    }
    bool BlankBefore(std::size_t at) const { return text[Before(at)] == ' '; }

    void Edit(KeyRole role, const std::string& typed) {
        switch (role) {
            case KeyRole::AddChar:
                if (text.size() + typed.size() > kInputMax) return;
                text.insert(cursor, typed);
                cursor = Snapped(cursor + typed.size());
                return;
            case KeyRole::DeleteBack:
            case KeyRole::DeleteAt: {
                std::size_t from = role == KeyRole::DeleteBack ? Before(cursor) : cursor;
                std::size_t to = role == KeyRole::DeleteBack ? cursor : After(cursor);
                text.erase(from, to - from);
                cursor = Snapped(from);
                return;
            }
            case KeyRole::ClearLine:
                *this = ModelLine();
                return;
            case KeyRole::CharLeft:
                cursor = Before(cursor);
                return;
            case KeyRole::CharRight:
                cursor = After(cursor);
                return;
            case KeyRole::WordLeft:
                while (cursor > 0 && BlankBefore(cursor)) cursor = Before(cursor);
                while (cursor > 0 && !BlankBefore(cursor)) cursor = Before(cursor);
                return;
            case KeyRole::WordRight:
                while (cursor < text.size() && text[cursor] == ' ') cursor = After(cursor);
                while (cursor < text.size() && text[cursor] != ' ') cursor = After(cursor);
                return;
            case KeyRole::LineStart:
                cursor = 0;
                return;
            case KeyRole::LineEnd:
                cursor = text.size();
                return;
            default:
                return;
        }
    }
};

// Lines held back by the pace go out as time passes; each key is checked
// with everything it sent.
void LetThePaceSendAll() {
    while (NetQueuedLines() > 0) {
        fake_clock::Advance(kPaceIntervalMs);
        NetSendQueued();
    }
}

class Typist {
   public:
    Typist(int rows, std::string channel) : rows_(rows), channel_(std::move(channel)) {}

    // The bytes of a burst arrive; keys are taken as far as they are whole.
    void Arrive(const std::string& bytes, bool delayPassed) {
        queued_ += bytes;
        while (!quit_) {
            std::size_t room = kPendingCapacity - pending_.size();
            pending_ += queued_.substr(0, room);
            queued_.erase(0, room);
            if (pending_.empty()) break;
            KeyDecode key =
                CheckedDecode(pending_, delayPassed || pending_.size() == kPendingCapacity);
            if (key.role == KeyRole::NeedMore) break;
            Act(key);
            pending_.erase(0, std::size_t(key.used));
        }
        CheckScreenChanges(4, rows_ - 4);
    }

   private:
    void Act(KeyDecode decoded) {
        host::Key key{decoded.role, decoded.used, {}};
        for (int i = 0; i < decoded.used && i < kMostKeyBytes; ++i) key.text[i] = pending_[i];
        bool quit = ActOnKey(key);
        FUZZ_CHECK(quit == (decoded.role == KeyRole::Quit));
        LetThePaceSendAll();
        std::vector<std::string> sent = SentLines(fake_socket::TakeSent());
        FUZZ_CHECK(SentAsExpected(decoded, sent));
        quit_ = quit;
    }

    // Whether the key sent what it should; moves the model's line on.
    bool SentAsExpected(KeyDecode decoded, const std::vector<std::string>& sent) {
        std::vector<std::string> expected;
        if (decoded.role != KeyRole::Complete) completing_ = false;
        switch (decoded.role) {
            case KeyRole::RunLine: {
                std::string typed = line_.text;
                Remember(typed);
                // A command sends two lines at most (PART and JOIN, PART and
                // QUIT); their form is the commands' business.
                if (typed.starts_with("/")) {
                    if (CommandWord(typed) == "quit") channel_.clear();
                    return sent.size() <= 2;
                }
                if (!typed.empty()) expected.push_back(ToChannel(typed));
                break;
            }
            case KeyRole::Complete:
                Complete();
                break;
            case KeyRole::Quit:
                if (!channel_.empty()) expected.push_back("PART " + channel_ + " :bye");
                expected.push_back("QUIT");
                break;
            case KeyRole::HistoryOlder:
                if (shown_ > 0) {
                    if (shown_ == history_.size()) draft_ = line_.text;
                    line_ = ModelLine::AtEnd(history_[--shown_]);
                }
                break;
            case KeyRole::HistoryNewer:
                if (shown_ < history_.size()) {
                    ++shown_;
                    line_ = ModelLine::AtEnd(shown_ == history_.size() ? draft_ : history_[shown_]);
                }
                break;
            default:
                line_.Edit(decoded.role, pending_.substr(0, std::size_t(decoded.used)));
                break;
        }
        return sent == expected;
    }

    // The command's name after "/", in lower case.
    static std::string CommandWord(const std::string& typed) {
        std::string word = typed.substr(1, typed.find(' ') - 1);
        for (char& ch : word) ch = char(std::tolower(static_cast<unsigned char>(ch)));
        return word;
    }

    // Tab: no names come in here, so only a command completes, at the
    // start of the line after "/", in the order of the table; otherwise
    // Tab types a tab.
    void Complete() {
        if (!completing_) {
            matches_ = CommandsStartingWith(WordAtLineStart());
            if (matches_.empty()) {
                line_.Edit(KeyRole::AddChar, "\t");
                return;
            }
            completing_ = true;
            index_ = 0;
            replaced_ = line_.cursor;
        } else {
            index_ = (index_ + 1) % matches_.size();
        }
        std::string inserted = matches_[index_] + " ";
        if (line_.text.size() - replaced_ + inserted.size() > kInputMax) return;
        line_.text.replace(0, replaced_, inserted);
        line_.cursor = inserted.size();
        replaced_ = inserted.size();
    }

    // The word before the cursor when it starts the line, else "".
    std::string WordAtLineStart() const {
        std::string before = line_.text.substr(0, line_.cursor);
        return before.find(' ') == std::string::npos ? before : "";
    }

    static std::vector<std::string> CommandsStartingWith(const std::string& word) {
        std::vector<std::string> found;
        if (!word.starts_with("/")) return found;
        std::string wanted = CommandWord(word);
        Str name;
        for (int i = 0; !(name = CommandName(i)).Empty(); ++i) {
            if (name.ToString().starts_with(wanted)) found.push_back("/" + name.ToString());
        }
        return found;
    }

    void Remember(const std::string& typed) {
        if (!typed.empty() && (history_.empty() || history_.back() != typed)) {
            if (history_.size() == kHistoryMax) history_.erase(history_.begin());
            history_.push_back(typed);
        }
        shown_ = history_.size();
        draft_.clear();
        line_ = ModelLine();
    }

    // Typed text goes to the channel, or out as a raw line when there is none.
    std::string ToChannel(const std::string& typed) const {
        if (channel_.empty()) return typed;
        return ("PRIVMSG " + channel_ + " :" + typed).substr(0, kMaxSentLine);
    }

    int rows_;
    std::string channel_;
    std::string queued_;
    std::string pending_;
    ModelLine line_;
    std::vector<std::string> history_;
    std::size_t shown_ = 0;
    std::string draft_;
    bool quit_ = false;
    bool completing_ = false;
    std::vector<std::string> matches_;
    std::size_t index_ = 0;
    std::size_t replaced_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static bool configured = (Configure(), true);
    (void)configured;

    int rows = RowsFor(data[0]);
    fake_socket::Reset();
    fake_clock::Reset();
    ConsoleInit();
    Settings.NumLines = std::uint16_t(rows);
    CurrentChannel = Str();
    FUZZ_CHECK(ConnectAndRegister());
    fake_socket::TakeSent();
    CurrentChannel = Str(ChannelFor(data[0]));
    DrawScreen();
    ResetInput();  // the line and history left by the last input
    CheckScreen(4, rows - 4);

    Typist typist(rows, ChannelFor(data[0]));
    for (std::size_t at = 1; at < size;) {
        std::uint8_t header = data[at++];
        std::size_t length = std::min<std::size_t>((header & 7) + 1, size - at);
        typist.Arrive(std::string(reinterpret_cast<const char*>(data + at), length),
                      (header & 0x80) != 0);
        at += length;
    }
    typist.Arrive("", true);
    CheckScreen(4, rows - 4);
    NetClose();
    fake_socket::Reset();  // frees what the run took, for libFuzzer's leak check
    return 0;
}
