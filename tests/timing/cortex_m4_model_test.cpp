// The Cortex-M4 cycle model on hand-timed sequences (sequences.s, assembled at build time):
// pipelining and stalls, the cost of each instruction class, flash lines and wait states,
// branches and exceptions. Every expected figure is derived in its comment from the timing
// tables as README.md in board/timing states them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "elf/elf_image.h"
#include "platform/device.h"
#include "timing/cortex_m4_model.h"
#include "thumb/thumb_decode.h"

namespace vboard {
namespace {

const ElfImage& sequences() {
  static const ElfImage image = ElfImage::load(TIMING_SEQUENCES);
  return image;
}

std::uint32_t start_of(const std::string& name) { return sequences().address_of(name); }

std::vector<std::uint8_t> bytes_of(const std::string& name) {
  const std::uint32_t start = start_of(name);
  const std::uint32_t end = sequences().address_of(name + "_end");
  return sequences().read(start, end - start).value();
}

// The model's timing of a case where it was linked (flash) or at another address.
BlockTiming time_case(const std::string& name, unsigned wait_states) {
  return CortexM4CycleModel{}.block(start_of(name), bytes_of(name), wait_states);
}

constexpr unsigned firmware_wait_states = 5;  // FLASH->ACR LATENCY at 168 MHz
constexpr std::uint32_t sram = 0x20000000;

struct Case {
  const char* name;
  Cycles cycles;
};

TEST(CortexM4Timing, LoadsPipelineUnlessTheAddressComesFromThePreviousInstruction) {
  for (const auto& [name, cycles] : {
           // LDR 2, the independent LDR after it 1 (N loads take N + 1)
           Case{"load_pair", 3},
           // 2 + 1 + 1: the manual's own example of three pipelined loads
           Case{"load_three", 4},
           // LDR 2, STR [Rn, #imm] 1 (its data goes to the write buffer)
           Case{"load_then_store", 3},
           // LDR 2, STR [Rn, Rm] 2 pipelined to 1
           Case{"load_then_store_reg", 3},
           // LDR 2, then LDR [r0] on the loaded r0: 2, not pipelined, + 1 address stall
           Case{"load_chain", 5},
           // ADDS r1 1, LDR [r1] 2 + 1 address stall
           Case{"alu_then_load", 4},
           // ADDS r2 1, LDR [r1] 2: no dependency, no stall
           Case{"alu_then_other_load", 3},
           // LDR [r1], #4 2, LDR [r1], #4 1: the written-back base is no dependency
           Case{"post_increment_loads", 3},
           // STR [Rn, Rm] 2, LDR 2: nothing pipelines behind a store
           Case{"store_then_load", 4},
           // LDRSH 2, VLDR.32 2 pipelined to 1: the FPU loads through the same unit
           Case{"fp_load_after_load", 3},
           // LDM of four 1 + 4, PUSH of five 1 + 5, POP {r4, pc} 1 + 2 (P comes with the
           // branch), LDRD 1 + 2
           Case{"load_multiple", 5},
           Case{"push_five", 6},
           Case{"pop_with_pc", 3},
           Case{"load_dual", 3},
       }) {
    EXPECT_EQ(time_case(name, 0).total, cycles) << name;
  }
}

TEST(CortexM4Timing, EachInstructionClassCostsItsTableCycles) {
  for (const auto& [name, cycles] : {
           // Integer: the single-cycle multiply-accumulate unit; divide at its 12-cycle bound
           Case{"multiply", 1},
           Case{"multiply_accumulate", 1},
           Case{"long_multiply_accumulate", 1},
           Case{"divide", 12},
           Case{"saturate", 1},
           // FPU: 1 for add, multiply, convert, negate, moves; 3 for the chained and fused
           // multiply-adds; 14 for divide and square root
           Case{"fp_add", 1},
           Case{"fp_multiply", 1},
           Case{"fp_multiply_accumulate", 3},
           Case{"fp_fused_multiply_add", 3},
           Case{"fp_divide", 14},
           Case{"fp_square_root", 14},
           Case{"fp_convert", 1},
           Case{"fp_negate", 1},
           Case{"fp_move_immediate", 1},
           Case{"fp_move_to_fpu", 1},
           Case{"fp_move_to_core", 1},
           Case{"fp_move_pair", 2},
           Case{"fp_status_to_flags", 1},
           // FPU loads and stores: VLDR.32 2, VLDR.64 3, VSTR.32 2, four singles 1 + 4,
           // VPUSH/VPOP of two singles 1 + 2
           Case{"fp_load", 2},
           Case{"fp_load_double", 3},
           Case{"fp_store", 2},
           Case{"fp_load_multiple", 5},
           Case{"fp_push", 3},
           Case{"fp_pop", 3},
       }) {
    EXPECT_EQ(time_case(name, 0).total, cycles) << name;
  }
}

TEST(CortexM4Timing, AnFpuResultConsumedByTheNextInstructionWaitsOneCycle) {
  for (const auto& [name, cycles] : {
           // VADD 1, VADD reading s0 at once: 1 + 1 wait
           Case{"fp_add_then_use", 3},
           // VADD 1, VADD on other registers 1
           Case{"fp_add_then_other", 2},
           // VMUL 1, VADD accumulating its product: 1 + 1 wait
           Case{"fp_multiply_then_add", 3},
           // VADD 1, VMUL 1, VADD 1: s0 was written two instructions back, s2 not at all
           Case{"fp_accumulate_interleaved", 3},
           // VCVT 1, VMOV r0, s0 reading the conversion: 1 + 1 wait
           Case{"fp_convert_then_move", 3},
           // VMOV s0, r0 1 (a move, not late), VCVT 1
           Case{"fp_move_then_convert", 2},
           // VADD 1, VSTR s0 2 + 1 wait
           Case{"fp_add_then_store", 4},
           // VNEG 1, VADD 1: no wait after a negation
           Case{"fp_negate_then_use", 2},
           // VLDR 2, VADD 1; VLDM of eight 1 + 8, VADD 1: no wait after loads
           Case{"fp_load_then_use", 3},
           Case{"fp_multiple_then_use", 10},
       }) {
    EXPECT_EQ(time_case(name, 0).total, cycles) << name;
  }
}

TEST(CortexM4Timing, TableBranchTakesAtLeastSixCyclesPlusItsTableRead) {
  const CortexM4CycleModel model;
  const std::uint32_t target = start_of("table_branch") + 4 + 2 * 2;  // the first byte: 2 halfwords on
  // TBB 4 (its table read feeding the target) + P 2 at zero wait states.
  EXPECT_EQ(time_case("table_branch", 0).total + model.branch_taken(target, 0), 6U);
  // At 5: the line 5, TBB 4, the table's read from flash 5, then P 2 and the target's line 5
  // (it lies inside a line).
  EXPECT_EQ(time_case("table_branch", firmware_wait_states).total +
                model.branch_taken(target, firmware_wait_states),
            21U);
}

TEST(CortexM4Timing, EveryNewFlashLineWaitsTheProgrammedWaitStates) {
  struct Lines {
    const char* name;
    Cycles at_zero;
    Cycles at_five;
  };
  for (const auto& [name, at_zero, at_five] : {
           // 12 x ADDS from a line start: 24 bytes in 2 lines: 12 + 2 x 5
           Lines{"two_lines", 12, 22},
           // 8 x ADDS from byte 8: the first 4 finish the line already read, the last 4 need
           // the next one: 8 + 5
           Lines{"mid_line", 8, 13},
           // ADDS at byte 12, ADD.W at byte 14 reaching into the next line: 2 + 5
           Lines{"straddle", 2, 7},
           // the line 5, LDR 2, and its literal read from flash 5
           Lines{"literal_load", 2, 12},
           // the line 5, TBB 4, its table read from flash 5 (P comes with the branch)
           Lines{"table_branch", 4, 14},
       }) {
    EXPECT_EQ(time_case(name, 0).total, at_zero) << name;
    EXPECT_EQ(time_case(name, firmware_wait_states).total, at_five) << name;
  }
}

TEST(CortexM4Timing, CodeAndLiteralsInSramHaveNoWaitStates) {
  const CortexM4CycleModel model;
  // The same bytes at an SRAM address: 12 x ADDS = 12; LDR 2 with its literal (PC-relative,
  // so in SRAM too) = 2.
  EXPECT_EQ(model.block(sram, bytes_of("two_lines"), firmware_wait_states).total, 12U);
  EXPECT_EQ(model.block(sram, bytes_of("literal_load"), firmware_wait_states).total, 2U);
  EXPECT_EQ(model.branch_taken(sram + 6, firmware_wait_states), 2U);
}

TEST(CortexM4Timing, BlockDatesEachInstructionIncludingItsLineWait) {
  // two_lines at 5 wait states: the first line 5 before ADDS #0; ADDS #i starts at 5 + i for
  // the 8 in the first line; the second line adds 5 before ADDS #8, so #i starts at 10 + i.
  const BlockTiming timing = time_case("two_lines", firmware_wait_states);
  ASSERT_EQ(timing.addresses.size(), 12U);
  ASSERT_EQ(timing.before.size(), 12U);
  for (std::size_t i = 0; i < 12; ++i) {
    EXPECT_EQ(timing.addresses[i], start_of("two_lines") + 2 * i) << i;
    EXPECT_EQ(timing.before[i], (i < 8 ? 5 : 10) + i) << i;
  }
  // load_pair at zero wait states: the second LDR starts after the first's 2 cycles.
  const BlockTiming pair = time_case("load_pair", 0);
  EXPECT_EQ(pair.before, (std::vector<Cycles>{0, 2}));
}

TEST(CortexM4Timing, TakenBranchRefillsThePipelineAndReadsTheTargetLine) {
  const CortexM4CycleModel model;
  const std::uint32_t target = start_of("branch_back");  // a line start
  // B taken at zero wait states: 1 in its block + P = 2.
  EXPECT_EQ(time_case("branch_back", 0).total + model.branch_taken(target, 0), 3U);
  // At 5 wait states the target block pays its line (it starts one): 5 + 1, + P = 2.
  EXPECT_EQ(time_case("branch_back", firmware_wait_states).total +
                model.branch_taken(target, firmware_wait_states),
            8U);
  // A target inside a line: the branch pays that line itself, P + 5.
  EXPECT_EQ(model.branch_taken(target + 6, firmware_wait_states), 7U);
}

TEST(CortexM4Timing, ExceptionEntryReadsItsVectorAndTheHandlersFirstLineWithTheWaitStates) {
  const CortexM4CycleModel model;
  const std::uint32_t vector = FLASH_BASE + 4 * 34;  // ADC_IRQHandler's entry, table in flash
  const std::uint32_t line_start = FLASH_BASE + 0x2900;
  const std::uint32_t mid_line = line_start + 6;
  struct Entry {
    std::uint32_t vector;
    std::uint32_t handler;
    unsigned wait_states;
    Cycles entry;
    Cycles chain;
  };
  for (const auto& [vector_at, handler, wait_states, entry, chain] : {
           // Zero wait states: 12 (stacking, vector, first fetch), tail-chaining 6
           Entry{vector, mid_line, 0, 12, 6},
           // 5: the vector's read 5 more; a handler inside a line 5 more for that line
           Entry{vector, mid_line, 5, 22, 16},
           // a handler at a line start: its block charges that line (as a fall-through)
           Entry{vector, line_start, 5, 17, 11},
           // table and handler in SRAM: no wait states
           Entry{sram + 4 * 34, sram + 6, 5, 12, 6},
       }) {
    EXPECT_EQ(model.exception_entry(vector_at, handler, wait_states), entry) << std::hex << handler;
    EXPECT_EQ(model.tail_chain(vector_at, handler, wait_states), chain) << std::hex << handler;
  }
  // Lazy preservation stores S0..S15 and FPSCR, 17 words, at the first FP instruction; the
  // return unstacks eight words in 10, the 17 more only when they were stored.
  EXPECT_EQ(model.lazy_fp_save(), 17U);
  EXPECT_EQ(model.exception_return(false), 10U);
  EXPECT_EQ(model.exception_return(true), 27U);
}

TEST(CortexM4Timing, RegisterAccessesThroughTheApbBridgesWaitTwoCyclesOfTheirBusClock) {
  const CortexM4CycleModel model;
  Clocks running;  // the firmware's clock tree: HCLK 168 MHz, APB1 42 MHz, APB2 84 MHz
  running.sysclk_hz = running.hclk_hz = 168'000'000;
  running.pclk1_hz = 42'000'000;
  running.pclk2_hz = 84'000'000;
  const Clocks reset;  // 16 MHz everywhere
  struct Access {
    std::uint32_t address;
    Cycles running;
    Cycles at_reset;
  };
  // An APB transfer is two bus-clock cycles in place of the one-cycle AHB data phase:
  // APB2 at HCLK/2: 2 x 2 - 1 = 3; APB1 at HCLK/4: 2 x 4 - 1 = 7; undivided 2 x 1 - 1 = 1.
  for (const auto& [address, at_speed, at_reset] : {
           Access{ADC1_BASE + 0x4C, 3, 1},  // ADC1->DR
           Access{ADC2_BASE + 0x4C, 3, 1},  // ADC2->DR
           Access{DAC_BASE + 0x08, 7, 1},   // DAC->DHR12R1
           Access{TIM5_BASE, 7, 1},
           Access{GPIOE_BASE + 0x18, 0, 0},  // GPIOE->BSRR: AHB1, no bridge
           Access{RCC_BASE, 0, 0},
           Access{0xE000E100, 0, 0},  // NVIC: the core's own bus
       }) {
    EXPECT_EQ(model.register_access(address, running), at_speed) << std::hex << address;
    EXPECT_EQ(model.register_access(address, reset), at_reset) << std::hex << address;
  }
}

TEST(ThumbDecode, InstructionsThatCanChangeThePcEndABlock) {
  struct Flow {
    const char* name;
    bool branch;
  };
  // The first instruction of each case.
  for (const auto& [name, branch] : {
           Flow{"branch_back", true},
           Flow{"return_bx", true},
           Flow{"load_pc", true},
           Flow{"move_pc", true},
           Flow{"pop_with_pc", true},
           Flow{"table_branch", true},
           Flow{"push_five", false},
           Flow{"load_multiple", false},
           Flow{"literal_load", false},
           Flow{"fp_status_to_flags", false},
       }) {
    const std::vector<std::uint8_t> code = bytes_of(name);
    const auto hw = [&](std::size_t at) {
      return static_cast<std::uint16_t>(code[at] | (code[at + 1] << 8));
    };
    const Instruction decoded = decode_thumb(start_of(name), hw(0), code.size() > 2 ? hw(2) : 0);
    EXPECT_EQ(decoded.branch, branch) << name;
  }
}

}  // namespace
}  // namespace vboard
