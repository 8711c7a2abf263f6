// Low-layer bus clock calls: the peripheral clock enables of the RCC.
#pragma once

#include <cstdint>

#include "device.h"
#include "ll_common.h"

// Peripheral masks, the enable bits of RCC_AHB1ENR, RCC_APB1ENR and RCC_APB2ENR.
inline constexpr std::uint32_t LL_AHB1_GRP1_PERIPH_GPIOA = RCC_AHB1ENR_GPIOAEN;
inline constexpr std::uint32_t LL_AHB1_GRP1_PERIPH_GPIOB = RCC_AHB1ENR_GPIOBEN;
inline constexpr std::uint32_t LL_AHB1_GRP1_PERIPH_GPIOC = RCC_AHB1ENR_GPIOCEN;
inline constexpr std::uint32_t LL_AHB1_GRP1_PERIPH_GPIOD = RCC_AHB1ENR_GPIODEN;
inline constexpr std::uint32_t LL_AHB1_GRP1_PERIPH_GPIOE = RCC_AHB1ENR_GPIOEEN;
inline constexpr std::uint32_t LL_AHB1_GRP1_PERIPH_GPIOH = RCC_AHB1ENR_GPIOHEN;
inline constexpr std::uint32_t LL_APB1_GRP1_PERIPH_TIM5 = RCC_APB1ENR_TIM5EN;
inline constexpr std::uint32_t LL_APB1_GRP1_PERIPH_PWR = RCC_APB1ENR_PWREN;
inline constexpr std::uint32_t LL_APB1_GRP1_PERIPH_DAC1 = RCC_APB1ENR_DACEN;
inline constexpr std::uint32_t LL_APB2_GRP1_PERIPH_ADC1 = RCC_APB2ENR_ADC1EN;
inline constexpr std::uint32_t LL_APB2_GRP1_PERIPH_ADC2 = RCC_APB2ENR_ADC2EN;
inline constexpr std::uint32_t LL_APB2_GRP1_PERIPH_SYSCFG = RCC_APB2ENR_SYSCFGEN;

namespace ll {

// Sets clock enable bits, then reads the register back. The enable reaches the peripheral a
// couple of bus cycles after the write; the read cannot complete before the write has, so the
// caller may access the peripheral right after the call.
inline void enable_clock(volatile std::uint32_t& enable_register, std::uint32_t periphs) {
  set_bits(enable_register, periphs);
  [[maybe_unused]] const std::uint32_t settled = enable_register;
}

}  // namespace ll

inline void LL_AHB1_GRP1_EnableClock(std::uint32_t Periphs) { ll::enable_clock(RCC->AHB1ENR, Periphs); }

inline void LL_APB1_GRP1_EnableClock(std::uint32_t Periphs) { ll::enable_clock(RCC->APB1ENR, Periphs); }

inline void LL_APB2_GRP1_EnableClock(std::uint32_t Periphs) { ll::enable_clock(RCC->APB2ENR, Periphs); }
