// See comparison.h.
#include "comparison.h"

#include <cstdio>

#include "bounds.h"
#include "timing/cortex_m4_model.h"

namespace morvane::bench {
namespace {

constexpr int label_width = 42;

Spread cycle_spread(const HandlerProfile& p) {
  return spread(std::vector<double>(p.cycles.begin(), p.cycles.end()));
}

}  // namespace

bool print_comparison(const HandlerProfile& firmware, const std::filesystem::path& firmware_image,
                      const std::vector<PeerImage>& peers, std::size_t samples) {
  const vboard::CortexM4CycleModel model;
  const Spread handler = cycle_spread(firmware);
  std::printf("\nWhole path per sample (exception entry, handler, exception return; %zu samples of "
              "the same\nrandom full-scale input; estimated cycles, median (min..max)):\n",
              firmware.cycles.size());
  std::printf("  %-*s %5.0f (%.0f..%.0f)\n", label_width, "handler (ADC_IRQHandler)",
              handler.median, handler.min, handler.max);
  for (const PeerImage& peer : peers) {
    const HandlerProfile p = profile_handler(peer.image, samples, 1);
    if (!p.failure.empty()) {
      std::printf("peer %s: %s\n", peer.label.c_str(), p.failure.c_str());
      return false;
    }
    const Spread c = cycle_spread(p);
    std::printf("  %-*s %5.0f (%.0f..%.0f)  peer / handler %.2f\n", label_width,
                ("peer: " + peer.label).c_str(), c.median, c.min, c.max, c.median / handler.median);
  }
  const PathConditions conditions{firmware.flash_wait_states, firmware.clocks,
                                  firmware.vector_address, firmware.extended_frame};
  const vboard::Cycles whole = whole_bound_cycles(model, conditions);
  std::printf("  %-*s %5llu  handler / bound %.2f\n", label_width,
              "lower bound (tools/bench/lower_bound.s)", static_cast<unsigned long long>(whole),
              handler.median / static_cast<double>(whole));
  std::printf("  The peers add in their own order: their outputs may differ from the handler's "
              "in the last bits\n  and are not checked against them.\n");

  const vboard::Cycles taps = handler_taps_cycles(model, vboard::ElfImage::load(firmware_image),
                                                  firmware.flash_wait_states);
  const vboard::Cycles taps_bound = taps_bound_cycles(model, firmware.flash_wait_states);
  std::printf("\nFilter taps alone (centre product and 63 folded taps, first load to last add, "
              "straight-line\nin flash; estimated cycles):\n");
  std::printf("  %-*s %5llu\n", label_width, "handler (ADC_IRQHandler)",
              static_cast<unsigned long long>(taps));
  std::printf("  %-*s %5llu  handler / bound %.2f\n", label_width,
              "lower bound (tools/bench/lower_bound.s)", static_cast<unsigned long long>(taps_bound),
              static_cast<double>(taps) / static_cast<double>(taps_bound));
  return true;
}

}  // namespace morvane::bench
