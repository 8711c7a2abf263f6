// Reads the codes the image stored from its own sample rings X1 and X2, between stretches of
// the run: what the converters delivered and the filter really used.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "analysis.h"
#include "engine/board.h"

namespace morvane::run {

class RingReader {
 public:
  // The ring holds the last 1024 samples; reading it at least this often loses none.
  static constexpr std::size_t most_runs_between_reads = fir::ring_size / 2;

  // Finds X1, X2 and k in the image's symbols; throws InputError when one is missing.
  explicit RingReader(const vboard::Board& board);

  // Copies the samples stored since the last call. `completed` is the number of handler runs
  // that have finished (PE8 pulses): with k it tells how many samples are stored, as a run
  // stopped between its k update and PE8 falling has stored one more.
  void collect(const vboard::Board& board, std::size_t completed);

  const std::vector<std::optional<std::int16_t>>& pa1() const { return pa1_; }
  const std::vector<std::optional<std::int16_t>>& pa2() const { return pa2_; }
  // Samples overwritten in the ring before they could be read (e.g. while a debugger ran it).
  std::size_t lost() const { return lost_; }

 private:
  std::uint32_t x1_;
  std::uint32_t x2_;
  std::uint32_t k_;
  std::size_t stored_ = 0;
  std::size_t lost_ = 0;
  std::vector<std::optional<std::int16_t>> pa1_;
  std::vector<std::optional<std::int16_t>> pa2_;
};

// The taps w[0..63] as the image holds them in RAM.
Taps read_taps(const vboard::Board& board);

}  // namespace morvane::run
