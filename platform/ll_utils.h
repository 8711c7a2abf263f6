// Low-layer utility calls: the 1 ms system tick and the record of the core clock.
#pragma once

#include <cstdint>

#include "cortex_m4.h"
#include "system.h"

// SysTick wraps every millisecond at the given core clock, counting the processor clock; the
// tick exception stays disabled.
inline void LL_Init1msTick(std::uint32_t HCLKFrequency) {
  SysTick->LOAD = (HCLKFrequency / 1000U) - 1U;
  SysTick->VAL = 0U;
  SysTick->CTRL = SysTick_CTRL_CLKSOURCE_Msk | SysTick_CTRL_ENABLE_Msk;
}

inline void LL_SetSystemCoreClock(std::uint32_t HCLKFrequency) { SystemCoreClock = HCLKFrequency; }
