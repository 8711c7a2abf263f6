// The soak's input: one 12-bit code per sample for PA1, in segments of random full-scale
// samples, bursts held at 0 and at 4095 (long enough to fill the filter's window, so the
// output saturates and undershoots) and runs alternating between the extremes; PA2 random.
// A seed fixes the whole sequence.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace morvane::bench {

class Stimulus {
 public:
  Stimulus(std::uint32_t seed, std::size_t samples);

  std::size_t size() const { return input1_.size(); }
  // Beyond the end the last code holds.
  std::uint16_t input1(std::size_t n) const { return input1_[n < size() ? n : size() - 1]; }
  std::uint16_t input2(std::size_t n) const { return input2_[n < size() ? n : size() - 1]; }

 private:
  std::vector<std::uint16_t> input1_;
  std::vector<std::uint16_t> input2_;
};

}  // namespace morvane::bench
