// A progress bar on standard error for long runs: drawn only on a terminal, and only once a
// run has taken more than a second of wall time.
#pragma once

#include <chrono>
#include <cstdio>

namespace morvane::run {

class ProgressBar {
 public:
  // `total`: the virtual seconds the run will take; `enabled`: standard error is a terminal.
  ProgressBar(double total, bool enabled);
  ~ProgressBar();  // clears the bar's line
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  void update(double done);

 private:
  double total_;
  bool enabled_;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};

}  // namespace morvane::run
