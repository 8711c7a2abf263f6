// Images that are not a firmware image the board can run, each a small file written here: the
// loader and the board refuse them with the reason and release every file they opened, and
// morvane-run reports them as bad input (exit 2, one line, nothing written).
#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "elf/elf_image.h"
#include "engine/board.h"
#include "process.h"
#include "test_folder.h"

namespace morvane::run {
namespace {

using testing::Result;
using testing::TestFolder;
using testing::files_under;

constexpr std::uint32_t flash = 0x08000000;

// A small 32-bit little-endian Arm ELF laid out as the linker does: the header, the program
// headers, each segment's bytes, the section names and the section header table (the null
// section and .shstrtab).
struct TinyElf {
  // One PT_LOAD segment. The bytes go into the file and set p_filesz, while mem_size only sets
  // p_memsz, so a case can claim a huge segment without writing one.
  struct Load {
    std::uint32_t address;
    std::vector<std::uint8_t> bytes;
    std::uint32_t mem_size;
  };
  // The initial stack pointer and the reset vector (Thumb) of a vector table.
  std::vector<Load> loads{{flash, {0x00, 0x10, 0x00, 0x20, 0x09, 0x00, 0x00, 0x08}, 8}};

  // Collects segment bytes and section names in data first, because the headers need their final
  // offsets, then joins the parts in the order those offsets assume. With the default load, the
  // segment starts at 52 + 32 = 84, the names at 92 and the section headers at 104, which makes
  // 184 bytes in all.
  std::string file() const {
    Elf32_Ehdr header{};
    std::memcpy(header.e_ident, ELFMAG, SELFMAG);
    header.e_ident[EI_CLASS] = ELFCLASS32;
    header.e_ident[EI_DATA] = ELFDATA2LSB;
    header.e_ident[EI_VERSION] = EV_CURRENT;
    header.e_type = ET_EXEC;
    header.e_machine = EM_ARM;
    header.e_version = EV_CURRENT;
    // The entry has the Thumb bit set and equals the reset vector in the default load, 0x08000009.
    header.e_entry = flash + 9;
    header.e_phoff = sizeof header;
    header.e_ehsize = sizeof header;
    header.e_phentsize = sizeof(Elf32_Phdr);
    header.e_phnum = static_cast<Elf32_Half>(loads.size());
    header.e_shentsize = sizeof(Elf32_Shdr);
    header.e_shnum = 2;
    header.e_shstrndx = 1;

    std::string data;
    std::vector<Elf32_Phdr> programs;
    std::uint32_t offset = sizeof header + loads.size() * sizeof(Elf32_Phdr);
    for (const Load& load : loads) {
      Elf32_Phdr ph{};
      ph.p_type = PT_LOAD;
      ph.p_offset = offset + static_cast<std::uint32_t>(data.size());
      ph.p_vaddr = ph.p_paddr = load.address;
      ph.p_filesz = static_cast<std::uint32_t>(load.bytes.size());
      ph.p_memsz = load.mem_size;
      ph.p_flags = PF_R | PF_X;
      programs.push_back(ph);
      data.append(load.bytes.begin(), load.bytes.end());
    }
    // The length is given explicitly because the table starts with a NUL, at which a plain C
    // string would end. The sh_name of 1 below skips that NUL.
    const std::string names("\0.shstrtab\0", 11);
    Elf32_Shdr strtab{};
    strtab.sh_name = 1;
    strtab.sh_type = SHT_STRTAB;
    strtab.sh_offset = offset + static_cast<std::uint32_t>(data.size());
    strtab.sh_size = static_cast<std::uint32_t>(names.size());
    strtab.sh_addralign = 1;
    data += names;
    // Pads to a multiple of four so that the section header table is aligned: 8 segment bytes and
    // 11 of names make 19, rounded up to 20.
    data.resize((data.size() + 3) & ~std::size_t{3});
    header.e_shoff = offset + static_cast<std::uint32_t>(data.size());

    std::string file = bytes_of(header);
    for (const Elf32_Phdr& ph : programs) {
      file += bytes_of(ph);
    }
    return file + data + bytes_of(Elf32_Shdr{}) + bytes_of(strtab);
  }

