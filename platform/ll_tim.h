// Low-layer timer calls: time base and output-compare set-up of TIM5, starting the channel and
// the counter.
#pragma once

#include <cstdint>

#include "device.h"
#include "ll_common.h"

// Channel encoding: channel n is its enable bit in CCER, TIM_CCER_CC1E << 4(n - 1).
inline constexpr std::uint32_t LL_TIM_CHANNEL_CH1 = TIM_CCER_CC1E;

// LL_TIM_InitTypeDef values, in place in TIM_CR1.
inline constexpr std::uint32_t LL_TIM_COUNTERMODE_UP = 0U;                        // DIR, CMS clear
inline constexpr std::uint32_t LL_TIM_CLOCKDIVISION_DIV1 = 0U << TIM_CR1_CKD_Pos;

// LL_TIM_OC_InitTypeDef values, as channel 1's fields of CCMR1 and CCER hold them.
inline constexpr std::uint32_t LL_TIM_OCMODE_PWM1 = TIM_CCMR_OCM_PWM1 << TIM_CCMR1_OC1M_Pos;
inline constexpr std::uint32_t LL_TIM_OCSTATE_DISABLE = 0U;   // CC1E clear
inline constexpr std::uint32_t LL_TIM_OCPOLARITY_HIGH = 0U;   // CC1P clear
inline constexpr std::uint32_t LL_TIM_OCIDLESTATE_LOW = 0U;   // advanced-control timers only
static_assert(LL_TIM_OCMODE_PWM1 == 0x60U);

// Scalar arguments.
inline constexpr std::uint32_t LL_TIM_CLOCKSOURCE_INTERNAL = 0U;            // SMS = 0, ECE clear
inline constexpr std::uint32_t LL_TIM_TRGO_UPDATE = 2U << TIM_CR2_MMS_Pos;  // TRGO on update
static_assert(LL_TIM_TRGO_UPDATE == 0x20U);

struct LL_TIM_InitTypeDef {
  std::uint16_t Prescaler;         // counter clock = kernel clock / (Prescaler + 1)
  std::uint32_t CounterMode;       // LL_TIM_COUNTERMODE_*
  std::uint32_t Autoreload;        // the counter's last value
  std::uint32_t ClockDivision;     // LL_TIM_CLOCKDIVISION_*
  std::uint8_t RepetitionCounter;  // advanced-control timers only
};

struct LL_TIM_OC_InitTypeDef {
  std::uint32_t OCMode;        // LL_TIM_OCMODE_*
  std::uint32_t OCState;       // LL_TIM_OCSTATE_*
  std::uint32_t OCNState;      // complementary output, advanced-control timers only
  std::uint32_t CompareValue;  // CCRx
  std::uint32_t OCPolarity;    // LL_TIM_OCPOLARITY_*
  std::uint32_t OCNPolarity;   // advanced-control timers only
  std::uint32_t OCIdleState;   // advanced-control timers only
  std::uint32_t OCNIdleState;  // advanced-control timers only
};

namespace ll {

// Index 0..3 of a channel constant, or 4 for a value that names no single channel.
constexpr std::uint32_t tim_channel_index(std::uint32_t channel) {
  for (std::uint32_t index = 0U; index < 4U; ++index) {
    if (channel == (TIM_CCER_CC1E << (TIM_CCER_CH_STRIDE * index))) {
      return index;
    }
  }
  return 4U;
}

// Channels 1 and 2 share CCMR1, 3 and 4 CCMR2; the second of a pair sits 8 bits higher.
inline volatile std::uint32_t& tim_ccmr(TIM_TypeDef* tim, std::uint32_t index) {
  return index < 2U ? tim->CCMR1 : tim->CCMR2;
}
constexpr std::uint32_t tim_ccmr_shift(std::uint32_t index) { return (index % 2U) * TIM_CCMR_CH_STRIDE; }
constexpr std::uint32_t tim_ccer_shift(std::uint32_t index) { return index * TIM_CCER_CH_STRIDE; }

inline volatile std::uint32_t& tim_ccr(TIM_TypeDef* tim, std::uint32_t index) {
  switch (index) {
    case 0U:
      return tim->CCR1;
    case 1U:
      return tim->CCR2;
    case 2U:
      return tim->CCR3;
    default:
      return tim->CCR4;
  }
}

}  // namespace ll

