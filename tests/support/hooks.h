#pragma once
/// Guards for the process-wide hooks of the core (the planner's message box,
/// the text measurer, the decimal separator): each sets its hook for its own
/// lifetime and puts the default back when it goes, so no test leaves one
/// behind for the next, whatever way the test ends.

#include <string>
#include <utility>

#include "motion/Unt_motion.h"
#include "surface/surface.h"
#include "text/num_text.h"

namespace testhooks {

/// The decimal separator in force while the guard lives; "." afterwards.
class Separator {
 public:
  explicit Separator(std::string separator = ".") { numtext::SetDecimalSeparator(std::move(separator)); }
  ~Separator() { numtext::SetDecimalSeparator("."); }
  Separator(const Separator&) = delete;
  Separator& operator=(const Separator&) = delete;
};

/// Where the planner's messages go while the guard lives; standard error afterwards.
class Messages {
 public:
  explicit Messages(cls_motion::MessageHook hook) { cls_motion::SetMessageHook(std::move(hook)); }
  ~Messages() { cls_motion::SetMessageHook(nullptr); }
  Messages(const Messages&) = delete;
  Messages& operator=(const Messages&) = delete;
};

/// How label texts are measured while the guard lives; the built-in estimate afterwards.
class Measurer {
 public:
  explicit Measurer(surface::TextMeasurer measurer) { surface::SetTextMeasurer(std::move(measurer)); }
  ~Measurer() { surface::SetTextMeasurer(nullptr); }
  Measurer(const Measurer&) = delete;
  Measurer& operator=(const Measurer&) = delete;
};

}  // namespace testhooks
