// Writes a generated file under a temporary name and renames it into place, so a failed write
// never leaves a half-written file where the build looks for it.
#pragma once

#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <ostream>
#include <string>

namespace morvane::debug_files {

// 0 once `target` holds what `write` wrote; 1 with a one-line message naming `tool` otherwise.
inline int write_staged(const std::filesystem::path& target, const std::string& tool,
                        const std::function<void(std::ostream&)>& write) {
  const std::filesystem::path staging = target.string() + ".part";
  {
    std::ofstream out(staging);
    write(out);
    if (!out.flush()) {
      std::cerr << tool << ": cannot write " << staging.string() << '\n';
      std::filesystem::remove(staging);
      return 1;
    }
  }
  std::error_code error;
  std::filesystem::rename(staging, target, error);
  if (error) {
    std::cerr << tool << ": cannot write " << target.string() << ": " << error.message() << '\n';
    std::filesystem::remove(staging);
    return 1;
  }
  return 0;
}

}  // namespace morvane::debug_files
