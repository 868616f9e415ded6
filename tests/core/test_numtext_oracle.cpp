#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "text/num_text.h"
#include "tests/support/num_text_oracle.h"
#include "tests/support/hooks.h"

namespace {

/// The texts agree with the plain reference for every argument combination the
/// program and its clamping can reach, on values chosen where fast rounding is
/// most likely to go wrong: halves, decade edges, neighbours of both.
class NumTextOracleTest : public ::testing::TestWithParam<const char*> {
 protected:
  testhooks::Separator separator{GetParam()};

  void ExpectAgree(double v) {
    const std::string sep = GetParam();
    for (int p = 0; p <= 19; ++p) {
      for (int x = 1; x <= 6; x += 5) {
        const std::string got = numtext::FormatGeneral(v, p, x);
        const std::string want = oracle::General(v, p, x, sep);
        ASSERT_EQ(got, want) << "general " << v << " (" << std::hexfloat << v << std::defaultfloat << ") p " << p
                             << " x " << x;
      }
      for (int d : {0, 1, 2, 3, 6, 18}) {
        const std::string got = numtext::FormatFixed(v, p, d);
        const std::string want = oracle::Fixed(v, p, d, sep);
        ASSERT_EQ(got, want) << "fixed " << v << " (" << std::hexfloat << v << std::defaultfloat << ") p " << p
                             << " d " << d;
      }
    }
  }
  void ExpectAgreeAround(double v) {
    ExpectAgree(v);
    ExpectAgree(-v);
    ExpectAgree(std::nextafter(v, 0.0));
    ExpectAgree(std::nextafter(v, INFINITY));
  }
};

TEST_P(NumTextOracleTest, HalvesAndTheirNeighbours) {
  // n + 0.5 at every scale: the values whose rounding the fast way hands back.
  for (int k = -12; k <= 12; ++k) {
    const double scale = std::pow(10.0, k);
    for (double n : {0.5, 1.5, 2.5, 12.5, 2.675, 0.125, 99.5, 999.95, 9999.5, 123456.5, 99999999.5})
      ExpectAgreeAround(n * scale);
  }
}

TEST_P(NumTextOracleTest, DecadeEdgesAndTheirNeighbours) {
  for (int k = -30; k <= 30; ++k) {
    const double p = std::pow(10.0, k);
    ExpectAgreeAround(p);
    ExpectAgreeAround(p * 0.99999999);
    ExpectAgreeAround(p * 9.9999);
    ExpectAgreeAround(p * 9.99995);
  }
  for (double v : {5e-324, 2.2250738585072014e-308, 1.7976931348623157e308, 9007199254740993.0}) ExpectAgreeAround(v);
}

TEST_P(NumTextOracleTest, RandomValuesOfEveryMagnitude) {
  std::mt19937_64 rng(77);
  std::uniform_real_distribution<double> mant(1.0, 10.0);
  std::uniform_int_distribution<int> exp10(-25, 25);
  for (int i = 0; i < 400; ++i) {
    ExpectAgree(mant(rng) * std::pow(10.0, exp10(rng)));
    // Values the simulation produces: speeds and distances with a few decimals.
    ExpectAgree(static_cast<double>(rng() % 2000000) / 1000.0 - 1000.0);
    // Any bit pattern, NaN and the infinities included.
    const std::uint64_t bits = rng();
    double raw;
    std::memcpy(&raw, &bits, sizeof raw);
    ExpectAgree(raw);
  }
}

INSTANTIATE_TEST_SUITE_P(Separators, NumTextOracleTest, ::testing::Values(".", ","),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param) == "." ? std::string("Dot") : std::string("Comma");
                         });

}  // namespace
