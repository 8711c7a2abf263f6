// The file inputs: WAV (through libsndfile) and CSV readers on small fixtures written here,
// well-formed and malformed, and their interpolation to the sampling instants.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <vector>

#include "errors.h"
#include "sampled.h"
#include "generator.h"
#include "test_folder.h"

namespace morvane::run {
namespace {

using testing::TestFolder;

void write_wav(const std::filesystem::path& path, int rate, int channels, int format,
               const std::vector<double>& interleaved) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = SF_FORMAT_WAV | format;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  // Whole-scale values go in as shorts so the fixture holds exactly the codes meant.
  if (format == SF_FORMAT_PCM_16) {
    std::vector<short> shorts;
    shorts.reserve(interleaved.size());
    for (const double v : interleaved) {
      shorts.push_back(static_cast<short>(v * 32768.0));
    }
    sf_write_short(file, shorts.data(), static_cast<sf_count_t>(shorts.size()));
  } else {
    sf_write_double(file, interleaved.data(), static_cast<sf_count_t>(interleaved.size()));
  }
  sf_close(file);
}

TEST(WavInput, MapsFullScaleToTheConverterRangeAndInterpolates) {
  TestFolder folder;
  const auto path = folder / "in.wav";
  // Stereo at 1000 Hz; the right channel steps -1, 0, 0.5, -0.5.
  write_wav(path, 1000, 2, SF_FORMAT_PCM_16, {0.0, -1.0, 0.0, 0.0, 0.0, 0.5, 0.0, -0.5});
  const SampledSignal right = read_wav(path, 2);
  EXPECT_EQ(right.size(), 4U);
  EXPECT_DOUBLE_EQ(right(0.0), 0.0);
  EXPECT_DOUBLE_EQ(right(0.001), 1.65);
  EXPECT_DOUBLE_EQ(right(0.002), 2.475);
  EXPECT_DOUBLE_EQ(right(0.0015), (1.65 + 2.475) / 2);  // linear between frames
  EXPECT_DOUBLE_EQ(right(0.0025), (2.475 + 0.825) / 2);
  EXPECT_DOUBLE_EQ(right(-1.0), 0.0);    // the first value before the file starts
  EXPECT_DOUBLE_EQ(right(10.0), 0.825);  // the last value after it ends
  EXPECT_DOUBLE_EQ(read_wav(path, 1)(0.002), 1.65);
}

TEST(WavInput, ClipsFloatSamplesBeyondFullScale) {
  TestFolder folder;
  const auto path = folder / "loud.wav";
  write_wav(path, 8000, 1, SF_FORMAT_FLOAT, {1.5, -2.0, 0.25});
  const SampledSignal signal = read_wav(path, 1);
  EXPECT_DOUBLE_EQ(signal(0.0), 3.3);
  EXPECT_DOUBLE_EQ(signal(1.0 / 8000), 0.0);
  EXPECT_DOUBLE_EQ(signal(2.0 / 8000), 1.25 * 1.65);
}

TEST(WavInput, IsReachedThroughTheSignalGrammar) {
  TestFolder folder;
  const auto path = folder / "in.wav";
  write_wav(path, 1000, 2, SF_FORMAT_PCM_16, {0.5, -0.5, 0.5, -0.5});
  EXPECT_DOUBLE_EQ(parse_signal("wav:" + path.string(), 1.0).volts(0.0), 2.475);
  EXPECT_DOUBLE_EQ(parse_signal("wav:" + path.string() + ",channel=2", 1.0).volts(0.0), 0.825);
}

TEST(WavInput, RejectsMissingMalformedAndEmptyFiles) {
  TestFolder folder;
  const auto garbage = folder.write("garbage.wav", "RIFFxxxxWAVEjunkjunkjunk");
  const auto empty = folder.write("empty.wav", "");
  const auto stereo = folder / "stereo.wav";
  write_wav(stereo, 1000, 2, SF_FORMAT_PCM_16, {0.0, 0.0});
  const auto silent = folder / "silent.wav";
  write_wav(silent, 1000, 1, SF_FORMAT_PCM_16, {});
  const std::pair<std::filesystem::path, const char*> cases[] = {
      {folder / "missing.wav", "does not exist"},
      {garbage, "cannot read WAV file"},
      {empty, "cannot read WAV file"},
      {silent, "holds no samples"},
      {folder.path(), "is not a regular file"},
  };
  for (const auto& [path, message] : cases) {
    try {
      read_wav(path, 1);
      ADD_FAILURE() << path << " was accepted";
    } catch (const InputError& error) {
      EXPECT_NE(std::string(error.what()).find(message), std::string::npos) << error.what();
      EXPECT_EQ(std::string(error.what()).find('\n'), std::string::npos);
    }
  }
  EXPECT_THROW(read_wav(stereo, 3), InputError);
  EXPECT_THROW(read_wav(stereo, 0), InputError);
}

TEST(CsvInput, ReadsVoltsWithHeaderCommentsAndCrlf) {
  TestFolder folder;
  const auto path = folder.write("in.csv", "time,volts\r\n# a comment\r\n0,1.0\r\n\r\n0.01, 2.0\r\n0.02,0.5\r\n");
  const SampledSignal signal = read_csv(path, CsvUnits::Volts);
  EXPECT_EQ(signal.size(), 3U);
  EXPECT_DOUBLE_EQ(signal(0.0), 1.0);
  EXPECT_DOUBLE_EQ(signal(0.005), 1.5);
  EXPECT_DOUBLE_EQ(signal(0.015), 1.25);
  EXPECT_DOUBLE_EQ(signal(0.5), 0.5);
}

TEST(CsvInput, ReadsCodesAsTheCentresOfTheirSteps) {
  TestFolder folder;
  const auto path = folder.write("codes.csv", "0,0\n1e-3,4095\n2e-3,2048\n");
  const InputSignal signal = parse_signal("csv:" + path.string() + ",units=code", 1.0);
  EXPECT_DOUBLE_EQ(signal.volts(0.0), vboard::volts_of_code(0));
  EXPECT_DOUBLE_EQ(signal.volts(1e-3), vboard::volts_of_code(4095));
  EXPECT_DOUBLE_EQ(signal.volts(2e-3), vboard::volts_of_code(2048));
}

TEST(CsvInput, RejectsMalformedRowsNamingTheLine) {
  TestFolder folder;
  const std::pair<const char*, const char*> cases[] = {
      {"0,1\n0,2\n", "line 2: time 0 does not follow"},
      {"0,1\n0.1,2\n0.05,1\n", "line 3: time 0.05 does not follow"},
      {"0,1\n0.1\n", "line 2: expected two fields"},
      {"0,1,2\n", "line 1: expected two fields"},
      {"time,volts\n0,high\n", "line 2 value: 'high' is not a number"},
      {"0,1\n1,x\n", "line 2 value"},
      {"time,volts\nt,v\n", "line 2 time"},
      {"0,4.0\n", "line 1 value: '4.0' is outside 0..3.3 V"},
      {"", "holds no rows"},
      {"time,volts\n# nothing\n", "holds no rows"},
  };
  for (const auto& [contents, message] : cases) {
    const auto path = folder.write("bad.csv", contents);
    try {
      read_csv(path, CsvUnits::Volts);
      ADD_FAILURE() << '"' << contents << "\" was accepted";
    } catch (const InputError& error) {
      EXPECT_NE(std::string(error.what()).find(message), std::string::npos) << error.what();
      EXPECT_EQ(std::string(error.what()).find('\n'), std::string::npos);
    }
  }
  const auto codes = folder.write("codes.csv", "0,4096\n");
  EXPECT_THROW(read_csv(codes, CsvUnits::Codes), InputError);
  EXPECT_THROW(read_csv(folder / "missing.csv", CsvUnits::Volts), InputError);
}

}  // namespace
}  // namespace morvane::run
