// What the engine needs to know of a Thumb-2 instruction beyond its timing: how a load or store
// forms its data address (to tell which instruction of a block made a bus access), whether it
// is a floating-point instruction (refused while CPACR denies CP10/CP11), whether it waits for
// an interrupt, and whether it may move the stack pointer.
#pragma once

#include <cstdint>
#include <optional>

namespace vboard {

// The data address of a load or store, from its registers' values at the time of the access.
struct MemoryOperand {
  std::uint8_t base = 0;      // base register
  std::int8_t index = -1;     // offset register, -1 for none
  std::uint8_t shift = 0;     // left shift of the offset register
  std::int32_t offset = 0;    // immediate offset (applied before the access unless post-indexed)
  bool post_index = false;    // the access uses the base as it is; the offset is written back
  bool descending = false;    // decrement-before multiple (STMDB, PUSH, VPUSH): ends at the base
  std::uint8_t words = 1;     // 32-bit transfers of a multiple or a doubleword
  bool load = false;
  bool store = false;

  // The lowest address the access touches.
  std::uint32_t first_address(std::uint32_t base_value, std::uint32_t index_value) const;
  // Whether a bus access at `address` can be part of this operand's transfer.
  bool covers(std::uint32_t address, std::uint32_t base_value, std::uint32_t index_value) const;
};

struct InstructionFacts {
  std::uint8_t size = 2;                 // bytes
  std::optional<MemoryOperand> memory;   // data access through registers (literal loads excluded)
  bool floating_point = false;           // a coprocessor 10/11 (FPU) instruction
  bool wait = false;                     // WFI or WFE
  bool writes_sp = false;                // may change the stack pointer
};

// `hw2` is the halfword after `hw1`, ignored for a 16-bit instruction.
InstructionFacts thumb_facts(std::uint16_t hw1, std::uint16_t hw2);

}  // namespace vboard
