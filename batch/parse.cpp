#include "batch/parse.h"

#include <charconv>
#include <cmath>

namespace batch {

IntText ParseIntText(std::string_view text) {
  IntText r;
  if (text.empty()) return r;
  const char* b = text.data();
  const char* e = b + text.size();
  // from_chars takes a minus of its own, so "+-3" would pass as -3.
  if (*b == '+' && b + 1 < e && b[1] != '-') ++b;
  std::int64_t v = 0;
  const auto res = std::from_chars(b, e, v);
  if (res.ptr != e) return r;
  if (res.ec == std::errc::result_out_of_range) {
    r.TooLarge = true;
    r.Negative = *b == '-';
  } else if (res.ec == std::errc{}) {
    r.Value = v;
  }
  return r;
}

std::optional<std::int64_t> ParseInt(std::string_view text) { return ParseIntText(text).Value; }

/// A decimal number in the C locale's form whatever the user's locale is.
/// `tooLarge` is set for a well-formed number beyond the range of a double.
std::optional<double> ParseReal(std::string_view text, bool* tooLarge) {
  double v = 0;
  if (text.empty()) return std::nullopt;
  const char* b = text.data();
  const char* e = b + text.size();
  if (*b == '+' && b + 1 < e && b[1] != '-') ++b;
  const auto res = std::from_chars(b, e, v);
  if (res.ptr != e) return std::nullopt;
  if (res.ec == std::errc::result_out_of_range) {
    // from_chars leaves the value alone; a negative exponent makes a number too
    // small for a double, which is 0 for every purpose here. One too large is not.
    const auto exp = std::string_view(b, static_cast<std::size_t>(e - b)).find_first_of("eE");
    if (exp != std::string_view::npos && exp + 1 < static_cast<std::size_t>(e - b) && b[exp + 1] == '-') return 0.0;
    if (tooLarge) *tooLarge = true;
    return std::nullopt;
  }
  if (res.ec != std::errc{} || !std::isfinite(v)) {
    if (tooLarge && std::isinf(v)) *tooLarge = true;
    return std::nullopt;
  }
  return v;
}

/// The text between double quotes, with the bytes that would cut the message
/// short (NUL) or move the terminal's cursor (CR, other controls) written as escapes.
std::string Quote(std::string_view s) {
  std::string q = "\"";
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '\r': q += "\\r"; break;
      case '\n': q += "\\n"; break;
      case '\t': q += "\\t"; break;
      case '"': q += "\\\""; break;
      case '\\': q += "\\\\"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          const char* hex = "0123456789abcdef";
          q += "\\x";
          q += hex[c >> 4];
          q += hex[c & 15];
        } else {
          q += ch;
        }
    }
  }
  return q + "\"";
}

}  // namespace batch
