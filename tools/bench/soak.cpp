// See soak.h.
#include "soak.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <ostream>

#include "engine/board.h"
#include "reference/filter_model.h"
#include "platform/device.h"
#include "sample_interrupts.h"
#include "stimulus.h"
#include "timing/cortex_m4_model.h"

namespace morvane::bench {
namespace {

// The sample period: TIM5 counts 8401 ticks of its 84 MHz kernel clock.
constexpr double sample_period_seconds = 8401.0 / 84e6;


std::uint32_t symbol_value(const vboard::ElfImage& image, const char* name) {
  const vboard::Symbol* symbol = image.symbol(name);
  if (symbol == nullptr) {
    throw vboard::ElfError(image.path().string() + ": no symbol " + name);
  }
  return symbol->value;
}

}  // namespace

SoakReport soak(const std::filesystem::path& image_path, double seconds, std::uint32_t seed) {
  SoakReport report;
  report.seconds = seconds;
  vboard::ElfImage image = vboard::ElfImage::load(image_path);
  report.stack_top = symbol_value(image, "_estack");
  report.stack_floor = report.stack_top - symbol_value(image, "_Min_Stack_Size");

  const auto samples = static_cast<std::size_t>(std::floor(seconds / sample_period_seconds));
  const Stimulus stimulus(seed, samples > 0 ? samples : 1);
  vboard::BoardOptions options;
  options.record_outputs = false;  // the DAC words are read from the registers
  options.timing = std::make_shared<vboard::CortexM4CycleModel>();
  vboard::Board board(std::move(image), options);
  SampleClock clock(sample_period_seconds);
  board.set_input(vboard::AnalogPin::PA1, [&](double t) {
    return vboard::volts_of_code(stimulus.input1(clock.index(t)));
  });
  board.set_input(vboard::AnalogPin::PA2, [&](double t) {
    return vboard::volts_of_code(stimulus.input2(clock.index(t)));
  });

  vboard::FilterModel model;
  SampleInterrupts interrupts(board);
  const std::uint32_t dhr1 = DAC_BASE + offsetof(DAC_TypeDef, DHR12R1);
  const std::uint32_t dhr2 = DAC_BASE + offsetof(DAC_TypeDef, DHR12R2);
  for (std::size_t n = 0; n < samples; ++n) {
    const std::optional<HandlerRun> run = interrupts.next();
    if (!run) {
      report.faults = 1;
      report.fault = interrupts.failure();
      break;
    }
    ++report.samples;
    report.overruns += run->overrun ? 1 : 0;
    const vboard::FilterOutputs expected = model.run(stimulus.input1(n), stimulus.input2(n));
    const std::uint32_t delayed = board.peek32(dhr1).value_or(~0U);
    const std::uint32_t filtered = board.peek32(dhr2).value_or(~0U);
    if (delayed != expected.delayed || filtered != expected.filtered) {
      if (report.mismatches++ == 0) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "sample %zu (input %u): DAC words %u, %u; the host model's %u, %u", n,
                      stimulus.input1(n), delayed, filtered, expected.delayed, expected.filtered);
        report.first_mismatch = text;
      }
    }
  }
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
