// The Thumb-2 classifier against an independent decoder: every instruction of the firmware
// image, as the cross toolchain's objdump lists it, must get the size, the bus-access kind, the
// branch flag, the data operand's direction and the engine's FPU and wait flags its mnemonic
// implies, and the FPU arithmetic its table cycles.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "elf/elf_image.h"
#include "thumb/thumb_decode.h"

namespace vboard {
namespace {

struct Listed {
  std::uint32_t address;
  unsigned size;
  std::string mnemonic;
  std::string operands;
};

// objdump -d lines: "address:<tab>hex halfwords<tab>mnemonic<tab>operands". Data words
// (.word, .short) are not instructions.
std::vector<Listed> disassemble(const char* image) {
  const std::string command = std::string(MORVANE_ARM_OBJDUMP) + " -d " + image;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::vector<Listed> listed;
  if (!pipe) {
    return listed;
  }
  const std::regex line(R"(^ *([0-9a-f]+):\t([0-9a-f]{4})( [0-9a-f]{4})? *\t(\S+)\s*(.*)$)");
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe.get()) != nullptr) {
    std::string text(buffer);
    text.erase(text.find_last_not_of("\r\n") + 1);
    std::smatch m;
    if (std::regex_match(text, m, line) && m[4].str()[0] != '.') {
      listed.push_back({static_cast<std::uint32_t>(std::stoul(m[1].str(), nullptr, 16)),
                        m[3].matched ? 4U : 2U, m[4].str(), m[5].str()});
    }
  }
  return listed;
}

const std::string condition = "(eq|ne|cs|hs|cc|lo|mi|pl|vs|vc|hi|ls|ge|lt|gt|le|al)?";
const std::string width = R"((\.n|\.w)?)";
const std::regex branch_mnemonic("^(b|bl|blx|bx)" + condition + width + "$|^cbn?z$|^tb[bh]" +
                                 width + "$");
const std::regex single_load("^ldr(b|h|sb|sh|ex|exb|exh)?" + condition + width + "$");
const std::regex single_store("^str(b|h|ex|exb|exh)?" + condition + width + "$");
const std::regex multiple("^(ldm|stm)(ia|db|fd|ea)?" + condition + width + "$|^(push|pop)" +
                          condition + width + "$|^(ldrd|strd)" + condition + "$|^tb[bh]" +
                          width + "$");
const std::regex fp_multiple("^v(ldm|stm)(ia|db)?" + condition + "$|^v(push|pop)" + condition + "$");
const std::regex fp_single_cycle("^v(add|sub|mul|nmul|neg|abs|cvt|cmp|cmpe)" + condition + R"(\.)");
const std::regex fp_divide("^v(div|sqrt)" + condition + R"(\.)");

const std::regex loading("^(ldr|ldm|pop|tb[bh]|vldr|vldm|vpop)");
const std::regex waiting("^wf[ie]" + width + "$");

bool writes_pc(const Listed& i) {
  const bool list_with_pc = std::regex_search(i.mnemonic, std::regex("^(pop|ldm)")) &&
                            i.operands.find("pc}") != std::string::npos;
  const bool pc_destination = std::regex_search(i.mnemonic, std::regex("^(ldr|mov|add)")) &&
                              i.operands.rfind("pc,", 0) == 0;
  return list_with_pc || pc_destination;
}

Access expected_access(const Listed& i) {
  const bool single_precision = !i.operands.empty() && i.operands[0] == 's';
  if (std::regex_match(i.mnemonic, single_load)) {
    return Access::SingleLoad;
  }
  if (std::regex_match(i.mnemonic, single_store)) {
    return Access::SingleStore;
  }
  if (std::regex_search(i.mnemonic, std::regex("^vldr"))) {
    return single_precision ? Access::SingleLoad : Access::Other;
  }
  if (std::regex_search(i.mnemonic, std::regex("^vstr"))) {
    return single_precision ? Access::SingleStore : Access::Other;
  }
  if (std::regex_match(i.mnemonic, multiple) || std::regex_match(i.mnemonic, fp_multiple)) {
    return Access::Other;
  }
  return Access::None;
}

TEST(ThumbClassifier, AgreesWithTheDisassemblerOnEveryInstructionOfTheImage) {
  const ElfImage image = ElfImage::load(MORVANE_IMAGE);
  const std::vector<Listed> listing = disassemble(MORVANE_IMAGE);
  ASSERT_GT(listing.size(), 1000U) << "no disassembly of " << MORVANE_IMAGE;
  int floating_point_checked = 0;
  for (const Listed& i : listing) {
    SCOPED_TRACE(i.mnemonic + " " + i.operands);
    const auto bytes = image.read(i.address, i.size);
    ASSERT_TRUE(bytes) << std::hex << i.address;
    const auto hw = [&](std::size_t at) {
      return static_cast<std::uint16_t>((*bytes)[at] | ((*bytes)[at + 1] << 8));
    };
    const Instruction decoded = decode_thumb(i.address, hw(0), i.size == 4 ? hw(2) : 0);
    EXPECT_EQ(decoded.size, i.size) << std::hex << i.address;
    const bool branch = std::regex_match(i.mnemonic, branch_mnemonic) || writes_pc(i);
    EXPECT_EQ(decoded.branch, branch) << std::hex << i.address;
    EXPECT_EQ(decoded.access, expected_access(i)) << std::hex << i.address;
    // Every bus access except a PC-relative one is located through its data operand.
    const bool through_registers = decoded.access != Access::None && !decoded.literal;
    ASSERT_EQ(decoded.memory.has_value(), through_registers) << std::hex << i.address;
    if (decoded.memory) {
      EXPECT_EQ(decoded.memory->load, std::regex_search(i.mnemonic, loading))
          << std::hex << i.address;
      EXPECT_NE(decoded.memory->load, decoded.memory->store) << std::hex << i.address;
    }
    EXPECT_EQ(decoded.floating_point, i.mnemonic[0] == 'v') << std::hex << i.address;
    EXPECT_EQ(decoded.wait, std::regex_match(i.mnemonic, waiting)) << std::hex << i.address;
    if (std::regex_search(i.mnemonic, fp_single_cycle)) {
      EXPECT_EQ(decoded.cycles, 1) << std::hex << i.address;
      ++floating_point_checked;
    } else if (std::regex_search(i.mnemonic, fp_divide)) {
      EXPECT_EQ(decoded.cycles, 14) << std::hex << i.address;
      ++floating_point_checked;
    }
  }
  EXPECT_GT(floating_point_checked, 100) << "the image's filter step has FPU arithmetic";
}

}  // namespace
}  // namespace vboard
