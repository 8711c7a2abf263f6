// A stand-in for the board around the models under test: the test sets its time and clocks,
// and it records what the models report (interrupt levels, signals, pin edges, DAC outputs,
// clock-change announcements). Like the board, it delivers signals to the listening models and
// advances them when the clocks are about to change.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <vector>

#include "models/peripheral.h"
#include "models/rcc.h"

namespace models_test {

using vboard::AnalogPin;
using vboard::Clocks;
using vboard::Cycles;
using vboard::Signal;

// The clock table of the firmware's bring-up: 168 MHz core, APB1 /4, APB2 /2.
constexpr Clocks full_speed{168'000'000, 168'000'000, 42'000'000, 84'000'000, 84'000'000,
                            168'000'000};

struct Emitted {
  Signal signal;
  Cycles at;
  bool operator==(const Emitted&) const = default;
};
struct PinEdge {
  char port;
  int pin;
  bool level;
  Cycles at;
  bool operator==(const PinEdge&) const = default;
};
struct DacOut {
  int channel;
  std::uint32_t code;
  Cycles at;
  bool operator==(const DacOut&) const = default;
};
struct Sampled {
  AnalogPin pin;
  Cycles at;
  bool operator==(const Sampled&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const Emitted& e) {
  return os << (e.signal == Signal::Tim5Channel1 ? "rise@" : "fall@") << e.at;
}
inline std::ostream& operator<<(std::ostream& os, const PinEdge& e) {
  return os << 'P' << e.port << e.pin << (e.level ? " high@" : " low@") << e.at;
}
inline std::ostream& operator<<(std::ostream& os, const DacOut& d) {
  return os << "DAC" << d.channel << '=' << d.code << '@' << d.at;
}
inline std::ostream& operator<<(std::ostream& os, const Sampled& s) {
  return os << (s.pin == AnalogPin::PA1 ? "PA1@" : "PA2@") << s.at;
}

struct Overrun {
  int converter;
  Cycles at;
  bool operator==(const Overrun&) const = default;
};

struct Announced {
  Cycles at;
  Clocks still_running;  // the clocks the chip saw while the change was announced
};

class FakeChip final : public vboard::Chip {
 public:
  explicit FakeChip(Clocks clocks = {}) : clk(clocks) {}

  Cycles time = 0;
  Clocks clk;                          // used unless `rcc` is set
  const vboard::Rcc* rcc = nullptr;    // the clock tree, when a test runs the RCC model
  std::function<double(AnalogPin, Cycles)> input = [](AnalogPin, Cycles) { return 0.0; };
  std::vector<vboard::Peripheral*> listeners;

  std::map<int, bool> irq;
  std::vector<Emitted> emitted;
  std::vector<PinEdge> edges;
  std::vector<vboard::Conversion> conversions;
  std::vector<DacOut> dac;
  std::vector<Overrun> overruns;
  mutable std::vector<Sampled> sampled;
  std::vector<Announced> announced;

  Cycles now() const override { return time; }
  const Clocks& clocks() const override { return rcc != nullptr ? rcc->clocks() : clk; }
  void set_irq(int irq_number, bool asserted) override { irq[irq_number] = asserted; }
  double analog_volts(AnalogPin pin, Cycles at) const override {
    sampled.push_back({pin, at});
    return input(pin, at);
  }
  void emit(Signal signal, Cycles at) override {
    emitted.push_back({signal, at});
    for (vboard::Peripheral* p : listeners) p->on_signal(signal, at);
  }
  void pin_changed(char port, int pin, bool level, Cycles at) override {
    edges.push_back({port, pin, level, at});
  }
  void converted(const vboard::Conversion& c) override { conversions.push_back(c); }
  void dac_output(const vboard::DacOutput& d) override { dac.push_back({d.channel, d.code, d.at}); }
  void converter_overrun(int converter, Cycles at) override { overruns.push_back({converter, at}); }
  void clocks_will_change(Cycles at) override {
    announced.push_back({at, clocks()});
    for (vboard::Peripheral* p : listeners) p->advance(at);
  }

  bool irq_asserted(int irq_number) const {
    const auto it = irq.find(irq_number);
    return it != irq.end() && it->second;
  }
};

// Runs a model as the board does: to each of its events in turn, then to `until`.
inline void run_until(FakeChip& chip, vboard::Peripheral& model, Cycles until) {
  for (Cycles at = model.next_event(); at <= until; at = model.next_event()) {
    chip.time = at;
    model.advance(at);
  }
  chip.time = until;
  model.advance(until);
}

// Word accesses at a time, failing the test when the model decodes nothing there.
inline std::uint32_t read_at(FakeChip& chip, vboard::Peripheral& p, Cycles at,
                             std::uint32_t offset) {
  chip.time = at;
  const auto value = p.read(offset, 4);
  EXPECT_TRUE(value.has_value()) << p.name() << " decodes nothing at +0x" << std::hex << offset;
  return value.value_or(0xDEADBEEF);
}

inline void write_at(FakeChip& chip, vboard::Peripheral& p, Cycles at, std::uint32_t offset,
                     std::uint32_t value) {
  chip.time = at;
  EXPECT_TRUE(p.write(offset, value, 4)) << p.name() << " decodes nothing at +0x" << std::hex
                                         << offset;
}

inline std::uint32_t peek(const vboard::Peripheral& p, std::uint32_t offset) {
  const auto value = p.peek(offset);
  EXPECT_TRUE(value.has_value()) << p.name() << " decodes nothing at +0x" << std::hex << offset;
  return value.value_or(0xDEADBEEF);
}

}  // namespace models_test
