// Bit vocabulary of the firmware: single-bit masks and the board's LED switches. A pin is
// driven through its port's BSRR: the mask sets the pin, the mask shifted left by 16 clears it.
#pragma once

#include <cstdint>

#include "platform/device.h"

inline constexpr std::uint32_t BIT_0 = 1U << 0;
inline constexpr std::uint32_t BIT_1 = 1U << 1;
inline constexpr std::uint32_t BIT_2 = 1U << 2;
inline constexpr std::uint32_t BIT_3 = 1U << 3;
inline constexpr std::uint32_t BIT_4 = 1U << 4;
inline constexpr std::uint32_t BIT_5 = 1U << 5;
inline constexpr std::uint32_t BIT_6 = 1U << 6;
inline constexpr std::uint32_t BIT_7 = 1U << 7;
inline constexpr std::uint32_t BIT_8 = 1U << 8;
inline constexpr std::uint32_t BIT_9 = 1U << 9;
inline constexpr std::uint32_t BIT_10 = 1U << 10;
inline constexpr std::uint32_t BIT_11 = 1U << 11;
inline constexpr std::uint32_t BIT_12 = 1U << 12;
inline constexpr std::uint32_t BIT_13 = 1U << 13;
inline constexpr std::uint32_t BIT_14 = 1U << 14;
inline constexpr std::uint32_t BIT_15 = 1U << 15;
inline constexpr std::uint32_t BIT_16 = 1U << 16;
inline constexpr std::uint32_t BIT_17 = 1U << 17;
inline constexpr std::uint32_t BIT_18 = 1U << 18;
inline constexpr std::uint32_t BIT_19 = 1U << 19;
inline constexpr std::uint32_t BIT_20 = 1U << 20;
inline constexpr std::uint32_t BIT_21 = 1U << 21;
inline constexpr std::uint32_t BIT_22 = 1U << 22;
inline constexpr std::uint32_t BIT_23 = 1U << 23;
inline constexpr std::uint32_t BIT_24 = 1U << 24;
inline constexpr std::uint32_t BIT_25 = 1U << 25;
inline constexpr std::uint32_t BIT_26 = 1U << 26;
inline constexpr std::uint32_t BIT_27 = 1U << 27;
inline constexpr std::uint32_t BIT_28 = 1U << 28;
inline constexpr std::uint32_t BIT_29 = 1U << 29;
inline constexpr std::uint32_t BIT_30 = 1U << 30;
inline constexpr std::uint32_t BIT_31 = 1U << 31;

// Further names of bits 3 to 6.
inline constexpr std::uint32_t S370 = BIT_3;
inline constexpr std::uint32_t S371 = BIT_4;
inline constexpr std::uint32_t S372 = BIT_5;
inline constexpr std::uint32_t S373 = BIT_6;

// The Discovery board's LEDs on PD12..PD15 (green, orange, red, blue) and a spare on PA9.
#define LED_GR_ON (GPIOD->BSRR = BIT_12)
#define LED_GR_OFF (GPIOD->BSRR = BIT_12 << 16)
#define LED_OR_ON (GPIOD->BSRR = BIT_13)
#define LED_OR_OFF (GPIOD->BSRR = BIT_13 << 16)
#define LED_RD_ON (GPIOD->BSRR = BIT_14)
#define LED_RD_OFF (GPIOD->BSRR = BIT_14 << 16)
#define LED_BL_ON (GPIOD->BSRR = BIT_15)
#define LED_BL_OFF (GPIOD->BSRR = BIT_15 << 16)
#define LED_GRGR_ON (GPIOA->BSRR = BIT_9)
#define LED_GRGR_OFF (GPIOA->BSRR = BIT_9 << 16)
