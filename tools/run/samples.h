// The per-sample record of a run, derived from what the board recorded: one row per completed
// run of the sample handler (a PE8 pulse), with the codes the image stored and the DAC codes
// its outputs showed afterwards.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "engine/board.h"

namespace morvane::run {

struct SampleRow {
  double start_s = 0.0;  // PE8 rose: the handler started
  double high_s = 0.0;   // how long PE8 stayed high: the handler's run time
  std::optional<std::int16_t> pa1;  // code stored in X1 for this sample (unknown if overwritten
  std::optional<std::int16_t> pa2;  // in the ring before the run command could read it)
  std::uint32_t dac1 = 0;  // DAC channel 1 (PA4) after this handler run
  std::uint32_t dac2 = 0;  // DAC channel 2 (PA5) after this handler run
};

// Builds the rows: the n-th PE8 pulse is the n-th handler run, which stored sample n. A DAC
// channel's code for a row is its output just before the next pulse (or at `end` for the last
// row), so a write that reaches the output a bus clock after PE8 falls still counts. Falling
// edges without a rise and a final pulse still high at `end` make no row.
std::vector<SampleRow> build_rows(std::span<const vboard::Edge> pe8, std::span<const vboard::DacChange> dac1,
                                  std::span<const vboard::DacChange> dac2, vboard::Cycles end,
                                  const std::function<double(vboard::Cycles)>& seconds_at,
                                  std::span<const std::optional<std::int16_t>> pa1,
                                  std::span<const std::optional<std::int16_t>> pa2);

// Counts completed PE8 pulses in a growing edge record, resuming where the last call stopped.
class PulseCounter {
 public:
  std::size_t update(std::span<const vboard::Edge> pe8);

 private:
  std::size_t seen_ = 0;
  bool high_ = false;
  std::size_t completed_ = 0;
};

}  // namespace morvane::run
