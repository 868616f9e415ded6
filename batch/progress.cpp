/*
 * Redraws one terminal line in place: Update goes back to its start and writes over it, and Finish
 * blanks it. width_ carries the length to cover from one call to the next.
 */
#include "batch/progress.h"

#include <algorithm>
#include <string>

#include "analysis/command_line.h"
#include "batch/parse.h"
#include "batch/progress_line.h"

namespace batch {

ProgressBar::ProgressBar(std::ostream& err, int columns) : err_(err), columns_(columns), start_(Clock::now()) {}

ProgressBar::~ProgressBar() { Finish(); }

void ProgressBar::Update(double fraction) {
  if (columns_ <= 0) return;
  const auto now = Clock::now();
  if (now - start_ < std::chrono::seconds(1)) return;
  // At most ten redraws a second, but a fraction of 1 is not held back.
  if (shown_ && now - last_ < std::chrono::milliseconds(100) && fraction < 1.0) return;
  last_ = now;
  const double elapsed = std::chrono::duration<double>(now - start_).count();
  std::string line = ProgressLine(kProgram, fraction, elapsed, columns_);
  // Spaces over what a longer line before left behind.
  if (line.size() < width_) line += std::string(width_ - line.size(), ' ');
  width_ = line.size();
  shown_ = true;
  err_ << '\r' << line << std::flush;
}

// Does nothing when no bar shows, so the destructor may follow an explicit call.
void ProgressBar::Finish() {
  if (!shown_) return;
  err_ << '\r' << std::string(width_, ' ') << '\r' << std::flush;
  shown_ = false;
  width_ = 0;
}

}  // namespace batch
