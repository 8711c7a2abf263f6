// The interrupt module: the sample interrupt, which runs the filter step, and the handlers of
// the core's system exceptions.
#include "stm32f4xx_it.h"

#include "dd.h"
#include "filter.h"
#include "main.h"
#include "sample_io.h"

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
