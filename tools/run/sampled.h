// Analog signals given as files: a WAV recording or a CSV table of (time, value), turned into
// a pin voltage at any instant by linear interpolation between the file's points.
#pragma once

#include <cstddef>
#include <filesystem>
#include <vector>

#include "quantity.h"

namespace morvane::run {

// The pin voltage of a WAV sample 0: mid-scale, so the full range -1..1 spans 0..3.3 V.
constexpr double wav_zero_volts = vboard::vref_volts / 2.0;

// Points of a signal at strictly increasing times. Between points the voltage is interpolated
// linearly; before the first point it is the first value, after the last the last value (the
// generator holds its final level).
class SampledSignal {
 public:
  SampledSignal(std::vector<double> seconds, std::vector<double> volts);

  double operator()(double seconds) const;
  std::size_t size() const { return seconds_.size(); }

 private:
  std::vector<double> seconds_;
  std::vector<double> volts_;
};

enum class CsvUnits { Volts, Codes };

// A WAV file (any format libsndfile reads): frame i is at i / rate seconds, and a sample s of
// the normalised range -1..1 is the voltage (s + 1) * 1.65 V (-1 -> 0 V, 0 -> 1.65 V,
// 1 -> 3.3 V); samples beyond full scale are clipped. `channel` counts from 1.
// Throws InputError for a missing, unreadable or empty file or a channel it doesn't have.
SampledSignal read_wav(const std::filesystem::path& path, std::size_t channel);

// A CSV file of "time,value" rows: times in seconds, strictly increasing; values in volts
// (0..3.3) or converter codes (0..4095, mapped to the centre of the code's step). Blank lines
// and lines starting with '#' are skipped; the first row may be a header. Throws InputError
// naming the file and line of the first malformed row.
SampledSignal read_csv(const std::filesystem::path& path, CsvUnits units);

// The 16-bit WAV sample of a DAC code: (code - 2048) * 16, so that read_wav maps it back to the
// code's pin voltage exactly (3.3 V * code / 4096).
constexpr short wav_sample_of_dac_code(std::uint32_t code) {
  return static_cast<short>((static_cast<int>(code) - 2048) * 16);
}

}  // namespace morvane::run
