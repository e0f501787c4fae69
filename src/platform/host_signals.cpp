#include "platform/host_signals.h"

#include <csignal>
#include <initializer_list>

namespace host {

namespace {

volatile std::sig_atomic_t stopSignal = 0;
void (*stopAtOnce)() = nullptr;

void NoteStop(int signo) {
    if (stopSignal == 0 && stopAtOnce != nullptr) stopAtOnce();
    stopSignal = signo;
}

}  // namespace

void CatchStopSignals(void (*atOnce)()) {
    stopAtOnce = atOnce;
    struct sigaction action = {};
    action.sa_handler = NoteStop;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a wait in progress returns, so the loop sees the stop.
    action.sa_flags = 0;
    for (int signo : {SIGINT, SIGTERM, SIGHUP}) sigaction(signo, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

int StopSignal() {
    return stopSignal;
}

}  // namespace host
