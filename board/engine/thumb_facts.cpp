// Decoding of the Thumb-2 load/store, coprocessor and hint encodings the engine cares about.
// Encodings follow the ARMv7-M instruction set; anything not listed has no facts.
#include "engine/thumb_facts.h"

#include <bit>

#include "timing/thumb.h"

namespace vboard {
namespace {

constexpr unsigned sp = 13;
constexpr unsigned pc = 15;

constexpr std::uint32_t field(std::uint32_t value, unsigned high, unsigned low) {
  return (value >> low) & ((1U << (high - low + 1)) - 1U);
}

MemoryOperand single(unsigned base, std::int32_t offset, bool load) {
  MemoryOperand m;
  m.base = static_cast<std::uint8_t>(base);
  m.offset = offset;
  m.load = load;
  m.store = !load;
  return m;
}

MemoryOperand indexed(unsigned base, unsigned index, unsigned shift, bool load) {
  MemoryOperand m = single(base, 0, load);
  m.index = static_cast<std::int8_t>(index);
  m.shift = static_cast<std::uint8_t>(shift);
  return m;
}

MemoryOperand multiple(unsigned base, unsigned words, bool descending, bool load) {
  MemoryOperand m = single(base, 0, load);
  m.words = static_cast<std::uint8_t>(words);
  m.descending = descending;
  return m;
}

InstructionFacts narrow(std::uint16_t hw) {
  InstructionFacts f;
  f.size = 2;
  const bool load = (hw & 0x0800U) != 0;
  if ((hw & 0xF000U) == 0x5000U) {  // LDR/STR (register): opB in bits 11..9
    const unsigned op = field(hw, 11, 9);
    f.memory = indexed(field(hw, 5, 3), field(hw, 8, 6), 0, op >= 3);
  } else if ((hw & 0xE000U) == 0x6000U) {  // LDR/STR(B) (immediate): word or byte
    const bool byte = (hw & 0x1000U) != 0;
    const auto imm5 = static_cast<std::int32_t>(field(hw, 10, 6));
    f.memory = single(field(hw, 5, 3), byte ? imm5 : imm5 * 4, load);
  } else if ((hw & 0xF000U) == 0x8000U) {  // LDRH/STRH (immediate)
    f.memory = single(field(hw, 5, 3), static_cast<std::int32_t>(field(hw, 10, 6)) * 2, load);
  } else if ((hw & 0xF000U) == 0x9000U) {  // LDR/STR (SP-relative)
    f.memory = single(sp, static_cast<std::int32_t>(field(hw, 7, 0)) * 4, load);
  } else if ((hw & 0xFE00U) == 0xB400U) {  // PUSH
    f.memory = multiple(sp, std::popcount(hw & 0x1FFU), true, false);
    f.writes_sp = true;
  } else if ((hw & 0xFE00U) == 0xBC00U) {  // POP
    f.memory = multiple(sp, std::popcount(hw & 0x1FFU), false, true);
    f.writes_sp = true;
  } else if ((hw & 0xF000U) == 0xC000U) {  // LDMIA/STMIA
    f.memory = multiple(field(hw, 10, 8), std::popcount(hw & 0xFFU), false, load);
  } else if ((hw & 0xFF00U) == 0xB000U ||  // ADD/SUB SP, SP, #imm7
             (hw & 0xFC87U) == 0x4485U) {  // ADD SP, Rm / MOV SP, Rm
    f.writes_sp = true;
  } else if (hw == 0xBF30U || hw == 0xBF20U) {  // WFI, WFE
    f.wait = true;
  }
  return f;
}

// LDM/STM, LDRD/STRD, load/store exclusive and table branch (hw1 = 1110 100x xxxx xxxx).
void load_store_multiple_dual(std::uint16_t hw1, std::uint16_t hw2, InstructionFacts& f) {
  const unsigned rn = field(hw1, 3, 0);
  const bool load = (hw1 & 0x0010U) != 0;
  const bool writeback = (hw1 & 0x0020U) != 0;
  switch (hw1 & 0xFFD0U) {
    case 0xE880U: case 0xE890U:  // STMIA/LDMIA
      f.memory = multiple(rn, std::popcount(hw2), false, load);
      f.writes_sp = rn == sp && writeback;
      return;
    case 0xE900U: case 0xE910U:  // STMDB/LDMDB (PUSH/POP.W)
      f.memory = multiple(rn, std::popcount(hw2), true, load);
      f.writes_sp = rn == sp && writeback;
      return;
    default: break;
  }
  if ((hw1 & 0xFE40U) != 0xE840U) return;
  const bool pre = (hw1 & 0x0100U) != 0;
  const bool up = (hw1 & 0x0080U) != 0;
  if (!pre && !writeback) {  // exclusives and table branches
    if ((hw1 & 0xFFF0U) == 0xE840U || (hw1 & 0xFFF0U) == 0xE850U) {  // STREX/LDREX
      f.memory = single(rn, static_cast<std::int32_t>(field(hw2, 7, 0)) * 4, load);
    } else if ((hw1 & 0xFFE0U) == 0xE8C0U) {
      const unsigned op = field(hw2, 7, 4);
      if (op == 0 || op == 1) {  // TBB/TBH: a load from Rn + Rm (<< 1)
        if (rn != pc) f.memory = indexed(rn, field(hw2, 3, 0), op, true);
      } else if (op == 4 || op == 5) {  // LDREXB/H, STREXB/H
        f.memory = single(rn, 0, load);
      }
    }
    return;
  }
  if (rn == pc) return;  // literal LDRD
  const auto imm = static_cast<std::int32_t>(field(hw2, 7, 0)) * 4;
  MemoryOperand m = single(rn, up ? imm : -imm, load);
  m.words = 2;
  m.post_index = !pre;
  f.memory = m;
  f.writes_sp = rn == sp && writeback;
}

// LDR/STR of byte, halfword and word with 12-bit, 8-bit or register offsets (hw1 = 1111 100x).
void load_store_single(std::uint16_t hw1, std::uint16_t hw2, InstructionFacts& f) {
  const unsigned rn = field(hw1, 3, 0);
  const unsigned size = field(hw1, 6, 5);
  const bool load = (hw1 & 0x0010U) != 0;
  const bool sign = (hw1 & 0x0100U) != 0;
  const unsigned rt = field(hw2, 15, 12);
  if (size == 3 || (sign && !load) || rn == pc) return;
  if (load && rt == pc && size != 2) return;  // PLD/PLI: hints, no access
  if ((hw1 & 0x0080U) != 0) {  // positive 12-bit immediate
    f.memory = single(rn, static_cast<std::int32_t>(field(hw2, 11, 0)), load);
  } else if ((hw2 & 0x0800U) != 0) {  // 8-bit immediate with P, U, W
    const bool pre = (hw2 & 0x0400U) != 0;
    const bool up = (hw2 & 0x0200U) != 0;
    const bool writeback = (hw2 & 0x0100U) != 0;
    const auto imm = static_cast<std::int32_t>(field(hw2, 7, 0));
    MemoryOperand m = single(rn, up ? imm : -imm, load);
    m.post_index = !pre;
    f.memory = m;
    f.writes_sp = rn == sp && (writeback || !pre);
  } else if (field(hw2, 11, 6) == 0) {  // register offset, LSL #0..3
    f.memory = indexed(rn, field(hw2, 3, 0), field(hw2, 5, 4), load);
  }
}

// VLDR/VSTR, VLDM/VSTM, VPUSH/VPOP (hw1 = 1110 110x, coprocessor 10 or 11).
void fp_load_store(std::uint16_t hw1, std::uint16_t hw2, InstructionFacts& f) {
  const unsigned rn = field(hw1, 3, 0);
  const bool pre = (hw1 & 0x0100U) != 0;
  const bool up = (hw1 & 0x0080U) != 0;
  const bool writeback = (hw1 & 0x0020U) != 0;
  const bool load = (hw1 & 0x0010U) != 0;
  const auto imm8 = field(hw2, 7, 0);
  if (!pre && !up) return;  // VMOV between two core registers and a doubleword
  if (rn == pc) return;     // literal VLDR
  if (pre && !writeback) {  // VLDR/VSTR: one word, or two for a double
    const auto imm = static_cast<std::int32_t>(imm8) * 4;
    MemoryOperand m = single(rn, up ? imm : -imm, load);
    m.words = (hw2 & 0x0100U) != 0 ? 2 : 1;
    f.memory = m;
    return;
  }
  f.memory = multiple(rn, imm8, pre, load);  // IA (P=0, U=1) or DB (P=1, U=0, W=1)
  f.writes_sp = rn == sp && writeback;
}

InstructionFacts wide(std::uint16_t hw1, std::uint16_t hw2) {
  InstructionFacts f;
  f.size = 4;
  const bool coprocessor = (hw1 & 0xEC00U) == 0xEC00U;
  const bool fp_coprocessor = field(hw2, 11, 9) == 0b101;  // coprocessor 10 or 11
  if (coprocessor && fp_coprocessor) {
    f.floating_point = true;
    if ((hw1 & 0xFE00U) == 0xEC00U) fp_load_store(hw1, hw2, f);
    return f;
  }
  if ((hw1 & 0xFE00U) == 0xE800U) {
    load_store_multiple_dual(hw1, hw2, f);
  } else if ((hw1 & 0xFE00U) == 0xF800U) {
    load_store_single(hw1, hw2, f);
  } else if (hw1 == 0xF3AFU && (hw2 == 0x8003U || hw2 == 0x8002U)) {  // WFI.W, WFE.W
    f.wait = true;
  } else if (((hw1 & 0xF800U) == 0xF000U && (hw2 & 0x8000U) == 0) || (hw1 & 0xFE00U) == 0xEA00U) {
    f.writes_sp = field(hw2, 11, 8) == sp;  // data processing with SP as destination
  } else if ((hw1 & 0xFFF0U) == 0xF380U && (hw2 & 0xFF00U) == 0x8800U) {  // MSR MSP/PSP
    f.writes_sp = field(hw2, 7, 0) == 8 || field(hw2, 7, 0) == 9;
  }
  return f;
}

}  // namespace

std::uint32_t MemoryOperand::first_address(std::uint32_t base_value,
                                           std::uint32_t index_value) const {
  if (descending) return base_value - 4U * words;
  if (index >= 0) return base_value + (index_value << shift);
  return post_index ? base_value : base_value + static_cast<std::uint32_t>(offset);
}

bool MemoryOperand::covers(std::uint32_t address, std::uint32_t base_value,
                           std::uint32_t index_value) const {
  const std::uint32_t first = first_address(base_value, index_value);
  // A multiple spans its words; a single access may be split by the bus into its bytes.
  const std::uint32_t span = words > 1 ? 4U * words : 4U;
  return address - first < span;
}

InstructionFacts thumb_facts(std::uint16_t hw1, std::uint16_t hw2) {
  return thumb_instruction_size(hw1) == 2 ? narrow(hw1) : wide(hw1, hw2);
}

}  // namespace vboard
