#include "text/num_text.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

namespace numtext {

namespace {

std::string& Separator() {
  static std::string sep = ".";
  return sep;
}

/// A finite value as decimal digits: |value| = 0.d1 d2 ... dn x 10^(Exp + 1),
/// that is d1.d2...dn x 10^Exp. No leading zeros, no trailing zeros after
/// rounding; Count == 0 means the value is zero.
struct Decimal {
  char Digits[32];
  int Count = 0;
  int Exp = 0;
  bool Negative = false;
};

/// The shortest decimal text that reads back as the same double. Rounding is
/// applied to these digits, not to the binary value, so 2.675 rounds up.
Decimal Decompose(double value) {
  Decimal d;
  d.Negative = std::signbit(value);
  if (value == 0) return d;
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
  // "d[.ddd]e(+|-)xx"
  const char* p = buf;
  const char* end = res.ptr;
  for (; p < end && *p != 'e'; ++p)
    if (*p >= '0' && *p <= '9' && d.Count < static_cast<int>(sizeof d.Digits)) d.Digits[d.Count++] = *p;
  int exp = 0;
  if (p < end) {
    ++p;
    const bool neg = (p < end && *p == '-');
    if (p < end && (*p == '-' || *p == '+')) ++p;
    for (; p < end; ++p) exp = exp * 10 + (*p - '0');
    if (neg) exp = -exp;
  }
  d.Exp = exp;
  while (d.Count > 0 && d.Digits[d.Count - 1] == '0') --d.Count;
  return d;
}

/// Keeps the first `keep` digits, rounding half away from zero on the digit
/// that follows; a negative `keep` means everything lies below the last place kept.
void RoundTo(Decimal& d, int keep) {
  if (keep >= d.Count) return;
  if (keep < 0) {
    d.Count = 0;
    return;
  }
  const bool up = d.Digits[keep] >= '5';
  d.Count = keep;
  if (up) {
    int i = keep - 1;
    while (i >= 0 && d.Digits[i] == '9') --i;
    if (i < 0) {
      // All nines (or nothing kept): the carry becomes a new leading 1.
      d.Digits[0] = '1';
      d.Count = 1;
      ++d.Exp;
    } else {
      ++d.Digits[i];
      d.Count = i + 1;
    }
  }
  while (d.Count > 0 && d.Digits[d.Count - 1] == '0') --d.Count;
}

/// Powers of ten that are exact doubles.
constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr int kMaxExactPow10 = 22;

/// A short way for the texts of up to this many kept digits, about three times
/// cheaper than the exact way through the shortest text (31 against 94 ns for a
/// speed label, 39 against 107 ns for the clock, measured side by side). Since
/// the labels are worked out only when painted, that is half a microsecond of
/// a window frame of about 150 us; what it still buys is the item hints of a
/// tooltip sweep and the benchmarks of the texts themselves. The value itself,
/// scaled by one correctly rounded operation, lies within 3.3e-7 of the scaled
/// shortest text, so both round alike unless the fraction sits this close to a
/// half; the reference formatter of the tests and the fuzz target hold the two
/// ways to the same texts.
constexpr int kFastMaxDigits = 9;
constexpr double kTieMargin = 1e-5;

/// The digits of a finite non-zero value rounded to `precision` significant
/// digits (`decimals` < 0) or to at most `decimals` places after the point, the
/// same as Decompose and RoundTo give; false where it cannot be sure, and the
/// caller takes the exact way.
bool RoundFast(double value, int precision, int decimals, Decimal& d) {
  const double mag = std::fabs(value);
  if (!(mag > 0)) return false;
  // mag lies in [2^b, 2^(b+1)), so floor(log10(mag)) is e or e + 1; 78913 / 2^18
  // is log10(2) closely enough for every exponent, and the shift floors
  // negative products too. Subnormals get a scale out of range and leave.
  const int b = static_cast<int>((std::bit_cast<std::uint64_t>(mag) >> 52) & 0x7FF) - 1023;
  int e = (b * 78913) >> 18;
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int keep = decimals < 0 ? precision : std::min(precision, e + decimals + 1);
    if (keep < 1 || keep > kFastMaxDigits) return false;
    const int scale = keep - 1 - e;
    if (scale > kMaxExactPow10 || -scale > kMaxExactPow10) return false;
    const double y = scale >= 0 ? mag * kPow10[scale] : mag / kPow10[-scale];
    if (y < kPow10[keep - 1]) {
      --e;
      continue;
    }
    if (y >= kPow10[keep]) {
      ++e;
      continue;
    }
    // A carry into a new leading digit, and the top of the decade where the
    // shortest text may already be the next power of ten.
    if (y > kPow10[keep] - 1) return false;
    auto n = static_cast<std::uint64_t>(y);  // y is positive: truncation floors
    const double frac = y - static_cast<double>(n);
    if (std::fabs(frac - 0.5) < kTieMargin) return false;
    if (frac > 0.5) ++n;
    d.Negative = std::signbit(value);
    d.Exp = e;
    d.Count = keep;
    for (int i = keep - 1; i >= 0; --i) {
      d.Digits[i] = static_cast<char>('0' + n % 10);
      n /= 10;
    }
    while (d.Count > 0 && d.Digits[d.Count - 1] == '0') --d.Count;
    return true;
  }
  return false;
}

/// A text built on the stack and copied out once: the label texts a frame
/// paints fit the string's own small buffer, so they cost no allocation.
/// Spills into a string only for a separator of unusual length.
class TextOut {
 public:
  TextOut& operator+=(char c) { return append(&c, 1); }
  TextOut& operator+=(const std::string& s) { return append(s.data(), s.size()); }
  TextOut& append(const char* p, std::size_t n) {
    if (spill_.empty() && n <= sizeof buf_ - len_) {
      // The pieces are a few characters long: a library call per piece would
      // cost more than the copy.
      char* out = buf_ + len_;
      len_ += n;
      while (n >= 4) {
        std::memcpy(out, p, 4);
        out += 4;
        p += 4;
        n -= 4;
      }
      while (n-- > 0) *out++ = *p++;
    } else {
      Spill().append(p, n);
    }
    return *this;
  }
  TextOut& append(const char* from, const char* to) { return append(from, static_cast<std::size_t>(to - from)); }
  TextOut& append(std::size_t n, char c) {
    if (spill_.empty() && n <= sizeof buf_ - len_) {
      std::fill(buf_ + len_, buf_ + len_ + n, c);
      len_ += n;
    } else {
      Spill().append(n, c);
    }
    return *this;
  }
  std::string Take() { return spill_.empty() ? std::string(buf_, len_) : std::move(spill_); }

