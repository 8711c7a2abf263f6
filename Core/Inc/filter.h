// The filter core: the design of the 127-tap low-pass coefficient table and the per-sample
// filter step. Written once and shared by the firmware (main designs the table, the ADC
// interrupt runs the step) and by the host tests and the virtual board's reference model.
//
// The rounding is part of the design: every multiply and add of the step is a separate
// single-precision operation, so both builds compile with -ffp-contract=off (a fused vfma.f32
// would round once instead of twice and change the output codes).
#pragma once

#include <cmath>
#include <cstdint>

#if defined(__ARM_FEATURE_SAT)
#include <arm_acle.h>
#endif

namespace fir {

// Ring of 1024 samples, indices wrapped by masking.
constexpr std::int32_t ring_size = 1024;
constexpr std::int32_t ring_mask = ring_size - 1;
// The centre tap lags the newest slot by this many samples; both DAC channels show it.
constexpr std::int32_t delay = 100;
// Taps on either side of the centre tap: 127 taps in all.
constexpr std::int16_t taps_per_side = 63;
// Cut-off parameter: twice the cut-off frequency in cycles per sample.
constexpr float cutoff = 0.02F;
// The design's value of pi, deliberately not the full-precision constant: the reference table
// is defined with it (it puts the sinc's first zero just beyond tap 50).
constexpr double pi = 3.14159;
// Largest code the 12-bit DAC holds.
constexpr std::int32_t dac_full_scale = 4095;

// Fills w[0] (centre tap) to w[63] with the cosine-windowed sinc. Every intermediate value is
// a double; only the stored taps are rounded to single, and later steps read w[0] back as the
// stored single, not as the double 0.02.
inline void design(float* w) {
  w[0] = cutoff;
  for (std::int16_t m = 1; m <= taps_per_side; ++m) {
    const double w0 = w[0];
    const double x = (m * pi) * w0;
    w[m] = static_cast<float>((w0 * std::sin(x)) / ((m * pi) * w0));
  }
  // Quarter-period cosine taper: 1 at the centre, cos(pi/2) at the outermost tap.
  for (std::int16_t m = 1; m <= taps_per_side; ++m) {
    const double theta = (m * (pi / 2)) / 63.0;
    w[m] = static_cast<float>(static_cast<double>(w[m]) * std::cos(theta));
  }
}

// One filter output over ring x for the run that stores its sample at index k: the window is
// k-163 .. k-37, centred on k-100. Symmetric taps are paired before the multiply (64 products
// instead of 127); the order of accumulation (centre first, then m ascending) fixes rounding.
inline float output(const std::int16_t* x, std::int32_t k, const float* w) {
  const std::int32_t c = k - delay;
  float conv = static_cast<float>(x[c & ring_mask]) * w[0];
  for (std::int32_t m = 1; m <= taps_per_side; ++m) {
    const std::int32_t s = x[(c + m) & ring_mask] + x[(c - m) & ring_mask];
    conv = conv + w[m] * static_cast<float>(s);
  }
  return conv;
}

// DAC channel 2 code of a filter output: truncated toward zero, then saturated to 0..4095,
// so a full-scale input or a negative undershoot cannot wrap round in the 12-bit register.
// The output stays far inside the 32-bit range (|conv| < 4095 * sum |w|), so the conversion is
// defined. On the Cortex-M4 the saturation is one USAT instruction.
inline std::uint32_t dac_code(float conv) {
  const auto truncated = static_cast<std::int32_t>(conv);
#if defined(__ARM_FEATURE_SAT)
  return static_cast<std::uint32_t>(__usat(truncated, 12));
#else
  if (truncated < 0) {
    return 0;
  }
  return static_cast<std::uint32_t>(truncated > dac_full_scale ? dac_full_scale : truncated);
#endif
}

// The sample interrupt's work, against an I/O seam: Io supplies the marker pin, the two
// converter results and the two DAC holding registers. The handler passes the device
// registers; tests pass a recording fake. Steps run in this order with nothing in between.
template <typename Io>
inline void step(Io& io, std::int16_t* x1, std::int16_t* x2, std::int16_t& k, const float* w) {
  io.marker_high();
  const std::int32_t n = k;
  x1[n] = static_cast<std::int16_t>(io.read_input1());
  x2[n] = static_cast<std::int16_t>(io.read_input2());
  const float conv = output(x1, n, w);
  io.write_delayed(static_cast<std::uint32_t>(static_cast<std::int32_t>(x1[(n - delay) & ring_mask])));
  io.write_filtered(dac_code(conv));
  k = static_cast<std::int16_t>((n + 1) & ring_mask);
  io.marker_low();
}

}  // namespace fir
