#pragma once
/// The progress bar of long runs.

#include <chrono>
#include <ostream>

namespace batch {

/// A bar on standard error that shows only when the run has taken a second.
class ProgressBar {
 public:
  /// `err` is not owned and must outlive the bar.
  ProgressBar(std::ostream& err, bool enabled);
  ~ProgressBar();
  void Update(double fraction);  ///< 0..1
  void Finish();                 ///< wipes the bar when it shows

 private:
  using Clock = std::chrono::steady_clock;
  std::ostream& err_;
  bool enabled_;
  bool shown_ = false;
  Clock::time_point start_, last_;
};

}  // namespace batch
