// Writers of samples.csv, outputs.wav (libsndfile) and signals.vcd.
#include "writers.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <array>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "quantity.h"
#include "sampled.h"

namespace morvane::run {
namespace {

std::string formatted(const char* format, double value) {
  std::array<char, 64> text{};
  const int length = std::snprintf(text.data(), text.size(), format, value);
  return std::string(text.data(), static_cast<std::size_t>(std::max(length, 0)));
}

std::string code_text(const std::optional<std::int16_t>& code) {
  return code ? std::to_string(*code) : std::string();
}

}  // namespace

void write_samples_csv(std::ostream& out, std::span<const SampleRow> rows) {
  out << "index,time_s,pa1_code,pa2_code,dac1_code,dac1_volts,dac2_code,dac2_volts,pe8_high_us\n";
  for (std::size_t n = 0; n < rows.size(); ++n) {
    const SampleRow& row = rows[n];
    out << n << ',' << formatted("%.9f", row.start_s) << ',' << code_text(row.pa1) << ','
        << code_text(row.pa2) << ',' << row.dac1 << ',' << formatted("%.6f", dac_pin_volts(row.dac1)) << ','
        << row.dac2 << ',' << formatted("%.6f", dac_pin_volts(row.dac2)) << ','
        << formatted("%.4f", row.high_s * 1e6) << '\n';
  }
}

namespace {

struct SndfileCloser {
  void operator()(SNDFILE* file) const { sf_close(file); }
};

}  // namespace

void write_outputs_wav(const std::filesystem::path& path, std::span<const SampleRow> rows, double rate_hz) {
  SF_INFO info{};
  info.samplerate = static_cast<int>(std::lround(rate_hz));
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  const std::unique_ptr<SNDFILE, SndfileCloser> file(sf_open(path.c_str(), SFM_WRITE, &info));
  if (!file) {
    throw std::runtime_error("cannot write " + path.string() + ": " + sf_strerror(nullptr));
  }
  std::vector<short> frames;
  frames.reserve(rows.size() * 2);
  for (const SampleRow& row : rows) {
    frames.push_back(wav_sample_of_dac_code(row.dac1));
    frames.push_back(wav_sample_of_dac_code(row.dac2));
  }
  const auto count = static_cast<sf_count_t>(rows.size());
  if (sf_writef_short(file.get(), frames.data(), count) != count) {
    throw std::runtime_error("cannot write " + path.string() + ": " + sf_strerror(file.get()));
  }
}

namespace {

enum class Pin { PA1, PA4, PA5, PE8 };
constexpr std::array<char, 4> vcd_ids{'!', '"', '#', '$'};

struct Change {
  std::uint64_t ns;
  Pin pin;
  double value;
};

std::uint64_t nanoseconds(double seconds) { return static_cast<std::uint64_t>(std::llround(seconds * 1e9)); }

void write_value(std::ostream& out, Pin pin, double value) {
  const char id = vcd_ids[static_cast<std::size_t>(pin)];
  if (pin == Pin::PE8) {
    out << (value != 0.0 ? '1' : '0') << id << '\n';
  } else {
    out << 'r' << formatted("%.9g", value) << ' ' << id << '\n';
  }
}

}  // namespace

void write_vcd(std::ostream& out, const PinRecords& records) {
  std::vector<Change> changes;
  changes.reserve(records.rows.size() + records.pe8.size() + records.dac1.size() + records.dac2.size());
  for (const SampleRow& row : records.rows) {
    if (row.pa1) {
      changes.push_back({nanoseconds(row.start_s), Pin::PA1, vboard::volts_of_code(*row.pa1)});
    }
  }
  for (const vboard::Edge& edge : records.pe8) {
    changes.push_back({nanoseconds(records.seconds_at(edge.at)), Pin::PE8, edge.level ? 1.0 : 0.0});
  }
  for (const vboard::DacChange& change : records.dac1) {
    changes.push_back({nanoseconds(records.seconds_at(change.at)), Pin::PA4, dac_pin_volts(change.code)});
  }
  for (const vboard::DacChange& change : records.dac2) {
    changes.push_back({nanoseconds(records.seconds_at(change.at)), Pin::PA5, dac_pin_volts(change.code)});
  }
  std::stable_sort(changes.begin(), changes.end(), [](const Change& a, const Change& b) { return a.ns < b.ns; });

  out << "$version morvane-run $end\n$timescale 1 ns $end\n$scope module board $end\n"
      << "$var real 64 ! PA1 $end\n$var real 64 \" PA4 $end\n$var real 64 # PA5 $end\n"
      << "$var wire 1 $ PE8 $end\n$upscope $end\n$enddefinitions $end\n";
  out << "#0\n$dumpvars\n";
  for (const Pin pin : {Pin::PA1, Pin::PA4, Pin::PA5, Pin::PE8}) {
    write_value(out, pin, 0.0);
  }
  out << "$end\n";
  std::uint64_t now = 0;
  for (const Change& change : changes) {
    if (change.ns != now) {
      out << '#' << change.ns << '\n';
      now = change.ns;
    }
    write_value(out, change.pin, change.value);
  }
}

}  // namespace morvane::run
