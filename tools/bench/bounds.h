// The lower bounds of the sample interrupt under the cycle model: the fastest sequences we can
// write for exactly the handler's arithmetic (lower_bound.s), the filter taps alone and the
// whole handler path, and the handler's own taps timed the same way, so taps are compared with
// taps and whole paths with whole paths.
#pragma once

#include <cstdint>
#include <filesystem>

#include "common/clocks.h"
#include "elf/elf_image.h"
#include "timing/cycle_model.h"

namespace morvane::bench {

// What the whole path's bound shares with the firmware's measured runs.
struct PathConditions {
  unsigned flash_wait_states = 0;
  vboard::Clocks clocks;           // the bus clocks the image set up (APB bridge waits)
  std::uint32_t vector_address = 0;  // the sample interrupt's vector-table entry
  bool extended_frame = false;     // the interrupted code had a floating-point context
};

// Estimated cycles of the filter taps alone: the bound's sequence, straight-line in flash.
vboard::Cycles taps_bound_cycles(const vboard::CycleModel& model, unsigned flash_wait_states);

// Estimated cycles of the whole-path bound: exception entry, the sequence (with the bus waits
// of its two converter reads and two DAC writes and, with an extended frame, the lazy FPU
// save), exception return.
vboard::Cycles whole_bound_cycles(const vboard::CycleModel& model, const PathConditions& at);

// Estimated cycles of the firmware handler's own taps: its straight run of FPU instructions
// from the first VLDM, timed by the model as one block where it lies in flash. Throws
// vboard::ElfError when the handler has no such run.
vboard::Cycles handler_taps_cycles(const vboard::CycleModel& model, const vboard::ElfImage& image,
                                   unsigned flash_wait_states);

}  // namespace morvane::bench
