#include "platform/host_prompt.h"

#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace host {

namespace {

// The signals that end the program while it waits for the answer.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kStopSignalCount = sizeof kStopSignals / sizeof kStopSignals[0];

int terminal = -1;
termios savedModes;
volatile sig_atomic_t echoIsOff = 0;
struct sigaction savedActions[kStopSignalCount];

void RestoreEcho() {
    if (echoIsOff) tcsetattr(terminal, TCSANOW, &savedModes);
    echoIsOff = 0;
}

void PutBackActions() {
    for (int i = 0; i < kStopSignalCount; ++i)
        sigaction(kStopSignals[i], &savedActions[i], nullptr);
}

// The echo back on, then the signal again with the handling from before, so
// that the program ends as it would have without the prompt.
void EndOnSignal(int signo) {
    RestoreEcho();
    PutBackActions();
    raise(signo);
}

void CatchWhileAsking() {
    struct sigaction action = {};
    action.sa_handler = EndOnSignal;
    sigemptyset(&action.sa_mask);
    for (int signo : kStopSignals) sigaddset(&action.sa_mask, signo);
    for (int i = 0; i < kStopSignalCount; ++i) {
        sigaction(kStopSignals[i], nullptr, &savedActions[i]);
        // An ignored signal ends nothing: it stays ignored.
        if (savedActions[i].sa_handler != SIG_IGN) sigaction(kStopSignals[i], &action, nullptr);
    }
}

int EchoOff() {
    if (tcgetattr(terminal, &savedModes) != 0) return errno;
    termios quiet = savedModes;
    quiet.c_lflag &= ~tcflag_t(ECHO | ECHOE | ECHOK | ECHONL);
    echoIsOff = 1;
    // Flushed: what was typed ahead would have been shown.
    if (tcsetattr(terminal, TCSAFLUSH, &quiet) != 0) {
        echoIsOff = 0;
        return errno;
    }
    return 0;
}

int WriteText(const char* text) {
    for (std::size_t left = strlen(text); left > 0;) {
        ssize_t put = write(terminal, text, left);
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) return errno;
        text += put;
        left -= std::size_t(put);
    }
    return 0;
}

// One line up to its LF or the end of input; a line that does not fit is
// read to its end and then refused.
int ReadLine(char* answer, std::size_t capacity, std::size_t& length) {
    length = 0;
    bool tooLong = false;
    for (;;) {
        char byte;
        ssize_t got = read(terminal, &byte, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return errno;
        if (got == 0 || byte == '\n') break;
        if (length + 1 < capacity) {
            answer[length++] = byte;
        } else {
            tooLong = true;
        }
    }
    answer[tooLong ? 0 : length] = '\0';
    if (tooLong) {
        explicit_bzero(answer, capacity);
        length = 0;
        return EMSGSIZE;
    }
    return 0;
}

int AskOnTerminal(const char* prompt, char* answer, std::size_t capacity, std::size_t& length) {
    int error = EchoOff();
    if (error == 0) error = WriteText(prompt);
    if (error == 0) error = ReadLine(answer, capacity, length);
    RestoreEcho();
    // The user's Enter was not echoed: the next output starts a line.
    WriteText("\n");
    return error;
}

}  // namespace

int AskSecret(const char* prompt, char* answer, std::size_t capacity, std::size_t& length) {
    length = 0;
    if (capacity == 0) return EMSGSIZE;
    answer[0] = '\0';
    terminal = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal < 0) return ENXIO;
    CatchWhileAsking();
    int error = AskOnTerminal(prompt, answer, capacity, length);
    PutBackActions();
    close(terminal);
    terminal = -1;
    return error;
}

}  // namespace host
