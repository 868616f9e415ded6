/*
 * Checks the number-to-text and text-to-integer functions of numtext against tables of exact
 * expected strings. The table rows are written with a dot. The fixture installs the separator
 * under test before a test body runs, and the expected text is converted to that separator before
 * the comparison. Formatting therefore reads a separator set outside its arguments, so the hook
 * object has to exist before the first Format call. The integer tests need no hook: they check the
 * printed text, the parsed value and the fallback returned for rejected text.
 */
#include "text/num_text.h"
#include "tests/support/hooks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace {

using numtext::FormatFixed;
using numtext::FormatGeneral;

/// Expected texts are written with "."; the same table runs under every separator.
std::string WithSeparator(std::string text, const std::string& sep) {
  std::string out;
  for (char c : text) {
    // The separator is appended as a string, so it may be longer than one byte. "1.2346E+00005"
    // becomes "1,2346E+00005" under a comma, while texts without a dot, such as "NAN" or "1E+15",
    // pass through unchanged.
    if (c == '.') out += sep;
    else out += c;
  }
  return out;
}

class NumTextTest : public ::testing::TestWithParam<const char*> {
 protected:
  // A member rather than a local, so it is constructed with the fixture and lives for the whole
  // test body. GetParam is already valid here because the parameter is set before the fixture is
  // built.
  testhooks::Separator separator{GetParam()};
  std::string Expect(const char* text) const { return WithSeparator(text, GetParam()); }
};

struct GeneralCase {
  double value;
  // Significant digits kept, and also the most integer digits shown plainly: at 5, 99999.4 stays
  // "99999", but 123456 turns scientific.
  int precision;
  // Least number of exponent digits, padded with zeros. It never truncates: 5e-324 with 2 still
  // gives "E-324".
  int expDigits;
  const char* expected;
};

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Trailing zeros are dropped after rounding: 45.0004 at 5 digits rounds to 45.000 and prints as
// "45". The choice between plain and scientific is made on the rounded value, so the rows next to
// each threshold come in pairs that fall on either side of it.
const GeneralCase kGeneral[] = {
    // Speed labels: 5 digits, exponent 5.
    {0.0, 5, 5, "0"},
    {-0.0, 5, 5, "0"},
    {37.5, 5, 5, "37.5"},
    {-2.5, 5, 5, "-2.5"},
    {45.0004, 5, 5, "45"},
    {45.00051, 5, 5, "45.001"},
    {99999.4, 5, 5, "99999"},
    {99999.5, 5, 5, "1E+00005"},  // the carry adds a sixth integer digit
    {123456.0, 5, 5, "1.2346E+00005"},
    {-123456.0, 5, 5, "-1.2346E+00005"},
    // Roll length hints: 4 digits, exponent 4.
    {220.0 / 200.0, 4, 4, "1.1"},
    {165.0 / 200.0, 4, 4, "0.825"},
    {73.0 / 200.0, 4, 4, "0.365"},
    {662.0 / 14.0, 4, 4, "47.29"},
    {1000.0 / 3.0, 4, 4, "333.3"},
    // Correction time: 6 digits, exponent 2.
    {800.0 / 3.0, 6, 2, "266.667"},
    {1000.0, 6, 2, "1000"},
    // Monitor lines: 6 digits, exponent 6.
    {300.0, 6, 6, "300"},
    {300.1234567, 6, 6, "300.123"},
    {299.9999996, 6, 6, "300"},
    {1234567.0, 6, 6, "1.23457E+000006"},
    {-1234567.0, 6, 6, "-1.23457E+000006"},
    {123456.7, 6, 6, "123457"},
    // Rates: 15 digits.
    {100.0 / 3.0, 15, 1, "33.3333333333333"},
    {0.1 + 0.2, 15, 1, "0.3"},
    {0.1 + 0.2, 17, 1, "0.30000000000000004"},
    {60.0, 15, 1, "60"},
    {1e15, 15, 1, "1E+15"},
    {999999999999999.0, 15, 1, "999999999999999"},
    // Rounding acts on the shortest decimal text, halves away from zero.
    {0.125, 2, 2, "0.13"},
    {-0.125, 2, 2, "-0.13"},
    {2.675, 3, 2, "2.68"},
    {1.5, 1, 2, "2"},
    {-2.5, 1, 2, "-3"},
    {9.96, 2, 2, "10"},
    // Small magnitudes: plain down to 0.00001, scientific below.
    {0.00001, 6, 2, "0.00001"},
    {0.000012345, 6, 2, "0.000012345"},
    {0.0000099999, 6, 2, "9.9999E-06"},
    {0.00000999999, 3, 2, "0.00001"},  // rounds up into plain range
    {-0.0000012, 6, 2, "-1.2E-06"},
    {5e-324, 6, 2, "5E-324"},
    {1e308, 15, 1, "1E+308"},
    {1.7976931348623157e308, 6, 6, "1.79769E+000308"},
    // Non-finite values never reach the digit code.
    {kNaN, 6, 2, "NAN"},
    {kInf, 6, 2, "INF"},
    {-kInf, 6, 2, "-INF"},
    // Arguments out of range are clamped: precision 1..18, exponent digits 1..6.
    {1.5, 0, 2, "2"},
    {1.5, -7, 2, "2"},
    {1234.5, 2, 0, "1.2E+3"},
    {1e20, 99, 99, "1E+000020"},
    {0.1, 40, 2, "0.1"},
};

