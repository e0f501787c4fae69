#include "platform/host_terminal.h"

#include <curses.h>
#include <langinfo.h>
#include <locale.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "platform/console.h"
#include "platform/console_style.h"

namespace host {

namespace {

// Time a lone Escape waits for the rest of an escape sequence; Alt+X and
// other sequences arrive whole and are decoded at once.
constexpr int kEscapeDelayMs = 50;
// Bytes held back while a key is incomplete; a sequence longer than this is
// decided without waiting.
constexpr int kPendingCapacity = 64;
// Room for a title and for the fixed sequences of the signal path.
constexpr int kTitleCapacity = 256;
constexpr int kRestoreCapacity = 256;
// Most colour pairs used: 16 foregrounds by 16 backgrounds.
constexpr int kMaxPairs = 255;

// xterm's title stack: keep the user's title and give it back at the end.
constexpr char kPushTitle[] = "\x1b[22;0t";
constexpr char kPopTitle[] = "\x1b[23;0t";

SCREEN* screen = nullptr;
volatile sig_atomic_t started = 0;
volatile sig_atomic_t titlePushed = 0;
bool utf8 = false;
bool cursorShown = true;

struct termios savedModes;
bool haveSavedModes = false;
char restoreBytes[kRestoreCapacity];
int restoreLength = 0;

char title[kTitleCapacity];
bool titleSet = false;

// A resize seen and not yet taken by TerminalResized.
bool resized = false;

unsigned char pending[kPendingCapacity];
int pendingCount = 0;
long long lastByteMs = 0;

short pairOf[16][16];
short nextPair = 1;

long long NowMs() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

// write() until everything went out; safe in a signal handler.
void WriteAll(const char* bytes, int count) {
    while (count > 0) {
        ssize_t done = write(STDOUT_FILENO, bytes, std::size_t(count));
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return;
        bytes += done;
        count -= int(done);
    }
}

// Appends a terminfo string without its padding marks ("$<5>").
void AppendCapability(const char* name) {
    const char* value = tigetstr(name);
    if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return;
    for (const char* at = value; *at != '\0' && restoreLength < kRestoreCapacity; ++at) {
        if (at[0] == '$' && at[1] == '<') {
            const char* close = std::strchr(at, '>');
            if (close != nullptr) {
                at = close;
                continue;
            }
        }
        restoreBytes[restoreLength++] = *at;
    }
}

// ncurses notes a resize from its signal handler and reports it at the next
// read. Held back, the signal is let in only while the main loop waits for
// input, so a resize never lands between the loop's last look and its wait.
void HoldResizeSignal(bool hold) {
    sigset_t resize;
    sigemptyset(&resize);
    sigaddset(&resize, SIGWINCH);
    sigprocmask(hold ? SIG_BLOCK : SIG_UNBLOCK, &resize, nullptr);
}

// The sequences TerminalRestoreFromSignal writes, read from terminfo now,
// since a signal handler cannot ask for them.
void PrepareSignalRestore() {
    restoreLength = 0;
    AppendCapability("sgr0");
    AppendCapability("cnorm");
    AppendCapability("rmcup");
}

// Terminals that would print a title sequence instead of acting on it.
bool TitleUnderstood() {
    const char* term = getenv("TERM");
    if (term == nullptr) return false;
    return std::strcmp(term, "linux") != 0 && std::strcmp(term, "dumb") != 0 &&
           std::strncmp(term, "vt", 2) != 0 && std::strncmp(term, "cons", 4) != 0;
}

void ApplyTitle() {
    if (!started || !titleSet || !TitleUnderstood()) return;
    if (!titlePushed) {
        WriteAll(kPushTitle, sizeof kPushTitle - 1);
        titlePushed = 1;
    }
    char sequence[kTitleCapacity + 8];
    WriteAll(sequence, TitleSequence(title, sequence, sizeof sequence));
}

short PairFor(const TermStyle& style) {
    if (style.foreground < 0) return 0;
    short& pair = pairOf[style.foreground][style.background];
    if (pair == 0 && nextPair <= kMaxPairs && nextPair < COLOR_PAIRS) {
        init_pair(nextPair, short(style.foreground), short(style.background));
        pair = nextPair++;
    }
    return pair;
}

// The ncurses attributes and colour pair of one attribute byte.
struct CellLook {
    attr_t attrs;
    short pair;
};

CellLook LookOf(std::uint8_t attr) {
    TermStyle style = StyleOf(attr, has_colors() ? COLORS : 0, BrightBackground());
    return {(style.bold ? A_BOLD : A_NORMAL) | (style.blink ? A_BLINK : A_NORMAL), PairFor(style)};
}

char32_t Shown(const Cell& cell, bool fits) {
    return fits && cell.shown >= 0x20 ? cell.shown : U' ';
}

void DrawNarrowCell(int row, int column, char32_t shown, CellLook look) {
    chtype narrow = shown == U'─'   ? ACS_HLINE
                    : shown == U'█' ? ACS_BLOCK
                                    : chtype(static_cast<unsigned char>(NarrowFallback(shown)));
    mvwaddch(stdscr, row - 1, column - 1, narrow | look.attrs | COLOR_PAIR(look.pair));
}

// A row goes to ncurses in one call on UTF-8 terminals, where a wide
// character stands for both its cells; a narrow terminal takes cell by cell.
void DrawRow(int row, int columns) {
    cchar_t line[kMaxScreenColumns];
    int count = 0;
    std::uint8_t lookAttr = CellAt(row, 1).attr;
    CellLook look = LookOf(lookAttr);
    for (int column = 1; column <= columns; ++column) {
        const Cell& cell = CellAt(row, column);
        if (cell.shown == kWideTail) continue;
        if (cell.attr != lookAttr) look = LookOf(lookAttr = cell.attr);
        bool wide = column < ScreenColumns() && CellAt(row, column + 1).shown == kWideTail;
        char32_t shown = Shown(cell, !wide || column < columns);
        if (!utf8) {
            DrawNarrowCell(row, column, shown, look);
            continue;
        }
        wchar_t text[2] = {wchar_t(shown), L'\0'};
        setcchar(&line[count++], text, look.attrs, look.pair, nullptr);
    }
    if (count > 0) mvwadd_wchnstr(stdscr, row - 1, 0, line, count);
}

// The terminal shows the cursor only where the in-memory screen has it.
void PlaceTerminalCursor(int rows, int columns) {
    int row = CursorRow();
    int column = CursorScreenColumn();
    bool show = CurrentCursorShape().visible && row <= rows && column <= columns;
    if (show) wmove(stdscr, row - 1, column - 1);
    leaveok(stdscr, show ? FALSE : TRUE);
    if (show != cursorShown) {
        curs_set(show ? 1 : 0);
        cursorShown = show;
    }
}

void RedrawAll() {
    werase(stdscr);
    clearok(curscr, TRUE);
    MarkAllDirty();
    TerminalFlush();
}

void ReadPendingBytes() {
    while (pendingCount < kPendingCapacity) {
        int byte = wgetch(stdscr);
        if (byte == ERR) return;
        if (byte == KEY_RESIZE) {
            resized = true;
            RedrawAll();
            continue;
        }
        if (byte > 0xFF) continue;
        pending[pendingCount++] = static_cast<unsigned char>(byte);
        lastByteMs = NowMs();
    }
}

KeyDecode DecodePending() {
    if (pendingCount == 0) return {KeyRole::NeedMore, 0};
    bool final = pendingCount == kPendingCapacity || NowMs() - lastByteMs >= kEscapeDelayMs;
    return DecodeKey(pending, pendingCount, final);
}

void SetInputModes() {
    cbreak();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    keypad(stdscr, FALSE);
    meta(stdscr, TRUE);
    nodelay(stdscr, TRUE);
    set_escdelay(kEscapeDelayMs);
    // Keys are the loop's business: without this, ncurses looks for typed
    // keys before each row it updates, writing out what it has so far each
    // time, so a frame left as a dozen small writes instead of one.
    typeahead(-1);
}

void SetColours() {
    if (has_colors()) start_color();
    std::memset(pairOf, 0, sizeof pairOf);
    nextPair = 1;
}

}  // namespace

bool TerminalSize(int& rows, int& columns) {
    struct winsize size;
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_row == 0) return false;
    rows = size.ws_row;
    columns = size.ws_col;
    return true;
}

