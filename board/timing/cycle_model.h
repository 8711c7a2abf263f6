// The seam between the board's CPU engine and its cycle model. The engine asks for the timing
// of each translated basic block once and caches it; the model knows instruction classes and
// the flash's wait states, the engine knows which block follows which.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "models/peripheral.h"

namespace vboard {

// Timing of one straight-line block of Thumb code.
struct BlockTiming {
  // Address of each instruction, in order, and the cycles spent before it starts (relative to the
  // block's start): the engine dates a bus access inside the block from these.
  std::vector<std::uint32_t> addresses;
  std::vector<Cycles> before;
  Cycles total = 0;  // whole block, not counting how it is left
};

class CycleModel {
 public:
  virtual ~CycleModel() = default;
  // `code` holds the block's bytes; `flash_wait_states` is FLASH->ACR LATENCY at the time.
  virtual BlockTiming block(std::uint32_t address, std::span<const std::uint8_t> code,
                            unsigned flash_wait_states) const = 0;
  // Extra cycles when the block at `to` was entered by a taken branch rather than by falling
  // through from the previous block (pipeline refill, new flash line).
  virtual Cycles branch_taken(std::uint32_t to, unsigned flash_wait_states) const = 0;
  // Exception entry (stacking, vector fetch), return (unstacking) and tail-chaining.
  virtual Cycles exception_entry(bool fp_context_stacked) const = 0;
  virtual Cycles exception_return(bool fp_context_stacked) const = 0;
  virtual Cycles tail_chain() const = 0;
};

}  // namespace vboard
