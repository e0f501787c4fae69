// Stop signals: Ctrl+C, the terminal closing, a polite kill.
#pragma once

namespace host {

// Catches SIGINT, SIGTERM and SIGHUP: each only notes itself and calls
// `atOnce` (which must be async-signal-safe, e.g. giving the terminal back),
// so that the program can still write out its log and end on its normal
// path. SIGPIPE is ignored.
void CatchStopSignals(void (*atOnce)());
// The stop signal that arrived, or 0.
int StopSignal();

}  // namespace host
