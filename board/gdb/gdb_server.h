// A GDB remote-serial-protocol server for the virtual board, so gdb-multiarch (or
// arm-none-eabi-gdb) debugs the running image as it would a board behind a debug probe.
#pragma once

#include <cstdint>
#include <ostream>

#include "engine/board.h"
#include "gdb/server.h"

namespace vboard {

// Listens on the loopback address only (127.0.0.1:port), waits for one client, then serves it
// until it detaches, kills or disconnects. Virtual time advances only while the client has the
// core running. Progress and protocol errors go to `log`. Port 0 takes a free port, which the
// first log line names ("gdb: waiting for a client on 127.0.0.1:PORT"). Throws
// std::runtime_error when the port cannot be bound.
GdbSessionEnd serve_gdb(Board& board, std::uint16_t port, std::ostream& log);

}  // namespace vboard
