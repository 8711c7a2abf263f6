// The benchmarks' peer of the interrupt module: the same module with the sample interrupt's
// filter output computed in direct form, 127 multiplies over a masked loop and no symmetry
// fold. Only that step differs; the comparison shows what the fold and the straight runs buy.
//
// The firmware's own module is compiled in here with its ADC handler renamed out of the way
// (the linker then drops it), so every other handler and the register I/O stay the very same.
#define ADC_IRQHandler ADC_IRQHandler_folded
#include "stm32f4xx_it.cpp"  // NOLINT(bugprone-suspicious-include): the module itself, as above
#undef ADC_IRQHandler

namespace {

// y = sum over the 127 taps, oldest sample first, each coefficient times its own sample.
float direct_output(const std::int16_t* x, std::int32_t n, const float* coefficients) {
  const std::int32_t c = n - fir::delay;
  float conv = 0.0F;
  for (std::int32_t m = fir::taps_per_side; m >= 1; --m) {
    conv = conv + coefficients[m] * static_cast<float>(x[(c - m) & fir::ring_mask]);
  }
  for (std::int32_t m = 0; m <= fir::taps_per_side; ++m) {
    conv = conv + coefficients[m] * static_cast<float>(x[(c + m) & fir::ring_mask]);
  }
  return conv;
}

}  // namespace

extern "C" {

// The firmware's step (fir::step) with the direct-form output: same accesses, same order.
__attribute__((flatten)) void ADC_IRQHandler() {
  SampleIo io;
  io.marker_high();
  const std::int32_t n = k;
  X1[n] = static_cast<std::int16_t>(io.read_input1());
  X2[n] = static_cast<std::int16_t>(io.read_input2());
  const float conv = direct_output(X1, n, w);
  io.write_delayed(static_cast<std::uint32_t>(static_cast<std::int32_t>(X1[(n - fir::delay) & fir::ring_mask])));
  io.write_filtered(fir::dac_code(conv));
  k = static_cast<std::int16_t>((n + 1) & fir::ring_mask);
  io.marker_low();
}

}  // extern "C"
