// The benchmarks' direct-form peer of the sample interrupt: the shape of a typical DSP
// library's FIR called with a block of one sample. 127 taps over a float state ring (the
// firmware's mirrored ring, so the window is straight), oldest sample first, each coefficient
// times its own sample, four taps per loop iteration with VLDM loads. The same step, I/O and
// flags as the firmware; only the filter differs. Its sums run in another order than the
// handler's, so its outputs may differ from the handler's in the last bits.
#include "filter.h"
#include "main.h"
#include "sample_io.h"

namespace {

struct DirectFilter {
  float* state;
  const float* w;
  float output(const std::int16_t* x1, std::int32_t n) const {
    fir::mirror_store(state, n, x1[n]);
    const float* centre = fir::mirror_centre(state, n);
    const float* sample = centre - fir::taps_per_side;        // x[c-63] upwards to x[c+63]
    const float* falling = w + fir::taps_per_side + 1;        // w[63] downwards, for x[c-63..c-1]
    const float* rising = w;                                  // w[0] upwards, for x[c..c+63]
    float conv = 0.0F;
    std::int32_t count = 0;
    asm("mov %[count], #15\n"
        "1:\n\t"  // taps c-63 .. c-4, four at a time
        "vldmia %[sample]!, {s8-s11}\n\tvldmdb %[falling]!, {s12-s15}\n\t"
        "vmul.f32 s0, s8, s15\n\tvmul.f32 s1, s9, s14\n\tvadd.f32 %[conv], %[conv], s0\n\t"
        "vmul.f32 s2, s10, s13\n\tvadd.f32 %[conv], %[conv], s1\n\t"
        "vmul.f32 s3, s11, s12\n\tvadd.f32 %[conv], %[conv], s2\n\t"
        "subs %[count], #1\n\tvadd.f32 %[conv], %[conv], s3\n\tbne 1b\n\t"
        // taps c-3 .. c-1
        "vldmia %[sample]!, {s8-s10}\n\tvldmdb %[falling]!, {s13-s15}\n\t"
        "vmul.f32 s0, s8, s15\n\tvmul.f32 s1, s9, s14\n\tvadd.f32 %[conv], %[conv], s0\n\t"
        "vmul.f32 s2, s10, s13\n\tvadd.f32 %[conv], %[conv], s1\n\t"
        "mov %[count], #16\n\tvadd.f32 %[conv], %[conv], s2\n"
        "2:\n\t"  // taps c .. c+63, four at a time
        "vldmia %[sample]!, {s8-s11}\n\tvldmia %[rising]!, {s12-s15}\n\t"
        "vmul.f32 s0, s8, s12\n\tvmul.f32 s1, s9, s13\n\tvadd.f32 %[conv], %[conv], s0\n\t"
        "vmul.f32 s2, s10, s14\n\tvadd.f32 %[conv], %[conv], s1\n\t"
        "vmul.f32 s3, s11, s15\n\tvadd.f32 %[conv], %[conv], s2\n\t"
        "subs %[count], #1\n\tvadd.f32 %[conv], %[conv], s3\n\tbne 2b"
        : [conv] "+&t"(conv), [count] "+&r"(count), [sample] "+r"(sample),
          [falling] "+r"(falling), [rising] "+r"(rising)
        : "m"(*reinterpret_cast<const float(*)[2 * fir::taps_per_side + 1]>(
              centre - fir::taps_per_side)),
          "m"(*reinterpret_cast<const float(*)[fir::taps_per_side + 1]>(w))
        : "s0", "s1", "s2", "s3", "s8", "s9", "s10", "s11", "s12", "s13", "s14", "s15", "cc");
    return conv;
  }
};

}  // namespace

extern "C" {

// The firmware's step with the direct-form filter, flattened like the firmware's handler.
__attribute__((flatten)) void ADC_IRQHandler() {
  SampleIo io;
  const DirectFilter filter{X1f, w};
  fir::step(io, X1, X2, k, filter);
}

}  // extern "C"
