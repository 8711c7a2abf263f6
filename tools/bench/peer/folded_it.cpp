// The benchmarks' folded peer of the sample interrupt: the direct-form peer's loop style
// (float state ring, four taps per loop iteration, VLDM loads) with the symmetric fold, 64
// multiplies: the centre product, then the pair sums times their coefficients for m ascending.
// The same step, I/O and flags as the firmware; only the filter differs.
#include "filter.h"
#include "main.h"
#include "sample_io.h"

namespace {

struct FoldedFilter {
  float* state;
  const float* w;
  float output(const std::int16_t* x1, std::int32_t n) const {
    fir::mirror_store(state, n, x1[n]);
    const float* centre = fir::mirror_centre(state, n);
    const float* later = centre;    // x[c], then x[c+1] upwards
    const float* earlier = centre;  // x[c-1] downwards
    const float* coefficient = w;
    float conv;
    std::int32_t count = 0;
    asm("vldmia %[later]!, {s0}\n\tvldmia %[coefficient]!, {s1}\n\t"
        "vmul.f32 %[conv], s0, s1\n\tmov %[count], #15\n"
        "1:\n\t"  // taps m .. m+3 for m = 1, 5, .. 57
        "vldmia %[later]!, {s8-s11}\n\tvldmdb %[earlier]!, {s12-s15}\n\t"
        "vldmia %[coefficient]!, {s4-s7}\n\t"
        "vadd.f32 s8, s8, s15\n\tvadd.f32 s9, s9, s14\n\t"
        "vadd.f32 s10, s10, s13\n\tvadd.f32 s11, s11, s12\n\t"
        "vmul.f32 s8, s4, s8\n\tvmul.f32 s9, s5, s9\n\tvadd.f32 %[conv], %[conv], s8\n\t"
        "vmul.f32 s10, s6, s10\n\tvadd.f32 %[conv], %[conv], s9\n\t"
        "vmul.f32 s11, s7, s11\n\tvadd.f32 %[conv], %[conv], s10\n\t"
        "subs %[count], #1\n\tvadd.f32 %[conv], %[conv], s11\n\tbne 1b\n\t"
        // taps 61 .. 63
        "vldmia %[later]!, {s8-s10}\n\tvldmdb %[earlier]!, {s13-s15}\n\t"
        "vldmia %[coefficient]!, {s4-s6}\n\t"
        "vadd.f32 s8, s8, s15\n\tvadd.f32 s9, s9, s14\n\tvadd.f32 s10, s10, s13\n\t"
        "vmul.f32 s8, s4, s8\n\tvmul.f32 s9, s5, s9\n\tvadd.f32 %[conv], %[conv], s8\n\t"
        "vmul.f32 s10, s6, s10\n\tvadd.f32 %[conv], %[conv], s9\n\t"
        "vadd.f32 %[conv], %[conv], s10"
        : [conv] "=&t"(conv), [count] "+&r"(count), [later] "+r"(later),
          [earlier] "+r"(earlier), [coefficient] "+r"(coefficient)
        : "m"(*reinterpret_cast<const float(*)[2 * fir::taps_per_side + 1]>(
              centre - fir::taps_per_side)),
          "m"(*reinterpret_cast<const float(*)[fir::taps_per_side + 1]>(w))
        : "s0", "s1", "s4", "s5", "s6", "s7", "s8", "s9", "s10", "s11", "s12", "s13", "s14", "s15",
          "cc");
    return conv;
  }
};

}  // namespace

extern "C" {

// The firmware's step with the folded loop, flattened like the firmware's handler.
__attribute__((flatten)) void ADC_IRQHandler() {
  SampleIo io;
  const FoldedFilter filter{X1f, w};
  fir::step(io, X1, X2, k, filter);
}

}  // extern "C"
