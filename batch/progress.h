#pragma once
/// The progress bar of long runs.

#include <chrono>
#include <cstddef>
#include <ostream>

namespace batch {

/// A bar on standard error that shows only when the run has taken a second.
class ProgressBar {
 public:
  /// `err` is not owned and must outlive the bar; it is a terminal `columns`
  /// wide, and 0 columns mean no terminal and no bar.
  ProgressBar(std::ostream& err, int columns);
  ~ProgressBar();
  void Update(double fraction);  ///< 0..1
  void Finish();                 ///< wipes the bar when it shows

 private:
  using Clock = std::chrono::steady_clock;
  std::ostream& err_;
  int columns_;
  bool shown_ = false;
  std::size_t width_ = 0;  ///< of the line on screen
  Clock::time_point start_, last_;
};

}  // namespace batch
