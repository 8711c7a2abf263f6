// The register file as GDB sees it, and the target description that tells GDB so.
#include "gdb/registers.h"

#include <array>

#include "gdb/rsp.h"

namespace vboard::gdb {
namespace {

// Numbers the registers from 0 and answers each request by that number. register_info turns a
// number into a name, feature, type, width and core register; the XML, the reads, the writes and
// the total length are derived from it, so they cannot disagree on order or width. Values cross as
// little-endian hex words, and a 64-bit register is moved as two consecutive 32-bit ones.
constexpr std::string_view core_feature = "org.gnu.gdb.arm.m-profile";
constexpr std::string_view system_feature = "org.gnu.gdb.arm.m-system";
// GDB builds the FPU from raw d registers and derives s0..s31 itself; a description offering
// raw s registers in this feature is rejected.
constexpr std::string_view vfp_feature = "org.gnu.gdb.arm.vfp";

constexpr CoreReg core(unsigned i) { return static_cast<CoreReg>(i); }
// Needs the s registers to be consecutive in CoreReg, in ascending order from S0.
constexpr CoreReg single(unsigned s) {
  return static_cast<CoreReg>(static_cast<unsigned>(CoreReg::S0) + s);
}

constexpr std::array<std::string_view, 16> d_names = {
    "d0", "d1", "d2",  "d3",  "d4",  "d5",  "d6",  "d7",
    "d8", "d9", "d10", "d11", "d12", "d13", "d14", "d15"};

constexpr unsigned core_count = static_cast<unsigned>(CoreReg::CONTROL) + 1;
constexpr unsigned d_count = static_cast<unsigned>(d_names.size());
constexpr unsigned total_count = core_count + d_count + 1;  // + fpscr

// Indexed by CoreReg value, so the order here must follow the enum's.
constexpr std::array<std::string_view, core_count> core_names = {
    "r0", "r1", "r2",  "r3",  "r4", "r5", "r6",      "r7",      "r8",        "r9",     "r10", "r11",
    "r12", "sp", "lr", "pc", "xpsr", "msp", "psp", "primask", "basepri", "faultmask", "control"};

std::string_view core_type(CoreReg r) {
  switch (r) {
    case CoreReg::SP:
    case CoreReg::MSP:
    case CoreReg::PSP:
      return "data_ptr";
    case CoreReg::PC:
      return "code_ptr";
    default:
      return "int";
  }
}

// Opens a feature element whenever the feature changes from one number to the next, so the
// registers of one feature must have adjacent numbers or it would be emitted twice.
std::string build_description() {
  std::string xml =
      "<?xml version=\"1.0\"?>\n"
      "<!DOCTYPE target SYSTEM \"gdb-target.dtd\">\n"
      "<target version=\"1.0\">\n"
      "  <architecture>arm</architecture>\n";
  std::string_view open;
  for (unsigned n = 0; n < total_count; ++n) {
    const RegisterInfo info = *register_info(n);
    if (info.feature != open) {
      if (!open.empty()) {
        xml += "  </feature>\n";
      }
      xml += "  <feature name=\"" + std::string(info.feature) + "\">\n";
      open = info.feature;
    }
    xml += "    <reg name=\"" + std::string(info.name) + "\" bitsize=\"" +
           std::to_string(info.bits) + "\" regnum=\"" + std::to_string(n) + "\" type=\"" +
           std::string(info.type) + "\"";
    if (info.feature == vfp_feature) {
      xml += " group=\"float\"";
    }
    xml += "/>\n";
  }
  xml += "  </feature>\n</target>\n";
  return xml;
}

}  // namespace

unsigned register_count() { return total_count; }

// Core registers come first, then d0 to d15, then fpscr. With 23 core registers, number 28 is d5,
// whose low word is s10, and fpscr is 39.
std::optional<RegisterInfo> register_info(unsigned number) {
  if (number < core_count) {
    const CoreReg r = core(number);
    const auto feature = r <= CoreReg::XPSR ? core_feature : system_feature;
    return RegisterInfo{core_names[number], feature, core_type(r), 32, r};
  }
  if (number < core_count + d_count) {
    const unsigned d = number - core_count;
    return RegisterInfo{d_names[d], vfp_feature, "ieee_double", 64, single(2 * d)};
  }
  if (number == core_count + d_count) {
    return RegisterInfo{"fpscr", vfp_feature, "int", 32, CoreReg::FPSCR};
  }
  return std::nullopt;
}

std::string read_register_hex(const Target& target, unsigned number) {
  const auto info = register_info(number);
  if (!info) {
    return {};
  }
  std::string hex = rsp::hex_of_le32(target.reg(info->first));
  if (info->bits == 64) {
    // The high word follows the low one, which makes all 16 digits the little-endian form of the
    // double.
    hex += rsp::hex_of_le32(target.reg(static_cast<CoreReg>(static_cast<unsigned>(info->first) + 1)));
  }
  return hex;
}

bool write_register_hex(Target& target, unsigned number, std::string_view hex) {
  const auto info = register_info(number);
  // The exact width is checked first because substr(8) throws on a string shorter than 8.
  if (!info || hex.size() != info->bits / 4) {
    return false;
  }
  const auto low = rsp::le32_of_hex(hex.substr(0, 8));
  // A 32-bit register has no high word; the 0 only lets the check below pass.
  const auto high = info->bits == 64 ? rsp::le32_of_hex(hex.substr(8)) : std::optional<std::uint32_t>{0};
  if (!low || !high) {
    return false;
  }
  // Both halves are decoded by now, so malformed hex never leaves a d register half written.
  target.set_reg(info->first, *low);
  if (info->bits == 64) {
    target.set_reg(static_cast<CoreReg>(static_cast<unsigned>(info->first) + 1), *high);
  }
  return true;
}

// With 23 core registers: 23 * 8 + 16 * 16 + 8 = 448 digits.
std::size_t all_registers_hex_length() {
  std::size_t length = 0;
  for (unsigned n = 0; n < total_count; ++n) {
    length += register_info(n)->bits / 4;
  }
  return length;
}

const std::string& target_description() {
  // Built on the first call and kept, so the returned reference stays valid for later callers.
  static const std::string xml = build_description();
  return xml;
}

}  // namespace vboard::gdb
