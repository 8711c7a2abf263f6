// What every low-layer call shares: the status type of the init routines and the three
// register operations the calls are built from.
#pragma once

#include <cstdint>

// Result of the kit's init routines.
enum ErrorStatus : std::uint32_t {
  SUCCESS = 0U,
  ERROR = 1U,
};

namespace ll {

// Read-modify-write helpers: each reads the register once and writes it once, so a call is
// exactly one load and one store on the bus.
inline void set_bits(volatile std::uint32_t& reg, std::uint32_t bits) { reg = reg | bits; }

inline void clear_bits(volatile std::uint32_t& reg, std::uint32_t bits) { reg = reg & ~bits; }

// Replaces the bits of `field` with `value` (already in place), keeping every other bit.
inline void modify(volatile std::uint32_t& reg, std::uint32_t field, std::uint32_t value) {
  reg = (reg & ~field) | value;
}

}  // namespace ll
