// The image tests' shared helpers: loading the image, running objdump and parsing its listing.
#include "image_support.h"

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace image_test {

// Loads the firmware image and turns its objdump listing into instructions that tests can look up
// by function name. Both the image and the listing are built on first use and then shared for the
// life of the process. A lookup takes the function's address and size from the image's symbols and
// cuts that range out of the listing. Failures throw, so a test never works on an empty result by
// mistake.
const vboard::ElfImage& image() {
  static const vboard::ElfImage loaded = vboard::ElfImage::load(MORVANE_IMAGE);
  return loaded;
}

CommandResult run_command(const std::string& command) {
  // Merges error output into the captured text, so a failed command's message can be put in the
  // exception.
  const std::string full = command + " 2>&1";
  FILE* pipe = ::popen(full.c_str(), "r");
  if (pipe == nullptr) {
    throw std::runtime_error("cannot run: " + command);
  }
  std::string output;
  std::array<char, 4096> buffer{};
  std::size_t n = 0;
  // Reads to the end before closing, as a child with more output than the pipe holds would
  // otherwise not finish normally.
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
    output.append(buffer.data(), n);
  }
  const int status = ::pclose(pipe);
  // A command ended by a signal has no exit code and is given -1, which cannot be mistaken for
  // success.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

std::vector<std::string> read_lines(const std::filesystem::path& path) {
  std::ifstream in(path);
  if (!in) {
    throw std::runtime_error("cannot read " + path.string() + " (build the target preset first)");
  }
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    // Empty lines are dropped, so an index into the result is not a line number in the file.
    if (!line.empty()) {
      lines.push_back(line);
    }
  }
  return lines;
}

namespace {
// "8002064 <MX_GPIO_Init>" or "8002064 <MX_GPIO_Init+0x12>" as the whole operand text.
const std::regex target_pattern(R"(^([0-9a-f]+) <[^>]+>$)");
}  // namespace

bool Instruction::has_target() const { return std::regex_match(operands, target_pattern); }

std::uint32_t Instruction::target() const {
  std::smatch m;
  // Matches the whole operand text, so "lr" or a register list has no target and throws. Callers
  // test has_target() first if unsure.
  if (!std::regex_match(operands, m, target_pattern)) {
    throw std::logic_error("no branch target in: " + mnemonic + " " + operands);
  }
  return static_cast<std::uint32_t>(std::stoul(m[1].str(), nullptr, 16));
}

const Disassembly& Disassembly::of_image() {
  static const Disassembly listing = [] {
    const CommandResult result = run_command(std::string(MORVANE_ARM_OBJDUMP) +
                                             " -d --no-show-raw-insn " + quoted(MORVANE_IMAGE));
    if (result.status != 0) {
      throw std::runtime_error("objdump failed: " + result.output);
    }
    // " 8002930:\tldr\tr3, [pc, #168]\t@ (80029dc <ADC_IRQHandler+0xac>)"
    const std::regex line_pattern(R"(^ *([0-9a-f]+):\t([^\t]+)(?:\t([^@]*))?)");
    Disassembly d;
    std::istringstream in(result.output);
    for (std::string line; std::getline(in, line);) {
      std::smatch m;
      // Skips headings and blank lines, which lack the address, colon and tab of an instruction.
      if (!std::regex_search(line, m, line_pattern)) {
        continue;
      }
      std::string operands = m[3].str();
      // The tab before an objdump remark ends up in the operands. Left there, it would break the
      // match of a branch target, which must reach the end of the text.
      while (!operands.empty() && (operands.back() == ' ' || operands.back() == '\t')) {
        operands.pop_back();
      }
      std::string mnemonic = m[2].str();
      while (!mnemonic.empty() && mnemonic.back() == ' ') {
        mnemonic.pop_back();
      }
      const auto address = static_cast<std::uint32_t>(std::stoul(m[1].str(), nullptr, 16));
      d.by_address_[address] = Instruction{address, mnemonic, operands};
    }
    return d;
  }();
  return listing;
}

std::vector<Instruction> Disassembly::range(std::uint32_t start, std::uint32_t end) const {
  std::vector<Instruction> out;
  // The map is ordered by address, so the result is too. The end address itself is excluded.
  for (auto it = by_address_.lower_bound(start); it != by_address_.end() && it->first < end; ++it) {
    out.push_back(it->second);
  }
  return out;
}

std::vector<Instruction> Disassembly::function(const std::string& name) const {
  const vboard::Symbol* s = image().symbol(name);
  if (s == nullptr || !s->function || s->size == 0) {
    throw std::runtime_error("no function " + name + " in the image");
  }
  // Bit 0 of a function symbol marks Thumb code and is not part of the address. Kept, 0x8002065
  // would miss the first instruction at 0x8002064.
  const std::uint32_t start = s->value & ~1U;
  return range(start, start + s->size);
}

}  // namespace image_test
