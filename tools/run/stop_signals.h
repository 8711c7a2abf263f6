// The signals that end a run from outside (SIGINT, SIGTERM, SIGHUP): caught, so that a run
// ends within a second whatever it is doing and leaves nothing half-written behind.
#pragma once

namespace morvane::run {

// Installs the handlers. Until the run writes (note_stop_signals) a signal ends the process at
// once, with the one-line message and its exit status: there is nothing to remove yet.
void catch_stop_signals();
// From now on a signal is noted for the run to act on: it removes what it wrote, then exits.
void note_stop_signals();
// The signal noted (SIGINT, SIGTERM or SIGHUP), or 0.
int stop_signal();

// 128 + the signal, as a shell reports a command a signal ended (130, 143, 129).
int stop_exit_status(int signal);
// "morvane-run: stopped by SIGTERM; nothing written", without the line's end.
const char* stop_message(int signal);

}  // namespace morvane::run
