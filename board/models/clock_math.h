// Converting between a peripheral's own clock and the board's time base, core (HCLK) cycles.
#pragma once

#include <cstdint>

#include "models/peripheral.h"

namespace vboard {

// Core cycles that `ticks` periods of a clock at `clock_hz` span, rounded up to the core cycle
// in which the last one ends. Exact for the board's clocks, which are HCLK divided by integers.
constexpr Cycles cycles_for(std::uint64_t ticks, std::uint64_t clock_hz, std::uint64_t hclk_hz) {
  const unsigned __int128 scaled = static_cast<unsigned __int128>(ticks) * hclk_hz;
  return static_cast<Cycles>((scaled + clock_hz - 1) / clock_hz);
}

constexpr std::uint64_t ns_per_second = 1'000'000'000;

// Core cycles of a physical delay, at the core clock of the moment.
constexpr Cycles cycles_of_ns(std::uint64_t ns, std::uint64_t hclk_hz) {
  return cycles_for(ns, ns_per_second, hclk_hz);
}

}  // namespace vboard
