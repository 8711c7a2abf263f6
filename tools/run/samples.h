// The per-sample rows of a run, made from the board's records as they grow: one row per completed
// run of the sample handler (a PE8 pulse), with the codes the converters delivered for it (the
// sample record's conversions) and the DAC codes its outputs showed afterwards, and the pins'
// changes in time order for the viewers.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "engine/board.h"
#include "filter.h"

namespace morvane::run {

struct SampleRow {
  double start_s = 0.0;  // PE8 rose: the handler started
  double high_s = 0.0;   // how long PE8 stayed high: the handler's run time
  std::optional<std::int16_t> pa1;  // the code ADC1 converted for this sample (none if the run
  std::optional<std::int16_t> pa2;  // ended first); ADC2's
  std::uint32_t dac1 = 0;  // DAC channel 1 (PA4) after this handler run
  std::uint32_t dac2 = 0;  // DAC channel 2 (PA5) after this handler run
};

// The converters' codes, oldest first, not yet given a row.
struct StoredCodes {
  std::deque<std::optional<std::int16_t>> pa1;
  std::deque<std::optional<std::int16_t>> pa2;
};

// The most recent codes of each converter and how many it converted in all.
struct RecentCodes {
  // Two rings' worth: enough to compare the last ring of samples the image stored.
  static constexpr std::size_t kept = std::size_t{2} * fir::ring_size;
  std::deque<std::uint32_t> pa1;
  std::deque<std::uint32_t> pa2;
  std::size_t converted1 = 0;
  std::size_t converted2 = 0;
};

// A sink on the board's sample record: queues ADC1's codes (PA1) and ADC2's (PA2) for the rows
// as the conversions happen, and keeps the most recent ones for the check against the image's
// rings at the end. Its memory does not grow with the run.
class ConvertedCodes final : public vboard::SampleSink {
 public:
  void conversion(const vboard::Conversion& c) override;

  StoredCodes& queued() { return queued_; }
  const RecentCodes& recent() const { return recent_; }

 private:
  StoredCodes queued_;
  RecentCodes recent_;
};

// The pins the VCD and the session show.
enum class Pin { PA1, PA4, PA5, PE8 };

// A pin taking a new value at an instant: volts for PA1, PA4 and PA5, 0 or 1 for PE8.
struct PinChange {
  double seconds;
  Pin pin;
  double value;
};

// Turns the board's records, given a stretch of the run at a time, into rows and pin changes as
// they become final, so nothing of the past needs keeping. The n-th PE8 pulse is the n-th
// handler run, which stored sample n. A DAC channel's code for a row is its output just before
// the next pulse (or at the end for the last row), so a write that reaches the output a bus
// clock after PE8 falls still counts. Falling edges without a rise and a final pulse still high
// at the end make no row. Changes come in time order: PE8's edges and the DACs' changes as
// recorded, PA1 as the voltage of each known code taken (its step's centre) from its run's rise.
class RecordStream {
 public:
  using RowSink = std::function<void(const SampleRow&)>;
  using ChangeSink = std::function<void(const PinChange&)>;

  RecordStream(std::function<double(vboard::Cycles)> seconds_at, RowSink rows, ChangeSink changes);

  // Takes the records made since the last call, up to `now`; `codes` gives up the codes of the
  // rows made.
  void update(std::span<const vboard::Edge> pe8, std::span<const vboard::DacChange> dac1,
              std::span<const vboard::DacChange> dac2, vboard::Cycles now, StoredCodes& codes);
  // The same, then ends the record at `end`: the last complete run's row, every change left.
  void finish(std::span<const vboard::Edge> pe8, std::span<const vboard::DacChange> dac1,
              std::span<const vboard::DacChange> dac2, vboard::Cycles end, StoredCodes& codes);

 private:
  struct Pulse {
    vboard::Cycles rise;
    vboard::Cycles fall;
  };
  struct Timed {
    vboard::Cycles at;
    unsigned order;  // at one instant: PA1, then PE8, then PA4, then PA5
    PinChange change;
  };
  // A DAC channel read forward in time: its code just before an instant, and the changes after
  // the last instant asked for.
  struct DacCursor {
    std::deque<vboard::DacChange> ahead;
    std::uint32_t code = 0;  // the DAC's reset value before the first write
    std::uint32_t before(vboard::Cycles at);
  };

  void take(std::span<const vboard::Edge> pe8, std::span<const vboard::DacChange> dac1,
            std::span<const vboard::DacChange> dac2, StoredCodes& codes);
  void make_row(const Pulse& pulse, vboard::Cycles limit, StoredCodes& codes);
  void release(std::optional<vboard::Cycles> until);  // passes on the changes before `until`

  std::function<double(vboard::Cycles)> seconds_at_;
  RowSink rows_;
  ChangeSink changes_;
  std::optional<vboard::Cycles> open_rise_;
  std::optional<Pulse> unfinished_;  // complete, but its outputs count until the next rise
  std::array<DacCursor, 2> dac_;
  std::vector<Timed> pending_;
};

// A sink on the board's records for the run's outputs: PE8's edges and the DAC channels'
// changes, held until taken, so that the board keeps no list of them.
class OutputChanges final : public vboard::SampleSink {
 public:
  void pin_edge(const vboard::PinEdge& e) override;
  void dac_output(const vboard::DacOutput& d) override;

  // The records since the last clear.
  const std::vector<vboard::Edge>& pe8() const { return pe8_; }
  std::span<const vboard::DacChange> dac(int channel) const;
  void clear();

 private:
  std::vector<vboard::Edge> pe8_;
  std::array<vboard::DacShown, 2> shown_;
  std::array<std::vector<vboard::DacChange>, 2> dac_;
};

// All rows of complete records at once (tests, and anything that has the whole record).
std::vector<SampleRow> build_rows(std::span<const vboard::Edge> pe8, std::span<const vboard::DacChange> dac1,
                                  std::span<const vboard::DacChange> dac2, vboard::Cycles end,
                                  const std::function<double(vboard::Cycles)>& seconds_at,
                                  std::span<const std::optional<std::int16_t>> pa1,
                                  std::span<const std::optional<std::int16_t>> pa2);

}  // namespace morvane::run
