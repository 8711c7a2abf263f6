// The board's records; see recorder.h.
#include "engine/recorder.h"

namespace vboard {

std::optional<std::size_t> Recorder::pin_index(char port, int pin) {
  const int p = port - 'A';
  if (p < 0 || p >= static_cast<int>(port_count) || pin < 0 || pin >= static_cast<int>(GPIO_PIN_COUNT)) return std::nullopt;
  return static_cast<std::size_t>(p) * GPIO_PIN_COUNT + static_cast<std::size_t>(pin);
}

void Recorder::pin_changed(char port, int pin, bool level, Cycles at) {
  if (!record_outputs_) return;
  if (const auto i = pin_index(port, pin)) edges_[*i].push_back(Edge{at, level});
}

void Recorder::dac_output(int channel, std::uint32_t code, Cycles at) {
  if (!record_outputs_) return;
  if (channel == 1 || channel == 2) dac_[static_cast<std::size_t>(channel - 1)].push_back({at, code});
}

void Recorder::access(Cycles at, std::uint32_t pc, std::uint32_t address, std::uint32_t value,
                      unsigned size, bool write) {
  if (!record_trace_) return;
  trace_.push_back(RegisterAccess{at, address, value, static_cast<std::uint8_t>(size), write,
                                  image_.function_at(pc)});
}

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