// Time base. The update event generated at the end loads the prescaler at once (PSC is
// buffered) and clears the counter; the counter is not started. TIM5 has no repetition
// counter, so RepetitionCounter is not written.
[[gnu::always_inline]] inline ErrorStatus LL_TIM_Init(TIM_TypeDef* TIMx, const LL_TIM_InitTypeDef* TIM_InitStruct) {
  const LL_TIM_InitTypeDef& init = *TIM_InitStruct;
  ll::modify(TIMx->CR1, TIM_CR1_DIR | TIM_CR1_CMS | TIM_CR1_CKD, init.CounterMode | init.ClockDivision);
  TIMx->ARR = init.Autoreload;
  TIMx->PSC = init.Prescaler;
  TIMx->EGR = TIM_EGR_UG;
  return SUCCESS;
}

inline void LL_TIM_DisableARRPreload(TIM_TypeDef* TIMx) { ll::clear_bits(TIMx->CR1, TIM_CR1_ARPE); }

inline void LL_TIM_SetClockSource(TIM_TypeDef* TIMx, std::uint32_t ClockSource) {
  ll::modify(TIMx->SMCR, TIM_SMCR_SMS | TIM_SMCR_ECE, ClockSource);
}

// From now on a CCRx write goes to the preload register, copied to the active one at updates.
inline void LL_TIM_OC_EnablePreload(TIM_TypeDef* TIMx, std::uint32_t Channel) {
  const std::uint32_t index = ll::tim_channel_index(Channel);
  ll::set_bits(ll::tim_ccmr(TIMx, index), TIM_CCMR1_OC1PE << ll::tim_ccmr_shift(index));
}

// The channel is disabled first, so it cannot output a half-configured mode; the three
// registers are then written in the order CCMRx, CCRx, CCER.
[[gnu::always_inline]] inline ErrorStatus LL_TIM_OC_Init(TIM_TypeDef* TIMx, std::uint32_t Channel, const LL_TIM_OC_InitTypeDef* TIM_OC_InitStruct) {
  const std::uint32_t index = ll::tim_channel_index(Channel);
  if (index > 3U) {
    return ERROR;
  }
  const LL_TIM_OC_InitTypeDef& init = *TIM_OC_InitStruct;
  const std::uint32_t ccmr_shift = ll::tim_ccmr_shift(index);
  const std::uint32_t ccer_shift = ll::tim_ccer_shift(index);
  ll::clear_bits(TIMx->CCER, TIM_CCER_CC1E << ccer_shift);
  std::uint32_t ccer = TIMx->CCER;
  volatile std::uint32_t& ccmr_register = ll::tim_ccmr(TIMx, index);
  std::uint32_t ccmr = ccmr_register;
  ccmr &= ~((TIM_CCMR1_CC1S | TIM_CCMR1_OC1M) << ccmr_shift);
  ccmr |= init.OCMode << ccmr_shift;
  ccer &= ~((TIM_CCER_CC1P | TIM_CCER_CC1E) << ccer_shift);
  ccer |= (init.OCPolarity | init.OCState) << ccer_shift;
  ccmr_register = ccmr;
  ll::tim_ccr(TIMx, index) = init.CompareValue;
  TIMx->CCER = ccer;
  return SUCCESS;
}

inline void LL_TIM_OC_DisableFast(TIM_TypeDef* TIMx, std::uint32_t Channel) {
  const std::uint32_t index = ll::tim_channel_index(Channel);
  ll::clear_bits(ll::tim_ccmr(TIMx, index), TIM_CCMR1_OC1FE << ll::tim_ccmr_shift(index));
}

inline void LL_TIM_SetTriggerOutput(TIM_TypeDef* TIMx, std::uint32_t TimerSynchronization) {
  ll::modify(TIMx->CR2, TIM_CR2_MMS, TimerSynchronization);
}

inline void LL_TIM_DisableMasterSlaveMode(TIM_TypeDef* TIMx) { ll::clear_bits(TIMx->SMCR, TIM_SMCR_MSM); }

inline void LL_TIM_CC_EnableChannel(TIM_TypeDef* TIMx, std::uint32_t Channels) { ll::set_bits(TIMx->CCER, Channels); }

inline void LL_TIM_EnableCounter(TIM_TypeDef* TIMx) { ll::set_bits(TIMx->CR1, TIM_CR1_CEN); }