TEST_P(NumTextTest, GeneralFormat) {
  for (const auto& c : kGeneral)
    EXPECT_EQ(FormatGeneral(c.value, c.precision, c.expDigits), Expect(c.expected))
        << "value " << c.value << " precision " << c.precision << " exp " << c.expDigits;
}

struct FixedCase {
  double value;
  int precision;
  // Digits shown after the separator in plain notation, with zeros filled in. Scientific results
  // ignore it: 999999.97 with 1 decimal gives "1E+6", not "1.0E+6".
  int decimals;
  const char* expected;
};

// Both limits apply. 123.456 at 4 significant digits becomes 123.5 and is then padded to
// "123.500". 99999.96 at 6 digits carries to 100000, which still fits in six integer digits and
// stays plain.
const FixedCase kFixed[] = {
    // Item hints: position 15,3 and distance 8,1.
    {0.0, 15, 3, "0.000"},
    {0.0, 8, 1, "0.0"},
    {1.5, 15, 3, "1.500"},
    {300.0, 8, 1, "300.0"},
    {2.25, 15, 3, "2.250"},
    {-0.0, 8, 1, "0.0"},
    {12345678.0, 8, 1, "12345678.0"},
    {123456789.0, 8, 1, "1.2345679E+8"},
    // Clock: 15 digits, 2 decimals.
    {0.0, 15, 2, "0.00"},
    {0.05, 15, 2, "0.05"},
    {12.345, 15, 2, "12.35"},  // the binary value lies just below the half
    {1234.5, 15, 2, "1234.50"},
    {86400.0, 15, 2, "86400.00"},
    {0.5, 15, 2, "0.50"},
    {0.125, 15, 2, "0.13"},
    {2.675, 15, 2, "2.68"},
    {-0.005, 15, 2, "-0.01"},
    {-0.004, 15, 2, "0.00"},  // rounded to zero: no sign
    {0.004, 15, 2, "0.00"},
    {0.0049, 15, 3, "0.005"},
    // Rates: 6 digits, 1 decimal.
    {100.0 / 3.0, 6, 1, "33.3"},
    {0.04, 6, 1, "0.0"},
    {0.05, 6, 1, "0.1"},
    {99999.96, 6, 1, "100000.0"},
    {999999.4, 6, 1, "999999.0"},
    {999999.97, 6, 1, "1E+6"},  // the carry leaves six digits behind
    {1234567.0, 6, 1, "1.23457E+6"},
    {-1234567.0, 6, 1, "-1.23457E+6"},
    // The significant digits limit the decimals shown.
    {123.456, 4, 3, "123.500"},
    {0.000123456, 2, 6, "0.000120"},
    {1e-30, 15, 18, "0.000000000000000000"},
    {1e308, 15, 3, "1E+308"},
    {2.5, 15, 0, "3"},
    {-2.5, 15, 0, "-3"},
    {0.4, 15, 0, "0"},
    // Non-finite values.
    {kNaN, 15, 2, "NAN"},
    {kInf, 15, 2, "INF"},
    {-kInf, 8, 1, "-INF"},
    // Arguments out of range are clamped: precision 1..18, decimals 0..18.
    {1.25, 15, -3, "1"},
    {1.25, 15, 40, "1.250000000000000000"},
    {1.25, 0, 2, "1.00"},
    {12.5, 0, 2, "1E+1"},
    {0.1, 99, 20, "0.100000000000000000"},
};

TEST_P(NumTextTest, FixedFormat) {
  for (const auto& c : kFixed)
    EXPECT_EQ(FormatFixed(c.value, c.precision, c.decimals), Expect(c.expected))
        << "value " << c.value << " precision " << c.precision << " decimals " << c.decimals;
}

// Runs both table tests once per separator. The name generator is needed because test names may
// hold only letters, digits and underscores, so the separators themselves cannot serve as
// suffixes.
INSTANTIATE_TEST_SUITE_P(Separators, NumTextTest, ::testing::Values(".", ","),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           // The conversion to std::string makes this compare characters; two
                           // const char pointers would compare addresses.
                           return std::string(info.param) == "." ? std::string("Dot") : std::string("Comma");
                         });

