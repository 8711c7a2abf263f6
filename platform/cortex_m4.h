// Cortex-M4 core peripherals of the private peripheral bus (SCB, SysTick, NVIC, FPU) and the
// interrupt-controller functions the firmware calls. Conventions as in device.h; compiles on the
// host too, where the virtual board takes the addresses, offsets and masks from it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "device.h"

// ---------------------------------------------------------------------------------------------
// Memory map of the system control space
// ---------------------------------------------------------------------------------------------

inline constexpr std::uint32_t SCS_BASE = 0xE000E000U;              // system control space
inline constexpr std::uint32_t SysTick_BASE = SCS_BASE + 0x0010U;   // system timer
inline constexpr std::uint32_t NVIC_BASE = SCS_BASE + 0x0100U;      // interrupt controller
inline constexpr std::uint32_t SCB_BASE = SCS_BASE + 0x0D00U;       // system control block
inline constexpr std::uint32_t FPU_BASE = SCS_BASE + 0x0F30U;       // floating-point context control

// ---------------------------------------------------------------------------------------------
// SCB: system control block
// ---------------------------------------------------------------------------------------------

struct SCB_Type {
  const volatile std::uint32_t CPUID;   // ro: processor identification
  volatile std::uint32_t ICSR;          // interrupt control and state
  volatile std::uint32_t VTOR;          // vector table offset
  volatile std::uint32_t AIRCR;         // application interrupt and reset control
  volatile std::uint32_t SCR;           // system control
  volatile std::uint32_t CCR;           // configuration and control
  volatile std::uint8_t SHPR[12];       // system handler priorities, exceptions 4..15
  volatile std::uint32_t SHCSR;         // system handler control and state
  volatile std::uint32_t CFSR;          // configurable fault status (rc_w1)
  volatile std::uint32_t HFSR;          // hard fault status (rc_w1)
  volatile std::uint32_t DFSR;          // debug fault status (rc_w1)
  volatile std::uint32_t MMFAR;         // memory-management fault address
  volatile std::uint32_t BFAR;          // bus fault address
  volatile std::uint32_t AFSR;          // auxiliary fault status
  const volatile std::uint32_t PFR[2];  // ro: processor features
  const volatile std::uint32_t DFR;     // ro: debug features
  const volatile std::uint32_t ADR;     // ro: auxiliary features
  const volatile std::uint32_t MMFR[4]; // ro: memory model features
  const volatile std::uint32_t ISAR[5]; // ro: instruction set attributes
  const volatile std::uint32_t RESERVED0[5];
  volatile std::uint32_t CPACR;         // coprocessor access control
};
static_assert(offsetof(SCB_Type, CPUID) == 0x00);
static_assert(offsetof(SCB_Type, ICSR) == 0x04);
static_assert(offsetof(SCB_Type, VTOR) == 0x08);
static_assert(offsetof(SCB_Type, AIRCR) == 0x0C);
static_assert(offsetof(SCB_Type, SCR) == 0x10);
static_assert(offsetof(SCB_Type, CCR) == 0x14);
static_assert(offsetof(SCB_Type, SHPR) == 0x18);
static_assert(offsetof(SCB_Type, SHCSR) == 0x24);
static_assert(offsetof(SCB_Type, CFSR) == 0x28);
static_assert(offsetof(SCB_Type, HFSR) == 0x2C);
static_assert(offsetof(SCB_Type, BFAR) == 0x38);
static_assert(offsetof(SCB_Type, PFR) == 0x40);
static_assert(offsetof(SCB_Type, ISAR) == 0x60);
static_assert(offsetof(SCB_Type, CPACR) == 0x88);

// SCB_AIRCR: a write takes effect only with the key in VECTKEY; reads return 0xFA05 there.
inline constexpr std::uint32_t SCB_AIRCR_VECTRESET = 1U << 0;      // local reset (debug only)
inline constexpr std::uint32_t SCB_AIRCR_VECTCLRACTIVE = 1U << 1;  // clear active state (debug only)
inline constexpr std::uint32_t SCB_AIRCR_SYSRESETREQ = 1U << 2;    // request a system reset
inline constexpr std::uint32_t SCB_AIRCR_PRIGROUP_Pos = 8U;        // priority grouping: bits of sub-priority = PRIGROUP + 1
inline constexpr std::uint32_t SCB_AIRCR_PRIGROUP_Msk = 0x7U << SCB_AIRCR_PRIGROUP_Pos;
inline constexpr std::uint32_t SCB_AIRCR_PRIGROUP = SCB_AIRCR_PRIGROUP_Msk;
inline constexpr std::uint32_t SCB_AIRCR_ENDIANESS = 1U << 15;     // ro: 0, little-endian
inline constexpr std::uint32_t SCB_AIRCR_VECTKEY_Pos = 16U;        // register key
inline constexpr std::uint32_t SCB_AIRCR_VECTKEY_Msk = 0xFFFFU << SCB_AIRCR_VECTKEY_Pos;
inline constexpr std::uint32_t SCB_AIRCR_VECTKEY = SCB_AIRCR_VECTKEY_Msk;
inline constexpr std::uint32_t SCB_AIRCR_VECTKEY_WRITE = 0x05FAU;  // key a write must carry
inline constexpr std::uint32_t SCB_AIRCR_VECTKEYSTAT_READ = 0xFA05U;  // what a read shows in VECTKEY

