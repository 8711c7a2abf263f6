// The soak for a stretch of virtual time long enough that a board translating its code again
// and again shows it: every sample against the host model, and no translated code dropped.
#include <gtest/gtest.h>

#include <sstream>

#include "soak.h"

namespace morvane::bench {
namespace {

// About half a minute of wall time on one core; the soak crashed after 150 s of virtual time
// when it translated the same code each sample, and its count of dropped code shows that in
// the first second.
constexpr double long_run_seconds = 20;

TEST(LongRun, TwentySecondSoakMatchesTheHostModelAndDropsNoTranslatedCode) {
  const SoakReport report = soak(MORVANE_DEFAULT_IMAGE, long_run_seconds, 7);
  std::ostringstream printed;
  print(printed, report);
  EXPECT_TRUE(report.passed()) << printed.str();
  EXPECT_GE(report.samples, 199'000U) << printed.str();
  EXPECT_EQ(report.translations_dropped, 0U) << printed.str();
}

}  // namespace
}  // namespace morvane::bench
