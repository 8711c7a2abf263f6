// From the board's records to per-sample rows, and the rows' files: samples.csv, outputs.wav
// (read back through the WAV input) and signals.vcd (read back as a viewer would).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <functional>
#include <span>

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

TEST(ConvertedCodes, QueuesEachConvertersCodesAndKeepsTheRecentOnes) {
  ConvertedCodes codes;
  for (std::uint16_t n = 0; n < 3000; ++n) {
    codes.conversion({n, n, 1, 1, static_cast<std::uint16_t>(n % 4096)});
    codes.conversion({n, n, 2, 2, static_cast<std::uint16_t>(4095 - n % 4096)});
  }
  codes.conversion({3000, 3000, 3, 0, 7});  // ADC3 converts no pin of this board
  ASSERT_EQ(codes.queued().pa1.size(), 3000U);
  EXPECT_EQ(codes.queued().pa1.front(), 0);
  EXPECT_EQ(codes.queued().pa2.back(), 4095 - 2999);
  EXPECT_EQ(codes.recent().converted1, 3000U);
  EXPECT_EQ(codes.recent().converted2, 3000U);
  ASSERT_EQ(codes.recent().pa1.size(), RecentCodes::kept);
  EXPECT_EQ(codes.recent().pa1.front(), 3000U - RecentCodes::kept);
  EXPECT_EQ(codes.recent().pa1.back(), 2999U);
}

// The run's sink keeps PE8's edges and each DAC channel's changes (a transfer of the code shown,
// the reset value 0 included, is none) until they are taken.
TEST(OutputChanges, KeepsPe8AndTheDacChangesUntilCleared) {
  OutputChanges outputs;
  outputs.pin_edge({10, 'E', 8, true});
  outputs.pin_edge({11, 'E', 9, true});  // another pin
  outputs.pin_edge({12, 'D', 8, true});  // another port
  outputs.pin_edge({20, 'E', 8, false});
  for (const vboard::DacOutput& d : std::vector<vboard::DacOutput>{
           {5, 1, 0}, {15, 1, 7}, {16, 2, 7}, {25, 1, 7}, {35, 1, 9}, {36, 3, 1}, {45, 2, 0}}) {
    outputs.dac_output(d);
  }
  ASSERT_EQ(outputs.pe8().size(), 2U);
  EXPECT_EQ(outputs.pe8()[0].at, 10U);
  EXPECT_FALSE(outputs.pe8()[1].level);
  const auto codes = [&](int channel) {
    std::vector<std::pair<vboard::Cycles, std::uint32_t>> out;
    for (const DacChange& c : outputs.dac(channel)) out.emplace_back(c.at, c.code);
    return out;
  };
  using Changes = std::vector<std::pair<vboard::Cycles, std::uint32_t>>;
  EXPECT_EQ(codes(1), (Changes{{15, 7}, {35, 9}}));
  EXPECT_EQ(codes(2), (Changes{{16, 7}, {45, 0}}));
  outputs.clear();
  EXPECT_TRUE(outputs.pe8().empty());
  EXPECT_TRUE(outputs.dac(1).empty());
  outputs.dac_output({55, 1, 9});  // still shown since before the clear
  outputs.dac_output({65, 1, 3});
  EXPECT_EQ(codes(1), (Changes{{65, 3}}));
}