bool TerminalStart() {
    if (started) return true;
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return false;
    setlocale(LC_CTYPE, "");
    utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    haveSavedModes = tcgetattr(STDIN_FILENO, &savedModes) == 0;
    screen = newterm(nullptr, stdout, stdin);
    if (screen == nullptr) return false;
    set_term(screen);
    HoldResizeSignal(true);
    PrepareSignalRestore();
    SetInputModes();
    SetColours();
    cursorShown = true;
    pendingCount = 0;
    started = 1;
    RedrawAll();
    ApplyTitle();
    return true;
}

// Holds the stop signals back while a frame is written: a handler that gave
// the terminal back half-way through would leave the rest of the frame on
// the user's normal screen.
class StopSignalsHeld {
   public:
    StopSignalsHeld() {
        sigset_t stops;
        sigemptyset(&stops);
        for (int signo : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stops, signo);
        sigprocmask(SIG_BLOCK, &stops, &before_);
    }
    ~StopSignalsHeld() { sigprocmask(SIG_SETMASK, &before_, nullptr); }

   private:
    sigset_t before_;
};

void TerminalFlush() {
    StopSignalsHeld held;
    if (!started || !ScreenDirty()) return;
    int rows = ScreenRows() < LINES ? ScreenRows() : LINES;
    int columns = ScreenColumns() < COLS ? ScreenColumns() : COLS;
    for (int row = 1; row <= rows; ++row) {
        if (RowDirty(row)) DrawRow(row, columns);
    }
    PlaceTerminalCursor(rows, columns);
    if (TakeBells() > 0) beep();
    ClearDirty();
    wnoutrefresh(stdscr);
    doupdate();
}

