// The firmware's filter step run on the host exactly as the sample interrupt runs it on the
// chip: the reference that every run of the image on the board is checked against.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

#include "filter.h"

namespace vboard {

// The two DAC words one interrupt writes.
struct FilterOutputs {
  std::uint32_t delayed;   // DHR12R1: the centre sample
  std::uint32_t filtered;  // DHR12R2: the filter output
  bool operator==(const FilterOutputs&) const = default;
};

// The handler's registers as plain values: the sample pair it reads, the words it writes and
// the marker pin it raises and lowers.
struct ModelIo {
  std::uint32_t input1 = 0;
  std::uint32_t input2 = 0;
  FilterOutputs written{0, 0};
  bool marker = false;
  int marker_rises = 0;

  void marker_high() {
    marker = true;
    ++marker_rises;
  }
  void marker_low() { marker = false; }
  std::uint32_t read_input1() const { return input1; }
  std::uint32_t read_input2() const { return input2; }
  void write_delayed(std::uint32_t code) { written.delayed = code; }
  void write_filtered(std::uint32_t code) { written.filtered = code; }
};

// The handler's state after reset: rings and index zero, the table designed (or given).
struct FilterModel {
  std::array<std::int16_t, fir::ring_size> x1{};
  std::array<std::int16_t, fir::ring_size> x2{};
  std::int16_t k = 0;
  std::array<float, fir::ring_size> w{};
  ModelIo io;

  FilterModel() { fir::design(w.data()); }
  // Filters with the given taps, e.g. the table read back from the image's RAM.
  explicit FilterModel(std::span<const float> taps) {
    std::copy_n(taps.begin(), std::min(taps.size(), w.size()), w.begin());
  }

  // One interrupt on this sample pair.
  FilterOutputs run(std::uint32_t input1, std::uint32_t input2 = 0) {
    io.input1 = input1;
    io.input2 = input2;
    fir::step(io, x1.data(), x2.data(), k, w.data());
    return io.written;
  }
};

}  // namespace vboard
