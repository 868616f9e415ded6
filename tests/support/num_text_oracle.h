#pragma once
/// Reference versions of the number texts, for tests and fuzz targets only:
/// written plainly from the rules on strings, slow and obviously right, so the
/// fast paths in text/num_text.cpp have something independent to agree with.
/// Also a matcher that checks a text's form without knowing the value.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace oracle {

/// d[0].d[1]d[2]... x 10^exp; empty digits for zero.
struct Digits {
  std::string d;
  int exp = 0;
};

/// The shortest round-trip digits of |v|, trailing zeros dropped.
inline Digits Shortest(double v) {
  Digits out;
  if (v == 0) return out;
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific);
  const std::string s(buf, r.ptr);
  const std::size_t e = s.find('e');
  for (std::size_t i = 0; i < e; ++i)
    if (s[i] != '.') out.d += s[i];
  out.exp = std::atoi(s.c_str() + e + 1);
  while (!out.d.empty() && out.d.back() == '0') out.d.pop_back();
  return out;
}

/// Keeps `keep` leading digits, half away from zero on the next digit.
inline void Round(Digits& x, int keep) {
  if (keep >= static_cast<int>(x.d.size())) return;
  if (keep < 0) {
    x.d.clear();
    return;
  }
  const bool up = x.d[static_cast<std::size_t>(keep)] >= '5';
  x.d.resize(static_cast<std::size_t>(keep));
  if (up) {
    int i = keep - 1;
    for (; i >= 0; --i) {
      char& c = x.d[static_cast<std::size_t>(i)];
      if (c == '9') {
        c = '0';
      } else {
        ++c;
        break;
      }
    }
    if (i < 0) {
      x.d.insert(x.d.begin(), '1');
      ++x.exp;
    }
  }
  while (!x.d.empty() && x.d.back() == '0') x.d.pop_back();
}

inline bool NonFinite(double v, std::string& out) {
  if (std::isnan(v)) out = "NAN";
  else if (std::isinf(v)) out = v < 0 ? "-INF" : "INF";
  else return false;
  return true;
}

inline std::string Scientific(bool neg, const Digits& x, int expDigits, const std::string& sep) {
  std::string out = neg ? "-" : "";
  out += x.d[0];
  if (x.d.size() > 1) out += sep + x.d.substr(1);
  out += 'E';
  out += x.exp < 0 ? '-' : '+';
  std::string e = std::to_string(std::abs(x.exp));
  if (static_cast<int>(e.size()) < expDigits) e.insert(0, static_cast<std::size_t>(expDigits) - e.size(), '0');
  return out + e;
}

/// Integer and fraction digits of a non-zero rounded value written out in full.
struct PlainParts {
  std::string intPart;
  std::string fracPart;
};
inline PlainParts Plain(const Digits& x) {
  PlainParts p;
  if (x.exp >= 0) {
    const std::size_t n = static_cast<std::size_t>(x.exp) + 1;
    for (std::size_t k = 0; k < n; ++k) p.intPart.push_back(k < x.d.size() ? x.d[k] : '0');
    for (std::size_t k = n; k < x.d.size(); ++k) p.fracPart.push_back(x.d[k]);
  } else {
    p.intPart.push_back('0');
    for (int k = 0; k < -x.exp - 1; ++k) p.fracPart.push_back('0');
    p.fracPart += x.d;
  }
  return p;
}

inline std::string General(double v, int precision, int expDigits, const std::string& sep) {
  std::string out;
  if (NonFinite(v, out)) return out;
  precision = std::clamp(precision, 1, 18);
  expDigits = std::clamp(expDigits, 1, 6);
  Digits x = Shortest(v);
  Round(x, precision);
  if (x.d.empty()) return "0";
  const bool neg = std::signbit(v);
  if (x.exp >= precision || x.exp < -5) return Scientific(neg, x, expDigits, sep);
  const PlainParts p = Plain(x);
  return (neg ? "-" : "") + p.intPart + (p.fracPart.empty() ? "" : sep + p.fracPart);
}

inline std::string Fixed(double v, int precision, int decimals, const std::string& sep) {
  std::string out;
  if (NonFinite(v, out)) return out;
  precision = std::clamp(precision, 1, 18);
  decimals = std::clamp(decimals, 0, 18);
  Digits x = Shortest(v);
  if (!x.d.empty()) Round(x, std::min(precision, x.exp + decimals + 1));
  const bool neg = std::signbit(v) && !x.d.empty();
  if (!x.d.empty() && x.exp >= precision) return Scientific(neg, x, 1, sep);
  PlainParts p;
  if (x.d.empty()) p.intPart.push_back('0');
  else p = Plain(x);
  p.fracPart.resize(static_cast<std::size_t>(decimals), '0');
  return (neg ? "-" : "") + p.intPart + (decimals > 0 ? sep + p.fracPart : "");
}

/// What a number text looks like, read back without knowing the value it came from.
struct Shape {
  bool ok = false;
  bool negative = false;
  bool scientific = false;
  std::string intDigits;   ///< plain: before the separator; scientific: the one mantissa digit
  std::string fracDigits;  ///< after the separator, empty without one
  bool hasSeparator = false;
  std::string expDigits;   ///< scientific only, without its sign
  bool expNegative = false;
  long double value = 0;   ///< the text read back; wider than double so a rounded-up maximum still fits
};

/// Accepts "-"? digits (sep digits)? ("E" [+-] digits)? and nothing else.
inline Shape Match(std::string_view t, const std::string& sep) {
  Shape s;
  std::size_t i = 0;
  if (i < t.size() && t[i] == '-') {
    s.negative = true;
    ++i;
  }
  auto digits = [&](std::string& into) {
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') into += t[i++];
    return !into.empty();
  };
  if (!digits(s.intDigits)) return s;
  if (t.substr(i, sep.size()) == sep) {
    i += sep.size();
    s.hasSeparator = true;
    if (!digits(s.fracDigits)) return s;
  }
  if (i < t.size() && t[i] == 'E') {
    ++i;
    if (i >= t.size() || (t[i] != '+' && t[i] != '-')) return s;
    s.expNegative = t[i++] == '-';
    s.scientific = true;
    if (!digits(s.expDigits)) return s;
  }
  if (i != t.size()) return s;
  std::string c = (s.negative ? "-" : "") + s.intDigits + "." + (s.fracDigits.empty() ? "0" : s.fracDigits);
  if (s.scientific) c += std::string("e") + (s.expNegative ? "-" : "") + s.expDigits;
  s.value = std::strtold(c.c_str(), nullptr);
  s.ok = true;
  return s;
}

}  // namespace oracle
