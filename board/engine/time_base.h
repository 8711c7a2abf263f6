// Virtual time: core clock cycles since reset, and their mapping to seconds across changes of
// the core clock (16 MHz HSI from reset, 168 MHz from the PLL once the image switches).
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "models/peripheral.h"

namespace vboard {

class TimeBase {
 public:
  explicit TimeBase(std::uint32_t reset_hz) : segments_{{0, 0.0, reset_hz}} {}

  // From `at` on, a cycle lasts 1 / hz.
  void clock_changed(Cycles at, std::uint32_t hz) {
    if (segments_.back().at == at) {
      segments_.back().hz = hz;
      return;
    }
    segments_.push_back({at, seconds_at(at), hz});
  }

  double seconds_at(Cycles at) const {
    const Segment& s = segment_of(at);
    return s.seconds + static_cast<double>(at - s.at) / s.hz;
  }

  // The first cycle at or after `seconds`, at the clock in force from the last change on.
  Cycles cycles_at(double seconds) const {
    const Segment& s = segments_.back();
    if (seconds <= s.seconds) {
      for (auto it = segments_.rbegin(); it != segments_.rend(); ++it) {
        if (seconds >= it->seconds) return it->at + cycles_in(seconds - it->seconds, it->hz);
      }
      return 0;
    }
    return s.at + cycles_in(seconds - s.seconds, s.hz);
  }

  std::uint32_t hz() const { return segments_.back().hz; }

 private:
  struct Segment {
    Cycles at;
    double seconds;
    std::uint32_t hz;
  };

  static Cycles cycles_in(double seconds, std::uint32_t hz) {
    return static_cast<Cycles>(std::ceil(seconds * hz - 1e-6));
  }

  const Segment& segment_of(Cycles at) const {
    for (auto it = segments_.rbegin(); it != segments_.rend(); ++it) {
      if (at >= it->at) return *it;
    }
    return segments_.front();
  }

  std::vector<Segment> segments_;
};

}  // namespace vboard
