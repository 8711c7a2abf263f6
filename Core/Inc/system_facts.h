// The system's own facts, in one place: the sample timer, the marker pin, the converters' and
// the DAC's width and reference, the vector table's size. The firmware ties each to the
// constants it programs with static_asserts; the virtual board, the tools, the tests and the
// benchmarks read them from here instead of typing them again.
#pragma once

#include <cstdint>

namespace facts {

// The core clock, and TIM5's kernel clock: APB1 at HCLK / 4 with the timers at twice it.
inline constexpr std::uint32_t core_clock_hz = 168'000'000;
inline constexpr std::uint32_t sample_timer_clock_hz = 84'000'000;
// TIM5 counts 0..8400: one sample every 8401 ticks.
inline constexpr std::uint32_t sample_period_ticks = 8401;
inline constexpr double sample_period_s = static_cast<double>(sample_period_ticks) / sample_timer_clock_hz;
inline constexpr double sample_rate_hz = static_cast<double>(sample_timer_clock_hz) / sample_period_ticks;
// Core cycles per sample period.
inline constexpr std::uint64_t sample_period_cycles =
    std::uint64_t{sample_period_ticks} * (core_clock_hz / sample_timer_clock_hz);

// PE8 is high while a sample is processed.
inline constexpr char marker_port = 'E';
inline constexpr int marker_pin = 8;

// The converters and the DAC are 12 bits wide on a 3.3 V reference.
inline constexpr unsigned code_bits = 12;
inline constexpr std::uint32_t code_count = 1U << code_bits;  // 4096 steps
inline constexpr std::uint32_t full_scale_code = code_count - 1;  // 4095
inline constexpr double vref_volts = 3.3;

// The vector table: the stack pointer, 15 system exception words and 82 device interrupts.
inline constexpr std::uint32_t vector_count = 98;

}  // namespace facts
