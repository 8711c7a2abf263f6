// Measurements on the per-sample rows: timing on PE8, delay, tone gains and the response.
#include "analysis.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <numeric>

#include "quantity.h"
#include "reference/filter_model.h"

namespace morvane::run {

std::optional<PulseStats> pulse_stats(std::span<const SampleRow> rows) {
  if (rows.size() < 2) {
    return std::nullopt;
  }
  PulseStats stats{};
  stats.period_s = (rows.back().start_s - rows.front().start_s) / static_cast<double>(rows.size() - 1);
  stats.rate_hz = 1.0 / stats.period_s;
  stats.high_min_s = rows.front().high_s;
  stats.high_max_s = rows.front().high_s;
  double total = 0.0;
  for (const SampleRow& row : rows) {
    stats.high_min_s = std::min(stats.high_min_s, row.high_s);
    stats.high_max_s = std::max(stats.high_max_s, row.high_s);
    total += row.high_s;
  }
  stats.high_mean_s = total / static_cast<double>(rows.size());
  stats.load = stats.high_mean_s / stats.period_s;
  return stats;
}

std::optional<Delay> measure_delay(std::span<const SampleRow> rows) {
  constexpr std::size_t most_rows = 4096;
  const std::size_t limit = std::min(rows.size(), most_rows);
  std::optional<Delay> best;
  bool tied = false;
  for (std::size_t d = 0; d < static_cast<std::size_t>(fir::ring_size) && d < limit; ++d) {
    Delay candidate{d, 0, 0};
    for (std::size_t n = 0; n < limit; ++n) {
      std::uint32_t expected = 0;  // the ring's zeroed slots
      if (n >= d) {
        if (!rows[n - d].pa1) {
          continue;
        }
        expected = static_cast<std::uint32_t>(*rows[n - d].pa1) & 0xFFFU;
      }
      ++candidate.compared;
      candidate.matched += rows[n].dac1 == expected ? 1 : 0;
    }
    if (!best || candidate.matched > best->matched) {
      best = candidate;
      tied = false;
    } else if (candidate.matched == best->matched) {
      tied = true;
    }
  }
  if (!best || best->compared == 0 || tied) {
    return std::nullopt;  // the input has no feature that fixes the delay (e.g. 0 V throughout)
  }
  return best;
}

namespace {

// The 12-bit holding register keeps bits 11..0 of what the handler writes.
constexpr std::uint32_t dac_register_mask = 0xFFFU;

}  // namespace

std::optional<ModelCheck> check_against_model(std::span<const SampleRow> rows, const Taps& taps) {
  vboard::FilterModel model(taps);
  ModelCheck check{0, 0};
  for (const SampleRow& row : rows) {
    if (!row.pa1 || !row.pa2) {
      return std::nullopt;
    }
    const vboard::FilterOutputs out = model.run(static_cast<std::uint32_t>(*row.pa1),
                                                static_cast<std::uint32_t>(*row.pa2));
    ++check.compared;
    const bool same = (out.delayed & dac_register_mask) == row.dac1 &&
                      (out.filtered & dac_register_mask) == row.dac2;
    check.matched += same ? 1 : 0;
  }
  return check;
}

namespace {

// Amplitude of a tone in a sequence: Hann-windowed DFT at one frequency after removing the
// mean, scaled so a sine of amplitude A gives A.
double amplitude(std::span<const double> x, double cycles_per_sample) {
  const double mean = std::accumulate(x.begin(), x.end(), 0.0) / static_cast<double>(x.size());
  std::complex<double> sum = 0.0;
  double window_sum = 0.0;
  const auto n = static_cast<double>(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double window = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * (static_cast<double>(i) + 0.5) / n);
    window_sum += window;
    sum += window * (x[i] - mean) *
           std::polar(1.0, -2.0 * std::numbers::pi * cycles_per_sample * static_cast<double>(i));
  }
  return 2.0 * std::abs(sum) / window_sum;
}

// The settled part of a row field in volts, or nothing when a code is unknown or the part is
// shorter than two periods of the tone.
template <typename Field>
std::optional<std::vector<double>> settled_volts(std::span<const SampleRow> rows, double hz, double rate_hz,
                                                 Field field) {
  constexpr double least_periods = 2.0;
  constexpr std::size_t least_samples = 64;
  if (rows.size() <= settled_from) {
    return std::nullopt;
  }
  const std::size_t count = rows.size() - settled_from;
  if (count < least_samples || static_cast<double>(count) * hz / rate_hz < least_periods) {
    return std::nullopt;
  }
  std::vector<double> volts;
  volts.reserve(count);
  for (std::size_t n = settled_from; n < rows.size(); ++n) {
    const std::optional<double> v = field(rows[n]);
    if (!v) {
      return std::nullopt;
    }
    volts.push_back(*v);
  }
  return volts;
}

std::optional<double> pa1_volts(const SampleRow& row) {
  return row.pa1 ? std::optional<double>(*row.pa1 * volts_per_code) : std::nullopt;
}

std::optional<double> pa2_volts(const SampleRow& row) {
  return row.pa2 ? std::optional<double>(*row.pa2 * volts_per_code) : std::nullopt;
}

std::optional<double> pa5_volts(const SampleRow& row) { return dac_pin_volts(row.dac2); }

}  // namespace

