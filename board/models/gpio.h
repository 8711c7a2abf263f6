// A general-purpose I/O port (A to E and H on this package): its configuration registers, the
// output latch with its set/reset register, and the level of each pin, reported on change.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "models/register_block.h"

namespace vboard {

class Gpio final : public RegisterBlock {
 public:
  // `port` is 'A' to 'E' or 'H'; another letter throws std::invalid_argument.
  Gpio(Chip& chip, char port);

  std::string_view name() const override { return name_; }
  std::uint32_t base() const override { return base_; }
  std::uint32_t size() const override { return 0x400; }
  std::optional<ClockGate> clock_gate(std::uint32_t) const override { return gate_; }

 protected:
  std::optional<std::uint32_t> peek_register(std::uint32_t offset) const override;
  bool write_register(std::uint32_t offset, std::uint32_t value, std::uint32_t lanes) override;

 private:
  std::uint32_t levels() const;
  void report_changes(std::uint32_t before);

  char port_;
  std::string name_;
  std::uint32_t base_;
  ClockGate gate_;

  std::uint32_t moder_, otyper_ = 0, ospeedr_, pupdr_, odr_ = 0, lckr_ = 0;
  std::array<std::uint32_t, 2> afr_{};
};

}  // namespace vboard
