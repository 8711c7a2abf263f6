// A recording stand-in for the handler's registers, so the filter step runs on the host exactly
// as the interrupt runs it on the chip.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "filter.h"

struct FakeIo {
  std::uint32_t input1 = 0;
  std::uint32_t input2 = 0;
  std::uint32_t delayed = 0;
  std::uint32_t filtered = 0;
  bool marker = false;
  int marker_rises = 0;

  void marker_high() {
    marker = true;
    ++marker_rises;
  }
  void marker_low() { marker = false; }
  std::uint32_t read_input1() const { return input1; }
  std::uint32_t read_input2() const { return input2; }
  void write_delayed(std::uint32_t v) { delayed = v; }
  void write_filtered(std::uint32_t v) { filtered = v; }
};

// The filter state as the firmware keeps it after reset: rings and index zero, table designed.
struct FilterState {
  std::array<std::int16_t, fir::ring_size> x1{};
  std::array<std::int16_t, fir::ring_size> x2{};
  std::int16_t k = 0;
  std::array<float, fir::ring_size> w{};
  FakeIo io;

  FilterState() { fir::design(w.data()); }

  // One interrupt: feeds the pair, returns the two DAC words written.
  std::pair<std::uint32_t, std::uint32_t> run(std::uint32_t in1, std::uint32_t in2 = 0) {
    io.input1 = in1;
    io.input2 = in2;
    fir::step(io, x1.data(), x2.data(), k, w.data());
    return {io.delayed, io.filtered};
  }
};
