// A small reader of the value-change dumps morvane-run writes, for checking them in tests:
// each variable's changes in time order, as a viewer would load them.
#pragma once

#include <cstdint>
#include <istream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace morvane::run::testing {

struct VcdChange {
  std::uint64_t ns;
  double value;
};

struct Vcd {
  std::string timescale;
  std::map<std::string, std::string> kinds;              // name -> "real" or "wire"
  std::map<std::string, std::vector<VcdChange>> changes;  // name -> changes, $dumpvars first

  // The value a variable holds at a time (after every change at or before it).
  double at(const std::string& name, std::uint64_t ns) const {
    double value = 0.0;
    for (const VcdChange& change : changes.at(name)) {
      if (change.ns > ns) {
        break;
      }
      value = change.value;
    }
    return value;
  }
};

// Throws std::runtime_error on anything out of order or undeclared.
inline Vcd read_vcd(std::istream& in) {
  Vcd vcd;
  std::map<std::string, std::string> names;  // id -> name
  std::string token;
  while (in >> token && token != "$enddefinitions") {
    if (token == "$timescale") {
      std::string part;
      while (in >> part && part != "$end") {
        vcd.timescale += (vcd.timescale.empty() ? "" : " ") + part;
      }
    } else if (token == "$var") {
      std::string kind, width, id, name, end;
      in >> kind >> width >> id >> name >> end;
      if (end != "$end") {
        throw std::runtime_error("malformed $var of " + name);
      }
      names[id] = name;
      vcd.kinds[name] = kind;
      vcd.changes[name];
    }
  }
  in >> token;  // the $end of $enddefinitions
  std::uint64_t now = 0;
  bool timed = false;
  while (in >> token) {
    if (token == "$dumpvars" || token == "$end") {
      continue;
    }
    std::string id;
    double value = 0.0;
    if (token[0] == '#') {
      const std::uint64_t t = std::stoull(token.substr(1));
      if (timed && t <= now) {
        throw std::runtime_error("time " + token + " does not increase");
      }
      now = t;
      timed = true;
      continue;
    }
    if (token[0] == 'r') {
      value = std::stod(token.substr(1));
      in >> id;
    } else if (token[0] == '0' || token[0] == '1') {
      value = token[0] == '1' ? 1.0 : 0.0;
      id = token.substr(1);
    } else {
      throw std::runtime_error("unexpected token " + token);
    }
    const auto name = names.find(id);
    if (name == names.end()) {
      throw std::runtime_error("undeclared id " + id);
    }
    vcd.changes[name->second].push_back({now, value});
  }
  return vcd;
}

}  // namespace morvane::run::testing