// The records in stretches, each given once as a run takes them from its sink, give the same rows and changes as the whole
// record at once, and the changes come in time order.
TEST(RecordStream, GivesTheSameRowsAndChangesWhateverTheStretches) {
  struct Output {
    std::vector<SampleRow> rows;
    std::vector<PinChange> changes;
  };
  const auto streamed = [](const std::vector<std::size_t>& edge_counts) {
    Output out;
    RecordStream stream(
        seconds_at, [&](const SampleRow& row) { out.rows.push_back(row); },
        [&](const PinChange& change) { out.changes.push_back(change); });
    StoredCodes codes;
    std::size_t given = 0;
    const auto give_codes = [&](std::size_t upto) {
      for (; given < std::min(upto, pa1.size()); ++given) {
        codes.pa1.push_back(pa1[given]);
        codes.pa2.push_back(given < pa2.size() ? pa2[given] : std::nullopt);
      }
    };
    std::size_t edges_given = 0;
    std::array<std::size_t, 2> changes_given{};
    // The records after those given, up to `now`.
    const auto since = [](const std::vector<DacChange>& all, std::size_t& given, vboard::Cycles now) {
      const auto upto = static_cast<std::size_t>(
          std::count_if(all.begin(), all.end(), [now](const DacChange& c) { return c.at <= now; }));
      const std::span<const DacChange> fresh = std::span(all).subspan(given, upto - given);
      given = upto;
      return fresh;
    };
    for (const std::size_t edges : edge_counts) {
      // Every record up to the instant of the last edge given.
      const vboard::Cycles now = pe8[edges - 1].at;
      give_codes(edges / 2);
      const auto fresh_edges = std::span(pe8).subspan(edges_given, edges - edges_given);
      edges_given = edges;
      const auto fresh1 = since(dac1, changes_given[0], now);
      stream.update(fresh_edges, fresh1, since(dac2, changes_given[1], now), now, codes);
    }
    give_codes(pa1.size());
    stream.finish(std::span(pe8).subspan(edges_given), std::span(dac1).subspan(changes_given[0]),
                  std::span(dac2).subspan(changes_given[1]), 4500, codes);
    return out;
  };
  const Output whole = streamed({pe8.size()});
  ASSERT_EQ(whole.rows.size(), 3U);
  ASSERT_EQ(whole.changes.size(), pe8.size() + dac1.size() + dac2.size() + 2);  // PA1: two known codes
  EXPECT_TRUE(std::is_sorted(whole.changes.begin(), whole.changes.end(),
                             [](const PinChange& a, const PinChange& b) { return a.seconds < b.seconds; }));
  for (const auto& stretches : std::vector<std::vector<std::size_t>>{{1, 2, 3, 4, 5, 6, 7, 8}, {3, 6, 8}, {2, 8}}) {
    const Output parts = streamed(stretches);
    ASSERT_EQ(parts.rows.size(), whole.rows.size());
    for (std::size_t n = 0; n < whole.rows.size(); ++n) {
      EXPECT_EQ(parts.rows[n].dac1, whole.rows[n].dac1) << n;
      EXPECT_EQ(parts.rows[n].dac2, whole.rows[n].dac2) << n;
      EXPECT_EQ(parts.rows[n].pa1, whole.rows[n].pa1) << n;
      EXPECT_EQ(parts.rows[n].start_s, whole.rows[n].start_s) << n;
    }
    ASSERT_EQ(parts.changes.size(), whole.changes.size());
    for (std::size_t i = 0; i < whole.changes.size(); ++i) {
      EXPECT_EQ(parts.changes[i].seconds, whole.changes[i].seconds) << i;
      EXPECT_EQ(parts.changes[i].pin, whole.changes[i].pin) << i;
      EXPECT_EQ(parts.changes[i].value, whole.changes[i].value) << i;
    }
  }
}

// The pin changes of the records above, in time order.
std::vector<PinChange> changes() {
  std::vector<PinChange> out;
  RecordStream stream(seconds_at, [](const SampleRow&) {}, [&](const PinChange& change) { out.push_back(change); });
  StoredCodes codes{{pa1.begin(), pa1.end()}, {pa2.begin(), pa2.end()}};
  stream.finish(pe8, dac1, dac2, 4500, codes);
  return out;
}

TEST(SamplesCsv, HasAHeaderAndOneRowPerSample) {
  testing::TestFolder folder;
  CsvWriter csv(folder / "samples.csv");
  for (const SampleRow& row : rows()) {
    csv.row(row);
  }
  csv.close();
  std::ifstream in(folder / "samples.csv");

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
  WavWriter wav(path);
  for (std::size_t n = 0; n < r.size(); ++n) {
    r[n].start_s = static_cast<double>(n) / 9998.81;
    wav.row(r[n]);
  }
  wav.close(1000.0);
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
  testing::TestFolder folder;
  VcdWriter writer(folder / "signals.vcd");
  for (const PinChange& change : changes()) {
    writer.change(change);
  }
  writer.close();
  std::ifstream in(folder / "signals.vcd");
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

// A full disk: every writer fed /dev/full reports the failure, naming the file and the reason,
// by the time it is closed (stdio and the libraries buffer, so it may come only then).
TEST(Writers, ReportAFullDiskInsteadOfLeavingAShortFile) {
  const std::vector<SampleRow> r = rows();
  const std::vector<PinChange> c = changes();
  const std::vector<std::pair<const char*, std::function<void()>>> writers = {
      {"samples.csv",
       [&] {
         CsvWriter csv("/dev/full");
         for (int n = 0; n < 1000; ++n) csv.row(r.front());
         csv.close();
       }},
      {"signals.vcd",
       [&] {
         VcdWriter vcd("/dev/full");
         for (const PinChange& change : c) vcd.change(change);
         vcd.close();
       }},
      {"signals.gtkw", [] { write_gtkwave_save("/dev/full"); }},
      {"outputs.wav",
       [&] {
         WavWriter wav("/dev/full");
         for (const SampleRow& row : r) wav.row(row);
         wav.close(1000.0);
       }},
      {"signals.sr",
       [&] {
         SigrokWriter sigrok("/dev/full", sigrok_rate_hz);
         for (const PinChange& change : c) sigrok.change(change);
         sigrok.close(1e-3);
       }},
  };
  for (const auto& [name, write] : writers) {
    try {
      write();
      ADD_FAILURE() << name << ": a full disk went unnoticed";
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string(error.what()).find("cannot write full"), std::string::npos) << name << ": " << error.what();
    }
  }
  // The text files say why, and say it as soon as a write has failed.
  CsvWriter csv("/dev/full");
  for (int n = 0; n < 10000; ++n) csv.row(r.front());  // more than stdio's buffer
  try {
    csv.check();
    ADD_FAILURE() << "the failed write went unnoticed";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("No space left on device"), std::string::npos) << error.what();
  }
}

}  // namespace
}  // namespace morvane::run
