// The soak's input: one 12-bit code per sample for PA1, in segments of random full-scale
// samples, bursts held at 0 and at 4095 (long enough to fill the filter's window, so the
// output saturates and undershoots) and runs alternating between the extremes; PA2 random.
// A seed fixes the whole sequence. Codes are made as they are first asked for and only the
// newest are kept, so a soak of any length holds the same few kilobytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <random>

namespace morvane::bench {

class Stimulus {
 public:
  Stimulus(std::uint32_t seed, std::size_t samples);

  std::size_t size() const { return samples_; }
  // Beyond the end the last code holds. The board asks for a sampling's code when it converts
  // and the output check a sample later, so asking further back than `kept` is a fault.
  std::uint16_t input1(std::size_t n) { return code(n, 0); }
  std::uint16_t input2(std::size_t n) { return code(n, 1); }

  static constexpr std::size_t kept = 4096;

 private:
  enum class Segment { Random, Zero, FullScale, Alternating };

  std::uint16_t code(std::size_t n, int pin);
  void make_next();

  std::size_t samples_;
  // PA1 and PA2 draw from their own generators, so PA1's sequence does not depend on how far
  // PA2's has been made.
  std::mt19937 random1_;
  std::mt19937 random2_;
  std::uniform_int_distribution<int> full_range_;
  std::discrete_distribution<int> kind_;
  std::uniform_int_distribution<std::size_t> length_;
  Segment segment_ = Segment::Random;
  std::size_t segment_left_ = 0;
  std::size_t segment_index_ = 0;
  std::size_t made_ = 0;  // codes made so far, for sample indices 0 .. made_ - 1
  std::array<std::array<std::uint16_t, kept>, 2> newest_{};
};

}  // namespace morvane::bench
