// Thumb-2 instruction boundaries: a halfword whose top five bits are 0b11101, 0b11110 or
// 0b11111 starts a 32-bit instruction; every other halfword is a whole 16-bit instruction.
#pragma once

#include <cstdint>

namespace vboard {

constexpr unsigned thumb_instruction_size(std::uint16_t first_halfword) {
  return (first_halfword >> 11) >= 0b11101 ? 4 : 2;
}

static_assert(thumb_instruction_size(0xF000) == 4);  // bl, first half
static_assert(thumb_instruction_size(0xE7FE) == 2);  // b .
static_assert(thumb_instruction_size(0xE800) == 4);  // load/store multiple, 32-bit

}  // namespace vboard
