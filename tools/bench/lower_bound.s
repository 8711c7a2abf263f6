@ The least code the filter step's arithmetic needs, for the benchmark's lower bound: the
@ centre product and 63 folded taps in the step's order, with nothing else. Per tap two
@ halfword loads at fixed offsets from the centre sample (no index arithmetic, no ring wrap), one
@ integer add, the conversion (VMOV to the FPU and VCVT), one multiply and one add; the
@ coefficients come 16 at a time with VLDM, the cheapest way to bring them in. Straight-line:
@ no loop, no dispatch. r0 = the centre sample, r1 = the coefficients, s0 = the sum.
        .syntax unified
        .cpu cortex-m4
        .fpu fpv4-sp-d16
        .thumb
        .text
        .altmacro

        .macro multiply_by_coefficient register
        vmul.f32 s1, s1, s\register
        .endm

        .macro tap m
        .if (\m % 16) == 0
        vldmia  r1!, {s16-s31}
        .endif
        ldrsh.w r2, [r0, #(2 * \m)]
        ldrsh.w r3, [r0, #-(2 * \m)]
        adds    r2, r3
        vmov    s1, r2
        vcvt.f32.s32 s1, s1
        multiply_by_coefficient %(16 + (\m % 16))
        vadd.f32 s0, s0, s1
        .endm

        .balign 16
        .global lower_bound
        .type lower_bound, %function
lower_bound:
        vldmia  r1!, {s16-s31}
        ldrsh.w r2, [r0]
        vmov    s0, r2
        vcvt.f32.s32 s0, s0
        vmul.f32 s0, s0, s16
        .set m, 1
        .rept 63
        tap %m
        .set m, m + 1
        .endr
        .global lower_bound_end
lower_bound_end:
