// The modelled peripheral blocks as a debugger sees them: blocks, registers and fields by name,
// taken from the platform layer's register structs and field constants. One source for the
// `monitor reg` view and the SVD file.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vboard::debug {

struct FieldFact {
  std::string_view name;
  std::uint32_t mask;  // the field's bits in place
  std::string_view description;
};

struct RegisterFact {
  std::string_view name;
  std::string_view description;
  std::span<const FieldFact> fields;
  std::uint32_t offset;
  // A register of one field per pin (GPIO): the field's mask at pin 0 (0: none), and the pin at
  // bit 0.
  std::uint32_t pin_field;
  unsigned first_pin;
  bool read_only;
};

struct BlockFact {
  std::string_view name;
  std::uint32_t base;
  std::span<const RegisterFact> registers;
};

std::span<const BlockFact> modelled_blocks();

// The fields of a register, the per-pin ones spelled out (MODER0 .. MODER15).
struct Field {
  std::string name;
  std::uint32_t mask;
  std::string description;
};
std::vector<Field> fields_of(const RegisterFact& r);

// Reads a register word; nullopt when the board cannot read it (a register left unmodelled).
using ReadWord = std::function<std::optional<std::uint32_t>(std::uint32_t address)>;

// "ADC1" (every register) or "ADC1.SR" (one), case-insensitive, each register with its address,
// its value and its fields decoded; nullopt when no block or register has that name.
std::optional<std::string> describe(std::string_view name, const ReadWord& read);
// The block names, separated by spaces.
std::string block_names();

}  // namespace vboard::debug
