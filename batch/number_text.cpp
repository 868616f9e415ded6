#include "batch/number_text.h"

#include <charconv>
#include <cmath>

namespace batch {

std::string Num(double v) {
  if (!std::isfinite(v)) return "";
  char buf[400];
  // Plain notation where it stays short, so that a spreadsheet and a person
  // read 10000000 rather than 1e+07; still the shortest digits that read back.
  const double a = std::fabs(v);
  const bool plain = a == 0 || (a >= 1e-4 && a < 1e15);
  const auto res = plain ? std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed)
                         : std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, res.ptr);
}

}  // namespace batch
