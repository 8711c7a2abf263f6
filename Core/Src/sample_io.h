// The sample interrupt's I/O on the device registers, for fir::step: PE8 marks the step, the
// converters' data registers deliver the sample pair (reading them clears their
// end-of-conversion flags) and the DAC holding registers take the two outputs. Each member is
// one 32-bit access.
#pragma once

#include <cstdint>

#include "dd.h"
#include "main.h"
#include "system_facts.h"

// The marker is PE8, as system_facts.h tells the board and the tools.
static_assert(facts::marker_port == 'E' && BIT_8 == 1U << facts::marker_pin);

struct SampleIo {
  static void marker_high() { GPIOE->BSRR = BIT_8; }
  static void marker_low() { GPIOE->BSRR = BIT_8 << GPIO_BSRR_BR_Pos; }
  static std::uint32_t read_input1() { return ADC1->DR; }
  static std::uint32_t read_input2() { return ADC2->DR; }
  static void write_delayed(std::uint32_t code) { DAC->DHR12R1 = code; }
  static void write_filtered(std::uint32_t code) { DAC->DHR12R2 = code; }
};
