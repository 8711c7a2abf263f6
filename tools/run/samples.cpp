// Pairing of the board's PE8 edges and DAC changes into per-sample rows.
#include "samples.h"

namespace morvane::run {
namespace {

// The output of a DAC channel as a step function of time, read forward in time order.
class DacCursor {
 public:
  explicit DacCursor(std::span<const vboard::DacChange> changes) : changes_(changes) {}

  // The code shown just before `at` (0 before the first write: the DAC's reset value).
  std::uint32_t before(vboard::Cycles at) {
    while (next_ < changes_.size() && changes_[next_].at < at) {
      code_ = changes_[next_].code;
      ++next_;
    }
    return code_;
  }

 private:
  std::span<const vboard::DacChange> changes_;
  std::size_t next_ = 0;
  std::uint32_t code_ = 0;
};

struct Pulse {
  vboard::Cycles rise;
  vboard::Cycles fall;
};

std::vector<Pulse> pulses_of(std::span<const vboard::Edge> pe8) {
  std::vector<Pulse> pulses;
  std::optional<vboard::Cycles> rise;
  for (const vboard::Edge& edge : pe8) {
    if (edge.level) {
      rise = rise.value_or(edge.at);
    } else if (rise) {
      pulses.push_back({*rise, edge.at});
      rise.reset();
    }
  }
  return pulses;
}

std::optional<std::int16_t> code_at(std::span<const std::optional<std::int16_t>> codes, std::size_t n) {
  return n < codes.size() ? codes[n] : std::nullopt;
}

}  // namespace

std::vector<SampleRow> build_rows(std::span<const vboard::Edge> pe8, std::span<const vboard::DacChange> dac1,
                                  std::span<const vboard::DacChange> dac2, vboard::Cycles end,
                                  const std::function<double(vboard::Cycles)>& seconds_at,
                                  std::span<const std::optional<std::int16_t>> pa1,
                                  std::span<const std::optional<std::int16_t>> pa2) {
  const std::vector<Pulse> pulses = pulses_of(pe8);
  // A pulse still open at the end leaves its rise as the limit of the last complete row.
  vboard::Cycles last_limit = end;
  for (const vboard::Edge& edge : pe8) {
    if (edge.level && (pulses.empty() || edge.at > pulses.back().fall)) {
      last_limit = edge.at;
      break;
    }
  }
  DacCursor channel1(dac1);
  DacCursor channel2(dac2);
  std::vector<SampleRow> rows;
  rows.reserve(pulses.size());
  for (std::size_t n = 0; n < pulses.size(); ++n) {
    const vboard::Cycles limit = n + 1 < pulses.size() ? pulses[n + 1].rise : last_limit;
    SampleRow row;
    row.start_s = seconds_at(pulses[n].rise);
    row.high_s = seconds_at(pulses[n].fall) - row.start_s;
    row.pa1 = code_at(pa1, n);
    row.pa2 = code_at(pa2, n);
    row.dac1 = channel1.before(limit);
    row.dac2 = channel2.before(limit);
    rows.push_back(row);
  }
  return rows;
}

std::size_t PulseCounter::update(std::span<const vboard::Edge> pe8) {
  for (; seen_ < pe8.size(); ++seen_) {
    if (pe8[seen_].level) {
      high_ = true;
    } else if (high_) {
      high_ = false;
      ++completed_;
    }
  }
  return completed_;
}

}  // namespace morvane::run
