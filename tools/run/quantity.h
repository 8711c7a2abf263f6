// Numbers with units as the run command accepts them: levels in volts or converter codes,
// amplitudes, times and frequencies ("1.65", "2048code", "20ms", "1kHz").
#pragma once

#include <cstdint>
#include <string_view>

#include "models/peripheral.h"

namespace morvane::run {

// One converter step in volts: the scale of an amplitude given in codes and of a DAC code at
// its pin (3.3 V * code / 4096).
constexpr double volts_per_code = vboard::vref_volts / facts::code_count;
constexpr double dac_pin_volts(std::uint32_t code) { return code * volts_per_code; }

enum class Quantity {
  Level,      // a pin voltage, 0..3.3 V: "1.65", "1.65V", "1650mV", "2048code"
  Amplitude,  // a voltage difference, 0..1000 V: "0.5", "500mV", "620code"
  Time,       // seconds, >= 0: "0.02", "20ms", "100us", "1s"
  Frequency,  // hertz, > 0: "50", "50Hz", "1kHz"
  Number,     // a plain real number
};

// Parses `text` as the quantity and returns it in volts, seconds or hertz. A level in codes
// maps to the centre of the code's step (vboard::volts_of_code), so the converter takes that
// very code; an amplitude in codes is codes * 3.3 V / 4096. Throws InputError naming `what`.
double parse_quantity(std::string_view text, Quantity kind, std::string_view what);

// A non-negative integer (seeds, channel numbers, ports).
std::uint64_t parse_count(std::string_view text, std::string_view what);

}  // namespace morvane::run
