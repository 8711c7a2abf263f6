// An ESTIMATE of the STM32F407's execution time: the Cortex-M4 instruction timings by class,
// load/store pipelining and address-generation stalls, and the flash's wait states with the
// prefetch buffer and the caches off. README.md lists the assumptions and their sources.
#pragma once

#include <cstdint>

#include "timing/cycle_model.h"

namespace vboard {

class CortexM4CycleModel final : public CycleModel {
 public:
  // Exception entry at zero wait states: stacking eight words while the vector is read and the
  // handler's first instruction fetched.
  static constexpr Cycles entry_cycles = 12;
  // Exception return: unstacking eight words and refetching the return address.
  static constexpr Cycles return_cycles = 10;
  static constexpr Cycles tail_chain_cycles = 6;
  // Words of the floating-point part of an extended frame: S0..S15 and FPSCR, one cycle each.
  static constexpr Cycles fp_context_words = 17;
  // Pipeline refill after a taken branch at zero wait states (P of the timing tables, 1..3).
  static constexpr Cycles refill_cycles = 2;
  // The flash interface reads 128 bits at a time.
  static constexpr std::uint32_t flash_line_bytes = 16;

  BlockTiming block(std::uint32_t address, std::span<const std::uint8_t> code,
                    unsigned flash_wait_states) const override;
  Cycles branch_taken(std::uint32_t to, unsigned flash_wait_states) const override;
  Cycles register_access(std::uint32_t address, const Clocks& clocks) const override;
  Cycles exception_entry(std::uint32_t vector_address, std::uint32_t handler,
                         unsigned flash_wait_states) const override;
  Cycles tail_chain(std::uint32_t vector_address, std::uint32_t handler,
                    unsigned flash_wait_states) const override;
  Cycles lazy_fp_save() const override { return fp_context_words; }
  Cycles exception_return(bool fp_context_restored) const override;
};

// True for the main flash, which the wait states apply to; SRAM has none.
bool in_flash(std::uint32_t address);

// The HCLK cycles of one transfer through an AHB-to-APB bridge to a bus clocked at `pclk_hz`.
Cycles apb_transfer_cycles(std::uint32_t hclk_hz, std::uint32_t pclk_hz);

}  // namespace vboard
