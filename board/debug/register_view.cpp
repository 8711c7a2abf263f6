// The `monitor reg` view of the modelled blocks: each register's value and its fields decoded.
#include <algorithm>
#include <bit>
#include <cctype>
#include <cstdio>
#include <vector>

#include "debug/register_facts.h"

namespace vboard::debug {
namespace {

bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
         });
}

const BlockFact* find_block(std::string_view name) {
  for (const BlockFact& b : modelled_blocks()) {
    if (same_name(b.name, name)) return &b;
  }
  return nullptr;
}

void describe_register(std::string& out, const BlockFact& block, const RegisterFact& r,
                       const ReadWord& read) {
  char line[160];
  const std::uint32_t address = block.base + r.offset;
  const auto value = read(address);
  if (!value) {
    std::snprintf(line, sizeof line, "%s.%-9s 0x%08x  (not modelled: the board refuses this register)\n",
                  std::string(block.name).c_str(), std::string(r.name).c_str(), address);
    out += line;
    return;
  }
  std::snprintf(line, sizeof line, "%s.%-9s 0x%08x = 0x%08x  %s\n", std::string(block.name).c_str(),
                std::string(r.name).c_str(), address, *value, std::string(r.description).c_str());
  out += line;
  for (const Field& f : fields_of(r)) {
    const unsigned shift = static_cast<unsigned>(std::countr_zero(f.mask));
    const unsigned width = static_cast<unsigned>(std::popcount(f.mask));
    const std::uint32_t field = (*value & f.mask) >> shift;
    char bits[16];
    if (width == 1) {
      std::snprintf(bits, sizeof bits, "[%u]", shift);
    } else {
      std::snprintf(bits, sizeof bits, "[%u:%u]", shift + width - 1, shift);
    }
    std::snprintf(line, sizeof line, "    %-12s %-7s = %-6u (0x%x)  %s\n", f.name.c_str(), bits, field, field,
                  f.description.c_str());
    out += line;
  }
}

}  // namespace

std::vector<Field> fields_of(const RegisterFact& r) {
  std::vector<Field> fields;
  for (const FieldFact& f : r.fields) {
    fields.push_back({std::string(f.name), f.mask, std::string(f.description)});
  }
  if (r.pin_field != 0) {
    const unsigned width = static_cast<unsigned>(std::popcount(r.pin_field));
    for (unsigned n = 0; n * width < 32; ++n) {
      const std::string pin = std::to_string(r.first_pin + n);
      fields.push_back({std::string(r.name) + pin, r.pin_field << (n * width), "pin " + pin});
    }
  }
  return fields;
}

std::optional<std::string> describe(std::string_view name, const ReadWord& read) {
  const auto dot = name.find('.');
  const BlockFact* block = find_block(name.substr(0, dot));
  if (block == nullptr) return std::nullopt;
  std::string out;
  for (const RegisterFact& r : block->registers) {
    if (dot == std::string_view::npos || same_name(r.name, name.substr(dot + 1))) {
      describe_register(out, *block, r, read);
    }
  }
  if (out.empty()) return std::nullopt;
  return out;
}

std::string block_names() {
  std::string names;
  for (const BlockFact& b : modelled_blocks()) {
    if (!names.empty()) names += ' ';
    names += b.name;
  }
  return names;
}

}  // namespace vboard::debug
