// See soak.h.
#include "soak.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <memory>
#include <ostream>

#include "engine/board.h"
#include "reference/filter_model.h"
#include "sample_interrupts.h"
#include "stimulus.h"
#include "timing/cortex_m4_model.h"

namespace morvane::bench {
namespace {


// Checks each sample's two DAC outputs against the host model as the board reports them: the
// image writes channel 1 then channel 2 once per sample, and each write reaches the output one
// APB1 clock later. Only counters and the model's state are kept, whatever the run's length.
class OutputCheck final : public vboard::SampleSink {
 public:
  OutputCheck(Stimulus& stimulus, SoakReport& report) : stimulus_(stimulus), report_(report) {}

  void conversion(const vboard::Conversion&) override { sampling_ = true; }
  void dac_output(const vboard::DacOutput& d) override {
    if (!sampling_) return;  // enabling the DAC transfers its reset value before any sample
    if (d.channel == 1) {
      delayed_ = d.code;
      return;
    }
    const vboard::FilterOutputs expected = model_.run(stimulus_.input1(checked_), stimulus_.input2(checked_));
    if (!delayed_ || *delayed_ != expected.delayed || d.code != expected.filtered) {
      if (report_.mismatches++ == 0) {
        char text[160];
        std::snprintf(text, sizeof text, "sample %llu (input %u): DAC outputs %d, %u; the host model's %u, %u",
                      static_cast<unsigned long long>(checked_), stimulus_.input1(checked_),
                      delayed_ ? static_cast<int>(*delayed_) : -1, static_cast<unsigned>(d.code),
                      expected.delayed, expected.filtered);
        report_.first_mismatch = text;
      }
    }
    delayed_.reset();
    ++checked_;
  }
  std::uint64_t checked() const { return checked_; }

 private:
  Stimulus& stimulus_;
  SoakReport& report_;
  vboard::FilterModel model_;
  bool sampling_ = false;
  std::optional<std::uint32_t> delayed_;
  std::uint64_t checked_ = 0;
};

std::uint32_t symbol_value(const vboard::ElfImage& image, const char* name) {
  const vboard::Symbol* symbol = image.symbol(name);
  if (symbol == nullptr) {
    throw vboard::ElfError(image.path().string() + ": no symbol " + name);
  }
  return symbol->value;
}

}  // namespace

SoakReport soak(const std::filesystem::path& image_path, double seconds, std::uint32_t seed,
                bool fast_forward) {
  SoakReport report;
  report.seconds = seconds;
  vboard::ElfImage image = vboard::ElfImage::load(image_path);
  report.stack_top = symbol_value(image, "_estack");
  report.stack_floor = report.stack_top - symbol_value(image, "_Min_Stack_Size");

  const auto samples = static_cast<std::size_t>(std::floor(seconds / facts::sample_period_s));
  Stimulus stimulus(seed, samples);
  vboard::BoardOptions options;
  options.record_outputs = false;  // the DAC words are read from the registers
  options.fast_forward = fast_forward;
  options.timing = std::make_shared<vboard::CortexM4CycleModel>();
  vboard::Board board(std::move(image), options);
  board.set_input_codes(vboard::AnalogPin::PA1, [&](std::uint64_t n) { return stimulus.input1(n); });
  board.set_input_codes(vboard::AnalogPin::PA2, [&](std::uint64_t n) { return stimulus.input2(n); });
  OutputCheck outputs(stimulus, report);
  board.subscribe(outputs);

  SampleInterrupts interrupts(board);
  for (std::size_t n = 0; n < samples; ++n) {
    const std::optional<HandlerRun> run = interrupts.next();
    if (!run) {
      report.faults = 1;
      report.fault = interrupts.failure();
      break;
    }
    ++report.samples;
  }
  // A handler run that left no output pair is a mismatch too.
  if (outputs.checked() < report.samples) {
    if (report.mismatches == 0) {
      report.first_mismatch = "DAC outputs for " + std::to_string(outputs.checked()) + " of " +
                              std::to_string(report.samples) + " samples";
    }
    report.mismatches += report.samples - outputs.checked();
  }
  board.unsubscribe(outputs);
  report.overruns = board.overruns().total();
  report.lowest_sp = board.lowest_sp();
  report.translations_dropped = board.translations_dropped();
  return report;
}

void print(std::ostream& out, const SoakReport& report) {
  char line[200];
  std::snprintf(line, sizeof line, "Soak (%.1f s of virtual time, random full-scale input with bursts at 0 and 4095 and alternating extremes):\n", report.seconds);
  out << line;
  std::snprintf(line, sizeof line,
                "  samples %llu, mismatches %llu, overruns %llu, faults %llu\n",
                static_cast<unsigned long long>(report.samples),
                static_cast<unsigned long long>(report.mismatches),
                static_cast<unsigned long long>(report.overruns),
                static_cast<unsigned long long>(report.faults));
  out << line;
  if (!report.fault.empty()) {
    out << "  " << report.fault << '\n';
  }
  if (!report.first_mismatch.empty()) {
    out << "  first mismatch: " << report.first_mismatch << '\n';
  }
  std::snprintf(line, sizeof line,
                "  deepest stack %u bytes below _estack (SP 0x%08x), reservation %u bytes: %s\n",
                report.stack_top - report.lowest_sp, report.lowest_sp,
                report.stack_top - report.stack_floor,
                report.stack_within_reservation() ? "within" : "EXCEEDED");
  out << line;
  std::snprintf(line, sizeof line, "  translated code dropped and made again: %llu blocks\n",
                static_cast<unsigned long long>(report.translations_dropped));
  out << line;
  out << "  " << (report.passed() ? "PASS" : "FAIL") << '\n';
}

}  // namespace morvane::bench
