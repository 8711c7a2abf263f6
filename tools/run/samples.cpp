// Pairing of the board's PE8 edges and DAC changes into per-sample rows and time-ordered pin
// changes, a stretch of the run at a time.
#include "samples.h"

#include <algorithm>

#include "quantity.h"

namespace morvane::run {

RecordStream::RecordStream(std::function<double(vboard::Cycles)> seconds_at, RowSink rows, ChangeSink changes)
    : seconds_at_(std::move(seconds_at)), rows_(std::move(rows)), changes_(std::move(changes)) {}

std::uint32_t RecordStream::DacCursor::before(std::span<const vboard::DacChange> changes, vboard::Cycles at) {
  while (next < changes.size() && changes[next].at < at) {
    code = changes[next].code;
    ++next;
  }
  return code;
}

void RecordStream::make_row(const Pulse& pulse, vboard::Cycles limit, std::span<const vboard::DacChange> dac1,
                            std::span<const vboard::DacChange> dac2, StoredCodes& codes) {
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
  row.dac1 = dac_[0].before(dac1, limit);
  row.dac2 = dac_[1].before(dac2, limit);
  if (row.pa1) {
    pending_.push_back({pulse.rise, 0, {row.start_s, Pin::PA1, vboard::volts_of_code(*row.pa1)}});
  }
  rows_(row);
}

void RecordStream::take(std::span<const vboard::Edge> pe8, std::span<const vboard::DacChange> dac1,
                        std::span<const vboard::DacChange> dac2, StoredCodes& codes) {
  for (; edges_seen_ < pe8.size(); ++edges_seen_) {
    const vboard::Edge& edge = pe8[edges_seen_];
    pending_.push_back({edge.at, 1, {seconds_at_(edge.at), Pin::PE8, edge.level ? 1.0 : 0.0}});
    if (edge.level) {
      if (!open_rise_) {
        if (unfinished_) {
          make_row(*unfinished_, edge.at, dac1, dac2, codes);
          unfinished_.reset();
        }
        open_rise_ = edge.at;
      }
    } else if (open_rise_) {
      unfinished_ = Pulse{*open_rise_, edge.at};
      open_rise_.reset();
    }
  }
  const std::array<std::span<const vboard::DacChange>, 2> channels{dac1, dac2};
  for (unsigned c = 0; c < channels.size(); ++c) {
    for (std::size_t& i = dac_[c].forwarded; i < channels[c].size(); ++i) {
      const vboard::DacChange& change = channels[c][i];
      pending_.push_back({change.at, 2 + c,
                          {seconds_at_(change.at), c == 0 ? Pin::PA4 : Pin::PA5, dac_pin_volts(change.code)}});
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
    make_row(*unfinished_, open_rise_.value_or(end), dac1, dac2, codes);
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
