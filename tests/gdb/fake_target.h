// A scripted machine for the GDB protocol tests: a register file, one RAM block, breakpoint
// and watchpoint bookkeeping, and run results taken from a script.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <tuple>
#include <vector>

#include "gdb/target.h"

namespace vboard::gdb::testing {

class FakeTarget final : public Target {
 public:
  static constexpr std::uint32_t ram_base = 0x20000000;
  static constexpr std::uint32_t ram_size = 0x1000;

  std::uint32_t reg(CoreReg r) const override { return regs[static_cast<unsigned>(r)]; }
  void set_reg(CoreReg r, std::uint32_t value) override { regs[static_cast<unsigned>(r)] = value; }

  bool peek(std::uint32_t address, std::span<std::uint8_t> out) const override {
    if (!mapped(address, out.size())) {
      return false;
    }
    std::copy_n(ram.begin() + (address - ram_base), out.size(), out.begin());
    return true;
  }
  bool poke(std::uint32_t address, std::span<const std::uint8_t> bytes) override {
    if (!mapped(address, bytes.size())) {
      return false;
    }
    std::copy(bytes.begin(), bytes.end(), ram.begin() + (address - ram_base));
    return true;
  }

  void set_breakpoint(std::uint32_t address, bool enabled) override {
    if (enabled) {
      breakpoints.insert(address);
    } else {
      breakpoints.erase(address);
    }
  }
  bool set_watchpoint(std::uint32_t address, std::uint32_t length, WatchKind kind,
                      bool enabled) override {
    if (!mapped(address, length)) {
      return false;
    }
    const auto key = std::make_tuple(address, length, kind);
    if (enabled) {
      watchpoints.insert(key);
    } else {
      watchpoints.erase(key);
    }
    return true;
  }
  std::optional<WatchHit> last_watch() const override { return watch_hit; }

  // Each call takes the next scripted result; an empty script runs on forever (TimeUp).
  Stop run_cycles(Cycles budget) override {
    ++runs;
    cycles += budget;
    if (script.empty()) {
      return Stop::TimeUp;
    }
    const Stop why = script.front();
    script.pop_front();
    return why;
  }
  Stop step() override {
    ++steps;
    regs[static_cast<unsigned>(CoreReg::PC)] += 2;
    return Stop::Stepped;
  }

  bool mapped(std::uint32_t address, std::size_t length) const {
    return address >= ram_base && length <= ram_size && address - ram_base <= ram_size - length;
  }

  std::array<std::uint32_t, static_cast<unsigned>(CoreReg::FPSCR) + 1> regs{};
  std::vector<std::uint8_t> ram = std::vector<std::uint8_t>(ram_size);
  std::set<std::uint32_t> breakpoints;
  std::set<std::tuple<std::uint32_t, std::uint32_t, WatchKind>> watchpoints;
  std::optional<WatchHit> watch_hit;
  std::deque<Stop> script;
  unsigned runs = 0;
  unsigned steps = 0;
  Cycles cycles = 0;
};

}  // namespace vboard::gdb::testing
