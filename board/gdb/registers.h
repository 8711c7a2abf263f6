// The register file as GDB sees it: the numbering of the target description we send
// (M-profile core, M-profile system and VFP features) and its mapping onto the core's registers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "gdb/target.h"

namespace vboard::gdb {

// One register of the description. A 64-bit VFP d register is the pair of s registers
// s(2n) (low word) and s(2n+1) (high word), as the FPU's register bank overlays them.
struct RegisterInfo {
  std::string_view name;
  std::string_view feature;  // index into the description's features, by name
  std::string_view type;     // GDB's type name
  unsigned bits;             // 32 or 64
  CoreReg first;             // the core register, or the low s register of a d register
};

// Number of registers in the description; GDB's register numbers run 0..count-1.
unsigned register_count();
std::optional<RegisterInfo> register_info(unsigned number);

// The register in target byte order as hex (8 or 16 digits).
std::string read_register_hex(const Target& target, unsigned number);
// Writes the register from hex of its exact width; false when the hex is malformed.
bool write_register_hex(Target& target, unsigned number, std::string_view hex);

// Hex length of all registers in number order: the size of a 'g' reply and of a 'G' request.
std::size_t all_registers_hex_length();

// The XML target description served as target.xml.
const std::string& target_description();

}  // namespace vboard::gdb
