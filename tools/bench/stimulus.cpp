// See stimulus.h.
#include "stimulus.h"

#include <stdexcept>

#include "system_facts.h"

namespace morvane::bench {
namespace {

constexpr auto full_scale = static_cast<std::uint16_t>(facts::full_scale_code);
// A segment lasts up to four spans of the filter's window (the oldest tap is 163 samples
// behind the newest).
constexpr std::size_t window_span = 163;

}  // namespace

Stimulus::Stimulus(std::uint32_t seed, std::size_t samples)
    : samples_(samples > 0 ? samples : 1),
      random1_(seed),
      random2_(seed ^ 0x9e3779b9U),
      full_range_(0, full_scale),
      kind_({3, 1, 1, 1}),  // half the time random input, else one of the three extremes
      length_(1, 4 * window_span) {}

std::uint16_t Stimulus::code(std::size_t n, int pin) {
  if (n >= samples_) n = samples_ - 1;
  while (made_ <= n) make_next();
  if (made_ - n > kept) throw std::logic_error("soak input: a code asked for after it was dropped");
  return newest_[static_cast<std::size_t>(pin)][n % kept];
}

void Stimulus::make_next() {
  if (segment_left_ == 0) {
    segment_ = static_cast<Segment>(kind_(random1_));
    segment_left_ = length_(random1_);
    segment_index_ = 0;
  }
  std::uint16_t pa1 = 0;
  switch (segment_) {
    case Segment::Random: pa1 = static_cast<std::uint16_t>(full_range_(random1_)); break;
    case Segment::Zero: pa1 = 0; break;
    case Segment::FullScale: pa1 = full_scale; break;
    case Segment::Alternating: pa1 = segment_index_ % 2 == 0 ? 0 : full_scale; break;
  }
  --segment_left_;
  ++segment_index_;
  newest_[0][made_ % kept] = pa1;
  newest_[1][made_ % kept] = static_cast<std::uint16_t>(full_range_(random2_));
  ++made_;
}

}  // namespace morvane::bench
