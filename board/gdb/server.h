// The GDB server's main loop over an abstract byte connection: acknowledgements, resends,
// packets, and running the core in slices so the client's Ctrl-C is seen while it runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string_view>

#include "gdb/target.h"

namespace vboard {

// How a debugging session ended.
enum class GdbSessionEnd {
  Detached,      // the client detached: the image runs on
  Killed,        // the client killed the target: the run should end
  Disconnected,  // the connection dropped without a detach
  TimeUp,        // the run reached its end while the client had the core running
  Signalled,     // a signal to the process ended the run: the session ended at once
};

}  // namespace vboard

namespace vboard::gdb {

// A reliable byte stream to one client (a TCP socket in the server, a script in the tests).
class Connection {
 public:
  // Waits up to timeout_ms (negative: without limit, 0: only polls) for bytes and reads what
  // has arrived. Returns the count read, 0 when nothing arrived in time, nullopt when the
  // client has gone.
  virtual std::optional<std::size_t> receive(std::span<std::uint8_t> buffer, int timeout_ms) = 0;
  // False when the client has gone.
  virtual bool send(std::string_view bytes) = 0;

 protected:
  ~Connection() = default;
};

// Core cycles run between two looks at the connection while the client has the core running:
// about 0.3 ms of virtual time, far below what a person notices after pressing Ctrl-C.
constexpr Cycles run_slice = 50'000;

// The longest the server waits on the client or for one before it looks whether a signal ended
// the run (a signal usually cuts the wait short; this bounds the rest).
constexpr int signal_look_ms = 100;

// Serves one client until it detaches, kills or goes away, or a signal ends the run (a client
// whose core runs is told the program terminated with that signal). Every breakpoint and watchpoint the
// client set is removed before it returns.
GdbSessionEnd serve_client(Target& target, Connection& connection, std::ostream& log,
                           Cycles slice = run_slice);

}  // namespace vboard::gdb
