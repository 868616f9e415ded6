#include "analysis/file_number.h"

#include <charconv>
#include <cmath>

namespace batch {

std::string FileNum(double v) {
  if (!std::isfinite(v)) return "";
  // Fixed notation rounds the exact binary value, independent of the C locale.
  // The largest double has 309 integer digits.
  char buf[400];
  const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, kFileDecimals);
  if (res.ec != std::errc{}) return "";
  std::string s(buf, res.ptr);
  const auto point = s.find('.');
  if (point != std::string::npos) {
    const auto last = s.find_last_not_of('0');
    s.erase(last == point ? point : last + 1);
  }
  if (s == "-0") s = "0";
  return s;
}

}  // namespace batch
