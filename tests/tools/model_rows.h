// Per-sample rows as a perfect board would record them: the host reference model of the
// handler (fir::step) run over given PA1 codes, one sample period apart.
#pragma once

#include <array>
#include <vector>

#include "analysis.h"
#include "filter.h"
#include "reference/filter_model.h"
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
  vboard::FilterModel model;
  std::vector<SampleRow> rows;
  for (std::size_t n = 0; n < pa1.size(); ++n) {
    const vboard::FilterOutputs out = model.run(static_cast<std::uint32_t>(pa1[n]));
    SampleRow row;
    row.start_s = static_cast<double>(n) / rate_hz;
    row.high_s = high_s;
    row.pa1 = pa1[n];
    row.pa2 = 0;
    row.dac1 = out.delayed;
    row.dac2 = out.filtered;
    rows.push_back(row);
  }
  return rows;
}

}  // namespace morvane::run::testing
