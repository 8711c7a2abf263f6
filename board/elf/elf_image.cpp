// ELF reading through libelf: one pass over the program headers, sections and symbol table.
#include "elf/elf_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <gelf.h>
#include <libelf.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace vboard {
namespace {

// An open file, closed when it goes out of scope.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  int get() const { return fd_; }

 private:
  int fd_;
};

struct EndElf {
  void operator()(Elf* elf) const { elf_end(elf); }
};

// The image file and libelf's handle on it, each owned by a member of its own, so a
// constructor that throws half-way still releases what it took.
class ElfFile {
 public:
  explicit ElfFile(const std::filesystem::path& path)
      : path_(path.string()), fd_(::open(path_.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (fd_.get() < 0) {
      fail(std::string("cannot open the image: ") + std::strerror(errno));
    }
    struct stat status {};
    if (::fstat(fd_.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
      fail("not a file");
    }
    if (status.st_size == 0) {
      fail("empty file");
    }
    if (elf_version(EV_CURRENT) == EV_NONE) {
      fail("libelf is unusable");
    }
    elf_.reset(elf_begin(fd_.get(), ELF_C_READ, nullptr));
    if (elf_ == nullptr || elf_kind(elf_.get()) != ELF_K_ELF) {
      fail("not an ELF file");
    }
  }

  Elf* get() const { return elf_.get(); }
  [[noreturn]] void fail(std::string_view what) const {
    throw ElfError(path_ + ": " + std::string(what));
  }

 private:
  std::string path_;
  Descriptor fd_;
  std::unique_ptr<Elf, EndElf> elf_;  // after fd_: ended before the file is closed
};

constexpr std::uint64_t address_space = std::uint64_t{1} << 32;

// libelf quietly shortens a header table that runs past the end of the file, and takes the
// count of an extended one (PN_XNUM, or no count with a table) from section 0: each table must
// hold the count the ELF header declares, within the file.
std::size_t program_header_count(const ElfFile& file, const GElf_Ehdr& header, std::size_t file_size) {
  std::size_t count = 0;
  if (elf_getphdrnum(file.get(), &count) != 0 ||
      (header.e_phnum == PN_XNUM ? count < PN_XNUM : count != header.e_phnum) ||
      (count > 0 && (header.e_phentsize != sizeof(Elf32_Phdr) ||
                     header.e_phoff + std::uint64_t{count} * header.e_phentsize > file_size))) {
    file.fail("damaged program headers");
  }
  return count;
}

std::size_t section_header_count(const ElfFile& file, const GElf_Ehdr& header, std::size_t file_size) {
  std::size_t count = 0;
  if (elf_getshdrnum(file.get(), &count) != 0 ||
      (header.e_shnum == 0 ? header.e_shoff != 0 && count == 0 : count != header.e_shnum) ||
      (count > 0 && (header.e_shentsize != sizeof(Elf32_Shdr) ||
                     header.e_shoff + std::uint64_t{count} * header.e_shentsize > file_size))) {
    file.fail("damaged section headers");
  }
  return count;
}

}  // namespace

ElfImage ElfImage::load(const std::filesystem::path& path) {
  ElfFile file(path);
  Elf* elf = file.get();

  GElf_Ehdr header;
  if (gelf_getehdr(elf, &header) == nullptr) {
    file.fail("damaged ELF header");
  }
  if (header.e_ident[EI_CLASS] != ELFCLASS32 || header.e_ident[EI_DATA] != ELFDATA2LSB ||
      header.e_machine != EM_ARM) {
    file.fail("not a 32-bit little-endian Arm image");
  }

  ElfImage image;
  image.path_ = path;
  image.entry_ = static_cast<std::uint32_t>(header.e_entry);

  std::size_t file_size = 0;
  const char* raw = elf_rawfile(elf, &file_size);
  if (raw == nullptr) {
    file.fail("cannot read the file");
  }
  const std::size_t phnum = program_header_count(file, header, file_size);
  for (std::size_t i = 0; i < phnum; ++i) {
    GElf_Phdr ph;
    if (gelf_getphdr(elf, static_cast<int>(i), &ph) == nullptr) {
      file.fail("damaged program header");
    }
    if (ph.p_type != PT_LOAD || ph.p_memsz == 0) {
      continue;
    }
    if (ph.p_offset + ph.p_filesz > file_size || ph.p_filesz > ph.p_memsz) {
      file.fail("segment lies outside the file");
    }
    // The fields are 32-bit, so the sums cannot overflow GElf's 64-bit ones.
    if (ph.p_paddr + ph.p_memsz > address_space || ph.p_vaddr + ph.p_memsz > address_space) {
      file.fail("segment runs past the end of the 32-bit address space");
    }
    Segment segment;
    segment.load_address = static_cast<std::uint32_t>(ph.p_paddr);
    segment.run_address = static_cast<std::uint32_t>(ph.p_vaddr);
    segment.mem_size = static_cast<std::uint32_t>(ph.p_memsz);
    segment.bytes.assign(raw + ph.p_offset, raw + ph.p_offset + ph.p_filesz);
    image.segments_.push_back(std::move(segment));
  }

  const std::size_t shnum = section_header_count(file, header, file_size);
  std::size_t shstrndx = 0;
  if (shnum > 0 && (elf_getshdrstrndx(elf, &shstrndx) != 0 || shstrndx >= shnum)) {
    file.fail("damaged section names");
  }
  for (Elf_Scn* scn = elf_nextscn(elf, nullptr); scn != nullptr; scn = elf_nextscn(elf, scn)) {
    GElf_Shdr sh;
    if (gelf_getshdr(scn, &sh) == nullptr) {
      file.fail("damaged section header");
    }
    const char* name = elf_strptr(elf, shstrndx, sh.sh_name);
    if (name == nullptr) {
      file.fail("damaged section names");
    }
    if (sh.sh_type == SHT_SYMTAB) {
      Elf_Data* data = elf_getdata(scn, nullptr);
      if (data == nullptr || sh.sh_entsize != sizeof(Elf32_Sym) || data->d_size != sh.sh_size) {
        file.fail("damaged symbol table");
      }
      const std::size_t count = sh.sh_size / sh.sh_entsize;
      for (std::size_t i = 1; i < count; ++i) {
        GElf_Sym sym;
        if (gelf_getsym(data, static_cast<int>(i), &sym) == nullptr) {
          file.fail("damaged symbol table");
        }
        const char* sym_name = elf_strptr(elf, sh.sh_link, sym.st_name);
        const int type = GELF_ST_TYPE(sym.st_info);
        if (sym_name == nullptr || *sym_name == '\0' || type == STT_SECTION || type == STT_FILE) {
          continue;
        }
        const int bind = GELF_ST_BIND(sym.st_info);
        image.symbols_.push_back(Symbol{sym_name, static_cast<std::uint32_t>(sym.st_value),
                                        static_cast<std::uint32_t>(sym.st_size), type == STT_FUNC,
                                        bind == STB_GLOBAL || bind == STB_WEAK, bind == STB_WEAK});
      }
    }
    if (*name == '\0') {
      continue;
    }
    image.sections_.push_back(Section{name, static_cast<std::uint32_t>(sh.sh_addr),
                                      static_cast<std::uint32_t>(sh.sh_addr),
                                      static_cast<std::uint32_t>(sh.sh_size),
                                      (sh.sh_flags & SHF_ALLOC) != 0, sh.sh_type != SHT_NOBITS});
  }

  // A section's load address is where its segment places it in flash.
  for (Section& section : image.sections_) {
    for (const Segment& segment : image.segments_) {
      if (section.allocated && section.address >= segment.run_address &&
          section.address < segment.run_address + segment.mem_size) {
        section.load_address = segment.load_address + (section.address - segment.run_address);
        break;
      }
    }
  }

  for (std::size_t i = 0; i < image.symbols_.size(); ++i) {
    if (image.symbols_[i].function && image.symbols_[i].size > 0) {
      image.functions_by_address_.push_back(i);
    }
  }
  std::sort(image.functions_by_address_.begin(), image.functions_by_address_.end(),
            [&](std::size_t a, std::size_t b) {
              return (image.symbols_[a].value & ~1U) < (image.symbols_[b].value & ~1U);
            });
  return image;
}

const Section* ElfImage::section(std::string_view name) const {
  const auto it = std::find_if(sections_.begin(), sections_.end(),
                               [&](const Section& s) { return s.name == name; });
  return it == sections_.end() ? nullptr : &*it;
}

const Symbol* ElfImage::symbol(std::string_view name) const {
  const Symbol* found = nullptr;
  for (const Symbol& s : symbols_) {
    if (s.name == name) {
      if (s.global) {
        return &s;
      }
      if (found == nullptr) {
        found = &s;
      }
    }
  }
  return found;
}

std::uint32_t ElfImage::address_of(std::string_view name) const {
  const Symbol* s = symbol(name);
  if (s == nullptr) {
    throw ElfError(path_.string() + ": no symbol " + std::string(name));
  }
  return s->function ? (s->value & ~1U) : s->value;
}

const Symbol* ElfImage::function_at(std::uint32_t address) const {
  const auto it = std::upper_bound(
      functions_by_address_.begin(), functions_by_address_.end(), address,
      [&](std::uint32_t a, std::size_t i) { return a < (symbols_[i].value & ~1U); });
  if (it == functions_by_address_.begin()) {
    return nullptr;
  }
  const Symbol& s = symbols_[*std::prev(it)];
  const std::uint32_t start = s.value & ~1U;
  return address < start + s.size ? &s : nullptr;
}

std::optional<std::vector<std::uint8_t>> ElfImage::read(std::uint32_t address,
                                                        std::uint32_t length) const {
  for (const Segment& segment : segments_) {
    const std::uint64_t start = segment.load_address;
    const std::uint64_t end = start + segment.bytes.size();
    if (address >= start && std::uint64_t{address} + length <= end) {
      const auto first = segment.bytes.begin() + (address - segment.load_address);
      return std::vector<std::uint8_t>(first, first + length);
    }
  }
  return std::nullopt;
}

std::optional<std::uint32_t> ElfImage::read_word(std::uint32_t address) const {
  const auto bytes = read(address, 4);
  if (!bytes) {
    return std::nullopt;
  }
  return static_cast<std::uint32_t>((*bytes)[0]) | (static_cast<std::uint32_t>((*bytes)[1]) << 8) |
         (static_cast<std::uint32_t>((*bytes)[2]) << 16) |
         (static_cast<std::uint32_t>((*bytes)[3]) << 24);
}

}  // namespace vboard