bool KeyWaiting() {
    if (!started) return false;
    ReadPendingBytes();
    return DecodePending().role != KeyRole::NeedMore;
}

bool TerminalResized() {
    if (!started) return false;
    ReadPendingBytes();
    bool seen = resized;
    resized = false;
    return seen;
}

Key ReadKey() {
    Key key = {KeyRole::Ignore, 0, {}};
    if (!KeyWaiting()) return key;
    KeyDecode decoded = DecodePending();
    key.role = decoded.role;
    if (decoded.role == KeyRole::AddChar) {
        key.length = decoded.used;
        std::memcpy(key.text, pending, std::size_t(decoded.used));
    }
    pendingCount -= decoded.used;
    std::memmove(pending, pending + decoded.used, std::size_t(pendingCount));
    return key;
}

void TerminalStop() {
    if (!started) {
        // After TerminalRestoreFromSignal the terminal is back already;
        // only ncurses' own state is left to free.
        if (screen != nullptr) {
            delscreen(screen);
            screen = nullptr;
        }
        return;
    }
    started = 0;
    if (titlePushed) WriteAll(kPopTitle, sizeof kPopTitle - 1);
    titlePushed = 0;
    endwin();
    HoldResizeSignal(false);
    delscreen(screen);
    screen = nullptr;
}

void TerminalRestoreFromSignal() {
    if (!started) return;
    started = 0;
    if (titlePushed) WriteAll(kPopTitle, sizeof kPopTitle - 1);
    titlePushed = 0;
    WriteAll(restoreBytes, restoreLength);
    if (haveSavedModes) tcsetattr(STDIN_FILENO, TCSADRAIN, &savedModes);
}

void TerminalSetTitle(const char* text) {
    std::strncpy(title, text, sizeof title - 1);
    title[sizeof title - 1] = '\0';
    titleSet = true;
    ApplyTitle();
}

}  // namespace host
