/*
 * Finds the terminal's width and composes a progress text that fits it. ProgressLine tries its
 * forms from longest to shortest, first with the wider minimum bar and then with the narrower, and
 * falls back to the bare percentage.
 */
#include "batch/progress_line.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace batch {

int TerminalColumns(int fd) {
  if (::isatty(fd) == 0) return 0;
  winsize ws{};
  if (::ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  if (const char* env = std::getenv("COLUMNS")) {
    const std::string_view t(env);
    int v = 0;
    const auto res = std::from_chars(t.data(), t.data() + t.size(), v);
    // The whole of COLUMNS must be a number from 1 to 10000; "90x" is ignored and gives 80.
    if (res.ec == std::errc{} && res.ptr == t.data() + t.size() && v > 0 && v <= 10000) return v;
  }
  return 80;
}

std::string ProgressLine(const std::string& label, double fraction, double elapsedS, int columns) {
  constexpr int kMaxBar = 40, kMinBar = 10;
  const double f = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
  const double elapsed = std::isfinite(elapsedS) ? std::max(0.0, elapsedS) : 0.0;
  // Cut off, not rounded, so 0.999 shows 99% and 100% appears only at the end.
  const std::string share = std::to_string(static_cast<int>(f * 100)) + "%";
  const std::string time = "  " + std::to_string(static_cast<long long>(elapsed)) + " s";
  std::string left;
  // Assumes a steady pace: 25% after 10 s leaves 10 * 0.75 / 0.25 = 30 s.
  if (f > 0.01 && f < 1.0)
    left = ", about " + std::to_string(static_cast<long long>(elapsed * (1 - f) / f)) + " s left";
  const int room = columns - 1;

  // Longest first; each later form leaves out what matters least. A form is
  // taken with a bar of 20 cells or more if any form allows it, else of 10.
  struct Form {
    bool label, estimate, time;
  };
  constexpr Form kForms[] = {{true, true, true}, {true, false, true}, {false, false, true}, {false, false, false}};
  for (const int minBar : {20, kMinBar}) {
    for (const Form& form : kForms) {
      const std::string head = form.label && !label.empty() ? label + " " : "";
      const std::string tail = share + (form.time ? time : "") + (form.estimate ? left : "");
      const int fixed = static_cast<int>(head.size() + 3 + tail.size());  // "[", "] "
      // With label "run", 25% and 10 s, 50 columns leave 49 - 33 = 16 cells, too few; without the
      // estimate it is 49 - 16 = 33.
      const int bar = std::min(kMaxBar, room - fixed);
      if (bar < minBar) continue;
      const int filled = static_cast<int>(f * bar);
      return head + "[" + std::string(static_cast<std::size_t>(filled), '#') +
             std::string(static_cast<std::size_t>(bar - filled), '.') + "] " + tail;
    }
  }
  if (static_cast<int>(share.size()) <= room) return share;
  return "";
}

}  // namespace batch