// SCB_VTOR
inline constexpr std::uint32_t SCB_VTOR_TBLOFF_Pos = 9U;  // table base, 512-byte aligned
inline constexpr std::uint32_t SCB_VTOR_TBLOFF_Msk = 0x7FFFFFU << SCB_VTOR_TBLOFF_Pos;
inline constexpr std::uint32_t SCB_VTOR_TBLOFF = SCB_VTOR_TBLOFF_Msk;

// SCB_CPACR: 2 bits per coprocessor (0 denied, 1 privileged, 3 full); CP10 and CP11 are the FPU
inline constexpr std::uint32_t SCB_CPACR_CP10_Pos = 20U;  // FPU, single-precision data processing
inline constexpr std::uint32_t SCB_CPACR_CP10_Msk = 0x3U << SCB_CPACR_CP10_Pos;
inline constexpr std::uint32_t SCB_CPACR_CP10 = SCB_CPACR_CP10_Msk;
inline constexpr std::uint32_t SCB_CPACR_CP11_Pos = 22U;  // FPU, must match CP10
inline constexpr std::uint32_t SCB_CPACR_CP11_Msk = 0x3U << SCB_CPACR_CP11_Pos;
inline constexpr std::uint32_t SCB_CPACR_CP11 = SCB_CPACR_CP11_Msk;

// SCB_SHCSR: the fault enables (the system never sets them, so faults escalate to HardFault)
inline constexpr std::uint32_t SCB_SHCSR_MEMFAULTENA = 1U << 16;  // memory-management fault on
inline constexpr std::uint32_t SCB_SHCSR_BUSFAULTENA = 1U << 17;  // bus fault on
inline constexpr std::uint32_t SCB_SHCSR_USGFAULTENA = 1U << 18;  // usage fault on

// SCB_HFSR
inline constexpr std::uint32_t SCB_HFSR_FORCED = 1U << 30;  // rc_w1: escalated configurable fault

// SCB_CFSR: usage fault part
inline constexpr std::uint32_t SCB_CFSR_NOCP = 1U << 19;  // rc_w1: coprocessor (FPU) access denied

// ---------------------------------------------------------------------------------------------
// SysTick: 24-bit system timer
// ---------------------------------------------------------------------------------------------

struct SysTick_Type {
  volatile std::uint32_t CTRL;         // control and status
  volatile std::uint32_t LOAD;         // reload value, 24 bits
  volatile std::uint32_t VAL;          // current value; any write clears it and COUNTFLAG
  const volatile std::uint32_t CALIB;  // ro: calibration
};
static_assert(offsetof(SysTick_Type, CTRL) == 0x00);
static_assert(offsetof(SysTick_Type, LOAD) == 0x04);
static_assert(offsetof(SysTick_Type, VAL) == 0x08);
static_assert(offsetof(SysTick_Type, CALIB) == 0x0C);

inline constexpr std::uint32_t SysTick_CTRL_ENABLE_Msk = 1U << 0;      // counter on
inline constexpr std::uint32_t SysTick_CTRL_TICKINT_Msk = 1U << 1;     // exception at zero
inline constexpr std::uint32_t SysTick_CTRL_CLKSOURCE_Msk = 1U << 2;   // processor clock (else HCLK/8)
inline constexpr std::uint32_t SysTick_CTRL_COUNTFLAG_Msk = 1U << 16;  // ro: counted to 0 since last read; cleared by reading
inline constexpr std::uint32_t SysTick_LOAD_RELOAD_Msk = 0xFFFFFFU;    // reload value

// ---------------------------------------------------------------------------------------------
// NVIC: nested vectored interrupt controller
// ---------------------------------------------------------------------------------------------

struct NVIC_Type {
  volatile std::uint32_t ISER[8];  // set-enable: writing 1 enables, 0 has no effect
  const volatile std::uint32_t RESERVED0[24];
  volatile std::uint32_t ICER[8];  // clear-enable: writing 1 disables
  const volatile std::uint32_t RESERVED1[24];
  volatile std::uint32_t ISPR[8];  // set-pending
  const volatile std::uint32_t RESERVED2[24];
  volatile std::uint32_t ICPR[8];  // clear-pending
  const volatile std::uint32_t RESERVED3[24];
  const volatile std::uint32_t IABR[8];  // ro: active
  const volatile std::uint32_t RESERVED4[56];
  volatile std::uint8_t IP[240];   // priority per interrupt; only the upper __NVIC_PRIO_BITS exist
  const volatile std::uint32_t RESERVED5[644];
  volatile std::uint32_t STIR;     // write only: software trigger
};
static_assert(offsetof(NVIC_Type, ISER) == 0x000);
static_assert(offsetof(NVIC_Type, ICER) == 0x080);
static_assert(offsetof(NVIC_Type, ISPR) == 0x100);
static_assert(offsetof(NVIC_Type, ICPR) == 0x180);
static_assert(offsetof(NVIC_Type, IABR) == 0x200);
static_assert(offsetof(NVIC_Type, IP) == 0x300);
static_assert(offsetof(NVIC_Type, STIR) == 0xE00);

