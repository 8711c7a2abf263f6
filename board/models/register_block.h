// The common bus side of the register models: byte and halfword lanes of 32-bit registers, and
// bringing a model up to the bus access's time before the access acts.
#pragma once

#include <cstdint>
#include <optional>

#include "models/peripheral.h"

namespace vboard {

// The lanes of one aligned access within its 32-bit register.
struct Lanes {
  std::uint32_t word;   // offset of the register (a multiple of 4)
  unsigned shift;       // bit position of the lowest accessed byte
  std::uint32_t mask;   // the accessed bits, in place
};

// nullopt for a size other than 1, 2 or 4 or an access that is not aligned to its size: the
// peripheral bus decodes neither, so the board turns them into bus faults.
constexpr std::optional<Lanes> lanes_of(std::uint32_t offset, unsigned size) {
  if ((size != 1 && size != 2 && size != 4) || offset % size != 0) return std::nullopt;
  const unsigned shift = (offset % 4) * 8;
  const std::uint32_t width = size == 4 ? 0xFFFF'FFFFU : (1U << (8 * size)) - 1;
  return Lanes{offset - offset % 4, shift, width << shift};
}

// A plain read-write register: the written lanes of the writable bits take the new value.
constexpr std::uint32_t merge(std::uint32_t old, std::uint32_t value, std::uint32_t lanes,
                              std::uint32_t writable) {
  const std::uint32_t changed = lanes & writable;
  return (old & ~changed) | (value & changed);
}

// Flags that software clears by writing 0 (rc_w0): a 0 in a written lane clears, a 1 or an
// unwritten lane leaves the flag as it is.
constexpr std::uint32_t clear_on_zero(std::uint32_t flags, std::uint32_t value,
                                      std::uint32_t lanes, std::uint32_t clearable) {
  return flags & ~(lanes & ~value & clearable);
}

// A register block seen as 32-bit registers. Derived models decode whole registers; this class
// cuts byte and halfword accesses into lanes and brings the model to the chip's time first, so a
// model stays right even when it is accessed without a preceding advance().
class RegisterBlock : public Peripheral {
 public:
  std::optional<std::uint32_t> read(std::uint32_t offset, unsigned size) final {
    const auto l = lanes_of(offset, size);
    if (!l) return std::nullopt;
    advance(chip_.now());
    const auto word = read_register(l->word);
    if (!word) return std::nullopt;
    return (*word & l->mask) >> l->shift;
  }

  bool write(std::uint32_t offset, std::uint32_t value, unsigned size) final {
    const auto l = lanes_of(offset, size);
    if (!l) return false;
    advance(chip_.now());
    return write_register(l->word, (value << l->shift) & l->mask, l->mask);
  }

  // The word holding `offset`, shifted so that the byte at `offset` is the lowest: what the
  // widest read at that offset returns, as of the last advance().
  std::optional<std::uint32_t> peek(std::uint32_t offset) const final {
    const auto word = peek_register(offset - offset % 4);
    if (!word) return std::nullopt;
    return *word >> (offset % 4 * 8);
  }

  bool write_changes_nothing(std::uint32_t offset, std::uint32_t value, unsigned size) const final {
    const auto l = lanes_of(offset, size);
    return l && register_write_changes_nothing(l->word, (value << l->shift) & l->mask, l->mask);
  }

 protected:
  explicit RegisterBlock(Chip& chip) : chip_(chip) {}

  // A read with its side effects (a data register read clears its flag); by default a read has
  // none.
  virtual std::optional<std::uint32_t> read_register(std::uint32_t offset) {
    return peek_register(offset);
  }
  virtual std::optional<std::uint32_t> peek_register(std::uint32_t offset) const = 0;
  // `value` holds the written lanes in place; `lanes` says which bits were written.
  virtual bool write_register(std::uint32_t offset, std::uint32_t value, std::uint32_t lanes) = 0;
  // Whether that write would change nothing at all (see Peripheral::write_changes_nothing).
  virtual bool register_write_changes_nothing(std::uint32_t offset, std::uint32_t value,
                                              std::uint32_t lanes) const {
    (void)offset;
    (void)value;
    (void)lanes;
    return false;
  }

  Chip& chip_;
};

}  // namespace vboard
