// Virtual time: core clock cycles since reset. The board maps cycles to seconds across clock
// switches; a model converts to its own clock with the Clocks of the moment.
#pragma once

#include <cstdint>
#include <limits>

namespace vboard {

using Cycles = std::uint64_t;
constexpr Cycles never = std::numeric_limits<Cycles>::max();

}  // namespace vboard
