// Command-line options of morvane-bench and morvane-soak: `--name value` pairs from a fixed
// set, each parsed and range-checked; anything else is a UsageError with a one-line message.
#pragma once

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace morvane::bench {

class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Options {
 public:
  // `known` maps each option name (without the dashes) to its default value.
  Options(const std::vector<std::string>& arguments, std::map<std::string, std::string> known);

  bool help() const { return help_; }
  const std::string& text(const std::string& name) const;
  // A number within [low, high]; throws UsageError otherwise.
  double number(const std::string& name, double low, double high) const;
  std::uint64_t count(const std::string& name, std::uint64_t low, std::uint64_t high) const;
  // "on" or "off"; throws UsageError otherwise.
  bool on(const std::string& name) const;

 private:
  std::map<std::string, std::string> values_;
  bool help_ = false;
};

}  // namespace morvane::bench
