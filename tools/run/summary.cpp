// Text and JSON forms of the run's summary.
#include "summary.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdio>

namespace morvane::run {
namespace {

std::string fixed(double value, int decimals) {
  std::array<char, 64> text{};
  std::snprintf(text.data(), text.size(), "%.*f", decimals, value);
  return text.data();
}

std::string delay_text(const Delay& delay, double rate_hz) {
  return std::to_string(delay.samples) + " samples (" + fixed(1e3 * static_cast<double>(delay.samples) / rate_hz, 3) +
         " ms), " + std::to_string(delay.matched) + " of " + std::to_string(delay.compared) + " samples agree";
}

}  // namespace

void print_text(std::ostream& out, const Summary& s) {
  out << "morvane on the virtual board: " << fixed(s.seconds, 3) << " s of virtual time (" << s.ended << ")\n"
      << "  image   " << s.image << "\n  PA1     " << s.pa1 << "\n  PA2     " << s.pa2 << '\n'
      << "  samples " << s.samples << " handler runs";
  if (s.lost_codes > 0) {
    out << " (" << s.lost_codes << " stored codes overwritten in the ring before they were read)";
  }
  out << "\n\nTiming (estimates of the board's " << s.cycle_model << ", not a measurement of a chip)\n";
  if (s.pe8) {
    const PulseStats& t = *s.pe8;
    out << "  sample rate on PE8    " << fixed(t.rate_hz, 2) << " Hz (period " << fixed(t.period_s * 1e6, 3) << " us)\n"
        << "  PE8 high (handler)    min " << fixed(t.high_min_s * 1e6, 3) << " us, mean " << fixed(t.high_mean_s * 1e6, 3)
        << " us, max " << fixed(t.high_max_s * 1e6, 3) << " us\n"
        << "  CPU load              " << fixed(t.load * 100.0, 1) << " % of the core in the handler\n";
  } else {
    out << "  fewer than two PE8 pulses: no sample rate\n";
  }
  out << "\nOutputs\n  delay PA1 -> PA4/PA5  ";
  if (s.delay && s.pe8) {
    out << delay_text(*s.delay, s.pe8->rate_hz) << '\n';
  } else {
    out << "not measurable on this input\n";
  }
  out << "  host filter model     ";
  if (s.model) {
    out << "PA4 and PA5 equal fir::step on " << s.model->matched << " of " << s.model->compared << " samples\n";
  } else {
    out << "not compared (stored codes unknown)\n";
  }
  out << "  coefficient table w   " << (s.table_matches_design ? "in RAM equals fir::design" : "in RAM DIFFERS from fir::design")
      << '\n';
  if (!s.tones.empty()) {
    out << "\nTones (settled part, from sample " << settled_from << ")\n";
    for (const ToneResult& tone : s.tones) {
      out << "  " << tone.pin << ' ' << fixed(tone.hz, 2) << " Hz  ";
      if (tone.gain) {
        out << "in " << fixed(tone.gain->in_volts, 4) << " V, PA5 " << fixed(tone.gain->out_volts, 4)
            << " V: gain " << fixed(tone.gain->gain_db, 2) << " dB\n";
      } else if (tone.in_volts) {
        out << "recorded " << fixed(*tone.in_volts, 4) << " V in X2 (PA2 reaches no output)\n";
      } else {
        out << "run too short to measure\n";
      }
    }
  }
  out << "\nFiles in " << s.folder << ":";
  for (const std::string& file : s.files) {
    out << ' ' << file;
  }
  out << '\n';
}

void print_json(std::ostream& out, const Summary& s) {
  using json = nlohmann::ordered_json;
  json j;
  j["image"] = s.image;
  j["inputs"] = {{"PA1", s.pa1}, {"PA2", s.pa2}};
  j["seconds"] = s.seconds;
  j["ended"] = s.ended;
  j["samples"] = s.samples;
  j["lost_codes"] = s.lost_codes;
  j["timing_estimate_of"] = s.cycle_model;
  if (s.pe8) {
    const PulseStats& t = *s.pe8;
    j["sample_rate_hz"] = t.rate_hz;
    j["pe8_high_us"] = {{"min", t.high_min_s * 1e6}, {"mean", t.high_mean_s * 1e6}, {"max", t.high_max_s * 1e6}};
    j["cpu_load"] = t.load;
  } else {
    j["sample_rate_hz"] = nullptr;
  }
  if (s.delay && s.pe8) {
    j["delay"] = {{"samples", s.delay->samples},
                  {"ms", 1e3 * static_cast<double>(s.delay->samples) / s.pe8->rate_hz},
                  {"matched", s.delay->matched},
                  {"compared", s.delay->compared}};
  } else {
    j["delay"] = nullptr;
  }
  j["host_model"] = s.model ? json{{"matched", s.model->matched}, {"compared", s.model->compared}} : json(nullptr);
  j["table_matches_design"] = s.table_matches_design;
  j["settled_from_sample"] = settled_from;
  j["tones"] = json::array();
  for (const ToneResult& tone : s.tones) {
    json t{{"pin", tone.pin}, {"hz", tone.hz}};
    if (tone.gain) {
      t["in_volts"] = tone.gain->in_volts;
      t["out_volts"] = tone.gain->out_volts;
      t["gain_db"] = tone.gain->gain_db;
    } else {
      t["in_volts"] = tone.in_volts ? json(*tone.in_volts) : json(nullptr);
      t["gain_db"] = nullptr;
    }
    j["tones"].push_back(t);
  }
  j["folder"] = s.folder;
  j["files"] = s.files;
  out << j.dump(2) << '\n';
}

}  // namespace morvane::run
