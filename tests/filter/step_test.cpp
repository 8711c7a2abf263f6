// The per-sample filter step: ring, index, delay, rounding and the DAC codes it writes.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "reference/filter_model.h"

namespace {

using vboard::FilterModel;

constexpr int settled = 2 * fir::ring_size;  // runs after which any constant input has settled

// Channel 2 code, and the raw truncated filter output before saturation, per run.
struct Output {
  std::uint32_t delayed;
  std::uint32_t filtered;
  std::int32_t truncated;
};

std::vector<Output> feed(const std::vector<std::uint32_t>& input) {
  FilterModel s;
  std::vector<Output> runs;
  for (const std::uint32_t in : input) {
    const std::int32_t k_before = s.k;
    const auto [delayed, filtered] = s.run(in);
    runs.push_back({delayed, filtered,
                    static_cast<std::int32_t>(fir::output(s.x1.data(), k_before, s.w.data()))});
  }
  return runs;
}

std::vector<std::uint32_t> constant(std::uint32_t value, int runs) {
  return std::vector<std::uint32_t>(static_cast<std::size_t>(runs), value);
}

TEST(Step, ConstantInputSettlesAtTheDcGainAndSaturatesAtFullScale) {
  struct Case {
    std::uint32_t input;
    float conv;
    std::uint32_t written;
  };
  // A steady input above 4003 would exceed the 12-bit range: the output is held at 4095.
  for (const auto& [input, conv, written] : {
           Case{0, 0.0F, 0},          Case{1, 1.023067F, 1},       Case{100, 102.3067F, 102},
           Case{1000, 1023.067F, 1023}, Case{2048, 2095.241F, 2095}, Case{4003, 4095.338F, 4095},
           Case{4004, 4096.360F, 4095}, Case{4095, 4189.459F, 4095},
       }) {
    FilterModel s;
    vboard::FilterOutputs out{};
    for (int i = 0; i < settled; ++i) {
      out = s.run(input);
    }
    EXPECT_NEAR(fir::output(s.x1.data(), s.k, s.w.data()), conv, 2e-3F) << "input " << input;
    EXPECT_EQ(out.delayed, input) << "channel 1 for input " << input;
    EXPECT_EQ(out.filtered, written) << "channel 2 for input " << input;
  }
}

TEST(Step, NegativeOutputsWriteZeroInsteadOfWrapping) {
  EXPECT_EQ(fir::dac_code(-1.0F), 0U);
  EXPECT_EQ(fir::dac_code(-0.99F), 0U);  // truncation toward zero: -0.99 is 0, not -1
  EXPECT_EQ(fir::dac_code(-12.5F), 0U);
  EXPECT_EQ(fir::dac_code(4095.99F), 4095U);
  EXPECT_EQ(fir::dac_code(4096.0F), 4095U);
  EXPECT_EQ(fir::dac_code(2095.9F), 2095U);
}

TEST(Step, StartUpTransientOfAConstantFromTheFirstSample) {
  struct Case {
    std::uint32_t input;
    int first_negative;  // -1: never negative
    int last_negative;
    std::int32_t lowest;
    int settled_from;
    std::int32_t settled_value;
  };
  for (const auto& c : {Case{2048, 41, 55, -6, 160, 2095}, Case{4095, 39, 55, -12, 161, 4189},
                        Case{100, -1, -1, 0, 0, 102}}) {
    const std::vector<Output> runs = feed(constant(c.input, 400));
    for (int r = 0; r <= 36; ++r) {
      EXPECT_EQ(runs[r].truncated, 0) << "run " << r << " sees no written sample yet";
    }
    std::int32_t lowest = 0;
    for (int r = 0; r < static_cast<int>(runs.size()); ++r) {
      const bool negative = runs[r].truncated < 0;
      const bool expected = c.first_negative >= 0 && r >= c.first_negative && r <= c.last_negative;
      EXPECT_EQ(negative, expected) << "input " << c.input << ", run " << r;
      if (negative) {
        EXPECT_EQ(runs[r].filtered, 0U) << "a negative output is written as 0, run " << r;
      }
      lowest = std::min(lowest, runs[r].truncated);
    }
    EXPECT_EQ(lowest, c.lowest) << "input " << c.input;
    if (c.settled_from > 0) {
      EXPECT_NE(runs[c.settled_from - 1].truncated, c.settled_value) << "input " << c.input;
      for (int r = c.settled_from; r < 400; ++r) {
        ASSERT_EQ(runs[r].truncated, c.settled_value) << "input " << c.input << ", run " << r;
      }
    } else {
      EXPECT_EQ(runs.back().truncated, c.settled_value);
    }
  }
  EXPECT_EQ(feed(constant(2048, 101))[100].truncated, 1068);
}

TEST(Step, DelayedChannelShowsTheInputOneHundredRunsLater) {
  const std::vector<Output> runs = feed(constant(2048, 200));
  for (int r = 0; r < 200; ++r) {
    EXPECT_EQ(runs[r].delayed, r < fir::delay ? 0U : 2048U) << "run " << r;
  }
}

TEST(Step, ImpulseResponseIsTheTruncatedTable) {
  constexpr int t0 = 300;
  std::vector<std::uint32_t> input(700, 0);
  input[t0] = 4095;
  const std::vector<Output> runs = feed(input);

  for (int r = 0; r < static_cast<int>(runs.size()); ++r) {
    EXPECT_EQ(runs[r].delayed, r == t0 + fir::delay ? 4095U : 0U) << "run " << r;
    if (r < t0 + 37 || r > t0 + 163) {
      EXPECT_EQ(runs[r].truncated, 0) << "run " << r << " is outside the window";
    }
  }
  struct Tap {
    int d;
    std::int32_t value;
  };
  std::vector<Tap> taps{{0, 81}, {1, 81}, {10, 74}, {37, 15}, {44, 4}};
  for (int d = 49; d <= 52; ++d) taps.push_back({d, 0});
  for (int d = 53; d <= 59; ++d) taps.push_back({d, -1});
  for (int d = 60; d <= 63; ++d) taps.push_back({d, 0});
  for (const auto& [d, value] : taps) {
    for (const int r : {t0 + fir::delay + d, t0 + fir::delay - d}) {
      EXPECT_EQ(runs[r].truncated, value) << "d = " << d << ", run " << r;
      EXPECT_EQ(runs[r].filtered, static_cast<std::uint32_t>(std::max(value, 0))) << "run " << r;
    }
  }
}

TEST(Step, IndexWrapsFrom1023ToZero) {
  FilterModel s;
  s.k = 1023;
  s.run(7);
  EXPECT_EQ(s.k, 0);
  EXPECT_EQ(s.x1[1023], 7);
}

TEST(Step, WindowCoversTheSlotsFrom163To37BackModulo1024) {
  struct Case {
    std::int32_t k;
    std::int32_t centre;
  };
  const std::array<float, fir::ring_size> w = FilterModel().w;
  for (const auto& [k, centre] : {Case{50, 974}, Case{0, 924}, Case{500, 400}}) {
    EXPECT_EQ((k - fir::delay) & fir::ring_mask, centre);
    // Every tap is non-zero, so a lone sample counts exactly when its slot is in the window.
    for (std::int32_t slot = 0; slot < fir::ring_size; ++slot) {
      std::array<std::int16_t, fir::ring_size> x{};
      x[static_cast<std::size_t>(slot)] = 1000;
      const std::int32_t distance = ((centre - slot) + fir::ring_size + fir::ring_size / 2) %
                                        fir::ring_size - fir::ring_size / 2;
      const bool inside = std::abs(distance) <= fir::taps_per_side;
      EXPECT_EQ(fir::output(x.data(), k, w.data()) != 0.0F, inside) << "k " << k << ", slot " << slot;
    }
  }
  // k = 50: the window is 911..1023 and 0..13.
  std::array<std::int16_t, fir::ring_size> x{};
  x[911] = x[1023] = x[0] = x[13] = 1000;
  const float edges = fir::output(x.data(), 50, w.data());
  x[910] = x[14] = 1000;
  EXPECT_EQ(fir::output(x.data(), 50, w.data()), edges);
}

// The filter output as first defined: one loop, every index masked. The firmware's step splits
// the taps where the window crosses the ring's end; at every index it must round the same.
float plain_output(const std::int16_t* x, std::int32_t k, const float* w) {
  const std::int32_t c = k - fir::delay;
  float conv = static_cast<float>(x[c & fir::ring_mask]) * w[0];
  for (std::int32_t m = 1; m <= fir::taps_per_side; ++m) {
    const std::int32_t s = x[(c + m) & fir::ring_mask] + x[(c - m) & fir::ring_mask];
    conv = conv + w[m] * static_cast<float>(s);
  }
  return conv;
}

TEST(Step, OutputEqualsThePlainMaskedLoopAtEveryRingIndex) {
  std::mt19937 random(3);
  const std::array<float, fir::ring_size> w = FilterModel().w;
  for (int trial = 0; trial < 4; ++trial) {
    std::array<std::int16_t, fir::ring_size> x{};
    for (auto& sample : x) {
      sample = static_cast<std::int16_t>(random() % 4096);
    }
    for (std::int32_t k = 0; k < fir::ring_size; ++k) {
      const float expected = plain_output(x.data(), k, w.data());
      ASSERT_EQ(std::bit_cast<std::uint32_t>(fir::output(x.data(), k, w.data())),
                std::bit_cast<std::uint32_t>(expected))
          << "k " << k << " (centre " << ((k - fir::delay) & fir::ring_mask) << ")";
    }
  }
}

// The float mirror the firmware's handler filters from: kept up to date sample by sample, it
// gives every run the ring's output bit for bit, through the mirror's and the ring's wraps,
// with full-scale and extreme inputs.
TEST(Step, MirroredOutputEqualsTheRingOutputOnEveryRun) {
  std::mt19937 random(4);
  const std::array<float, fir::ring_size> w = FilterModel().w;
  std::array<std::int16_t, fir::ring_size> x{};
  std::array<float, fir::mirror_length> mirror{};
  const fir::MirroredFilter mirrored{mirror.data(), w.data()};
  for (std::int32_t run = 0; run < 3 * fir::ring_size; ++run) {
    const std::int32_t n = run & fir::ring_mask;
    const std::uint32_t phase = (run / 300) % 3;  // random, then held at 4095, then alternating
    x[n] = static_cast<std::int16_t>(phase == 0 ? random() % 4096 : phase == 1 ? 4095 : (run & 1) * 4095);
    const float expected = fir::output(x.data(), n, w.data());
    ASSERT_EQ(std::bit_cast<std::uint32_t>(mirrored.output(x.data(), n)),
              std::bit_cast<std::uint32_t>(expected))
        << "run " << run;
  }
}

TEST(Step, SampleStoredInARunDoesNotAffectThatRun) {
  std::mt19937 random(1);
  FilterModel a;
  for (int i = 0; i < 500; ++i) {
    a.run(random() % 4096);
  }
  FilterModel b = a;
  EXPECT_EQ(a.run(0), b.run(4095));
}

TEST(Step, SecondInputNeverReachesTheOutputs) {
  std::mt19937 random(2);
  FilterModel quiet;
  FilterModel noisy;
  std::uint32_t in2 = 0;
  for (int i = 0; i < 3000; ++i) {
    const std::uint32_t in1 = random() % 4096;
    in2 = random() % 4096;
    ASSERT_EQ(quiet.run(in1, 0), noisy.run(in1, in2)) << "run " << i;
  }
  // The second input is still recorded, in its own ring.
  EXPECT_EQ(noisy.x2[(noisy.k - 1) & fir::ring_mask], static_cast<std::int16_t>(in2));
}

TEST(Step, MarkerIsHighOnlyDuringTheStep) {
  FilterModel s;
  s.run(1);
  s.run(2);
  EXPECT_EQ(s.io.marker_rises, 2);
  EXPECT_FALSE(s.io.marker);
}

}  // namespace
