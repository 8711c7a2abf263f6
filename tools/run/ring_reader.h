// Reads the codes the image stored from its own sample rings X1 and X2, between stretches of
// the run: what the converters delivered and the filter really used.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "analysis.h"
#include "engine/board.h"
#include "samples.h"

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
  // The codes are appended to `into`, whose reader takes them from the front.
  void collect(const vboard::Board& board, std::size_t completed, StoredCodes& into);

  // Samples overwritten in the ring before they could be read (e.g. while a debugger ran it).
  std::size_t lost() const { return lost_; }

 private:
  std::uint32_t x1_;
  std::uint32_t x2_;
  std::uint32_t k_;
  std::size_t stored_ = 0;
  std::size_t lost_ = 0;
};

// The taps w[0..63] as the image holds them in RAM.
Taps read_taps(const vboard::Board& board);

}  // namespace morvane::run
