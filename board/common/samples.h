// The sample record: what the converters, the DAC and the output pins did, as the models report
// it through the board. Consumers subscribe a SampleSink, which the board calls as each record
// happens; a SampleHistory is the sink that keeps the samples, all or the most recent ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "common/cycles.h"

namespace vboard {

// One regular conversion of a converter.
struct Conversion {
  Cycles at;               // end of conversion: the code is in the data register
  Cycles sampled_at;       // end of the sampling phase: the input was held then
  std::uint8_t converter;  // 1..3: ADC1..ADC3
  std::uint8_t channel;    // the input channel converted (1: PA1, 2: PA2)
  std::uint16_t code;      // right-aligned, at the converter's resolution

  bool operator==(const Conversion&) const = default;
};

// One transfer of a DAC channel's holding register to its output (also when the code is
// the one already shown).
struct DacOutput {
  Cycles at;             // when the output took the code
  std::uint8_t channel;  // 1 (PA4) or 2 (PA5)
  std::uint16_t code;    // 0..4095

  bool operator==(const DacOutput&) const = default;
};

// What one DAC channel's output shows: 0 from reset, then each transfer's code. A transfer that
// repeats the code shown changes nothing.
class DacShown {
 public:
  // Whether the transfer changed the output.
  bool take(std::uint16_t code) {
    const bool changed = code != code_;
    code_ = code;
    return changed;
  }

 private:
  std::uint16_t code_ = 0;
};

// A GPIO pin's output level changing (a write that leaves the level as it was is none).
struct PinEdge {
  Cycles at;
  char port;         // 'A'..'I'
  std::uint8_t pin;  // 0..15
  bool level;

  bool operator==(const PinEdge&) const = default;
};

// Called by the board inside its run calls, in time order per kind, as each record happens.
// A sink must not call back into the board's run control.
class SampleSink {
 public:
  virtual void conversion(const Conversion& c) { (void)c; }
  virtual void dac_output(const DacOutput& d) { (void)d; }
  virtual void pin_edge(const PinEdge& e) { (void)e; }

 protected:
  ~SampleSink() = default;
};

// Keeps the records, all of them or (with a bound) the most recent `bound` of each kind, so
// that memory stays flat on a long run.
class SampleHistory final : public SampleSink {
 public:
  explicit SampleHistory(std::optional<std::size_t> bound = std::nullopt) : bound_(bound) {}

  void conversion(const Conversion& c) override { keep(conversions_, c, dropped_conversions_); }
  void dac_output(const DacOutput& d) override { keep(outputs_, d, dropped_outputs_); }

  const std::deque<Conversion>& conversions() const { return conversions_; }
  const std::deque<DacOutput>& dac_outputs() const { return outputs_; }
  // Forgets every record kept (a debugger's reset starts the board's records again).
  void clear() {
    conversions_.clear();
    outputs_.clear();
    dropped_conversions_ = 0;
    dropped_outputs_ = 0;
  }

  // Records dropped from the front by the bound.
  std::uint64_t dropped_conversions() const { return dropped_conversions_; }
  std::uint64_t dropped_outputs() const { return dropped_outputs_; }

  // The codes kept of one converter, and of one DAC channel, in time order.
  std::vector<std::uint32_t> codes(int converter) const {
    std::vector<std::uint32_t> out;
    for (const Conversion& c : conversions_) {
      if (c.converter == converter) out.push_back(c.code);
    }
    return out;
  }
  std::vector<std::uint32_t> outputs(int channel) const {
    std::vector<std::uint32_t> out;
    for (const DacOutput& d : outputs_) {
      if (d.channel == channel) out.push_back(d.code);
    }
    return out;
  }
  std::vector<DacOutput> outputs_of(int channel) const {
    std::vector<DacOutput> out;
    for (const DacOutput& d : outputs_) {
      if (d.channel == channel) out.push_back(d);
    }
    return out;
  }

 private:
  template <typename T>
  void keep(std::deque<T>& records, const T& record, std::uint64_t& dropped) {
    records.push_back(record);
    if (bound_ && records.size() > *bound_) {
      records.pop_front();
      ++dropped;
    }
  }

  std::optional<std::size_t> bound_;
  std::deque<Conversion> conversions_;
  std::deque<DacOutput> outputs_;
  std::uint64_t dropped_conversions_ = 0;
  std::uint64_t dropped_outputs_ = 0;
};

}  // namespace vboard
