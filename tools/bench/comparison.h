// The sample interrupt against the peers a user would pick and against its lower bounds, all
// ESTIMATED by the same cycle model on the same random full-scale input: whole path against
// whole path (exception entry to return) and filter taps against filter taps, never mixed.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "handler_profile.h"

namespace morvane::bench {

struct PeerImage {
  std::string label;
  std::filesystem::path image;
};

// Profiles each peer with `samples` runs of the firmware's input and prints the comparison
// with `firmware` (the profile of `firmware_image`). False, with the reason printed, when a
// peer's run failed.
bool print_comparison(const HandlerProfile& firmware, const std::filesystem::path& firmware_image,
                      const std::vector<PeerImage>& peers, std::size_t samples);

}  // namespace morvane::bench
