// Low-layer port calls: pin set-up and the output latch reset.
#pragma once

#include <cstdint>

#include "device.h"
#include "ll_common.h"

// Pin masks, one bit per pin number (the pins the board and the system name).
inline constexpr std::uint32_t LL_GPIO_PIN_0 = 1U << 0;
inline constexpr std::uint32_t LL_GPIO_PIN_1 = 1U << 1;
inline constexpr std::uint32_t LL_GPIO_PIN_2 = 1U << 2;
inline constexpr std::uint32_t LL_GPIO_PIN_3 = 1U << 3;
inline constexpr std::uint32_t LL_GPIO_PIN_4 = 1U << 4;
inline constexpr std::uint32_t LL_GPIO_PIN_5 = 1U << 5;
inline constexpr std::uint32_t LL_GPIO_PIN_8 = 1U << 8;
inline constexpr std::uint32_t LL_GPIO_PIN_12 = 1U << 12;
inline constexpr std::uint32_t LL_GPIO_PIN_13 = 1U << 13;
inline constexpr std::uint32_t LL_GPIO_PIN_14 = 1U << 14;
inline constexpr std::uint32_t LL_GPIO_PIN_15 = 1U << 15;

// Field values, as a pin's field of MODER, OSPEEDR, OTYPER and PUPDR holds them.
inline constexpr std::uint32_t LL_GPIO_MODE_INPUT = GPIO_MODER_INPUT;
inline constexpr std::uint32_t LL_GPIO_MODE_OUTPUT = GPIO_MODER_OUTPUT;
inline constexpr std::uint32_t LL_GPIO_MODE_ALTERNATE = GPIO_MODER_ALTERNATE;
inline constexpr std::uint32_t LL_GPIO_MODE_ANALOG = GPIO_MODER_ANALOG;
inline constexpr std::uint32_t LL_GPIO_SPEED_FREQ_LOW = 0U;
inline constexpr std::uint32_t LL_GPIO_OUTPUT_PUSHPULL = 0U;
inline constexpr std::uint32_t LL_GPIO_PULL_NO = GPIO_PUPDR_NONE;

struct LL_GPIO_InitTypeDef {
  std::uint32_t Pin;         // mask of the pins to configure
  std::uint32_t Mode;        // LL_GPIO_MODE_*
  std::uint32_t Speed;       // LL_GPIO_SPEED_FREQ_*, output and alternate-function pins only
  std::uint32_t OutputType;  // LL_GPIO_OUTPUT_*, output and alternate-function pins only
  std::uint32_t Pull;        // LL_GPIO_PULL_*
  std::uint32_t Alternate;   // alternate function 0..15, alternate-function pins only
};

// Drives the given output latches low with one store to BSRR: no other pin can change.
inline void LL_GPIO_ResetOutputPin(GPIO_TypeDef* GPIOx, std::uint32_t PinMask) {
  GPIOx->BSRR = PinMask << GPIO_BSRR_BR_Pos;
}

// Configures every pin of the mask, lowest pin first. Speed and output type are written only
// for output and alternate-function pins, the function only for alternate-function pins, the
// pull for every pin, and the mode last: a pin becomes an output only once its driver is set
// up, so it never drives with a stale speed or type.
[[gnu::always_inline]] inline ErrorStatus LL_GPIO_Init(GPIO_TypeDef* GPIOx, const LL_GPIO_InitTypeDef* GPIO_InitStruct) {
  const LL_GPIO_InitTypeDef& init = *GPIO_InitStruct;
  for (std::uint32_t pin = 0U; pin < GPIO_PIN_COUNT; ++pin) {
    if ((init.Pin & (1U << pin)) == 0U) {
      continue;
    }
    const std::uint32_t two_bit = pin * 2U;
    if (init.Mode == LL_GPIO_MODE_OUTPUT || init.Mode == LL_GPIO_MODE_ALTERNATE) {
      ll::modify(GPIOx->OSPEEDR, GPIO_OSPEEDR_FIELD_Msk << two_bit, init.Speed << two_bit);
      ll::modify(GPIOx->OTYPER, GPIO_OTYPER_FIELD_Msk << pin, init.OutputType << pin);
    }
    ll::modify(GPIOx->PUPDR, GPIO_PUPDR_FIELD_Msk << two_bit, init.Pull << two_bit);
    if (init.Mode == LL_GPIO_MODE_ALTERNATE) {
      const std::uint32_t four_bit = (pin % 8U) * 4U;
      ll::modify(GPIOx->AFR[pin / 8U], GPIO_AFR_FIELD_Msk << four_bit, init.Alternate << four_bit);
    }
    ll::modify(GPIOx->MODER, GPIO_MODER_FIELD_Msk << two_bit, init.Mode << two_bit);
  }
  return SUCCESS;
}
