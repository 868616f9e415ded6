#include "batch/progress.h"

#include <algorithm>
#include <string>

#include "batch/parse.h"

namespace batch {

ProgressBar::ProgressBar(std::ostream& err, bool enabled) : err_(err), enabled_(enabled), start_(Clock::now()) {}

ProgressBar::~ProgressBar() { Finish(); }

void ProgressBar::Update(double fraction) {
  if (!enabled_) return;
  const auto now = Clock::now();
  if (now - start_ < std::chrono::seconds(1)) return;
  if (shown_ && now - last_ < std::chrono::milliseconds(100) && fraction < 1.0) return;
  last_ = now;
  shown_ = true;
  constexpr int kWidth = 40;
  const double f = std::clamp(fraction, 0.0, 1.0);
  const int filled = static_cast<int>(f * kWidth);
  const double elapsed = std::chrono::duration<double>(now - start_).count();
  std::string line = "\r" + std::string(kProgram) + " [" + std::string(static_cast<std::size_t>(filled), '#') +
                     std::string(static_cast<std::size_t>(kWidth - filled), '.') + "] ";
  line += std::to_string(static_cast<int>(f * 100)) + "%  " + std::to_string(static_cast<int>(elapsed)) + " s";
  if (f > 0.01 && f < 1.0) line += ", about " + std::to_string(static_cast<int>(elapsed * (1 - f) / f)) + " s left";
  line += "   ";
  err_ << line << std::flush;
}

void ProgressBar::Finish() {
  if (!shown_) return;
  err_ << "\r" << std::string(100, ' ') << "\r" << std::flush;
  shown_ = false;
}

}  // namespace batch
