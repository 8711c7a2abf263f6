// The two-channel 12-bit DAC: control, software trigger, the holding registers in all their
// formats and the output registers, which take the held value one APB1 clock after a write.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "models/register_block.h"

namespace vboard {

class Dac final : public RegisterBlock {
 public:
  explicit Dac(Chip& chip) : RegisterBlock(chip) {}

  std::string_view name() const override { return "DAC"; }
  std::uint32_t base() const override;
  std::uint32_t size() const override { return 0x400; }
  std::optional<ClockGate> clock_gate(std::uint32_t offset) const override;

  void advance(Cycles now) override;
  Cycles next_event() const override;

 protected:
  std::optional<std::uint32_t> peek_register(std::uint32_t offset) const override;
  bool write_register(std::uint32_t offset, std::uint32_t value, std::uint32_t lanes) override;

 private:
  struct Channel {
    std::uint32_t dhr = 0;         // 12-bit held value
    std::uint32_t dor = 0;         // 12-bit output value
    Cycles transfer_at = never;    // when DOR takes DHR
  };

  std::uint32_t cr_field(unsigned ch, std::uint32_t channel1_bits) const;
  void held(unsigned ch, std::uint32_t code);
  void schedule(unsigned ch);
  std::optional<std::uint32_t> holding_view(std::uint32_t offset) const;
  bool write_holding(std::uint32_t offset, std::uint32_t view);

  Cycles now_ = 0;
  std::uint32_t cr_ = 0;
  std::uint32_t sr_ = 0;
  static constexpr unsigned channel_count = 2;
  std::array<Channel, channel_count> channels_{};
};

}  // namespace vboard
