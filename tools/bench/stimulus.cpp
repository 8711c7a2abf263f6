// See stimulus.h.
#include "stimulus.h"

#include <cmath>
#include <random>

#include "system_facts.h"

namespace morvane::bench {
namespace {

constexpr auto full_scale = static_cast<std::uint16_t>(facts::full_scale_code);

enum class Segment { Random, Zero, FullScale, Alternating };

}  // namespace

Stimulus::Stimulus(std::uint32_t seed, std::size_t samples) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> code(0, full_scale);
  // Half the time random input, else one of the three extremes; a segment lasts up to four
  // spans of the filter's window (the oldest tap is 163 samples behind the newest).
  constexpr std::size_t window_span = 163;
  std::discrete_distribution<int> kind({3, 1, 1, 1});
  std::uniform_int_distribution<std::size_t> length(1, 4 * window_span);
  input1_.reserve(samples);
  while (input1_.size() < samples) {
    const auto segment = static_cast<Segment>(kind(random));
    const std::size_t n = length(random);
    for (std::size_t i = 0; i < n && input1_.size() < samples; ++i) {
      switch (segment) {
        case Segment::Random:
          input1_.push_back(static_cast<std::uint16_t>(code(random)));
          break;
        case Segment::Zero:
          input1_.push_back(0);
          break;
        case Segment::FullScale:
          input1_.push_back(full_scale);
          break;
        case Segment::Alternating:
          input1_.push_back(i % 2 == 0 ? 0 : full_scale);
          break;
      }
    }
  }
  input2_.reserve(samples);
  for (std::size_t i = 0; i < samples; ++i) {
    input2_.push_back(static_cast<std::uint16_t>(code(random)));
  }
}

}  // namespace morvane::bench
