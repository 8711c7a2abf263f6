// morvane-svd: writes the SVD file of the virtual board's modelled peripheral blocks to a path,
// for debugger front ends that read SVD. Run by the build; a write that fails leaves no file.
#include <filesystem>
#include <fstream>
#include <iostream>

#include "debug/svd.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: morvane-svd OUTPUT.svd\n";
    return 2;
  }
  const std::filesystem::path target = argv[1];
  const std::filesystem::path staging = target.string() + ".part";
  {
    std::ofstream out(staging);
    vboard::debug::write_svd(out);
    if (!out.flush()) {
      std::cerr << "morvane-svd: cannot write " << staging.string() << '\n';
      std::filesystem::remove(staging);
      return 1;
    }
  }
  std::error_code error;
  std::filesystem::rename(staging, target, error);
  if (error) {
    std::cerr << "morvane-svd: cannot write " << target.string() << ": " << error.message() << '\n';
    std::filesystem::remove(staging);
    return 1;
  }
  return 0;
}
