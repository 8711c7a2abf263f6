// From the board's records to per-sample rows, and the rows' files: samples.csv, outputs.wav
// (read back through the WAV input) and signals.vcd (read back as a viewer would).
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "sampled.h"
#include "samples.h"
#include "test_folder.h"
#include "vcd_reader.h"
#include "writers.h"

namespace morvane::run {
namespace {

using vboard::DacChange;
using vboard::Edge;

constexpr double core_hz = 168e6;
double seconds_at(vboard::Cycles at) { return static_cast<double>(at) / core_hz; }

// Three complete handler runs 1000 cycles apart, then a fourth still running at the end.
const std::vector<Edge> pe8 = {{50, false}, {1000, true}, {1200, false}, {2000, true}, {2210, false},
                               {3000, true}, {3190, false}, {4000, true}};
const std::vector<DacChange> dac1 = {{1100, 5}, {2100, 6}, {3100, 7}, {4100, 8}};
// Channel 2 keeps its value in the second run (no change recorded) and its third write reaches
// the output a bus clock after PE8 has fallen.
const std::vector<DacChange> dac2 = {{1150, 40}, {3195, 42}, {4150, 43}};
const std::vector<std::optional<std::int16_t>> pa1 = {100, std::nullopt, 102, 103};
const std::vector<std::optional<std::int16_t>> pa2 = {200, 201};

std::vector<SampleRow> rows() { return build_rows(pe8, dac1, dac2, 4500, seconds_at, pa1, pa2); }

TEST(Rows, OnePerCompletedHandlerRunWithTheOutputsItLeft) {
  const auto r = rows();
  ASSERT_EQ(r.size(), 3U);  // the stray fall and the open pulse make no row
  EXPECT_DOUBLE_EQ(r[0].start_s, 1000 / core_hz);
  EXPECT_NEAR(r[1].high_s, 210 / core_hz, 1e-15);
  EXPECT_EQ(r[0].dac1, 5U);
  EXPECT_EQ(r[1].dac1, 6U);
  EXPECT_EQ(r[2].dac1, 7U);
  EXPECT_EQ(r[0].dac2, 40U);
  EXPECT_EQ(r[1].dac2, 40U);
  EXPECT_EQ(r[2].dac2, 42U);  // late output, the open run's 43 not counted
  EXPECT_EQ(r[0].pa1, 100);
  EXPECT_FALSE(r[1].pa1);
  EXPECT_EQ(r[2].pa1, 102);
  EXPECT_EQ(r[1].pa2, 201);
  EXPECT_FALSE(r[2].pa2);  // not captured
}

TEST(Rows, LastRunCountsOutputsUpToTheEnd) {
  const std::vector<Edge> closed(pe8.begin(), pe8.end() - 1);
  const auto r = build_rows(closed, dac1, dac2, 4500, seconds_at, pa1, pa2);
  ASSERT_EQ(r.size(), 3U);
  EXPECT_EQ(r[2].dac1, 8U);  // nothing else ran: the output at the end belongs to the last run
}

TEST(PulseCounter, CountsCompletedPulsesAcrossAGrowingRecord) {
  PulseCounter counter;
  EXPECT_EQ(counter.update(std::span(pe8).first(2)), 0U);
  EXPECT_EQ(counter.update(std::span(pe8).first(3)), 1U);
  EXPECT_EQ(counter.update(std::span(pe8).first(6)), 2U);
  EXPECT_EQ(counter.update(pe8), 3U);
  EXPECT_EQ(counter.update(pe8), 3U);
}

TEST(SamplesCsv, HasAHeaderAndOneRowPerSample) {
  std::ostringstream out;
  write_samples_csv(out, rows());
  std::istringstream in(out.str());
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "index,time_s,pa1_code,pa2_code,dac1_code,dac1_volts,dac2_code,dac2_volts,pe8_high_us");
  std::getline(in, line);
  EXPECT_EQ(line, "0,0.000005952,100,200,5,0.004028,40,0.032227,1.1905");
  std::getline(in, line);
  EXPECT_EQ(line, "1,0.000011905,,201,6,0.004834,40,0.032227,1.2500");  // unknown code: empty
  std::getline(in, line);
  EXPECT_EQ(line.substr(0, 18), "2,0.000017857,102,");
  EXPECT_FALSE(std::getline(in, line));
}

TEST(OutputsWav, ReadsBackAsTheDacPinVoltages) {
  testing::TestFolder folder;
  std::vector<SampleRow> r(6);
  const std::uint32_t codes[][2] = {{0, 4095}, {1, 2048}, {2047, 2049}, {4095, 0}, {1234, 3210}, {100, 7}};
  for (std::size_t n = 0; n < r.size(); ++n) {
    r[n].dac1 = codes[n][0];
    r[n].dac2 = codes[n][1];
  }
  const auto path = folder / "outputs.wav";
  write_outputs_wav(path, r, 9998.81);
  const SampledSignal left = read_wav(path, 1);
  const SampledSignal right = read_wav(path, 2);
  ASSERT_EQ(left.size(), r.size());
  for (std::size_t n = 0; n < r.size(); ++n) {
    const double t = static_cast<double>(n) / 9999.0;  // the rate rounded to whole hertz
    EXPECT_DOUBLE_EQ(left(t), dac_pin_volts(r[n].dac1)) << n;
    EXPECT_DOUBLE_EQ(right(t), dac_pin_volts(r[n].dac2)) << n;
  }
}

TEST(Vcd, HoldsThePinsAsAViewerReadsThem) {
  std::ostringstream out;
  const auto r = rows();
  write_vcd(out, {r, pe8, dac1, dac2, seconds_at});
  std::istringstream in(out.str());
  const testing::Vcd vcd = testing::read_vcd(in);
  EXPECT_EQ(vcd.timescale, "1 ns");
  EXPECT_EQ(vcd.kinds.at("PA1"), "real");
  EXPECT_EQ(vcd.kinds.at("PA4"), "real");
  EXPECT_EQ(vcd.kinds.at("PA5"), "real");
  EXPECT_EQ(vcd.kinds.at("PE8"), "wire");
  const auto ns = [](vboard::Cycles at) { return static_cast<std::uint64_t>(std::llround(seconds_at(at) * 1e9)); };
  // PE8: the initial 0, then every recorded edge.
  ASSERT_EQ(vcd.changes.at("PE8").size(), pe8.size() + 1);
  EXPECT_EQ(vcd.at("PE8", ns(1000)), 1.0);
  EXPECT_EQ(vcd.at("PE8", ns(1199)), 1.0);
  EXPECT_EQ(vcd.at("PE8", ns(1200)), 0.0);
  // PA1: the voltage of each known code from its run's PE8 rise, to nine significant digits.
  EXPECT_NEAR(vcd.at("PA1", ns(1000)), vboard::volts_of_code(100), 1e-9);
  EXPECT_NEAR(vcd.at("PA1", ns(2500)), vboard::volts_of_code(100), 1e-9);  // code unknown: held
  EXPECT_NEAR(vcd.at("PA1", ns(3000)), vboard::volts_of_code(102), 1e-9);
  // PA4 and PA5: every DAC change, including the open run's.
  EXPECT_NEAR(vcd.at("PA4", ns(1099)), 0.0, 1e-12);
  EXPECT_NEAR(vcd.at("PA4", ns(1100)), dac_pin_volts(5), 1e-9);
  EXPECT_NEAR(vcd.at("PA4", ns(4100)), dac_pin_volts(8), 1e-9);
  EXPECT_NEAR(vcd.at("PA5", ns(3195)), dac_pin_volts(42), 1e-9);
  EXPECT_EQ(vcd.changes.at("PA5").size(), dac2.size() + 1);
}

}  // namespace
}  // namespace morvane::run
