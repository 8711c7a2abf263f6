// Classifies Thumb-2 instructions for the cycle model: how long each takes by the Cortex-M4's
// timing tables, which registers it writes and which form its address. No disassembly: only
// what the timing depends on.
#pragma once

#include <cstdint>
#include <optional>

namespace vboard {

// Set of core registers r0..r15, bit n for rn.
using RegSet = std::uint16_t;
constexpr RegSet reg_bit(unsigned r) { return static_cast<RegSet>(1U << (r & 15U)); }
constexpr unsigned reg_sp = 13;
constexpr unsigned reg_lr = 14;
constexpr unsigned reg_pc = 15;

// How an instruction uses the data bus, as far as pipelining is concerned.
enum class Access : std::uint8_t {
  None,
  SingleLoad,   // LDR/LDRH/LDRB/LDRSH/LDRSB/LDREX/VLDR.32: address and data phase, 2 cycles
  SingleStore,  // STR/STRH/STRB/STREX/VSTR.32
  Other,        // LDRD/STRD, LDM/STM/PUSH/POP, VLDM/VSTM/VPUSH/VPOP, VLDR.64, TBB/TBH
};

struct Instruction {
  std::uint8_t size = 2;    // bytes
  std::uint8_t cycles = 1;  // table cost on its own, before pipelining and stalls
  Access access = Access::None;
  RegSet writes = 0;   // results (loaded registers, ALU destinations); not base write-back
  RegSet address = 0;  // registers the data address is formed from (PC excluded)
  std::optional<std::uint32_t> literal;  // data address of a PC-relative load (literal, table)
  bool branch = false;                   // may change the PC: the instruction ends a block
};

// Decodes the instruction at `pc` whose first halfword is `hw1`; `hw2` is the following
// halfword (ignored for a 16-bit instruction). Unknown encodings cost one cycle.
Instruction decode_thumb(std::uint32_t pc, std::uint16_t hw1, std::uint16_t hw2);

}  // namespace vboard
