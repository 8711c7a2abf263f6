// The stop signals' handler: what it does is limited to what a handler may safely do (an
// atomic store, write, _exit).
#include "stop_signals.h"

#include <unistd.h>

#include <array>
#include <atomic>
#include <csignal>
#include <cstring>

namespace morvane::run {
namespace {

constexpr std::array stopping_signals{SIGINT, SIGTERM, SIGHUP};

std::atomic<int> noted{0};
std::atomic<bool> exit_at_once{true};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "a signal handler may only touch lock-free atomics");

void on_stop_signal(int signal) {
  if (exit_at_once) {
    const char* message = stop_message(signal);
    [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, message, std::strlen(message));
    [[maybe_unused]] const ssize_t ignored_end = ::write(STDERR_FILENO, "\n", 1);
    ::_exit(stop_exit_status(signal));
  }
  int none = 0;
  noted.compare_exchange_strong(none, signal);  // the first signal is the one the run reports
}

}  // namespace

void catch_stop_signals() {
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  // Calls that restart after the handler (file reads and writes, waitpid) need no EINTR care;
  // the waits that must end on a signal (the GDB server's polls) are bounded and look.
  action.sa_flags = SA_RESTART;
  for (const int signal : stopping_signals) {
    ::sigaction(signal, &action, nullptr);
  }
}

void note_stop_signals() { exit_at_once = false; }

int stop_signal() { return noted; }

int stop_exit_status(int signal) { return 128 + signal; }

const char* stop_message(int signal) {
  switch (signal) {
    case SIGINT:
      return "morvane-run: stopped by SIGINT; nothing written";
    case SIGTERM:
      return "morvane-run: stopped by SIGTERM; nothing written";
    case SIGHUP:
      return "morvane-run: stopped by SIGHUP; nothing written";
    default:
      return "morvane-run: stopped by a signal; nothing written";
  }
}

}  // namespace morvane::run
