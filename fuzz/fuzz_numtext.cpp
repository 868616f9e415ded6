/// Field parsing and the number texts on arbitrary input: nothing crashes, a
/// parsed number written back reads as itself, and every text has its format's
/// form, agrees with the plain reference formatter and reads back close to the
/// value it came from. NAN and INF appear exactly for non-finite values.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "text/num_text.h"
#include "tests/support/num_text_oracle.h"

namespace {

[[noreturn]] void Fail(const std::string& what, double value, const std::string& text) {
  std::fprintf(stderr, "numtext finding: %s\n  value %.17g (%a)\n  text \"%s\"\n", what.c_str(), value, value,
               text.c_str());
  std::abort();
}

/// Sign and digits only, in the signed 32-bit range: the field's rule, written
/// out on 64-bit arithmetic with an early exit on length.
bool ReferenceParse(std::string_view t, std::int32_t& out) {
  std::size_t i = 0;
  bool neg = false;
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
    neg = t[0] == '-';
    i = 1;
  }
  if (i == t.size()) return false;
  long long v = 0;
  for (; i < t.size(); ++i) {
    if (t[i] < '0' || t[i] > '9') return false;
    v = v * 10 + (t[i] - '0');
    if (v > 3000000000LL) v = 3000000000LL;  // already out of range; keep reading for a bad character
  }
  if (neg) v = -v;
  if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max()) return false;
  out = static_cast<std::int32_t>(v);
  return true;
}

void CheckParsing(std::string_view text, std::int32_t fallback) {
  std::int32_t expected = 0;
  const bool valid = ReferenceParse(text, expected);
  const std::string shown(text);
  if (numtext::IsIntText(text) != valid) Fail("IsIntText disagrees with the field rule", 0, shown);
  const std::int32_t got = numtext::TextToIntDef(text, fallback);
  if (got != (valid ? expected : fallback)) Fail("TextToIntDef gave " + std::to_string(got), 0, shown);
  if (!valid) return;
  const std::string back = numtext::IntToText(got);
  // The written-back text is canonical and reads as the same number whatever the fallback.
  if (numtext::TextToIntDef(back, got ^ 1) != got || !numtext::IsIntText(back)) Fail("round trip", got, back);
  if (back != std::to_string(got)) Fail("IntToText is not the plain form", got, back);
}

void CheckIntToText(std::int64_t v) {
  const std::string t = numtext::IntToText(v);
  std::int64_t back = 0;
  const auto r = std::from_chars(t.data(), t.data() + t.size(), back);
  if (r.ec != std::errc() || r.ptr != t.data() + t.size() || back != v) Fail("IntToText(int64) round trip", 0, t);
  if (t.size() > 1 && (t[0] == '0' || (t[0] == '-' && t[1] == '0'))) Fail("leading zero", 0, t);
}

/// 10^k as a double, for tolerances only.
double Pow10(int k) { return std::pow(10.0, k); }
long double Pow10L(int k) { return std::pow(10.0L, k); }

/// The shortest text of a subnormal reads back within its (absolute) spacing.
constexpr long double kUlpFloor = 4.0L * std::numeric_limits<double>::denorm_min();

/// The decimal exponent of the leading digit of a matched non-zero text.
int LeadingExponent(const oracle::Shape& s) {
  if (s.scientific) return (s.expNegative ? -1 : 1) * std::atoi(s.expDigits.c_str());
  if (s.intDigits != "0") return static_cast<int>(s.intDigits.size()) - 1;
  const std::size_t nz = s.fracDigits.find_first_not_of('0');
  return -static_cast<int>(nz) - 1;
}

bool AllZero(const std::string& digits) { return digits.find_first_not_of('0') == std::string::npos; }

void CheckNonFinite(double v, const std::string& text) {
  const bool nonFinite = !std::isfinite(v);
  const bool showsIt = text == "NAN" || text == "INF" || text == "-INF";
  if (nonFinite != showsIt) Fail("NAN/INF shown for the wrong value", v, text);
  if (nonFinite && text != (std::isnan(v) ? "NAN" : (v < 0 ? "-INF" : "INF"))) Fail("wrong non-finite text", v, text);
  for (const char* bad : {"nan", "inf", "NaN", "Inf", "e"})
    if (text.find(bad) != std::string::npos) Fail(std::string("lowercase \"") + bad + "\"", v, text);
}

