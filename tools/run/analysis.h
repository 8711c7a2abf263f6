// Measurements on a run's per-sample rows, as one would make them with a scope and a spectrum
// analyser on the pins: sample rate and handler time on PE8, delay of the outputs, gain at a
// tone, and the magnitude response under a sweep.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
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

struct PulseStats {
  double rate_hz;  // pulses a second, from the first to the last rise
  double period_s;
  double high_min_s;
  double high_mean_s;
  double high_max_s;
  double load;  // mean high time / period: the share of the core the handler takes
};
// Needs at least two rows.
std::optional<PulseStats> pulse_stats(std::span<const SampleRow> rows);

struct Delay {
  std::size_t samples;  // PA4 shows the PA1 sample this many runs earlier
  std::size_t matched;  // rows that agree with that delay ...
  std::size_t compared;  // ... of the rows compared
};
// The delay d that best explains DAC channel 1 as PA1 delayed: row n shows the code of row n - d
// (0 before that: the ring starts zeroed). Searched over 0..1023 on the first rows.
std::optional<Delay> measure_delay(std::span<const SampleRow> rows);

struct ModelCheck {
  std::size_t matched;  // rows whose two DAC codes equal the host model's
  std::size_t compared;
};
// Runs the host reference model of the handler (fir::step) on the stored PA1 and PA2 codes with
// the given taps and compares its two DAC writes with the rows. nullopt when a code is unknown.
std::optional<ModelCheck> check_against_model(std::span<const SampleRow> rows, const Taps& taps);

struct ToneGain {
  double in_volts;   // amplitude at PA1
  double out_volts;  // amplitude at PA5
  double gain_db;
};
// Amplitudes at one frequency (Hann-windowed DFT after removing the mean) over the settled rows,
// PA1 codes against DAC channel 2 codes. nullopt when the settled part is shorter than two
// periods of the tone or codes are unknown.
std::optional<ToneGain> tone_gain(std::span<const SampleRow> rows, double hz, double rate_hz);
// The amplitude of a tone in the stored PA2 codes (PA2 reaches no output).
std::optional<double> pa2_amplitude(std::span<const SampleRow> rows, double hz, double rate_hz);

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
