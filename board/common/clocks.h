// The chip's bus and kernel clocks, as the RCC model derives them from what the image wrote.
#pragma once

#include <cstdint>

namespace vboard {

struct Clocks {
  std::uint32_t sysclk_hz = 16'000'000;
  std::uint32_t hclk_hz = 16'000'000;    // core, AHB, SysTick
  std::uint32_t pclk1_hz = 16'000'000;   // APB1: DAC, PWR, TIM5 register interface
  std::uint32_t pclk2_hz = 16'000'000;   // APB2: ADC, SYSCFG
  std::uint32_t tim_apb1_hz = 16'000'000;  // APB1 timer kernel clock (x2 when APB1 is divided)
  std::uint32_t tim_apb2_hz = 16'000'000;

  bool operator==(const Clocks&) const = default;
};

}  // namespace vboard
