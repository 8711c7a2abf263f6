// Low-layer clock-tree calls: the HSE oscillator, the main PLL, the bus prescalers and the
// system clock switch.
#pragma once

#include <cstdint>

#include "device.h"
#include "ll_common.h"

// PLL input source (RCC_PLLCFGR.PLLSRC).
inline constexpr std::uint32_t LL_RCC_PLLSOURCE_HSE = RCC_PLLCFGR_PLLSRC;
// PLL input divider M, in place in RCC_PLLCFGR.PLLM.
inline constexpr std::uint32_t LL_RCC_PLLM_DIV_8 = 8U << RCC_PLLCFGR_PLLM_Pos;
// PLL system output divider P, in place in RCC_PLLCFGR.PLLP.
inline constexpr std::uint32_t LL_RCC_PLLP_DIV_2 = 0U << RCC_PLLCFGR_PLLP_Pos;
// Bus prescalers, in place in RCC_CFGR.
inline constexpr std::uint32_t LL_RCC_SYSCLK_DIV_1 = 0U << RCC_CFGR_HPRE_Pos;
inline constexpr std::uint32_t LL_RCC_APB1_DIV_4 = 5U << RCC_CFGR_PPRE1_Pos;
inline constexpr std::uint32_t LL_RCC_APB2_DIV_2 = 4U << RCC_CFGR_PPRE2_Pos;
// System clock selection (RCC_CFGR.SW) and the status that reports it (RCC_CFGR.SWS).
inline constexpr std::uint32_t LL_RCC_SYS_CLKSOURCE_PLL = 2U << RCC_CFGR_SW_Pos;
inline constexpr std::uint32_t LL_RCC_SYS_CLKSOURCE_STATUS_PLL = 2U << RCC_CFGR_SWS_Pos;

static_assert(LL_RCC_PLLSOURCE_HSE == 0x00400000U);
static_assert(LL_RCC_APB1_DIV_4 == 0x1400U && LL_RCC_APB2_DIV_2 == 0x8000U);
static_assert(LL_RCC_SYS_CLKSOURCE_PLL == 2U && LL_RCC_SYS_CLKSOURCE_STATUS_PLL == 8U);

inline void LL_RCC_HSE_Enable() { ll::set_bits(RCC->CR, RCC_CR_HSEON); }

inline std::uint32_t LL_RCC_HSE_IsReady() { return (RCC->CR & RCC_CR_HSERDY) == RCC_CR_HSERDY ? 1U : 0U; }

inline void LL_RCC_PLL_Enable() { ll::set_bits(RCC->CR, RCC_CR_PLLON); }

inline std::uint32_t LL_RCC_PLL_IsReady() { return (RCC->CR & RCC_CR_PLLRDY) == RCC_CR_PLLRDY ? 1U : 0U; }

// Configures the PLL's input and its system output: source, M and N in one write, then P.
// Every other bit, the 48 MHz-domain divider Q included, keeps its value. Call with the PLL off:
// the hardware ignores PLLCFGR writes while the PLL runs.
inline void LL_RCC_PLL_ConfigDomain_SYS(std::uint32_t Source, std::uint32_t PLLM, std::uint32_t PLLN,
                                        std::uint32_t PLLP_R) {
  ll::modify(RCC->PLLCFGR, RCC_PLLCFGR_PLLSRC | RCC_PLLCFGR_PLLM | RCC_PLLCFGR_PLLN,
             Source | PLLM | (PLLN << RCC_PLLCFGR_PLLN_Pos));
  ll::modify(RCC->PLLCFGR, RCC_PLLCFGR_PLLP, PLLP_R);
}

inline void LL_RCC_SetAHBPrescaler(std::uint32_t Prescaler) { ll::modify(RCC->CFGR, RCC_CFGR_HPRE, Prescaler); }

inline void LL_RCC_SetAPB1Prescaler(std::uint32_t Prescaler) { ll::modify(RCC->CFGR, RCC_CFGR_PPRE1, Prescaler); }

inline void LL_RCC_SetAPB2Prescaler(std::uint32_t Prescaler) { ll::modify(RCC->CFGR, RCC_CFGR_PPRE2, Prescaler); }

inline void LL_RCC_SetSysClkSource(std::uint32_t Source) { ll::modify(RCC->CFGR, RCC_CFGR_SW, Source); }

// The clock the hardware has actually switched to (lags LL_RCC_SetSysClkSource).
inline std::uint32_t LL_RCC_GetSysClkSource() { return RCC->CFGR & RCC_CFGR_SWS; }