  // Copies the struct as it lies in memory, so the host must be little-endian to match the
  // ELFDATA2LSB mark in the header.
  template <typename T>
  static std::string bytes_of(const T& value) {
    return std::string(reinterpret_cast<const char*>(&value), sizeof value);
  }
};

// The tiny image with its ELF header or first program header changed.
std::string with_header(const std::function<void(Elf32_Ehdr&)>& change) {
  std::string file = TinyElf{}.file();
  Elf32_Ehdr header;
  std::memcpy(&header, file.data(), sizeof header);
  // The change sees the finished header, so a relative edit such as adding 4096 to e_shoff starts
  // from the real offset.
  change(header);
  std::memcpy(file.data(), &header, sizeof header);
  return file;
}

// Moves or resizes the default segment in its program header only; its eight bytes and the rest of
// the layout stay as they were.
TinyElf with_load(std::uint32_t address, std::uint32_t mem_size) {
  TinyElf elf;
  elf.loads[0].address = address;
  elf.loads[0].mem_size = mem_size;
  return elf;
}

std::string first(std::size_t bytes) { return TinyElf{}.file().substr(0, bytes); }

// One case for both tests below. The name becomes part of the test name, so it must be
// alphanumeric, and message is the text expected after the path and a colon.
struct BadImage {
  std::string name;
  // Writes the fixture into the folder and returns its path.
  std::function<std::filesystem::path(const TestFolder&)> make;
  std::string message;
};

// Captures the contents by value, since the returned function is kept in bad_images and runs long
// after the argument is gone.
std::function<std::filesystem::path(const TestFolder&)> file(const std::string& contents) {
  return [contents](const TestFolder& folder) { return folder.write("image.elf", contents); };
}

// Each case departs from the sound file in one respect, and the numbers sit at the limits.
// 0x20000000 + 0xFFFFFFF0 needs more than 32 bits, and 8 bytes at 0x080FFFFC leave the last four
// at 0x08100000 and up. The cuts end inside the 52-byte header, halfway through the program
// header, and after four of the eight segment bytes. TinyElf{{}} has an empty list of loads,
// unlike TinyElf{}, which keeps the default one.
const std::vector<BadImage> bad_images = {
    {"Missing", [](const TestFolder& folder) { return folder / "missing.elf"; },
     "cannot open the image: No such file or directory"},
    {"Folder",
     [](const TestFolder& folder) {
       std::filesystem::create_directory(folder / "image.elf");
       return folder / "image.elf";
     },
     "not a file"},
    {"Empty", file(""), "empty file"},
    {"Text", file("0,1.0\n0.01,1.2\n"), "not an ELF file"},
    {"CutInTheElfHeader", file(first(30)), "not an ELF file"},
    {"AnotherMachine", file(with_header([](Elf32_Ehdr& h) { h.e_machine = EM_386; })),
     "not a 32-bit little-endian Arm image"},
    {"BigEndian", file(with_header([](Elf32_Ehdr& h) { h.e_ident[EI_DATA] = ELFDATA2MSB; })),
     "not a 32-bit little-endian Arm image"},
    {"ExtendedProgramHeaderCount", file(with_header([](Elf32_Ehdr& h) { h.e_phnum = PN_XNUM; })),
     "damaged program headers"},
    {"CutInTheProgramHeaders", file(first(sizeof(Elf32_Ehdr) + 16)), "damaged program headers"},
    {"CutInTheSegment", file(first(sizeof(Elf32_Ehdr) + sizeof(Elf32_Phdr) + 4)),
     "segment lies outside the file"},
    {"SectionHeadersPastTheEnd", file(with_header([](Elf32_Ehdr& h) { h.e_shoff += 4096; })),
     "damaged section headers"},
    {"SectionNamesOutOfRange", file(with_header([](Elf32_Ehdr& h) { h.e_shstrndx = 7; })),
     "damaged section names"},
    {"SegmentPastTheAddressSpace", file(with_load(0x20000000, 0xFFFFFFF0).file()),
     "segment runs past the end of the 32-bit address space"},
    {"SegmentOutsideTheChip", file(with_load(0x30000000, 8).file()),
     "a segment at 0x30000000 lies outside the chip's memory"},
    {"SegmentAcrossTheEndOfFlash", file(with_load(0x080FFFFC, 8).file()),
     "a segment at 0x080FFFFC lies outside the chip's memory"},
    {"NoVectorTable", file(with_load(flash + 0x1000, 8).file()), "no vector table at the start of flash"},
    {"NoSegments", file(TinyElf{{}}.file()), "no vector table at the start of flash"},
};

// Listing the folder opens a descriptor of its own, which is counted in every call alike, so only
// differences between two calls mean anything.
std::size_t open_files() {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                                std::filesystem::directory_iterator()));
}

