// The flash script for a real board. No board or probe is attached here, so these tests check
// only the command lines it would run (--dry-run) and its refusals.
#include <gtest/gtest.h>

#include "process.h"
#include "test_folder.h"

namespace morvane::run {
namespace {

using testing::Result;
using testing::TestFolder;

// A target build folder holding stand-ins of the image files.
struct Build {
  TestFolder folder;
  // The OpenOCD command takes morvane.elf and the st-flash command takes morvane.bin, so writing
  // both lets one Build serve either tool.
  Build() {
    folder.write("morvane.elf", "elf");
    folder.write("morvane.bin", "bin");
  }
  std::string dir() const { return folder.path().string(); }
};

// Runs the script to its end from a fresh working directory. The env pairs are set in the child on
// top of this process's environment, replacing a variable that already exists.
Result flash(std::vector<std::string> args, const std::vector<std::pair<std::string, std::string>>& env = {}) {
  TestFolder cwd;
  return testing::run_process(MORVANE_FLASH_SCRIPT, std::move(args), cwd.path(), env);
}

TEST(FlashScript, DryRunPrintsTheOpenOcdProgramLine) {
  const Build build;
  const Result result = flash({"--dry-run", "--build", build.dir()});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  // The quotes are part of the printed text: -c takes the whole program command as one shell word.
  EXPECT_EQ(result.out, "openocd -f board/stm32f4discovery.cfg -c 'program " + build.dir() +
                            "/morvane.elf verify reset exit'\n");
}

TEST(FlashScript, DryRunPrintsTheStFlashWriteLine) {
  const Build build;
  const Result result = flash({"--tool", "st-flash", "--dry-run", "--build=" + build.dir()});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  // A raw binary carries no load address, unlike an ELF file, so this command line has to give
  // one.
  EXPECT_EQ(result.out, "st-flash --reset write " + build.dir() + "/morvane.bin 0x08000000\n");
}

TEST(FlashScript, KeepsAPathWithSpacesOneWordForOpenOcd) {
  TestFolder base;
  const auto dir = base / "my build";
  std::filesystem::create_directory(dir);
  base.write("my build/morvane.elf", "elf");
  const Result result = flash({"--dry-run", "--build", dir.string()});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  // OpenOCD reads the -c text as Tcl, where braces keep a path with a space together; a path
  // without spaces is printed bare.
  EXPECT_EQ(result.out, "openocd -f board/stm32f4discovery.cfg -c 'program {" + dir.string() +
                            "/morvane.elf} verify reset exit'\n");
}

TEST(FlashScript, NamesTheAptGetLineWhenTheToolIsMissing) {
  const Build build;
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"openocd", "OPENOCD", "apt-get install openocd"},
      {"st-flash", "ST_FLASH", "apt-get install stlink-tools"},
  };
  for (const auto& [tool, variable, line] : cases) {
    // Pointing the variable at a name that does not exist makes the tool missing even on a machine
    // that has it installed.
    const Result result = flash({"--tool", tool, "--build", build.dir()}, {{variable, "no-such-flash-tool"}});
    EXPECT_NE(result.exit_code, 0) << tool;
    EXPECT_NE(result.err.find(line), std::string::npos) << result.err;
    EXPECT_TRUE(result.out.empty());
  }
}

TEST(FlashScript, RefusesBadArgumentsAndAMissingImage) {
  const Build build;
  TestFolder empty;
  const std::pair<std::vector<std::string>, const char*> cases[] = {
      {{"--tool", "jlink", "--build", build.dir()}, "unknown tool 'jlink'"},
      {{"--erase"}, "unknown option '--erase'"},
      {{"--dry-run", "--build", empty.path().string()}, "no image at"},
      {{"--tool"}, "--tool needs a value"},
  };
  // Refusals must exit with exactly 1, and a dry run still refuses a folder without an image.
  for (const auto& [args, message] : cases) {
    const Result result = flash(args);
    EXPECT_EQ(result.exit_code, 1) << message;
    EXPECT_NE(result.err.find(message), std::string::npos) << result.err;
  }
}

}  // namespace
}  // namespace morvane::run
