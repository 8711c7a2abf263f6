// The board's records; see recorder.h.
#include "engine/recorder.h"

#include <algorithm>

namespace vboard {

// Flattens port and pin into one index, port by port: PB3 lands at GPIO_PIN_COUNT + 3. A port
// outside A..I or a pin out of range gives nullopt, which callers must test before indexing
// edges_.
std::optional<std::size_t> Recorder::pin_index(char port, int pin) {
  const int p = port - 'A';
  if (p < 0 || p >= static_cast<int>(port_count) || pin < 0 || pin >= static_cast<int>(GPIO_PIN_COUNT)) return std::nullopt;
  return static_cast<std::size_t>(p) * GPIO_PIN_COUNT + static_cast<std::size_t>(pin);
}

// A pin outside the table is dropped for the sinks too; for a valid one they get the edge even
// when no list is kept.
void Recorder::pin_changed(char port, int pin, bool level, Cycles at) {
  const auto i = pin_index(port, pin);
  if (!i) return;
  if (record_outputs_) edges_[*i].push_back(Edge{at, level});
  const PinEdge edge{at, port, static_cast<std::uint8_t>(pin), level};
  for (SampleSink* sink : sinks_) sink->pin_edge(edge);
}

void Recorder::conversion(const Conversion& c) {
  for (SampleSink* sink : sinks_) sink->conversion(c);
}

// The output register's changes are kept as such, when the outputs are recorded (a pin that
// never leaves 0 records none); every transfer goes to the sinks.
void Recorder::dac_output(const DacOutput& d) {
  // The channel test guards the two-element arrays; a transfer with another number still reaches
  // the sinks.
  if (record_outputs_ && (d.channel == 1 || d.channel == 2)) {
    const auto c = static_cast<std::size_t>(d.channel - 1);
    if (shown_[c].take(d.code)) dac_[c].push_back({d.at, d.code});
  }
  for (SampleSink* sink : sinks_) sink->dac_output(d);
}

// A second subscription is ignored, so a sink gets each record once. Only its address is kept: it
// must unsubscribe before it is destroyed, and not from inside a callback, which runs while sinks_
// is being iterated.
void Recorder::subscribe(SampleSink& sink) {
  if (std::find(sinks_.begin(), sinks_.end(), &sink) == sinks_.end()) sinks_.push_back(&sink);
}

void Recorder::unsubscribe(SampleSink& sink) { std::erase(sinks_, &sink); }

void Recorder::converter_overrun(int converter, Cycles at) {
  if (converter < 1 || converter > static_cast<int>(overruns_.per_converter.size())) return;
  // Tested before the count goes up, so first_at keeps the time of the first overrun on either
  // converter numbering.
  if (overruns_.total() == 0) overruns_.first_at = at;
  ++overruns_.per_converter[static_cast<std::size_t>(converter - 1)];
}

void Recorder::access(Cycles at, std::uint32_t pc, std::uint32_t address, std::uint32_t value,
                      unsigned size, bool write) {
  if (!record_trace_) return;
  trace_.push_back(RegisterAccess{at, address, value, static_cast<std::uint8_t>(size), write,
                                  image_.function_at(pc)});
}

// The span views the live vector: a later edge on this pin may reallocate it and leave the span
// dangling.
std::span<const Edge> Recorder::edges(char port, int pin) const {
  const auto i = pin_index(port, pin);
  if (!i) return {};
  return edges_[*i];
}

std::span<const DacChange> Recorder::dac(int channel) const {
  if (channel != 1 && channel != 2) return {};
  return dac_[static_cast<std::size_t>(channel - 1)];
}

}  // namespace vboard
