// Reads a 32-bit Arm ELF image (the firmware) into memory: its loadable segments, sections and
// symbols. Used by the virtual board to load the image and by the tests that inspect it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vboard {

// A malformed or missing image; the message names the file and the problem.
class ElfError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Segment {
  std::uint32_t load_address;     // where the bytes sit in flash (physical address)
  std::uint32_t run_address;      // where the program expects them (virtual address)
  std::vector<std::uint8_t> bytes;  // file contents; shorter than mem_size for .bss
  std::uint32_t mem_size;
};

struct Section {
  std::string name;
  std::uint32_t address;
  std::uint32_t load_address;  // differs from address for .data
  std::uint32_t size;
  bool allocated;   // occupies target memory
  bool loaded;      // has contents in the file (not NOBITS)
};

struct Symbol {
  std::string name;
  std::uint32_t value;  // for Thumb functions, bit 0 is set
  std::uint32_t size;
  bool function;
  bool global;
  bool weak;
};

class ElfImage {
 public:
  // Throws ElfError when the file is missing, not a 32-bit little-endian Arm ELF, or damaged.
  static ElfImage load(const std::filesystem::path& path);

  const std::filesystem::path& path() const { return path_; }
  std::uint32_t entry() const { return entry_; }
  std::span<const Segment> segments() const { return segments_; }
  std::span<const Section> sections() const { return sections_; }
  std::span<const Symbol> symbols() const { return symbols_; }

  const Section* section(std::string_view name) const;
  // The first symbol of that name (global preferred); nullptr when absent.
  const Symbol* symbol(std::string_view name) const;
  // Address of a symbol with the Thumb bit cleared; throws ElfError when absent.
  std::uint32_t address_of(std::string_view name) const;
  // The function symbol whose range holds the address (Thumb bit ignored), if any.
  const Symbol* function_at(std::uint32_t address) const;
  // Bytes of the loaded image at a load address (flash contents), as the chip would hold them.
  std::optional<std::vector<std::uint8_t>> read(std::uint32_t address, std::uint32_t length) const;
  std::optional<std::uint32_t> read_word(std::uint32_t address) const;

 private:
  std::filesystem::path path_;
  std::uint32_t entry_ = 0;
  std::vector<Segment> segments_;
  std::vector<Section> sections_;
  std::vector<Symbol> symbols_;
  std::vector<std::size_t> functions_by_address_;  // indices into symbols_, by value
};

}  // namespace vboard