// The control for the cases above: the unchanged fixture must load, so that a refusal there comes
// from the change made. The PC is flash + 8 because the Thumb bit of the reset vector 0x08000009
// is not part of the address.
TEST(TinyElf, TheFixturesSoundFormLoadsAndBoots) {
  TestFolder folder;
  const vboard::ElfImage image = vboard::ElfImage::load(folder.write("image.elf", TinyElf{}.file()));
  ASSERT_EQ(image.segments().size(), 1u);
  EXPECT_EQ(image.read_word(flash), 0x20001000u);
  const vboard::Board board(image);
  EXPECT_EQ(board.reg(vboard::CoreReg::PC), flash + 8);
}

class BadImages : public ::testing::TestWithParam<BadImage> {};

TEST_P(BadImages, AreRefusedWithTheirReasonAndEveryFileIsClosed) {
  const BadImage& c = GetParam();
  TestFolder folder;
  const std::filesystem::path path = c.make(folder);
  // Counted after the fixture is written, so that only the loader and the board can alter the
  // number.
  const std::size_t open_before = open_files();
  try {
    // Either the loader or the board may refuse the image, and both must do so with an ElfError;
    // another exception type escapes this handler and fails the test.
    const vboard::Board board(vboard::ElfImage::load(path));
    ADD_FAILURE() << "the board took the image";
  } catch (const vboard::ElfError& error) {
    EXPECT_EQ(std::string(error.what()), path.string() + ": " + c.message);
  }
  // Compared outside the try block, when the image and the board have been destroyed or unwound.
  EXPECT_EQ(open_files(), open_before);
}

TEST_P(BadImages, AreBadInputToTheRunCommand) {
  const BadImage& c = GetParam();
  TestFolder folder;
  const std::filesystem::path path = c.make(folder);
  // Taken after the fixture is made, so the image itself is in the list and anything the command
  // adds shows as a difference.
  const auto before = files_under(folder.path());
  const Result result = testing::run_process(MORVANE_RUN_BINARY, {"--image", path.string(), "--no-plots"}, folder.path());
  EXPECT_EQ(result.exit_code, 2) << result.err;
  // Comparing the whole of stderr also rules out a second line or further diagnostics.
  EXPECT_EQ(result.err, "morvane-run: cannot load the image: " + path.string() + ": " + c.message + "\n");
  EXPECT_TRUE(result.out.empty()) << result.out;
  EXPECT_EQ(files_under(folder.path()), before);
}

INSTANTIATE_TEST_SUITE_P(EveryKind, BadImages, ::testing::ValuesIn(bad_images),
                         [](const ::testing::TestParamInfo<BadImage>& info) { return info.param.name; });

}  // namespace
}  // namespace morvane::run
