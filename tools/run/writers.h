// The run's output files: the per-sample table (CSV), both DAC outputs as a stereo WAV and the
// pins as a value-change dump (VCD) for GTKWave or PulseView.
#pragma once

#include <filesystem>
#include <functional>
#include <ostream>
#include <span>

#include "engine/board.h"
#include "samples.h"

namespace morvane::run {

// samples.csv: a header line, then per row: index, time_s (PE8 rise), pa1_code, pa2_code
// (empty when unknown), dac1_code, dac1_volts, dac2_code, dac2_volts, pe8_high_us.
void write_samples_csv(std::ostream& out, std::span<const SampleRow> rows);

// outputs.wav: 16-bit stereo at `rate_hz` (rounded to whole hertz), left DAC channel 1 (PA4),
// right channel 2 (PA5), one frame per row; code c is the sample (c - 2048) * 16, which a WAV
// input reads back as the pin's 3.3 V * c / 4096. Throws std::runtime_error on a write error.
void write_outputs_wav(const std::filesystem::path& path, std::span<const SampleRow> rows, double rate_hz);

struct PinRecords {
  std::span<const SampleRow> rows;            // PA1: the voltage of the code taken, from PE8's rise
  std::span<const vboard::Edge> pe8;          // PE8 as recorded
  std::span<const vboard::DacChange> dac1;    // PA4 as recorded
  std::span<const vboard::DacChange> dac2;    // PA5 as recorded
  std::function<double(vboard::Cycles)> seconds_at;
};

// signals.vcd: timescale 1 ns; PA1, PA4 and PA5 as real variables in volts, PE8 as a wire.
void write_vcd(std::ostream& out, const PinRecords& records);

}  // namespace morvane::run
