// Decoding the idle fast-forward's subset of Thumb-2; see idle_decode.h. Encodings after the
// ARMv7-M Architecture Reference Manual (A5.2, A5.3).
#include "engine/idle_decode.h"

namespace vboard::idle {

namespace {

constexpr std::uint8_t sp = 13;
constexpr std::uint8_t pc_register = 15;

constexpr std::uint32_t sign_extend(std::uint32_t value, unsigned bits) {
  const std::uint32_t sign = 1U << (bits - 1);
  return (value ^ sign) - sign;
}

// A register the subset may write: not SP (the engine samples the stack) and not PC.
constexpr bool writable(unsigned r) { return r < sp || r == 14; }
constexpr bool readable(unsigned r) { return r != pc_register; }

// The word-aligned PC a literal is addressed from.
constexpr std::uint32_t literal_base(std::uint32_t pc) { return (pc + 4) & ~3U; }

// ThumbExpandImm of a 12-bit modified immediate (its carry-out, which only a flag-setting move
// of a rotated immediate uses, is left out: the subset has no such move).
std::uint32_t expand_immediate(std::uint32_t imm12) {
  const std::uint32_t imm8 = imm12 & 0xFF;
  if ((imm12 >> 10) == 0) {
    switch ((imm12 >> 8) & 3) {
      case 0: return imm8;
      case 1: return imm8 | (imm8 << 16);
      case 2: return (imm8 << 8) | (imm8 << 24);
      default: return imm8 | (imm8 << 8) | (imm8 << 16) | (imm8 << 24);
    }
  }
  const std::uint32_t unrotated = 0x80 | (imm12 & 0x7F);
  const unsigned rotation = (imm12 >> 7) & 0x1F;
  return (unrotated >> rotation) | (unrotated << (32 - rotation));
}

Op alu(OpKind kind, unsigned rd, unsigned rn, unsigned rm, std::uint32_t imm, bool set_flags) {
  Op op;
  op.kind = kind;
  op.rd = static_cast<std::uint8_t>(rd);
  op.rn = static_cast<std::uint8_t>(rn);
  op.rm = static_cast<std::uint8_t>(rm);
  op.imm = imm;
  op.set_flags = set_flags;
  return op;
}

Op memory(OpKind kind, unsigned rt, unsigned rn, std::uint32_t imm) {
  return alu(kind, rt, rn, no_register, imm, false);
}

Op branch(std::uint32_t target, unsigned cond) {
  Op op;
  op.kind = OpKind::Branch;
  op.target = target;
  op.cond = static_cast<std::uint8_t>(cond);
  return op;
}

std::optional<Op> decode16(std::uint32_t pc, std::uint16_t hw) {
  const unsigned low3 = hw & 7;
  const unsigned mid3 = (hw >> 3) & 7;
  const unsigned top3 = (hw >> 6) & 7;
  const unsigned r8 = (hw >> 8) & 7;
  const std::uint32_t imm8 = hw & 0xFF;
  if ((hw & 0xFFC0) == 0x0000) return alu(OpKind::Move, low3, no_register, mid3, 0, true);  // MOVS Rd, Rm
  switch (hw >> 9) {
    case 0x0C: return alu(OpKind::Add, low3, mid3, top3, 0, true);
    case 0x0D: return alu(OpKind::Subtract, low3, mid3, top3, 0, true);
    case 0x0E: return alu(OpKind::Add, low3, mid3, no_register, top3, true);
    case 0x0F: return alu(OpKind::Subtract, low3, mid3, no_register, top3, true);
    default: break;
  }
  switch (hw >> 11) {
    case 0x04: return alu(OpKind::Move, r8, no_register, no_register, imm8, true);
    case 0x05: return alu(OpKind::Subtract, no_register, r8, no_register, imm8, true);
    case 0x06: return alu(OpKind::Add, r8, r8, no_register, imm8, true);
    case 0x07: return alu(OpKind::Subtract, r8, r8, no_register, imm8, true);
    case 0x09: return memory(OpKind::Load, r8, no_register, literal_base(pc) + imm8 * 4);
    case 0x0C: return memory(OpKind::Store, low3, mid3, ((hw >> 6) & 0x1F) * 4U);
    case 0x0D: return memory(OpKind::Load, low3, mid3, ((hw >> 6) & 0x1F) * 4U);
    case 0x12: return memory(OpKind::Store, r8, sp, imm8 * 4);
    case 0x13: return memory(OpKind::Load, r8, sp, imm8 * 4);
    case 0x14: return alu(OpKind::Move, r8, no_register, no_register, literal_base(pc) + imm8 * 4, false);
    case 0x15: return alu(OpKind::Add, r8, sp, no_register, imm8 * 4, false);
    case 0x1C: return branch(pc + 4 + sign_extend((hw & 0x7FFU) << 1, 12), 14);
    default: break;
  }
  if ((hw >> 6) == 0x10A) return alu(OpKind::Subtract, no_register, low3, mid3, 0, true);  // CMP
  if ((hw >> 6) == 0x10B) return alu(OpKind::Add, no_register, low3, mid3, 0, true);       // CMN
  const unsigned high_d = ((hw >> 4) & 8) | low3;
  const unsigned high_m = (hw >> 3) & 0xF;
  switch (hw >> 8) {
    case 0x44:
      if (!writable(high_d) || !readable(high_m)) return std::nullopt;
      return alu(OpKind::Add, high_d, high_d, high_m, 0, false);
    case 0x45:
      if (!readable(high_d) || !readable(high_m)) return std::nullopt;
      return alu(OpKind::Subtract, no_register, high_d, high_m, 0, true);
    case 0x46:
      if (!writable(high_d) || !readable(high_m)) return std::nullopt;
      return alu(OpKind::Move, high_d, no_register, high_m, 0, false);
    default: break;
  }
  if ((hw & 0xF500) == 0xB100) {  // CBZ, CBNZ
    Op op;
    op.kind = OpKind::CompareBranch;
    op.rn = static_cast<std::uint8_t>(low3);
    op.nonzero = (hw & 0x0800) != 0;
    op.target = pc + 4 + ((((hw >> 9) & 1U) << 6) | (((hw >> 3) & 0x1FU) << 1));
    return op;
  }
  if (hw == 0xBF00) return Op{};
  if ((hw >> 12) == 0xD && ((hw >> 8) & 0xF) < 14) {
    return branch(pc + 4 + sign_extend(imm8 << 1, 9), (hw >> 8) & 0xF);
  }
  return std::nullopt;
}

std::optional<Op> decode32(std::uint32_t pc, std::uint16_t hw1, std::uint16_t hw2) {
  if (hw1 == 0xF3AF && hw2 == 0x8000) return Op{};  // NOP.W
  const unsigned rn = hw1 & 0xF;
  const unsigned rd = (hw2 >> 8) & 0xF;
  const unsigned rt = hw2 >> 12;
  const std::uint32_t imm12 = ((hw1 & 0x0400U) << 1) | ((hw2 >> 4) & 0x700U) | (hw2 & 0xFFU);
  if ((hw1 & 0xF800) == 0xF000 && (hw2 & 0x8000) != 0) {
    const std::uint32_t s = (hw1 >> 10) & 1;
    const std::uint32_t j1 = (hw2 >> 13) & 1;
    const std::uint32_t j2 = (hw2 >> 11) & 1;
    if ((hw2 & 0xD000) == 0x8000 && ((hw1 >> 6) & 0xF) < 14) {  // B<c>.W
      const std::uint32_t offset = (s << 20) | (j2 << 19) | (j1 << 18) | ((hw1 & 0x3FU) << 12) |
                                   ((hw2 & 0x7FFU) << 1);
      return branch(pc + 4 + sign_extend(offset, 21), (hw1 >> 6) & 0xF);
    }
    if ((hw2 & 0xD000) == 0x9000) {  // B.W
      const std::uint32_t i1 = ~(j1 ^ s) & 1;
      const std::uint32_t i2 = ~(j2 ^ s) & 1;
      const std::uint32_t offset = (s << 24) | (i1 << 23) | (i2 << 22) | ((hw1 & 0x3FFU) << 12) |
                                   ((hw2 & 0x7FFU) << 1);
      return branch(pc + 4 + sign_extend(offset, 25), 14);
    }
    return std::nullopt;
  }
  if ((hw1 & 0xFA00) == 0xF000 && (hw2 & 0x8000) == 0) {  // data processing, modified immediate
    const unsigned op = (hw1 >> 5) & 0xF;
    const bool s = (hw1 & 0x10) != 0;
    const std::uint32_t imm = expand_immediate(imm12);
    const bool plain_carry = (imm12 >> 10) == 0;  // a flag-setting move leaves C alone
    if ((op == 2 || op == 3) && rn == 0xF && writable(rd) && (!s || plain_carry)) {
      return alu(OpKind::Move, rd, no_register, no_register, op == 2 ? imm : ~imm, s);  // MOV, MVN
    }
    if (op == 8 || op == 13) {
      const OpKind kind = op == 8 ? OpKind::Add : OpKind::Subtract;
      if (rd == 0xF && s && readable(rn)) return alu(kind, no_register, rn, no_register, imm, true);
      if (writable(rd) && readable(rn)) return alu(kind, rd, rn, no_register, imm, s);
    }
    return std::nullopt;
  }
  if ((hw1 & 0xFA00) == 0xF200 && (hw2 & 0x8000) == 0) {  // plain binary immediate
    const unsigned op = (hw1 >> 4) & 0x1F;
    const std::uint32_t imm16 = ((hw1 & 0xFU) << 12) | imm12;
    if (!writable(rd)) return std::nullopt;
    switch (op) {
      case 0x00:
        if (rn == 0xF) return alu(OpKind::Move, rd, no_register, no_register, literal_base(pc) + imm12, false);
        return alu(OpKind::Add, rd, rn, no_register, imm12, false);
      case 0x0A:
        if (rn == 0xF) return alu(OpKind::Move, rd, no_register, no_register, literal_base(pc) - imm12, false);
        return alu(OpKind::Subtract, rd, rn, no_register, imm12, false);
      case 0x04: return alu(OpKind::Move, rd, no_register, no_register, imm16, false);
      case 0x0C: return alu(OpKind::MoveTop, rd, no_register, no_register, imm16 << 16, false);
      default: return std::nullopt;
    }
  }
  if ((hw1 & 0xFF7F) == 0xF85F) {  // LDR (literal), 32-bit
    if (!writable(rt)) return std::nullopt;
    const std::uint32_t offset = hw2 & 0xFFFU;
    return memory(OpKind::Load, rt, no_register,
                  (hw1 & 0x80) != 0 ? literal_base(pc) + offset : literal_base(pc) - offset);
  }
  if ((hw1 & 0xFFF0) == 0xF8D0 && writable(rt)) return memory(OpKind::Load, rt, rn, hw2 & 0xFFFU);
  if ((hw1 & 0xFFF0) == 0xF8C0 && writable(rt) && rn != 0xF) {
    return memory(OpKind::Store, rt, rn, hw2 & 0xFFFU);
  }
  return std::nullopt;
}

}  // namespace

std::optional<Op> decode(std::uint32_t pc, std::uint16_t hw1, std::uint16_t hw2) {
  if ((hw1 >> 11) >= 0x1D) return decode32(pc, hw1, hw2);
  return decode16(pc, hw1);
}

}  // namespace vboard::idle
