// Whether a child's output holds a sanitizer's report. In the sanitizer build (preset
// host-sanitize) a report fails the test that ran the child, whatever its exit status.
#pragma once

#include <array>
#include <string_view>

namespace morvane::testing {

inline bool holds_sanitizer_report(std::string_view output) {
  constexpr std::array<std::string_view, 3> openings = {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer",
                                                        ": runtime error: "};
  for (const std::string_view opening : openings) {
    if (output.find(opening) != std::string_view::npos) {
      return true;
    }
  }
  return false;
}

}  // namespace morvane::testing