TEST(NumTextSeparator, MultiByteSeparatorIsUsedWhole) {
  testhooks::Separator separator("\xD9\xAB");  // Arabic decimal separator, two bytes
  // The literal is split before the 5 because a hex escape takes every hex digit that follows, so
  // "\xAB5" would be read as one oversized escape.
  EXPECT_EQ(FormatGeneral(37.5, 5, 5), "37\xD9\xAB" "5");
  EXPECT_EQ(FormatFixed(1.5, 15, 3), "1\xD9\xAB" "500");
  EXPECT_EQ(FormatGeneral(1234567.0, 6, 6), "1\xD9\xAB" "23457E+000006");
}

TEST(NumTextSeparator, EmptySeparatorFallsBackToDot) {
  testhooks::Separator separator("");
  EXPECT_EQ(numtext::DecimalSeparator(), ".");
  EXPECT_EQ(FormatFixed(0.5, 15, 2), "0.50");
}

TEST(NumTextInt, IntToText) {
  EXPECT_EQ(numtext::IntToText(0), "0");
  EXPECT_EQ(numtext::IntToText(300), "300");
  EXPECT_EQ(numtext::IntToText(-45), "-45");
  // The two 64-bit limits. The minimum has a magnitude one larger than the maximum, so its digits
  // cannot be obtained by negating it in the same signed type.
  EXPECT_EQ(numtext::IntToText(std::numeric_limits<std::int64_t>::max()), "9223372036854775807");
  EXPECT_EQ(numtext::IntToText(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
}

TEST(NumTextInt, RoundTripThroughText) {
  // The minimum is written as a subtraction because 2147483648 does not fit a 32-bit int, and the
  // minus sign is applied only after the literal has its type.
  const std::int32_t values[] = {0,    1,    -1,        9,         10,         300,       -300,
                                 1000, 2023, 123456789, -98765432, 2147483647, -2147483647 - 1};
  for (std::int32_t v : values) {
    const std::string text = numtext::IntToText(v);
    EXPECT_TRUE(numtext::IsIntText(text)) << text;
    // The fallback always differs from v, so a failed parse cannot pass as a correct one.
    EXPECT_EQ(numtext::TextToIntDef(text, v == 7 ? 8 : 7), v) << text;
  }
}

struct ParseCase {
  // Ends at the first NUL, so a text containing one needs its own test with an explicit length.
  const char* text;
  bool valid;
  std::int32_t value;  ///< when valid
};

// Accepted is one optional sign followed by at least one ASCII digit and nothing else, with a
// value that fits 32 signed bits. The rows at each limit come in pairs: 2147483647 parses,
// 2147483648 does not.
const ParseCase kParse[] = {
    {"0", true, 0},
    {"3", true, 3},
    {"0300", true, 300},
    {"-0", true, 0},
    {"+0", true, 0},
    {"+7", true, 7},
    {"-45", true, -45},
    {"00000000000000000000007", true, 7},  // many leading zeros are not an overflow
    {"2147483647", true, 2147483647},
    {"-2147483648", true, -2147483647 - 1},
    {"2147483648", false, 0},
    {"-2147483649", false, 0},
    {"99999999999999999999999", false, 0},
    {"", false, 0},
    {"-", false, 0},
    {"+", false, 0},
    {"--1", false, 0},
    {"+-1", false, 0},
    {" 5", false, 0},
    {"5 ", false, 0},
    {"\t5", false, 0},
    {"1 000", false, 0},
    {"1a", false, 0},
    {"abc", false, 0},
    {"0x10", false, 0},
    {"$10", false, 0},
    {"1.5", false, 0},
    {"1,5", false, 0},
    {"1e3", false, 0},
    {"\xD9\xA3", false, 0},  // a non-ASCII digit
};

TEST(NumTextInt, TextToIntDefTable) {
  for (const auto& c : kParse) {
    // No valid row has this value, so getting it back can only mean that the text was rejected.
    const std::int32_t fallback = -12345;
    // The check and the parser must agree on every row, including overflow: digits that do not fit
    // are not integer text either.
    EXPECT_EQ(numtext::IsIntText(c.text), c.valid) << '"' << c.text << '"';
    EXPECT_EQ(numtext::TextToIntDef(c.text, fallback), c.valid ? c.value : fallback) << '"' << c.text << '"';
  }
}

TEST(NumTextInt, TextWithEmbeddedNulIsRejected) {
  // The explicit length keeps all four characters; without it the view would end at the NUL and
  // read "12". The literal is split because "\03" would be a single octal escape.
  const std::string_view text("12\0" "3", 4);
  EXPECT_EQ(numtext::TextToIntDef(text, 9), 9);
  // The same leading digits parse once the view ends before the NUL, so it is the extra characters
  // that cause the rejection above.
  EXPECT_EQ(numtext::TextToIntDef(std::string_view("12", 2), 9), 12);
}

}  // namespace