std::optional<ToneGain> tone_gain(std::span<const SampleRow> rows, double hz, double rate_hz) {
  const auto in = settled_volts(rows, hz, rate_hz, pa1_volts);
  const auto out = settled_volts(rows, hz, rate_hz, pa5_volts);
  if (!in || !out) {
    return std::nullopt;
  }
  ToneGain gain{amplitude(*in, hz / rate_hz), amplitude(*out, hz / rate_hz), 0.0};
  gain.gain_db = 20.0 * std::log10(gain.out_volts / gain.in_volts);
  return gain;
}

std::optional<double> pa2_amplitude(std::span<const SampleRow> rows, double hz, double rate_hz) {
  const auto in = settled_volts(rows, hz, rate_hz, pa2_volts);
  return in ? std::optional<double>(amplitude(*in, hz / rate_hz)) : std::nullopt;
}

double designed_gain(const Taps& taps, double hz, double rate_hz) {
  double h = taps[0];
  for (std::size_t m = 1; m < taps.size(); ++m) {
    h += 2.0 * taps[m] * std::cos(2.0 * std::numbers::pi * hz * static_cast<double>(m) / rate_hz);
  }
  return std::abs(h);
}

std::vector<ResponsePoint> measure_response(std::span<const SampleRow> rows, const Sweep& sweep,
                                            std::size_t delay, double rate_hz, const Taps& taps) {
  constexpr std::size_t points = 240;
  constexpr double taper = 0.05;  // share of the record tapered at each end (Tukey window)
  std::vector<ResponsePoint> response;
  if (rows.size() <= settled_from + points || delay > settled_from) {
    return response;
  }
  const std::size_t first = settled_from;
  const std::size_t count = rows.size() - first;
  std::vector<double> x(count);
  std::vector<double> y(count);
  for (std::size_t i = 0; i < count; ++i) {
    const SampleRow& input = rows[first + i - delay];
    if (!input.pa1) {
      return response;
    }
    x[i] = *input.pa1;
    y[i] = rows[first + i].dac2;
  }
  const double x_mean = std::accumulate(x.begin(), x.end(), 0.0) / static_cast<double>(count);
  const double y_mean = std::accumulate(y.begin(), y.end(), 0.0) / static_cast<double>(count);
  const auto n = static_cast<double>(count);
  for (std::size_t i = 0; i < count; ++i) {
    const double position = (static_cast<double>(i) + 0.5) / n;
    const double edge = std::min(position, 1.0 - position);
    const double window = edge >= taper ? 1.0 : 0.5 - 0.5 * std::cos(std::numbers::pi * edge / taper);
    x[i] = window * (x[i] - x_mean);
    y[i] = window * (y[i] - y_mean);
  }
  // The frequencies the sweep passed through while the untapered middle of the input went by,
  // kept below half the sample rate.
  const double t_first = rows[first - delay].start_s;
  const double t_last = rows[rows.size() - 1 - delay].start_s;
  const double span = t_last - t_first;
  double low = sweep.frequency_at(t_first + taper * span);
  double high = sweep.frequency_at(t_last - taper * span);
  if (low > high) {
    std::swap(low, high);
  }
  high = std::min(high, 0.49 * rate_hz);
  if (!(high > low)) {
    return response;
  }
  response.reserve(points);
  for (std::size_t p = 0; p < points; ++p) {
    const double fraction = static_cast<double>(p) / (points - 1);
    const double hz = sweep.logarithmic ? low * std::pow(high / low, fraction) : low + (high - low) * fraction;
    std::complex<double> in = 0.0;
    std::complex<double> out = 0.0;
    const std::complex<double> turn = std::polar(1.0, -2.0 * std::numbers::pi * hz / rate_hz);
    std::complex<double> phasor = 1.0;
    for (std::size_t i = 0; i < count; ++i) {
      in += x[i] * phasor;
      out += y[i] * phasor;
      phasor *= turn;
      if ((i & 0xFFU) == 0xFFU) {
        phasor /= std::abs(phasor);  // keep the rotating phasor on the unit circle
      }
    }
    const double measured = std::abs(out) / std::abs(in);
    response.push_back({hz, 20.0 * std::log10(std::max(measured, 1e-12)),
                        20.0 * std::log10(std::max(designed_gain(taps, hz, rate_hz), 1e-12))});
  }
  return response;
}

}  // namespace morvane::run
