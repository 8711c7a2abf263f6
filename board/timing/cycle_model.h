// The seam between the board's CPU engine and its cycle model. The engine asks for the timing
// of each translated basic block once and caches it; the model knows instruction classes and
// the flash's wait states, the engine knows which block follows which.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "common/clocks.h"
#include "common/cycles.h"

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
  // Extra cycles of a data access to the register block at `address`, beyond what the
  // instruction costs on its own, with the bus clocks as the RCC has set them.
  virtual Cycles register_access(std::uint32_t address, const Clocks& clocks) const = 0;
  // Exception entry (stacking, the vector read at `vector_address`, the fetch of the handler's
  // first instruction at `handler`) and tail-chaining (the same without the stacking).
  virtual Cycles exception_entry(std::uint32_t vector_address, std::uint32_t handler,
                                 unsigned flash_wait_states) const = 0;
  virtual Cycles tail_chain(std::uint32_t vector_address, std::uint32_t handler,
                            unsigned flash_wait_states) const = 0;
  // Lazy preservation of an interrupted floating-point context: its registers are stored at
  // the first floating-point instruction after the entry.
  virtual Cycles lazy_fp_save() const = 0;
  // Exception return (unstacking), with the floating-point registers when a save stored them.
  virtual Cycles exception_return(bool fp_context_restored) const = 0;
};

}  // namespace vboard
