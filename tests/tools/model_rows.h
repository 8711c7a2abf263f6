// Per-sample rows as a perfect board would record them: the host reference model of the
// handler (fir::step) run over given PA1 codes, one sample period apart.
#pragma once

#include <array>
#include <vector>

#include "analysis.h"
#include "filter.h"
#include "samples.h"

namespace morvane::run::testing {

inline Taps designed_taps() {
  std::array<float, fir::ring_size> table{};
  fir::design(table.data());
  Taps taps{};
  std::copy_n(table.begin(), taps.size(), taps.begin());
  return taps;
}

inline std::vector<SampleRow> model_rows(const std::vector<std::int16_t>& pa1, double rate_hz,
                                         double high_s = 10e-6) {
  struct Io {
    std::int16_t in = 0;
    std::uint32_t delayed = 0;
    std::uint32_t filtered = 0;
    void marker_high() {}
    void marker_low() {}
    std::int16_t read_input1() const { return in; }
    std::int16_t read_input2() const { return 0; }
    void write_delayed(std::uint32_t code) { delayed = code; }
    void write_filtered(std::uint32_t code) { filtered = code; }
  };
  const Taps taps = designed_taps();
  std::vector<std::int16_t> x1(fir::ring_size, 0);
  std::vector<std::int16_t> x2(fir::ring_size, 0);
  std::int16_t k = 0;
  std::vector<SampleRow> rows;
  for (std::size_t n = 0; n < pa1.size(); ++n) {
    Io io{pa1[n], 0, 0};
    fir::step(io, x1.data(), x2.data(), k, taps.data());
    SampleRow row;
    row.start_s = static_cast<double>(n) / rate_hz;
    row.high_s = high_s;
    row.pa1 = pa1[n];
    row.pa2 = 0;
    row.dac1 = io.delayed;
    row.dac2 = io.filtered;
    rows.push_back(row);
  }
  return rows;
}

}  // namespace morvane::run::testing
