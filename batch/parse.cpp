#include "batch/parse.h"

#include <charconv>
#include <cmath>

namespace batch {

std::optional<std::int64_t> ParseInt(std::string_view text) {
  std::int64_t v = 0;
  if (text.empty()) return std::nullopt;
  const char* b = text.data();
  const char* e = b + text.size();
  if (*b == '+') ++b;
  const auto res = std::from_chars(b, e, v);
  if (res.ec != std::errc{} || res.ptr != e) return std::nullopt;
  return v;
}

/// A decimal number in the C locale's form whatever the user's locale is.
std::optional<double> ParseReal(std::string_view text) {
  double v = 0;
  if (text.empty()) return std::nullopt;
  const char* b = text.data();
  const char* e = b + text.size();
  if (*b == '+') ++b;
  const auto res = std::from_chars(b, e, v);
  if (res.ec != std::errc{} || res.ptr != e || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::string Quote(std::string_view s) { return "\"" + std::string(s) + "\""; }

}  // namespace batch
