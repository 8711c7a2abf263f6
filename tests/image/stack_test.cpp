// Worst-case stack depth of the image against its 1 KB stack reservation: the deepest call
// chain from main, plus the sample interrupt's frame, plus the exception frame the core pushes
// with the floating-point extension.
#include <gtest/gtest.h>
#include <cxxabi.h>

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "image_support.h"

namespace {

using image_test::Disassembly;
using image_test::Instruction;
using image_test::image;

// Exception entry with the FP context: r0-r3, r12, lr, pc, xPSR, s0-s15, FPSCR and one reserved
// word, 26 words; the core may add one more word to align the frame to 8 bytes.
constexpr std::uint32_t fp_exception_frame = 26U * 4U;
constexpr std::uint32_t frame_alignment_word = 4U;

// The qualified name of a function without its parameters: "fir::design" for both the
// stack-usage entry "void fir::design(float*)" and the symbol _ZN3fir6designEPf.
std::string function_key(const std::string& signature) {
  const std::string head = signature.substr(0, signature.find('('));
  const std::size_t space = head.rfind(' ');
  return space == std::string::npos ? head : head.substr(space + 1);
}

std::string demangled(const std::string& symbol) {
  int status = 0;
  const std::unique_ptr<char, decltype(&std::free)> name(
      abi::__cxa_demangle(symbol.c_str(), nullptr, nullptr, &status), &std::free);
  return status == 0 ? std::string(name.get()) : symbol;
}

// Frame sizes the compiler reports in its .su files (one per module of the image), by key.
std::map<std::string, std::uint32_t> compiler_frames() {
  std::map<std::string, std::uint32_t> frames;
  // "path:line:col:void MX_GPIO_Init()\t12\tstatic"
  const std::regex entry(R"(^.*:\d+:\d+:([^\t]+)\t(\d+)\t(\w+)$)");
  for (const std::string& object : image_test::read_lines(MORVANE_IMAGE_OBJECTS)) {
    const std::filesystem::path su = std::filesystem::path(object).replace_extension(".su");
    if (!std::filesystem::exists(su)) {
      continue;  // the assembly module, which has no stack-usage file
    }
    for (const std::string& line : image_test::read_lines(su)) {
      std::smatch m;
      if (!std::regex_match(line, m, entry)) {
        throw std::runtime_error("unexpected stack-usage line: " + line);
      }
      if (m[3].str() != "static") {
        throw std::runtime_error("frame not static: " + line);
      }
      frames[function_key(m[1].str())] = static_cast<std::uint32_t>(std::stoul(m[2].str()));
    }
  }
  return frames;
}

std::uint32_t register_count(const std::string& list) {
  // "{r4, r5, lr}", "{d8-d15}"
  std::uint32_t count = 0;
  const std::regex item(R"(([a-z]+)(\d*)(?:-[a-z]+(\d+))?)");
  for (auto it = std::sregex_iterator(list.begin(), list.end(), item); it != std::sregex_iterator(); ++it) {
    const auto& m = *it;
    count += m[3].matched ? std::stoul(m[3].str()) - std::stoul(m[2].str()) + 1U : 1U;
  }
  return count;
}

// Upper bound of a library function's own frame, read from its code: the sum of every
// instruction that lowers the stack pointer (each runs at most once on a path through a
// function without stack loops). Fails on a stack-pointer write it cannot size.
std::uint32_t frame_from_code(const std::string& name, const std::vector<Instruction>& code) {
  const auto starts = [](const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; };
  const std::regex sub_sp(R"(^sp, (?:sp, )?#(\d+)$)");
  const std::regex pre_indexed(R"(\[sp, #-(\d+)\]!$)");
  std::uint32_t frame = 0;
  for (const Instruction& i : code) {
    const std::string& op = i.operands;
    const std::string& mn = i.mnemonic;
    std::smatch m;
    if (starts(mn, "push") || (starts(mn, "stmdb") && starts(op, "sp!"))) {
      frame += 4U * register_count(op.substr(op.find('{')));
    } else if (starts(mn, "vpush") || (starts(mn, "vstmdb") && starts(op, "sp!"))) {
      const std::string list = op.substr(op.find('{'));
      frame += (list.find('d') != std::string::npos ? 8U : 4U) * register_count(list);
    } else if ((starts(mn, "sub") && std::regex_match(op, m, sub_sp)) ||
               (starts(mn, "str") && std::regex_search(op, m, pre_indexed))) {
      frame += static_cast<std::uint32_t>(std::stoul(m[1].str()));
    } else if (starts(op, "sp") && !starts(mn, "pop") && !starts(mn, "ldm") && !starts(mn, "vpop") &&
               !starts(mn, "vldm") && !starts(mn, "add") && !starts(mn, "cmp")) {
      // Any other write of sp (a move, a subtraction of a register) has no size we can read.
      std::string message = name;
      message += ": cannot size stack-pointer write: ";
      message += mn;
      message += " ";
      message += op;
      throw std::runtime_error(message);
    }
  }
  return frame;
}

struct Frame {
  std::uint32_t bytes;
  bool from_compiler;
};

// The call graph of the image from its direct calls and tail branches, with each function's
// frame: the compiler's figure where it has one, otherwise the bound read from the code.
class CallGraph {
 public:
  CallGraph() : compiler_(compiler_frames()) {}

