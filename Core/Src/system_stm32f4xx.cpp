// The system module: the first C++ code after reset, which grants the FPU access, points the
// core at the vector table, and the record of the core clock.
#include <cstdint>

#include "platform/cortex_m4.h"
#include "platform/device.h"
#include "platform/system.h"

// Offset of the vector table from the start of flash (a multiple of 512).
namespace {
constexpr std::uint32_t VECT_TAB_OFFSET = 0x00000000U;
static_assert(VECT_TAB_OFFSET % 512U == 0U, "the vector table base must be 512-byte aligned");
constexpr std::uint32_t cpacr_fpu_full_access = SCB_CPACR_CP10 | SCB_CPACR_CP11;
static_assert(cpacr_fpu_full_access == 0x00F00000U);
}  // namespace

extern "C" {

// The core runs from the 16 MHz internal oscillator until the clock set-up switches it.
std::uint32_t SystemCoreClock = HSI_VALUE;

// Until CPACR grants CP10 and CP11, every floating-point instruction (even a register move or a
// vpush in a prologue) raises a usage fault, which escalates to HardFault. So no floating-point
// instruction may run before this write: the reset handler is integer-only assembly, and this
// function stays an out-of-line call there, so nothing of the code after it can be scheduled
// before it. No barrier follows the write: the return and the integer-only run-time start-up
// lie between it and the first floating-point instruction, in main.
void SystemInit() {
  SCB->CPACR |= cpacr_fpu_full_access;
  SCB->VTOR = FLASH_BASE | VECT_TAB_OFFSET;
}

}  // extern "C"
