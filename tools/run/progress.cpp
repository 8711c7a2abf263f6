// The run's progress bar.
#include "progress.h"

#include <algorithm>
#include <string>

namespace morvane::run {

ProgressBar::ProgressBar(double total, bool enabled) : total_(total), enabled_(enabled) {}

ProgressBar::~ProgressBar() {
  if (drawn_) {
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
  }
}

void ProgressBar::update(double done) {
  constexpr int width = 40;
  if (!enabled_ || std::chrono::steady_clock::now() - started_ < std::chrono::seconds(1)) {
    return;
  }
  const double fraction = std::clamp(done / total_, 0.0, 1.0);
  const int filled = static_cast<int>(fraction * width);
  const std::string bar = std::string(static_cast<std::size_t>(filled), '#') +
                          std::string(static_cast<std::size_t>(width - filled), '.');
  std::fprintf(stderr, "\r[%s] %3.0f%%  %.2f of %.2f s virtual", bar.c_str(), fraction * 100.0, done, total_);
  std::fflush(stderr);
  drawn_ = true;
}

}  // namespace morvane::run