  // Deepest stack use of a call chain starting at the function, in bytes.
  std::uint32_t depth(const std::string& symbol, std::vector<std::string>& chain) {
    return depth_at(image().address_of(symbol), chain);
  }

  Frame frame(const vboard::Symbol& f) {
    const auto it = compiler_.find(function_key(demangled(f.name)));
    if (it != compiler_.end()) {
      return {it->second, true};
    }
    return {frame_from_code(f.name, code(f)), false};
  }

 private:
  std::vector<Instruction> code(const vboard::Symbol& f) const {
    const std::uint32_t start = f.value & ~1U;
    return Disassembly::of_image().range(start, start + f.size);
  }

  std::uint32_t depth_at(std::uint32_t address, std::vector<std::string>& chain) {
    const vboard::Symbol* f = image().function_at(address);
    if (f == nullptr) {
      throw std::runtime_error("call to an address outside every function");
    }
    const std::string name = demangled(f->name);
    if (on_path_.count(address) != 0) {
      throw std::runtime_error("recursion through " + name + ": the stack depth has no bound");
    }
    on_path_.insert(address);
    const std::uint32_t start = f->value & ~1U;
    std::uint32_t deepest = 0;
    std::vector<std::string> deepest_chain;
    for (const Instruction& i : code(*f)) {
      if (i.mnemonic.rfind("blx", 0) == 0 && !i.has_target()) {
        throw std::runtime_error(name + " makes an indirect call: the stack depth has no static bound");
      }
      const bool call = i.mnemonic == "bl" || i.mnemonic == "blx";
      const bool tail = (i.mnemonic == "b" || i.mnemonic == "b.w") && i.has_target() &&
                        (i.target() < start || i.target() >= start + f->size);
      if (!call && !tail) {
        continue;
      }
      std::vector<std::string> sub;
      const std::uint32_t d = depth_at(i.target(), sub);
      if (d > deepest) {
        deepest = d;
        deepest_chain = sub;
      }
    }
    on_path_.erase(address);
    const Frame own = frame(*f);
    chain = {name + " " + std::to_string(own.bytes) + (own.from_compiler ? "" : " (from code)")};
    chain.insert(chain.end(), deepest_chain.begin(), deepest_chain.end());
    return own.bytes + deepest;
  }

  std::map<std::string, std::uint32_t> compiler_;
  std::set<std::uint32_t> on_path_;
};

TEST(StackDepth, OwnFunctionsHaveCompilerFigures) {
  CallGraph graph;
  for (const char* name : {"main", "SystemClock_Config", "MX_GPIO_Init", "MX_ADC1_Init", "MX_ADC2_Init",
                           "MX_DAC_Init", "MX_TIM5_Init", "Filter_Design", "ADC_IRQHandler", "SystemInit"}) {
    const vboard::Symbol* s = image().symbol(name);
    ASSERT_NE(s, nullptr) << name;
    EXPECT_TRUE(graph.frame(*s).from_compiler) << name;
  }
}

TEST(StackDepth, WorstCaseFitsTheStackReservation) {
  CallGraph graph;
  std::vector<std::string> main_chain;
  std::vector<std::string> handler_chain;
  const std::uint32_t thread = graph.depth("main", main_chain);
  const std::uint32_t handler = graph.depth("ADC_IRQHandler", handler_chain);
  const std::uint32_t worst = thread + fp_exception_frame + frame_alignment_word + handler;
  const std::uint32_t reserved = image().symbol("_Min_Stack_Size")->value;

  std::ostringstream report;
  report << "deepest chain of main: " << thread << " bytes:";
  for (const std::string& link : main_chain) {
    report << "\n  " << link;
  }
  report << "\nexception frame with FP context: " << fp_exception_frame << " bytes, alignment word "
         << frame_alignment_word << " bytes"
         << "\nADC_IRQHandler: " << handler << " bytes"
         << "\nworst case: " << worst << " of " << reserved << " bytes reserved\n";
  std::cout << report.str();

  EXPECT_EQ(handler_chain.size(), 1U) << "the handler calls out";
  EXPECT_LE(worst, reserved) << report.str();
}

}  // namespace
