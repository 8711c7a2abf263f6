// TIM5, the 32-bit general-purpose timer that paces the sampling: an up-counter on the APB1
// timer kernel clock with its prescaler, auto-reload and update event, and channel 1's output
// compare, whose OC1REF edges are the conversion trigger of the ADCs.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "models/register_block.h"

namespace vboard {

class Tim5 final : public RegisterBlock {
 public:
  explicit Tim5(Chip& chip);

  std::string_view name() const override { return "TIM5"; }
  std::uint32_t base() const override;
  std::uint32_t size() const override { return 0x400; }
  std::optional<ClockGate> clock_gate(std::uint32_t offset) const override;

  void advance(Cycles now) override;
  // The next OC1REF edge or flag that can be seen (an edge while CC1E is set, or any event
  // while an interrupt is enabled); `never` while nothing of it is observable.
  Cycles next_event() const override;
  void clocks_changed(Cycles now) override;

 protected:
  std::optional<std::uint32_t> peek_register(std::uint32_t offset) const override;
  bool write_register(std::uint32_t offset, std::uint32_t value, std::uint32_t lanes) override;

 private:
  bool counting() const;
  std::uint32_t arr_active() const;
  std::uint32_t ccr1_active() const;
  std::uint64_t ticks_until(Cycles t) const;
  Cycles tick_time(std::uint64_t n) const;
  Cycles increment_time(std::uint64_t increments) const;
  std::uint64_t increments_to_overflow() const;
  std::optional<std::uint64_t> increments_to_match() const;
  Cycles next_step() const;
  std::uint32_t count_now() const;
  bool count_to(Cycles t);
  void update_event(bool overflow);
  void compare(Cycles at, bool counted);
  void update_irq();

  Cycles now_ = 0;
  // The counter as of the anchor time t0_: counts happen on kernel clock edges, `phase_` keeping
  // the fraction of a kernel tick (in units of kernel_hz_ / hclk_hz_) already elapsed at t0_.
  Cycles t0_ = 0;
  std::uint32_t cnt_ = 0;
  std::uint32_t prescale_ = 0;  // the prescaler's own counter
  std::uint64_t phase_ = 0;
  std::uint32_t kernel_hz_;     // the clocks the anchor is counted with
  std::uint32_t hclk_hz_;

  std::uint32_t cr1_ = 0, cr2_ = 0, smcr_ = 0, dier_ = 0, sr_ = 0, ccmr1_ = 0, ccmr2_ = 0;
  std::uint32_t ccer_ = 0, psc_ = 0, arr_ = 0xFFFF'FFFFU, dcr_ = 0, dmar_ = 0, or_ = 0;
  std::array<std::uint32_t, 4> ccr_{};
  // Shadow (active) registers, loaded at each update event.
  std::uint32_t psc_shadow_ = 0, arr_shadow_ = 0xFFFF'FFFFU, ccr1_shadow_ = 0;
  bool ref_ = false;  // OC1REF
  bool irq_ = false;
};

}  // namespace vboard