void CheckGeneral(double v, int precisionArg, int expArg, const std::string& sep) {
  const std::string text = numtext::FormatGeneral(v, precisionArg, expArg);
  CheckNonFinite(v, text);
  if (text != oracle::General(v, precisionArg, expArg, sep)) Fail("general differs from the reference", v, text);
  if (!std::isfinite(v)) return;
  const int p = std::clamp(precisionArg, 1, 18);
  const int x = std::clamp(expArg, 1, 6);
  const oracle::Shape s = oracle::Match(text, sep);
  if (!s.ok) Fail("general text has no number form", v, text);
  // Rounding to significant digits never reaches zero: only zero shows "0".
  if ((text == "0") != (v == 0)) Fail("zero shown for a non-zero value or the reverse", v, text);
  if (v == 0) return;
  if (s.negative != std::signbit(v)) Fail("sign", v, text);
  if (s.hasSeparator && (s.fracDigits.empty() || s.fracDigits.back() == '0')) Fail("trailing zero", v, text);
  if (s.intDigits.size() > 1 && s.intDigits[0] == '0') Fail("leading zero", v, text);
  const std::string sig = s.intDigits + s.fracDigits;
  const std::size_t first = sig.find_first_not_of('0');
  if (first == std::string::npos) Fail("non-zero value shows only zeros", v, text);
  if (sig.size() - first > static_cast<std::size_t>(p)) Fail("more significant digits than asked", v, text);
  const int lead = LeadingExponent(s);
  if (s.scientific) {
    if (s.intDigits.size() != 1 || s.intDigits == "0") Fail("mantissa not one non-zero digit", v, text);
    if (static_cast<int>(s.expDigits.size()) < x) Fail("exponent shorter than asked", v, text);
    if (s.expDigits.size() > 1 && s.expDigits[0] == '0' && static_cast<int>(s.expDigits.size()) > x)
      Fail("exponent padded beyond what was asked", v, text);
    if (lead < p && lead >= -5) Fail("scientific where plain fits", v, text);
  } else if (lead >= p || lead < -5) {
    Fail("plain where scientific is due", v, text);
  }
  const long double tol = 0.5L * Pow10L(lead - p + 1) * (1 + 1e-9L) + 4.0L * std::fabs(v) * std::numeric_limits<double>::epsilon() + kUlpFloor;
  if (!(std::fabs(s.value - v) <= tol)) Fail("reads back too far from the value", v, text);
}

void CheckFixed(double v, int precisionArg, int decimalsArg, const std::string& sep) {
  const std::string text = numtext::FormatFixed(v, precisionArg, decimalsArg);
  CheckNonFinite(v, text);
  if (text != oracle::Fixed(v, precisionArg, decimalsArg, sep)) Fail("fixed differs from the reference", v, text);
  if (!std::isfinite(v)) return;
  const int p = std::clamp(precisionArg, 1, 18);
  const int d = std::clamp(decimalsArg, 0, 18);
  const oracle::Shape s = oracle::Match(text, sep);
  if (!s.ok) Fail("fixed text has no number form", v, text);
  if (s.intDigits.size() > 1 && s.intDigits[0] == '0') Fail("leading zero", v, text);
  if (s.scientific) {
    // Only an integer part longer than the precision leaves the fixed form.
    if (s.intDigits.size() != 1 || s.intDigits == "0") Fail("mantissa not one non-zero digit", v, text);
    if (LeadingExponent(s) < p) Fail("scientific with an integer part that fits", v, text);
    if (s.expNegative || s.expDigits.empty() || s.expDigits[0] == '0') Fail("exponent not plain", v, text);
    if (s.hasSeparator && s.fracDigits.back() == '0') Fail("trailing zero in the mantissa", v, text);
  } else {
    if (s.hasSeparator != (d > 0) || static_cast<int>(s.fracDigits.size()) != d) Fail("not exactly the decimals asked", v, text);
    if (static_cast<int>(s.intDigits.size()) > p) Fail("integer part longer than the precision", v, text);
    const bool zero = AllZero(s.intDigits) && AllZero(s.fracDigits);
    if (zero && s.negative) Fail("a negative zero", v, text);
    if (!zero && s.negative != std::signbit(v)) Fail("sign", v, text);
  }
  const long double mag = std::max(static_cast<long double>(std::fabs(v)), std::fabs(s.value));
  const int lead = mag > 0 ? static_cast<int>(std::floor(std::log10(mag))) : 0;
  const long double unit = std::max(s.scientific ? 0.0L : Pow10L(-d), Pow10L(lead - p + 1));
  const long double tol = 0.5L * unit * (1 + 1e-9L) + 4.0L * mag * std::numeric_limits<double>::epsilon() + kUlpFloor;
  if (!(std::fabs(s.value - v) <= tol)) Fail("reads back too far from the value", v, text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  static const char* const kSeparators[] = {".", ",", "\xD9\xAB"};
  const std::string sep = kSeparators[in.ConsumeIntegralInRange<int>(0, 2)];
  numtext::SetDecimalSeparator(sep);

  double v = 0;
  switch (in.ConsumeIntegralInRange<int>(0, 2)) {
    case 0: {  // any bit pattern
      const auto bits = in.ConsumeIntegral<std::uint64_t>();
      std::memcpy(&v, &bits, sizeof v);
      break;
    }
    case 1:  // a value near a decade with few digits: where carries and ties live
      v = static_cast<double>(in.ConsumeIntegralInRange<std::int64_t>(-99999999, 99999999)) *
          Pow10(in.ConsumeIntegralInRange<int>(-30, 30)) / 2.0;
      break;
    default:
      v = in.ConsumeFloatingPoint<double>();
      break;
  }
  const int precision = in.ConsumeIntegralInRange<int>(-2, 21);
  const int expDigits = in.ConsumeIntegralInRange<int>(-1, 8);
  const int decimals = in.ConsumeIntegralInRange<int>(-2, 21);
  CheckGeneral(v, precision, expDigits, sep);
  CheckFixed(v, precision, decimals, sep);
  // The formats every label uses, whatever the arguments drawn above.
  CheckGeneral(v, 5, 5, sep);
  CheckFixed(v, 15, 2, sep);
  CheckFixed(v, 8, 1, sep);

  CheckIntToText(in.ConsumeIntegral<std::int64_t>());
  const auto fallback = in.ConsumeIntegral<std::int32_t>();
  CheckParsing(in.ConsumeRemainingBytesAsString(), fallback);
  numtext::SetDecimalSeparator(".");
  return 0;
}
