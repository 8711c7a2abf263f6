// The coefficient design against the reference table and the filter's frequency response.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

#include "filter.h"

namespace {

using Table = std::array<float, fir::ring_size>;

Table designed() {
  Table w{};
  fir::design(w.data());
  return w;
}

// Distance in units in the last place between two finite floats of the same sign.
std::int64_t ulps(float a, float b) {
  return std::abs(static_cast<std::int64_t>(std::bit_cast<std::int32_t>(a)) -
                  std::bit_cast<std::int32_t>(b));
}

// Magnitude response at normalised frequency nu (cycles per sample).
double response(const Table& w, double nu) {
  double h = w[0];
  for (int m = 1; m <= fir::taps_per_side; ++m) {
    h += 2.0 * w[m] * std::cos(2.0 * std::numbers::pi * nu * m);
  }
  return h;
}

struct Reference {
  int m;
  float value;
};

TEST(Design, MatchesReferenceTableWithinTwoUlps) {
  constexpr std::array<Reference, 11> reference{{
      {0, 0.019999999552965164F}, {1, 0.0199806299F},    {2, 0.0199226085F},
      {10, 0.0181312319F},        {25, 0.0103379283F},   {49, 0.000139514654F},
      {50, 5.52267965e-9F},       {51, -0.000115509625F}, {56, -0.000363351573F},
      {62, -8.76229024e-5F},      {63, -4.88676166e-9F},
  }};
  const Table w = designed();
  for (const auto& [m, value] : reference) {
    EXPECT_LE(ulps(w[m], value), 2) << "w[" << m << "] = " << w[m] << ", expected " << value;
  }
}

TEST(Design, CentreTapIsTheStoredSingleNotTheDouble) {
  EXPECT_EQ(std::bit_cast<std::uint32_t>(designed()[0]), 0x3CA3D70AU);
}

TEST(Design, SincCrossesZeroJustBeyondTapFifty) {
  const Table w = designed();
  EXPECT_GT(w[50], 0.0F);
  for (int m = 51; m <= fir::taps_per_side; ++m) {
    EXPECT_LT(w[m], 0.0F) << "w[" << m << "]";
  }
}

TEST(Design, WritesNothingBeyondTapSixtyThree) {
  Table w{};
  w.fill(std::numeric_limits<float>::quiet_NaN());
  fir::design(w.data());
  for (std::size_t m = fir::taps_per_side + 1; m < w.size(); ++m) {
    ASSERT_TRUE(std::isnan(w[m])) << "w[" << m << "] was written";
  }
  Table zeroed{};
  fir::design(zeroed.data());
  for (std::size_t m = fir::taps_per_side + 1; m < zeroed.size(); ++m) {
    ASSERT_EQ(zeroed[m], 0.0F) << "w[" << m << "]";
  }
}

TEST(Design, DoesNotDependOnWhatTheTableHeldBefore) {
  const Table clean = designed();
  for (const float junk : {-1.0F, 1e30F, std::numeric_limits<float>::quiet_NaN()}) {
    Table w{};
    w.fill(junk);
    fir::design(w.data());
    for (int m = 0; m <= fir::taps_per_side; ++m) {
      ASSERT_EQ(std::bit_cast<std::uint32_t>(w[m]), std::bit_cast<std::uint32_t>(clean[m]))
          << "w[" << m << "] after a table of " << junk;
    }
  }
}

TEST(Design, DcGainIsAboutTwoPointThreePercentAboveUnity) {
  const Table w = designed();
  double gain = w[0];
  for (int m = 1; m <= fir::taps_per_side; ++m) {
    gain += 2.0 * w[m];
  }
  EXPECT_NEAR(gain, 1.023067, 1e-6);
}

TEST(Design, MagnitudeResponseFallsThroughTheCutOff) {
  struct Point {
    double nu;
    double magnitude;
  };
  const Table w = designed();
  for (const auto& [nu, magnitude] : {Point{0.0, 1.0231}, Point{0.005, 0.8638},
                                      Point{0.01, 0.4923}, Point{0.015, 0.1461}}) {
    EXPECT_NEAR(response(w, nu), magnitude, 5e-5) << "at nu = " << nu;
  }
}

TEST(Design, StopBandStaysBelowTheLargestSideLobe) {
  const Table w = designed();
  // First zero of the response: it changes sign near 0.01935.
  EXPECT_GT(response(w, 0.0192), 0.0);
  EXPECT_LT(response(w, 0.0195), 0.0);
  double largest = 0.0;
  double where = 0.0;
  for (int step = 0; step <= 48'050; ++step) {
    const double nu = 0.0195 + step * 1e-5;
    const double h = std::abs(response(w, nu));
    if (h > largest) {
      largest = h;
      where = nu;
    }
  }
  EXPECT_LE(largest, 0.0204);
  EXPECT_GT(largest, 0.0200);
  EXPECT_NEAR(where, 0.0222, 5e-4);
}

}  // namespace
