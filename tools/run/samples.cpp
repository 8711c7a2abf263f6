// Pairing of the board's PE8 edges and DAC changes into per-sample rows and time-ordered pin
// changes, a stretch of the run at a time.
#include "samples.h"

#include <algorithm>

#include "quantity.h"
#include "system_facts.h"

namespace morvane::run {

RecordStream::RecordStream(std::function<double(vboard::Cycles)> seconds_at, RowSink rows, ChangeSink changes)
    : seconds_at_(std::move(seconds_at)), rows_(std::move(rows)), changes_(std::move(changes)) {}

std::uint32_t RecordStream::DacCursor::before(vboard::Cycles at) {
  while (!ahead.empty() && ahead.front().at < at) {
    code = ahead.front().code;
    ahead.pop_front();
  }
  return code;
}

void RecordStream::make_row(const Pulse& pulse, vboard::Cycles limit, StoredCodes& codes) {
  SampleRow row;
  row.start_s = seconds_at_(pulse.rise);
  row.high_s = seconds_at_(pulse.fall) - row.start_s;
  if (!codes.pa1.empty()) {
    row.pa1 = codes.pa1.front();
    codes.pa1.pop_front();
  }
  if (!codes.pa2.empty()) {
    row.pa2 = codes.pa2.front();
    codes.pa2.pop_front();
  }
  row.dac1 = dac_[0].before(limit);
  row.dac2 = dac_[1].before(limit);
  if (row.pa1) {
    pending_.push_back({pulse.rise, 0, {row.start_s, Pin::PA1, vboard::volts_of_code(*row.pa1)}});
  }
  rows_(row);
}

void RecordStream::take(std::span<const vboard::Edge> pe8, std::span<const vboard::DacChange> dac1,
                        std::span<const vboard::DacChange> dac2, StoredCodes& codes) {
  // The outputs first: a row made at a rise of this stretch reads them up to that rise.
  const std::array<std::span<const vboard::DacChange>, 2> channels{dac1, dac2};
  for (unsigned c = 0; c < channels.size(); ++c) {
    for (const vboard::DacChange& change : channels[c]) {
      dac_[c].ahead.push_back(change);
      pending_.push_back({change.at, 2 + c,
                          {seconds_at_(change.at), c == 0 ? Pin::PA4 : Pin::PA5, dac_pin_volts(change.code)}});
    }
  }
  for (const vboard::Edge& edge : pe8) {
    pending_.push_back({edge.at, 1, {seconds_at_(edge.at), Pin::PE8, edge.level ? 1.0 : 0.0}});
    if (edge.level) {
      if (!open_rise_) {
        if (unfinished_) {
          make_row(*unfinished_, edge.at, codes);
          unfinished_.reset();
        }
        open_rise_ = edge.at;
      }
    } else if (open_rise_) {
      unfinished_ = Pulse{*open_rise_, edge.at};
      open_rise_.reset();
    }
  }
}

void RecordStream::release(std::optional<vboard::Cycles> until) {
  std::stable_sort(pending_.begin(), pending_.end(), [](const Timed& a, const Timed& b) {
    return a.at != b.at ? a.at < b.at : a.order < b.order;
  });
  auto end = pending_.begin();
  for (; end != pending_.end() && (!until || end->at < *until); ++end) {
    changes_(end->change);
  }
  pending_.erase(pending_.begin(), end);
}

void RecordStream::update(std::span<const vboard::Edge> pe8, std::span<const vboard::DacChange> dac1,
                          std::span<const vboard::DacChange> dac2, vboard::Cycles now, StoredCodes& codes) {
  take(pe8, dac1, dac2, codes);
  // Everything before the earliest rise whose row is still to come is final.
  release(unfinished_ ? unfinished_->rise : open_rise_.value_or(now));
}

void RecordStream::finish(std::span<const vboard::Edge> pe8, std::span<const vboard::DacChange> dac1,
                          std::span<const vboard::DacChange> dac2, vboard::Cycles end, StoredCodes& codes) {
  take(pe8, dac1, dac2, codes);
  if (unfinished_) {
    // A run still going at the end leaves its rise as the limit of the last complete one.
    make_row(*unfinished_, open_rise_.value_or(end), codes);
    unfinished_.reset();
  }
  release(std::nullopt);
}

std::vector<SampleRow> build_rows(std::span<const vboard::Edge> pe8, std::span<const vboard::DacChange> dac1,
                                  std::span<const vboard::DacChange> dac2, vboard::Cycles end,
                                  const std::function<double(vboard::Cycles)>& seconds_at,
                                  std::span<const std::optional<std::int16_t>> pa1,
                                  std::span<const std::optional<std::int16_t>> pa2) {
  std::vector<SampleRow> rows;
  RecordStream stream(seconds_at, [&rows](const SampleRow& row) { rows.push_back(row); }, [](const PinChange&) {});
  StoredCodes codes{{pa1.begin(), pa1.end()}, {pa2.begin(), pa2.end()}};
  stream.finish(pe8, dac1, dac2, end, codes);
  return rows;
}

void OutputChanges::pin_edge(const vboard::PinEdge& e) {
  if (e.port == facts::marker_port && e.pin == facts::marker_pin) pe8_.push_back({e.at, e.level});
}

void OutputChanges::dac_output(const vboard::DacOutput& d) {
  if (d.channel != 1 && d.channel != 2) return;
  const auto c = static_cast<std::size_t>(d.channel - 1);
  if (shown_[c].take(d.code)) dac_[c].push_back({d.at, d.code});
}

std::span<const vboard::DacChange> OutputChanges::dac(int channel) const {
  if (channel != 1 && channel != 2) return {};
  return dac_[static_cast<std::size_t>(channel - 1)];
}

void OutputChanges::clear() {
  pe8_.clear();
  dac_[0].clear();
  dac_[1].clear();
}

void ConvertedCodes::conversion(const vboard::Conversion& c) {
  if (c.converter == 1) {
    queued_.pa1.emplace_back(static_cast<std::int16_t>(c.code));
    recent_.pa1.push_back(c.code);
    ++recent_.converted1;
    if (recent_.pa1.size() > RecentCodes::kept) recent_.pa1.pop_front();
  } else if (c.converter == 2) {
    queued_.pa2.emplace_back(static_cast<std::int16_t>(c.code));
    recent_.pa2.push_back(c.code);
    ++recent_.converted2;
    if (recent_.pa2.size() > RecentCodes::kept) recent_.pa2.pop_front();
  }
}

}  // namespace morvane::run
