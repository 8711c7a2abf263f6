// Readers of the file inputs (WAV through libsndfile, CSV by hand) and their interpolation.
#include "sampled.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <string>

#include "errors.h"

namespace morvane::run {

SampledSignal::SampledSignal(std::vector<double> seconds, std::vector<double> volts)
    : seconds_(std::move(seconds)), volts_(std::move(volts)) {}

double SampledSignal::operator()(double seconds) const {
  const auto after = std::upper_bound(seconds_.begin(), seconds_.end(), seconds);
  if (after == seconds_.begin()) {
    return volts_.front();
  }
  if (after == seconds_.end()) {
    return volts_.back();
  }
  const auto i = static_cast<std::size_t>(after - seconds_.begin());
  const double t0 = seconds_[i - 1];
  const double t1 = seconds_[i];
  const double fraction = (seconds - t0) / (t1 - t0);
  return volts_[i - 1] + fraction * (volts_[i] - volts_[i - 1]);
}

namespace {

struct SndfileCloser {
  void operator()(SNDFILE* file) const { sf_close(file); }
};

std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

// A missing file or a folder gets its own message rather than a reader's generic failure.
void require_regular_file(const std::filesystem::path& path, std::string_view kind) {
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  if (!std::filesystem::exists(status)) {
    throw InputError(std::string(kind) + " file " + quoted(path) + " does not exist");
  }
  if (!std::filesystem::is_regular_file(status)) {
    throw InputError(std::string(kind) + " file " + quoted(path) + " is not a regular file");
  }
}

}  // namespace

SampledSignal read_wav(const std::filesystem::path& path, std::size_t channel) {
  require_regular_file(path, "WAV");
  SF_INFO info{};
  const std::unique_ptr<SNDFILE, SndfileCloser> file(sf_open(path.c_str(), SFM_READ, &info));
  if (!file) {
    throw InputError("cannot read WAV file " + quoted(path) + ": " + sf_strerror(nullptr));
  }
  if (info.frames <= 0 || info.channels <= 0 || info.samplerate <= 0) {
    throw InputError("WAV file " + quoted(path) + " holds no samples");
  }
  const auto channels = static_cast<std::size_t>(info.channels);
  if (channel < 1 || channel > channels) {
    throw InputError("WAV file " + quoted(path) + " has " + std::to_string(channels) +
                     " channel(s), not a channel " + std::to_string(channel));
  }
  const auto frames = static_cast<std::size_t>(info.frames);
  std::vector<double> interleaved(frames * channels);
  const sf_count_t read = sf_readf_double(file.get(), interleaved.data(), info.frames);
  if (read != info.frames) {
    throw InputError("WAV file " + quoted(path) + " is truncated: " + std::to_string(read) + " of " +
                     std::to_string(frames) + " frames readable");
  }
  std::vector<double> seconds(frames);
  std::vector<double> volts(frames);
  for (std::size_t i = 0; i < frames; ++i) {
    seconds[i] = static_cast<double>(i) / info.samplerate;
    const double s = std::clamp(interleaved[i * channels + channel - 1], -1.0, 1.0);
    volts[i] = (s + 1.0) * wav_zero_volts;
  }
  return SampledSignal(std::move(seconds), std::move(volts));
}

namespace {

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) {
    return {};
  }
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

}  // namespace

SampledSignal read_csv(const std::filesystem::path& path, CsvUnits units) {
  require_regular_file(path, "CSV");
  std::ifstream in(path);
  if (!in) {
    throw InputError("cannot read CSV file " + quoted(path));
  }
  std::vector<double> seconds;
  std::vector<double> volts;
  std::string line;
  bool first_row = true;
  for (std::size_t number = 1; std::getline(in, line); ++number) {
    const std::string_view row = trimmed(line);
    if (row.empty() || row.front() == '#') {
      continue;
    }
    const std::string where = "CSV file " + quoted(path) + " line " + std::to_string(number);
    const auto comma = row.find(',');
    if (comma == std::string_view::npos || row.find(',', comma + 1) != std::string_view::npos) {
      throw InputError(where + ": expected two fields 'time,value'");
    }
    const std::string_view time_text = trimmed(row.substr(0, comma));
    const std::string_view value_text = trimmed(row.substr(comma + 1));
    double t = 0.0;
    try {
      t = parse_quantity(time_text, Quantity::Number, where + " time");
    } catch (const InputError&) {
      if (first_row) {  // a header row such as "time,volts"
        first_row = false;
        continue;
      }
      throw;
    }
    first_row = false;
    const double v =
        units == CsvUnits::Codes
            ? parse_quantity(std::string(value_text) + "code", Quantity::Level, where + " value")
            : parse_quantity(value_text, Quantity::Level, where + " value");
    if (!seconds.empty() && t <= seconds.back()) {
      throw InputError(where + ": time " + std::string(time_text) +
                       " does not follow the previous row's (times must increase strictly)");
    }
    seconds.push_back(t);
    volts.push_back(v);
  }
  if (in.bad()) {
    throw InputError("cannot read CSV file " + quoted(path));
  }
  if (seconds.empty()) {
    throw InputError("CSV file " + quoted(path) + " holds no rows");
  }
  return SampledSignal(std::move(seconds), std::move(volts));
}

}  // namespace morvane::run
