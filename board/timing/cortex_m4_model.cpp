// The Cortex-M4 cycle model: per-block costs from the instruction classifier, plus the flash
// interface's line fetches. See cortex_m4_model.h and README.md.
#include "timing/cortex_m4_model.h"

#include <optional>

#include "platform/device.h"
#include "thumb/thumb.h"
#include "thumb/thumb_decode.h"

namespace vboard {
namespace {

// One instruction's execution cycles given the one before it in the block.
Cycles execution_cycles(const Instruction& instruction, const std::optional<Instruction>& previous,
                        unsigned flash_wait_states) {
  Cycles cycles = instruction.cycles;
  if (previous && previous->late_fp_result && (previous->fp_writes & instruction.fp_reads) != 0) {
    // FPU arithmetic and conversions take a cycle longer when the next instruction consumes
    // their result: it waits for the write-back.
    cycles += 1;
  }
  if (instruction.access != Access::None && previous) {
    if ((previous->writes & instruction.address) != 0) {
      // The address is formed in the decode stage, a cycle before the previous instruction's
      // result is written back: the load or store waits one cycle and cannot pipeline.
      cycles += 1;
    } else if (previous->access == Access::SingleLoad &&
               (instruction.access == Access::SingleLoad ||
                instruction.access == Access::SingleStore) &&
               cycles > 1) {
      // Its address phase overlaps the previous load's data phase: N loads take N + 1.
      cycles -= 1;
    }
  }
  if (instruction.literal && in_flash(*instruction.literal)) {
    cycles += flash_wait_states;  // a data read of flash, through no cache
  }
  return cycles;
}

}  // namespace

bool in_flash(std::uint32_t address) { return address >= FLASH_BASE && address <= FLASH_END; }

BlockTiming CortexM4CycleModel::block(std::uint32_t address, std::span<const std::uint8_t> code,
                                      unsigned flash_wait_states) const {
  BlockTiming timing;
  const Cycles fetch_wait = in_flash(address) ? flash_wait_states : 0;
  // The line being read. Falling through into a block at a line start needs a new line; any
  // other start continues the previous instruction's line, or was charged by branch_taken.
  std::optional<std::uint32_t> line;
  if (address % flash_line_bytes != 0) {
    line = address / flash_line_bytes;
  }
  std::optional<Instruction> previous;
  std::size_t offset = 0;
  while (offset + 2 <= code.size()) {
    const auto hw1 = static_cast<std::uint16_t>(code[offset] | (code[offset + 1] << 8));
    const unsigned size = thumb_instruction_size(hw1);
    if (offset + size > code.size()) {
      break;  // a 32-bit instruction cut by the end of the bytes: not part of this block
    }
    const auto hw2 = size == 4 ? static_cast<std::uint16_t>(code[offset + 2] | (code[offset + 3] << 8))
                               : std::uint16_t{0};
    const std::uint32_t pc = address + static_cast<std::uint32_t>(offset);
    // The fetch unit reads whole words; a 32-bit instruction at a line's last halfword needs
    // the next line as well.
    for (const std::uint32_t byte : {pc, pc + size - 1}) {
      if (line != byte / flash_line_bytes) {
        line = byte / flash_line_bytes;
        timing.total += fetch_wait;
      }
    }
    const Instruction instruction = decode_thumb(pc, hw1, hw2);
    timing.addresses.push_back(pc);
    timing.before.push_back(timing.total);
    timing.total += execution_cycles(instruction, previous, flash_wait_states);
    previous = instruction;
    offset += size;
  }
  return timing;
}

Cycles CortexM4CycleModel::branch_taken(std::uint32_t to, unsigned flash_wait_states) const {
  // A target at a line start is charged its line by block(), as a fall-through would be.
  const bool new_line_here = in_flash(to) && to % flash_line_bytes != 0;
  return refill_cycles + (new_line_here ? flash_wait_states : 0);
}

Cycles apb_transfer_cycles(std::uint32_t hclk_hz, std::uint32_t pclk_hz) {
  // An APB transfer takes two cycles of its bus clock (setup and access); the bus clock is HCLK
  // divided by a power of two.
  return pclk_hz == 0 ? 0 : 2 * static_cast<Cycles>(hclk_hz / pclk_hz);
}

Cycles CortexM4CycleModel::register_access(std::uint32_t address, const Clocks& clocks) const {
  // The core waits for the APB transfer in place of the one-cycle data phase of an AHB access
  // (the bridges post no writes in this model).
  std::uint32_t pclk_hz = 0;
  if (address >= APB1PERIPH_BASE && address < APB2PERIPH_BASE) {
    pclk_hz = clocks.pclk1_hz;
  } else if (address >= APB2PERIPH_BASE && address < AHB1PERIPH_BASE) {
    pclk_hz = clocks.pclk2_hz;
  } else {
    return 0;  // AHB (GPIO, RCC, flash interface) and the core's own registers
  }
  return apb_transfer_cycles(clocks.hclk_hz, pclk_hz) - 1;
}

namespace {

// The entry's vector read and the handler's first fetch are inside its zero-wait-state cycles;
// from flash each waits the wait states. A handler that starts a flash line has that line
// charged by block(), as a fall-through into it would.
Cycles vector_and_first_fetch(std::uint32_t vector_address, std::uint32_t handler,
                              unsigned flash_wait_states) {
  Cycles cycles = in_flash(vector_address) ? flash_wait_states : 0;
  if (in_flash(handler) && handler % CortexM4CycleModel::flash_line_bytes != 0) {
    cycles += flash_wait_states;
  }
  return cycles;
}

}  // namespace

Cycles CortexM4CycleModel::exception_entry(std::uint32_t vector_address, std::uint32_t handler,
                                           unsigned flash_wait_states) const {
  return entry_cycles + vector_and_first_fetch(vector_address, handler, flash_wait_states);
}

Cycles CortexM4CycleModel::tail_chain(std::uint32_t vector_address, std::uint32_t handler,
                                      unsigned flash_wait_states) const {
  return tail_chain_cycles + vector_and_first_fetch(vector_address, handler, flash_wait_states);
}

Cycles CortexM4CycleModel::exception_return(bool fp_context_restored) const {
  return return_cycles + (fp_context_restored ? fp_context_words : 0);
}

}  // namespace vboard
