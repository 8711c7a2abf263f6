// The main module's header: the platform layer, the board's pin labels, the priority
// groupings, and the filter state shared with the sample interrupt.
#pragma once

#include <cstdint>

#include "platform/cortex_m4.h"
#include "platform/device.h"
#include "filter.h"
#include "platform/ll_adc.h"
#include "platform/ll_bus.h"
#include "platform/ll_dac.h"
#include "platform/ll_gpio.h"
#include "platform/ll_rcc.h"
#include "platform/ll_system.h"
#include "platform/ll_tim.h"
#include "platform/ll_utils.h"

// Pin labels of the STM32F4 Discovery board: `_Pin` is the pin's mask, `_GPIO_Port` its port.
inline constexpr std::uint32_t PC14_OSC32_IN_Pin = LL_GPIO_PIN_14;  // 32 kHz crystal, unused
inline constexpr auto PC14_OSC32_IN_GPIO_Port = GPIOC;
inline constexpr std::uint32_t PC15_OSC32_OUT_Pin = LL_GPIO_PIN_15;  // 32 kHz crystal, unused
inline constexpr auto PC15_OSC32_OUT_GPIO_Port = GPIOC;
inline constexpr std::uint32_t PH0_OSC_IN_Pin = LL_GPIO_PIN_0;  // 8 MHz crystal, taken by HSE
inline constexpr auto PH0_OSC_IN_GPIO_Port = GPIOH;
inline constexpr std::uint32_t PH1_OSC_OUT_Pin = LL_GPIO_PIN_1;  // 8 MHz crystal, taken by HSE
inline constexpr auto PH1_OSC_OUT_GPIO_Port = GPIOH;
inline constexpr std::uint32_t BOOT1_Pin = LL_GPIO_PIN_2;  // boot-mode pin, input
inline constexpr auto BOOT1_GPIO_Port = GPIOB;
inline constexpr std::uint32_t LD4_Pin = LL_GPIO_PIN_12;  // green LED
inline constexpr auto LD4_GPIO_Port = GPIOD;
inline constexpr std::uint32_t LD3_Pin = LL_GPIO_PIN_13;  // orange LED
inline constexpr auto LD3_GPIO_Port = GPIOD;
inline constexpr std::uint32_t LD5_Pin = LL_GPIO_PIN_14;  // red LED
inline constexpr auto LD5_GPIO_Port = GPIOD;
inline constexpr std::uint32_t LD6_Pin = LL_GPIO_PIN_15;  // blue LED
inline constexpr auto LD6_GPIO_Port = GPIOD;
inline constexpr std::uint32_t SWDIO_Pin = LL_GPIO_PIN_13;  // serial-wire debug data
inline constexpr auto SWDIO_GPIO_Port = GPIOA;
inline constexpr std::uint32_t SWCLK_Pin = LL_GPIO_PIN_14;  // serial-wire debug clock
inline constexpr auto SWCLK_GPIO_Port = GPIOA;
inline constexpr std::uint32_t SWO_Pin = LL_GPIO_PIN_3;  // serial-wire trace output
inline constexpr auto SWO_GPIO_Port = GPIOB;

// Priority groupings (AIRCR.PRIGROUP): group 0 has no pre-emption bits and 4 sub-priority bits,
// so no configurable interrupt pre-empts another.
inline constexpr std::uint32_t NVIC_PRIORITYGROUP_0 = 7U;
inline constexpr std::uint32_t NVIC_PRIORITYGROUP_1 = 6U;
inline constexpr std::uint32_t NVIC_PRIORITYGROUP_2 = 5U;
inline constexpr std::uint32_t NVIC_PRIORITYGROUP_3 = 4U;
inline constexpr std::uint32_t NVIC_PRIORITYGROUP_4 = 3U;

extern "C" {
// Filter state, defined in the main module. X1, X2 and k belong to the sample interrupt; w is
// written by the design before the interrupt is enabled and only read afterwards.
// (The check named below mistakes these declarations for definitions with dynamic initialisers.)
// NOLINTBEGIN(bugprone-dynamic-static-initializers)
extern std::int16_t X1[fir::ring_size];  // ring of input 1 (PA1), filtered
extern std::int16_t X2[fir::ring_size];  // ring of input 2 (PA2), recorded only
extern std::int16_t k;                   // ring write index, 0..1023
extern float w[fir::ring_size];          // coefficients: w[0] centre tap, w[1..63] the sides
// Input 1's latest samples again, as floats in a mirrored ring (filter.h), so the sample
// interrupt loads each window eight samples per instruction; it belongs to the handler too.
extern float X1f[fir::mirror_length];
// NOLINTEND(bugprone-dynamic-static-initializers)

void SystemClock_Config();
// The error hook: nothing calls it, it does nothing.
void Error_Handler();
}