// ---------------------------------------------------------------------------------------------
// FPU: floating-point context control
// ---------------------------------------------------------------------------------------------

struct FPU_Type {
  const volatile std::uint32_t RESERVED0;
  volatile std::uint32_t FPCCR;         // context control
  volatile std::uint32_t FPCAR;         // address of the reserved context space
  volatile std::uint32_t FPDSCR;        // default FPSCR of a new context
  const volatile std::uint32_t MVFR0;   // ro: media and FP features 0
  const volatile std::uint32_t MVFR1;   // ro: media and FP features 1
};
static_assert(offsetof(FPU_Type, FPCCR) == 0x04);
static_assert(offsetof(FPU_Type, FPCAR) == 0x08);
static_assert(offsetof(FPU_Type, FPDSCR) == 0x0C);

// FPU_FPCCR (reset 0xC0000000: automatic and lazy saving of the FP context on exception entry)
inline constexpr std::uint32_t FPU_FPCCR_LSPACT = 1U << 0;  // lazy save pending
inline constexpr std::uint32_t FPU_FPCCR_LSPEN = 1U << 30;  // lazy state preservation on
inline constexpr std::uint32_t FPU_FPCCR_ASPEN = 1U << 31;  // automatic state preservation on

inline constexpr Peripheral<SCB_Type, SCB_BASE> SCB{};
inline constexpr Peripheral<SysTick_Type, SysTick_BASE> SysTick{};
inline constexpr Peripheral<NVIC_Type, NVIC_BASE> NVIC{};
inline constexpr Peripheral<FPU_Type, FPU_BASE> FPU{};

// ---------------------------------------------------------------------------------------------
// Interrupt-controller functions
// ---------------------------------------------------------------------------------------------

// Sets the split of each priority byte into pre-emption and sub-priority (AIRCR.PRIGROUP, 0..7).
// The write carries the register key, without which the core ignores it; the other bits of the
// register are written back as read.
inline void NVIC_SetPriorityGrouping(std::uint32_t PriorityGroup) {
  std::uint32_t value = SCB->AIRCR;
  value &= ~(SCB_AIRCR_VECTKEY_Msk | SCB_AIRCR_PRIGROUP_Msk);
  value |= (SCB_AIRCR_VECTKEY_WRITE << SCB_AIRCR_VECTKEY_Pos) |
           ((PriorityGroup << SCB_AIRCR_PRIGROUP_Pos) & SCB_AIRCR_PRIGROUP_Msk);
  SCB->AIRCR = value;
}

// The grouping set by NVIC_SetPriorityGrouping.
inline std::uint32_t NVIC_GetPriorityGrouping() {
  return (SCB->AIRCR & SCB_AIRCR_PRIGROUP_Msk) >> SCB_AIRCR_PRIGROUP_Pos;
}

// The priority value (right-aligned in __NVIC_PRIO_BITS bits) for a pre-emption priority and a
// sub-priority under a grouping. The grouping gives 7 - PRIGROUP pre-emption bits of the 8-bit
// byte; only __NVIC_PRIO_BITS of them exist, so the split is clipped to those.
constexpr std::uint32_t NVIC_EncodePriority(std::uint32_t PriorityGroup, std::uint32_t PreemptPriority,
                                            std::uint32_t SubPriority) {
  const std::uint32_t group = PriorityGroup & 0x7U;
  const std::uint32_t preempt_bits = (7U - group) > __NVIC_PRIO_BITS ? __NVIC_PRIO_BITS : 7U - group;
  const std::uint32_t sub_bits = (group + __NVIC_PRIO_BITS) < 7U ? 0U : group + __NVIC_PRIO_BITS - 7U;
  return ((PreemptPriority & ((1U << preempt_bits) - 1U)) << sub_bits) |
         (SubPriority & ((1U << sub_bits) - 1U));
}

// Writes a priority (right-aligned in __NVIC_PRIO_BITS bits) to an interrupt's priority byte,
// where it occupies the upper bits; a negative number names a system exception (SHPR).
inline void NVIC_SetPriority(IRQn_Type IRQn, std::uint32_t priority) {
  const auto byte = static_cast<std::uint8_t>((priority << (8U - __NVIC_PRIO_BITS)) & 0xFFU);
  if (IRQn >= 0) {
    NVIC->IP[static_cast<std::uint32_t>(IRQn)] = byte;
  } else {
    // Exception number = IRQn + 16; SHPR starts at exception 4.
    SCB->SHPR[static_cast<std::uint32_t>(IRQn + 16 - 4)] = byte;
  }
}

// Enables a device interrupt: one write of its bit to the set-enable register, so no other
// interrupt's enable can be disturbed.
inline void NVIC_EnableIRQ(IRQn_Type IRQn) {
  if (IRQn >= 0) {
    const auto n = static_cast<std::uint32_t>(IRQn);
    NVIC->ISER[n >> 5U] = 1U << (n & 0x1FU);
  }
}
