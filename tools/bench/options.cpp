// See options.h.
#include "options.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace morvane::bench {
namespace {

// %g keeps six significant digits, so the largest 32-bit seed, 4294967295, is shown as
// 4.29497e+09.
std::string range_text(double low, double high) {
  char text[64];
  std::snprintf(text, sizeof text, "from %g to %g", low, high);
  return text;
}

}  // namespace

// The defaults double as the list of valid names: a name absent from values_ is rejected, and a
// repeated option keeps its last value.
Options::Options(const std::vector<std::string>& arguments,
                 std::map<std::string, std::string> known)
    : values_(std::move(known)) {
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // Help does not end the parse, so a bad option after it still throws.
    if (argument == "--help" || argument == "-h") {
      help_ = true;
      continue;
    }
    // The prefix test comes first because substr(2) throws std::out_of_range on an argument
    // shorter than two characters.
    if (argument.rfind("--", 0) != 0 || values_.count(argument.substr(2)) == 0) {
      throw UsageError("unknown option '" + argument + "' (see --help)");
    }
    if (i + 1 >= arguments.size()) {
      throw UsageError("option '" + argument + "' needs a value");
    }
    // The increment consumes the value, which is stored unparsed even if it begins with dashes.
    values_[argument.substr(2)] = arguments[++i];
  }
}

const std::string& Options::text(const std::string& name) const { return values_.at(name); }

double Options::number(const std::string& name, double low, double high) const {
  const std::string& value = text(name);
  char* end = nullptr;
  const double parsed = std::strtod(value.c_str(), &end);
  // An end pointer short of the terminator rejects trailing text such as "10x". The isfinite test
  // is needed for NaN, which would pass both range comparisons.
  if (value.empty() || end == nullptr || *end != '\0' || !std::isfinite(parsed) || parsed < low ||
      parsed > high) {
    throw UsageError("--" + name + " '" + value + "': expected a number " +
                     range_text(low, high));
  }
  return parsed;
}

std::uint64_t Options::count(const std::string& name, std::uint64_t low,
                             std::uint64_t high) const {
  const std::string& value = text(name);
  char* end = nullptr;
  const unsigned long long parsed = std::strtoull(value.c_str(), &end, 10);
  // strtoull accepts a minus sign and wraps, turning "-1" into 18446744073709551615, hence the
  // look at the first character.
  if (value.empty() || value[0] == '-' || end == nullptr || *end != '\0' || parsed < low ||
      parsed > high) {
    throw UsageError("--" + name + " '" + value + "': expected a whole number " +
                     range_text(static_cast<double>(low), static_cast<double>(high)));
  }
  return parsed;
}

bool Options::on(const std::string& name) const {
  const std::string& value = text(name);
  if (value != "on" && value != "off") {
    throw UsageError("--" + name + " '" + value + "': expected on or off");
  }
  return value == "on";
}

}  // namespace morvane::bench
