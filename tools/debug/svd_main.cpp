// morvane-svd: writes the SVD file of the virtual board's modelled peripheral blocks to a path,
// for debugger front ends that read SVD. Run by the build; a write that fails leaves no file.
#include <iostream>

#include "debug/svd.h"
#include "staged_file.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: morvane-svd OUTPUT.svd\n";
    return 2;
  }
  return morvane::debug_files::write_staged(argv[1], "morvane-svd",
                                            [](std::ostream& out) { vboard::debug::write_svd(out); });
}
