// The power controller: the regulator's voltage scale (VOS), which bounds the system clock.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "models/register_block.h"

namespace vboard {

class Pwr final : public RegisterBlock {
 public:
  explicit Pwr(Chip& chip);

  std::string_view name() const override { return "PWR"; }
  std::uint32_t base() const override;
  std::uint32_t size() const override { return 0x400; }
  std::optional<ClockGate> clock_gate(std::uint32_t offset) const override;

 protected:
  std::optional<std::uint32_t> peek_register(std::uint32_t offset) const override;
  bool write_register(std::uint32_t offset, std::uint32_t value, std::uint32_t lanes) override;

 private:
  std::uint32_t cr_;
  std::uint32_t csr_ = 0;
};

}  // namespace vboard
