// What the image tests share: the firmware image, loaded once, its disassembly, and running the
// cross toolchain's programs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "elf/elf_image.h"

namespace image_test {

// The target build's morvane.elf, loaded on first use.
const vboard::ElfImage& image();

// Output (stdout and stderr together) and exit status of a shell command.
struct CommandResult {
  int status;
  std::string output;
};
CommandResult run_command(const std::string& command);
std::string quoted(const std::filesystem::path& path);

// Lines of a text file; fails the calling test when it cannot be read.
std::vector<std::string> read_lines(const std::filesystem::path& path);

struct Instruction {
  std::uint32_t address;
  std::string mnemonic;  // e.g. "vmul.f32", "bl", ".word"
  std::string operands;  // objdump's operand text, comment removed
  // Target of a direct branch or call ("8002064 <MX_GPIO_Init>"), if any.
  bool has_target() const;
  std::uint32_t target() const;
};

// objdump's disassembly of the image, by address.
class Disassembly {
 public:
  static const Disassembly& of_image();

  // The instructions of a function symbol of the image, in address order.
  std::vector<Instruction> function(const std::string& name) const;
  std::vector<Instruction> range(std::uint32_t start, std::uint32_t end) const;

 private:
  std::map<std::uint32_t, Instruction> by_address_;
};

}  // namespace image_test
