/*
 * Pins the text batch::FileNum gives a number: plain notation with at most six decimals and no
 * trailing zeros, and an empty text for NaN and the infinities.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "analysis/file_number.h"

TEST(FileNumber, RoundsToTheResolutionInTheShortestText) {
  // The sixth decimal decides what survives: 1e-7 rounds to 0, while 5e-6 is kept and written out
  // in full, without an exponent.
  const std::pair<double, const char*> cases[] = {
      {200.0000000000046, "200"},  // a sum of steps that missed a whole number
      {4.6e-12, "0"},
      {-4.6e-12, "0"},  // never "-0"
      {-0.0, "0"},
      {0.025, "0.025"},
      {212.5, "212.5"},
      {-3.25, "-3.25"},
      {0.4841269841269841, "0.484127"},
      {1.0000005, "1.000001"},  // 1.00000050000000005...: above the half
      {123456789.123456789, "123456789.123457"},
      {1e15, "1000000000000000"},
      {1e-7, "0"},
      {5e-6, "0.000005"},
      {150.00000049, "150"},
  };
  for (const auto& [v, text] : cases) EXPECT_EQ(batch::FileNum(v), text) << v;
}

TEST(FileNumber, NoNumberIsAnEmptyField) {
  EXPECT_EQ(batch::FileNum(std::numeric_limits<double>::quiet_NaN()), "");
  EXPECT_EQ(batch::FileNum(std::numeric_limits<double>::infinity()), "");
  EXPECT_EQ(batch::FileNum(-std::numeric_limits<double>::infinity()), "");
}
