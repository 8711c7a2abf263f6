// The SVD (CMSIS System View Description) file of the modelled blocks, written from the same
// register facts as the `monitor reg` view, for debugger front ends that show registers by name.
#include "debug/svd.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <string>

#include "debug/register_facts.h"
#include "platform/cortex_m4.h"

namespace vboard::debug {
namespace {

std::string hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

// Descriptions are the platform's comments: escape what XML gives a meaning.
std::string xml_text(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

void write_register(std::ostream& out, const RegisterFact& r) {
  out << "        <register>\n"
      << "          <name>" << r.name << "</name>\n"
      << "          <description>" << xml_text(r.description) << "</description>\n"
      << "          <addressOffset>" << hex(r.offset) << "</addressOffset>\n"
      << "          <size>32</size>\n"
      << "          <access>" << (r.read_only ? "read-only" : "read-write") << "</access>\n";
  const std::vector<Field> fields = fields_of(r);
  if (!fields.empty()) {
    out << "          <fields>\n";
    for (const Field& f : fields) {
      out << "            <field>\n"
          << "              <name>" << f.name << "</name>\n"
          << "              <description>" << xml_text(f.description) << "</description>\n"
          << "              <bitOffset>" << std::countr_zero(f.mask) << "</bitOffset>\n"
          << "              <bitWidth>" << std::popcount(f.mask) << "</bitWidth>\n"
          << "            </field>\n";
    }
    out << "          </fields>\n";
  }
  out << "        </register>\n";
}

}  // namespace

void write_svd(std::ostream& out) {
  out << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      << "<device schemaVersion=\"1.3\" xmlns:xs=\"http://www.w3.org/2001/XMLSchema-instance\" "
         "xs:noNamespaceSchemaLocation=\"CMSIS-SVD.xsd\">\n"
      << "  <name>STM32F407</name>\n"
      << "  <version>1.0</version>\n"
      << "  <description>STM32F407VG: the peripheral blocks the morvane virtual board models, with the "
         "registers and fields its platform layer defines</description>\n"
      << "  <cpu>\n    <name>CM4</name>\n    <revision>r0p1</revision>\n    <endian>little</endian>\n"
      << "    <mpuPresent>true</mpuPresent>\n    <fpuPresent>true</fpuPresent>\n"
      << "    <nvicPrioBits>" << __NVIC_PRIO_BITS << "</nvicPrioBits>\n"
      << "    <vendorSystickConfig>false</vendorSystickConfig>\n  </cpu>\n"
      << "  <addressUnitBits>8</addressUnitBits>\n  <width>32</width>\n  <size>32</size>\n"
      << "  <peripherals>\n";
  for (const BlockFact& b : modelled_blocks()) {
    std::uint32_t span = 0;
    for (const RegisterFact& r : b.registers) span = std::max(span, r.offset + 4);
    out << "    <peripheral>\n"
        << "      <name>" << b.name << "</name>\n"
        << "      <baseAddress>" << hex(b.base) << "</baseAddress>\n"
        << "      <addressBlock>\n        <offset>0x0</offset>\n        <size>" << hex(span)
        << "</size>\n        <usage>registers</usage>\n      </addressBlock>\n"
        << "      <registers>\n";
    for (const RegisterFact& r : b.registers) write_register(out, r);
    out << "      </registers>\n    </peripheral>\n";
  }
  out << "  </peripherals>\n</device>\n";
}

}  // namespace vboard::debug
