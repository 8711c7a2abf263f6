// What the GDB server needs of the machine it debugs: registers, debug memory access,
// breakpoints, watchpoints and run control. vboard::Board provides all of it (gdb_server.cpp
// adapts it); the protocol tests drive the server against a small scripted machine.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "common/core_registers.h"
#include "common/cycles.h"
#include "common/stop.h"

namespace vboard::gdb {

class Target {
 public:
  virtual std::uint32_t reg(CoreReg r) const = 0;
  virtual void set_reg(CoreReg r, std::uint32_t value) = 0;
  // Debug accesses: no side effects on the peripheral models. False: some byte is unmapped.
  virtual bool peek(std::uint32_t address, std::span<std::uint8_t> out) const = 0;
  virtual bool poke(std::uint32_t address, std::span<const std::uint8_t> bytes) = 0;
  virtual void set_breakpoint(std::uint32_t address, bool enabled) = 0;
  // False when the range cannot be watched (only RAM can); nothing is changed then.
  virtual bool set_watchpoint(std::uint32_t address, std::uint32_t length, WatchKind kind,
                              bool enabled) = 0;
  virtual std::optional<WatchHit> last_watch() const = 0;
  // Runs until something stops the core or the budget is spent (Stop::TimeUp).
  virtual Stop run_cycles(Cycles budget) = 0;
  virtual Stop step() = 0;

 protected:
  ~Target() = default;
};

}  // namespace vboard::gdb
