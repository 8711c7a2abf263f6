// The run's measurements on per-sample rows: PE8 timing, the output delay, the check against
// the host model, tone gains and the response under a sweep, on rows made by the host model.
#include <gtest/gtest.h>

#include <cmath>

#include "analysis.h"
#include "model_rows.h"
#include "generator.h"

namespace morvane::run {
namespace {

using testing::designed_taps;
using testing::model_rows;

constexpr double rate = nominal_sample_rate_hz;

std::vector<std::int16_t> codes_of(const InputSignal& signal, std::size_t count) {
  std::vector<std::int16_t> codes;
  for (std::size_t n = 0; n < count; ++n) {
    const double v = signal.volts(static_cast<double>(n) / rate);
    codes.push_back(static_cast<std::int16_t>(std::clamp(std::floor(v / 3.3 * 4096.0), 0.0, 4095.0)));
  }
  return codes;
}

TEST(PulseStats, GiveRateHighTimesAndLoad) {
  std::vector<SampleRow> rows(5);
  const double highs[] = {10e-6, 12e-6, 11e-6, 10e-6, 12e-6};
  for (std::size_t n = 0; n < rows.size(); ++n) {
    rows[n].start_s = 0.001 + static_cast<double>(n) * 100e-6;
    rows[n].high_s = highs[n];
  }
  const auto stats = pulse_stats(rows);
  ASSERT_TRUE(stats);
  EXPECT_NEAR(stats->rate_hz, 10000.0, 1e-6);
  EXPECT_NEAR(stats->high_min_s, 10e-6, 1e-15);
  EXPECT_NEAR(stats->high_mean_s, 11e-6, 1e-15);
  EXPECT_NEAR(stats->high_max_s, 12e-6, 1e-15);
  EXPECT_NEAR(stats->load, 0.11, 1e-9);
  EXPECT_FALSE(pulse_stats(std::span(rows).first(1)));
}

TEST(Delay, IsTheHundredSamplesOfTheDelayLine) {
  const auto rows = model_rows(codes_of(parse_signal("sine:freq=50", 1), 2000), rate);
  const auto delay = measure_delay(rows);
  ASSERT_TRUE(delay);
  EXPECT_EQ(delay->samples, 100U);
  EXPECT_EQ(delay->matched, delay->compared);
  EXPECT_EQ(delay->compared, 2000U);
}

TEST(Delay, IsFixedByTheStartOnAConstantInput) {
  // The zeroed ring shows as 0 on PA4 for the first 100 runs: that fixes the delay.
  const auto rows = model_rows(std::vector<std::int16_t>(600, 1000), rate);
  const auto delay = measure_delay(rows);
  ASSERT_TRUE(delay);
  EXPECT_EQ(delay->samples, 100U);
}

TEST(Delay, IsNotClaimedWhenNothingFixesIt) {
  EXPECT_FALSE(measure_delay(model_rows(std::vector<std::int16_t>(600, 0), rate)));
}

TEST(Delay, FollowsAShiftedOutput) {
  auto rows = model_rows(codes_of(parse_signal("noise:seed=3", 1), 1500), rate);
  for (std::size_t n = rows.size() - 1; n > 0; --n) {
    rows[n].dac1 = rows[n - 1].dac1;  // one more sample of delay
  }
  const auto delay = measure_delay(rows);
  ASSERT_TRUE(delay);
  EXPECT_EQ(delay->samples, 101U);
}

TEST(ModelCheck, FindsEveryOutputThatDiffersFromTheHostModel) {
  auto rows = model_rows(codes_of(parse_signal("sines:50@0.5,1000@0.5", 1), 1200), rate);
  const Taps taps = designed_taps();
  const auto clean = check_against_model(rows, taps);
  ASSERT_TRUE(clean);
  EXPECT_EQ(clean->matched, 1200U);
  EXPECT_EQ(clean->compared, 1200U);
  rows[700].dac2 ^= 1U;
  rows[900].dac1 ^= 4U;
  EXPECT_EQ(check_against_model(rows, taps)->matched, 1198U);
  rows[10].pa1.reset();
  EXPECT_FALSE(check_against_model(rows, taps));
}

TEST(ModelCheck, ComparesWhatTheTwelveBitRegistersHold) {
  // A full-scale input drives the filter above 4095: the mended handler saturates it, and the
  // model's saturated code is what the DAC must show.
  const auto rows = model_rows(std::vector<std::int16_t>(400, 4095), rate);
  EXPECT_EQ(rows.back().dac2, 4095U);
  EXPECT_EQ(check_against_model(rows, designed_taps())->matched, 400U);
}

TEST(DesignedResponse, MatchesTheReferenceValues) {
  const Taps taps = designed_taps();
  EXPECT_NEAR(designed_gain(taps, 0.0, 1.0), 1.023067, 1e-6);
  EXPECT_NEAR(designed_gain(taps, 0.005, 1.0), 0.8638, 1e-4);
  EXPECT_NEAR(designed_gain(taps, 0.01, 1.0), 0.4923, 1e-4);
  EXPECT_NEAR(designed_gain(taps, 0.015, 1.0), 0.1461, 1e-4);
  for (int step = 0; step < 690; ++step) {  // beyond the first zero, up to half the rate
    const double nu = 0.0194 + 0.0007 * step;
    EXPECT_LE(designed_gain(taps, nu, 1.0), 0.0205) << nu;
  }
}

TEST(ToneGain, KeepsFiftyHertzAndRemovesOneKilohertzAsDesigned) {
  const auto rows = model_rows(codes_of(parse_signal("sines:50@0.5,1000@0.5,offset=1.65", 1), 10000), rate);
  const Taps taps = designed_taps();
  const auto low = tone_gain(rows, 50.0, rate);
  const auto high = tone_gain(rows, 1000.0, rate);
  ASSERT_TRUE(low && high);
  EXPECT_NEAR(low->in_volts, 0.5, 0.002);
  EXPECT_NEAR(low->gain_db, 20 * std::log10(designed_gain(taps, 50.0, rate)), 0.02);
  EXPECT_NEAR(high->in_volts, 0.5, 0.002);
  EXPECT_LT(high->gain_db, -40.0);
}

TEST(ToneGain, NeedsTwoPeriodsOfSettledSamples) {
  const auto rows = model_rows(codes_of(parse_signal("sine:freq=10", 1), 1500), rate);
  EXPECT_FALSE(tone_gain(rows, 10.0, rate));  // 1337 settled samples: 1.3 periods
  EXPECT_TRUE(tone_gain(rows, 20.0, rate));
}

TEST(Response, MeasuredUnderALogSweepFollowsTheDesign) {
  const InputSignal sweep = parse_signal("sweep:from=10,to=4000,law=log,amp=0.8", 2.0);
  const auto rows = model_rows(codes_of(sweep, static_cast<std::size_t>(2.0 * rate)), rate);
  const auto response = measure_response(rows, *sweep.sweep, 100, rate, designed_taps());
  ASSERT_FALSE(response.empty());
  EXPECT_GT(response.front().hz, 10.0);
  EXPECT_LT(response.back().hz, 4000.0);
  std::size_t passband = 0;
  for (const ResponsePoint& point : response) {
    if (point.designed_db > -20.0) {
      EXPECT_NEAR(point.measured_db, point.designed_db, 0.5) << point.hz << " Hz";
      ++passband;
    }
    if (point.hz > 250.0) {
      EXPECT_LT(point.measured_db, -30.0) << point.hz << " Hz";
    }
  }
  EXPECT_GT(passband, 50U);
}

}  // namespace
}  // namespace morvane::run
