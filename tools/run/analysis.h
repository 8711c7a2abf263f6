// Measurements on a run's per-sample rows, as one would make them with a scope and a spectrum
// analyser on the pins: sample rate and handler time on PE8, delay of the outputs, gain at a
// tone, and the magnitude response under a sweep.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "filter.h"
#include "samples.h"
#include "generator.h"

namespace morvane::run {

// The first sample whose filter window holds only real samples (the ring starts zeroed):
// from here on PA5 shows the filter's steady response.
constexpr std::size_t settled_from = fir::delay + fir::taps_per_side;

// The taps the filter uses, w[0] (centre) to w[63].
using Taps = std::array<float, fir::taps_per_side + 1>;

// A figure of the summary, or why there is none: the summary states only what it measured.
template <typename T>
struct Measured {
  std::optional<T> value;
  std::string missing;  // why `value` is empty; empty when it is set

  static Measured of(T v) { return {std::move(v), {}}; }
  static Measured none(std::string why) { return {std::nullopt, std::move(why)}; }
};

// A tone below this many converter steps at PA1 has no meaningful gain: the output's
// truncation to whole codes and the converter's own step would dominate it.
constexpr double tone_floor_codes = 10.0;

// The frequency a tone of `hz` shows at after sampling at `rate_hz` (0 .. rate / 2).
double alias_of(double hz, double rate_hz);

struct PulseStats {
  double rate_hz;  // pulses a second, from the first to the last rise
  double period_s;
  double high_min_s;
  double high_mean_s;
  double high_max_s;
  double load;  // mean high time / period: the share of the core the handler takes
};
// Needs at least two rows.
Measured<PulseStats> pulse_stats(std::span<const SampleRow> rows);

struct Delay {
  std::size_t samples;  // PA4 shows the PA1 sample this many runs earlier
  std::size_t matched;  // rows that agree with that delay ...
  std::size_t compared;  // ... of the rows compared
};
// The delay d that best explains DAC channel 1 as PA1 delayed: row n shows the code of row n - d
// (0 before that: the ring starts zeroed). Searched over 0..1023 on the first rows, then
// checked on every row.
Measured<Delay> measure_delay(std::span<const SampleRow> rows);

struct ModelCheck {
  std::size_t matched;  // rows whose two DAC codes equal the host model's
  std::size_t compared;
};
// Runs the host reference model of the handler (fir::step) on the stored PA1 and PA2 codes with
// the given taps and compares its two DAC writes with the rows. None when a code is unknown.
Measured<ModelCheck> check_against_model(std::span<const SampleRow> rows, const Taps& taps);

// Whether the table in RAM equals fir::design. The image designs it before it starts the
// sampling timer, so a run that took no sample may have stopped in the middle of the design.
Measured<bool> check_table(const Taps& taps, std::size_t samples, double seconds);

struct ToneResult {
  std::string pin;  // "PA1" (gain measured at PA5) or "PA2" (recorded only)
  double hz;
  std::optional<double> in_volts;   // amplitude at the input
  std::optional<double> out_volts;  // PA1 tones: amplitude at PA5
  std::optional<double> gain_db;
  std::string missing;  // why a figure is not given; empty when all are
};
// Amplitudes at one frequency (Hann-windowed DFT after removing the mean) over the settled rows,
// PA1 codes against DAC channel 2 codes. The gain needs two periods of settled samples, known
// codes, a tone below the Nyquist frequency and an input amplitude of tone_floor_codes.
ToneResult pa1_tone(std::span<const SampleRow> rows, double hz, double rate_hz);
// The amplitude of a tone in the stored PA2 codes (PA2 reaches no output).
ToneResult pa2_tone(std::span<const SampleRow> rows, double hz, double rate_hz);

// The designed magnitude response |H(f)| = |w0 + 2 sum w[m] cos(2 pi f m / rate)|.
double designed_gain(const Taps& taps, double hz, double rate_hz);

struct ResponsePoint {
  double hz;
  double measured_db;
  double designed_db;
};
// The magnitude response measured through the image under a sweep on PA1: the ratio of the
// spectra of PA5 and of PA1 delayed by `delay`, over the settled rows, at frequencies the sweep
// passed through within the analysed part.
std::vector<ResponsePoint> measure_response(std::span<const SampleRow> rows, const Sweep& sweep,
                                            std::size_t delay, double rate_hz, const Taps& taps);

}  // namespace morvane::run