 private:
  std::string& Spill() {
    if (spill_.empty()) spill_.assign(buf_, len_);
    return spill_;
  }
  char buf_[96];
  std::size_t len_ = 0;
  std::string spill_;
};

const char* NonFiniteText(double value) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  return nullptr;
}

/// Mantissa without trailing zeros, "E", a sign, at least `expDigits` digits.
void AppendScientific(TextOut& out, const Decimal& d, int expDigits) {
  if (d.Negative) out += '-';
  out += d.Digits[0];
  if (d.Count > 1) {
    out += Separator();
    out.append(d.Digits + 1, static_cast<std::size_t>(d.Count - 1));
  }
  out += 'E';
  out += d.Exp < 0 ? '-' : '+';
  char buf[16];
  const auto res = std::to_chars(buf, buf + sizeof buf, d.Exp < 0 ? -d.Exp : d.Exp);
  const int len = static_cast<int>(res.ptr - buf);
  if (len < expDigits) out.append(static_cast<std::size_t>(expDigits - len), '0');
  out.append(buf, res.ptr);
}

/// The integer part of a non-zero rounded value, "0" when it is below 1.
void AppendIntegerPart(TextOut& out, const Decimal& d) {
  if (d.Exp < 0) {
    out += '0';
    return;
  }
  const int intDigits = d.Exp + 1;
  const int fromDigits = std::min(intDigits, d.Count);
  out.append(d.Digits, static_cast<std::size_t>(fromDigits));
  if (intDigits > fromDigits) out.append(static_cast<std::size_t>(intDigits - fromDigits), '0');
}

}  // namespace

void SetDecimalSeparator(std::string separator) {
  // An empty separator would glue the integer and fractional digits together.
  Separator() = separator.empty() ? std::string(".") : std::move(separator);
}

const std::string& DecimalSeparator() { return Separator(); }

std::string IntToText(std::int64_t value) {
  char buf[24];
  const auto res = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, res.ptr);
}

std::string FormatGeneral(double value, int precision, int expDigits) {
  if (const char* text = NonFiniteText(value)) return text;
  precision = std::clamp(precision, 1, 18);
  expDigits = std::clamp(expDigits, 1, 6);

  Decimal d;
  if (!RoundFast(value, precision, -1, d)) {
    d = Decompose(value);
    RoundTo(d, precision);
  }
  if (d.Count == 0) return "0";

  TextOut out;
  if (d.Exp >= precision || d.Exp < -5) {
    AppendScientific(out, d, expDigits);
    return out.Take();
  }
  if (d.Negative) out += '-';
  AppendIntegerPart(out, d);
  const int fracFrom = d.Exp + 1;  // index of the first digit after the separator
  if (d.Count > fracFrom) {
    out += Separator();
    if (fracFrom < 0) out.append(static_cast<std::size_t>(-fracFrom), '0');
    const int start = std::max(fracFrom, 0);
    out.append(d.Digits + start, static_cast<std::size_t>(d.Count - start));
  }
  return out.Take();
}

std::string FormatFixed(double value, int precision, int decimals) {
  if (const char* text = NonFiniteText(value)) return text;
  precision = std::clamp(precision, 1, 18);
  decimals = std::clamp(decimals, 0, 18);

  Decimal d;
  if (!RoundFast(value, precision, decimals, d)) {
    d = Decompose(value);
    if (d.Count > 0) RoundTo(d, std::min(precision, d.Exp + decimals + 1));
  }

  TextOut out;
  if (d.Count > 0 && d.Exp >= precision) {
    AppendScientific(out, d, 1);
    return out.Take();
  }
  // A value that rounds to zero loses its sign: "-0.00" would read as a real value.
  if (d.Count == 0) {
    out += '0';
  } else {
    if (d.Negative) out += '-';
    AppendIntegerPart(out, d);
  }
  if (decimals > 0) {
    out += Separator();
    for (int j = 1; j <= decimals; ++j) {
      const int i = d.Exp + j;
      out += (d.Count > 0 && i >= 0 && i < d.Count) ? d.Digits[i] : '0';
    }
  }
  return out.Take();
}

namespace {

bool ParseInt(std::string_view text, std::int32_t& out) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  if (i == text.size()) return false;
  // The largest magnitude: 2^31 for a negative number, 2^31 - 1 otherwise.
  const std::int64_t limit = negative ? std::int64_t{1} << 31 : (std::int64_t{1} << 31) - 1;
  std::int64_t v = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
    if (v > limit) return false;
  }
  out = static_cast<std::int32_t>(negative ? -v : v);
  return true;
}

}  // namespace

std::int32_t TextToIntDef(std::string_view text, std::int32_t fallback) {
  std::int32_t v = 0;
  return ParseInt(text, v) ? v : fallback;
}

bool IsIntText(std::string_view text) {
  std::int32_t v = 0;
  return ParseInt(text, v);
}

}  // namespace numtext
