// The interrupt module: the sample interrupt, which runs the filter step, and the handlers of
// the core's system exceptions.
#include "stm32f4xx_it.h"

#include <cstdint>

#include "dd.h"
#include "filter.h"
#include "main.h"

namespace {

// The filter step's I/O on the device registers: PE8 marks the step, the converters' data
// registers deliver the sample pair (reading them clears their end-of-conversion flags) and
// the DAC holding registers take the two outputs. Each member is one 32-bit access.
struct SampleIo {
  static void marker_high() { GPIOE->BSRR = BIT_8; }
  static void marker_low() { GPIOE->BSRR = BIT_8 << GPIO_BSRR_BR_Pos; }
  static std::uint32_t read_input1() { return ADC1->DR; }
  static std::uint32_t read_input2() { return ADC2->DR; }
  static void write_delayed(std::uint32_t code) { DAC->DHR12R1 = code; }
  static void write_filtered(std::uint32_t code) { DAC->DHR12R2 = code; }
};

}  // namespace

extern "C" {

// One sample pair per entry: only ADC1's end-of-conversion interrupt is enabled, and it comes
// when both results of the simultaneous pair are ready. Flattened: the whole step is inlined,
// so the handler makes no call and its time on PE8 is the step's own. The output comes from
// the float mirror X1f of ring X1 (filter.h says why), bit for bit the ring's.
__attribute__((flatten)) void ADC_IRQHandler() {
  SampleIo io;
  const fir::MirroredFilter filter{X1f, w};
  fir::step(io, X1, X2, k, filter);
}

// Nothing raises these; should one come, it returns at once.
void NMI_Handler() {}
void SVC_Handler() {}
void DebugMon_Handler() {}
void PendSV_Handler() {}
void SysTick_Handler() {}

// Faults park the core here until a reset or a debugger steps in. MemManage, BusFault and
// UsageFault are never enabled, so those faults arrive as HardFault.
void HardFault_Handler() {
  for (;;) {
  }
}
void MemManage_Handler() {
  for (;;) {
  }
}
void BusFault_Handler() {
  for (;;) {
  }
}
void UsageFault_Handler() {
  for (;;) {
  }
}

}  // extern "C"
