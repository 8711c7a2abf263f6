// The reset and clock control block: oscillators and their start-up, the main PLL, the system
// clock switch, the bus prescalers and the peripheral clock enables. It owns the chip's Clocks.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "models/register_block.h"

namespace vboard {

struct RccOptions {
  std::uint32_t hse_hz = MORVANE_HSE_HZ;  // the crystal on the board's HSE input
  bool crystal_fitted = true;             // false: the crystal never oscillates, HSERDY never sets
};

class Rcc final : public RegisterBlock {
 public:
  // Start-up times, from the enable to the ready flag, of the order the datasheet gives.
  static constexpr std::uint64_t hsi_startup_ns = 2'000;      // RC oscillator
  static constexpr std::uint64_t hse_startup_ns = 2'000'000;  // 8 MHz crystal
  static constexpr std::uint64_t pll_lock_ns = 100'000;       // main and I2S PLL
  // Core cycles from a write of SW (with the new source ready) to SWS showing it, during which
  // the old clock still runs.
  static constexpr Cycles switch_cycles = 4;

  explicit Rcc(Chip& chip, RccOptions options = {});

  std::string_view name() const override { return "RCC"; }
  std::uint32_t base() const override;
  std::uint32_t size() const override { return 0x400; }
  std::optional<ClockGate> clock_gate(std::uint32_t) const override { return std::nullopt; }

  // The clock tree as it is now; changes are announced through Chip::clocks_will_change.
  const Clocks& clocks() const { return clocks_; }
  // Whether a peripheral clock-enable bit is set (every bit of gate.mask).
  bool clock_enabled(ClockGate gate) const;

  void advance(Cycles now) override;
  Cycles next_event() const override;

 protected:
  std::optional<std::uint32_t> peek_register(std::uint32_t offset) const override;
  bool write_register(std::uint32_t offset, std::uint32_t value, std::uint32_t lanes) override;

 private:
  enum class Source : std::uint32_t { Hsi = 0, Hse = 1, Pll = 2, None = 3 };

  std::uint32_t read_cr() const;
  void write_cr(std::uint32_t value, std::uint32_t lanes);
  void write_cfgr(std::uint32_t value, std::uint32_t lanes);
  bool feeds_sysclk(Source oscillator) const;
  Source pll_source() const;
  Cycles ready_at(Source source) const;
  bool ready(Source source) const { return ready_at(source) <= now_; }
  Cycles locked_at(Cycles on_at) const;
  Cycles pll_ready_at() const;
  Cycles switch_at() const;
  std::uint64_t source_hz(Source source) const;
  Clocks derive() const;
  void update_clocks(Cycles at);

  RccOptions options_;
  Cycles now_ = 0;
  Clocks clocks_;

  std::uint32_t cr_;  // the software bits of CR; the ready flags are derived from the times below
  Cycles hsi_ready_at_ = 0;
  Cycles hse_ready_at_ = never;
  Cycles pll_on_at_ = never;
  Cycles plli2s_on_at_ = never;
  Cycles pll_lock_cycles_ = 0;
  Cycles sw_written_at_ = 0;
  Source sws_ = Source::Hsi;

  std::uint32_t pllcfgr_;
  std::uint32_t cfgr_ = 0;  // SWS comes from sws_
  std::uint32_t cir_ = 0;
  std::uint32_t ahb1rstr_ = 0, ahb2rstr_ = 0, ahb3rstr_ = 0, apb1rstr_ = 0, apb2rstr_ = 0;
  std::uint32_t ahb1enr_, ahb2enr_ = 0, ahb3enr_ = 0, apb1enr_ = 0, apb2enr_ = 0;
  std::uint32_t ahb1lpenr_, ahb2lpenr_, ahb3lpenr_, apb1lpenr_, apb2lpenr_;
  std::uint32_t bdcr_ = 0;
  std::uint32_t csr_;
  std::uint32_t sscgr_ = 0;
  std::uint32_t plli2scfgr_;
};

}  // namespace vboard
