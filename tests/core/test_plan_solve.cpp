#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include "motion/plan_solve.h"

namespace {

using plan_solve::PlanArea;
using plan_solve::SolvePlateau;
using plan_solve::SolveSteps;
using plan_solve::SolveStepsByHalving;

std::uint64_t Bits(double v) { return std::bit_cast<std::uint64_t>(v); }

}  // namespace

// The fast step-by-step solve gives the plain halving search's answer to the
// bit: on random plans of every length it handles and beyond, with the
// corners that make its merged clamps constant or tie (the start and end
// offsets equal, at the speed limit, a plan too short to reach either) and
// sums out of reach either way.
TEST(PlanSolve, StepsFastIsThePlainSearchBitForBit) {
  std::mt19937_64 rng(20261226);
  auto uniform = [&rng](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
  for (int k = 0; k < 200000; ++k) {
    const double vMax = k % 7 == 0 ? uniform(1e-3, 1) : uniform(1, 200);
    const double a = k % 11 == 0 ? uniform(1e-6, 1e-3) : (k % 13 == 0 ? uniform(10, 500) : uniform(1e-3, 5));
    const int n = 1 + static_cast<int>(rng() % 12);
    double o0 = uniform(-vMax, vMax), oEnd = uniform(-vMax, vMax);
    if (k % 5 == 0) oEnd = o0;
    if (k % 17 == 0) o0 = vMax;
    if (k % 19 == 0) oEnd = -vMax;
    const double reach = vMax * n;
    double want = uniform(-1.2 * reach, 1.2 * reach);
    if (k % 23 == 0) want = 0;
    const double fast = SolveSteps(want, o0, oEnd, a, vMax, n), plain = SolveStepsByHalving(want, o0, oEnd, a, vMax, n);
    ASSERT_EQ(Bits(fast), Bits(plain)) << "want " << want << ", o0 " << o0 << ", oEnd " << oEnd << ", a " << a
                                       << ", vMax " << vMax << ", n " << n << ": " << fast << " against " << plain;
  }
}

// The plateau the closed form gives makes the plan's sum what is wanted,
// wherever that lies within reach, against the sum worked out afresh; beyond
// reach it is the nearest end, and with no acceleration limit the mean.
TEST(PlanSolve, PlateauMakesTheWantedSum) {
  std::mt19937_64 rng(7);
  auto uniform = [&rng](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
  for (int k = 0; k < 20000; ++k) {
    const double a = uniform(0.01, 5), n = std::floor(uniform(2, 400));
    const double o0 = uniform(-50, 50), oEnd = uniform(-50, 50);
    SCOPED_TRACE("o0 " + std::to_string(o0) + ", oEnd " + std::to_string(oEnd) + ", a " + std::to_string(a) +
                 ", n " + std::to_string(n));
    const double span = a * n;
    if (std::fabs(o0 - oEnd) >= span) {
      EXPECT_EQ(SolvePlateau(uniform(-1e4, 1e4), o0, oEnd, a, n), oEnd);
      continue;
    }
    const double lo = (o0 + oEnd - span) / 2, hi = (o0 + oEnd + span) / 2;
    // The sum of ramps and plateau, from the ramps' lengths and means.
    auto sum = [&](double p) {
      const double up = std::fabs(p - o0) / a, down = std::fabs(p - oEnd) / a;
      return up * (o0 + p) / 2 + (n - up - down) * p + down * (p + oEnd) / 2;
    };
    const double p = uniform(lo, hi);
    const double want = sum(p);
    EXPECT_NEAR(PlanArea(p, o0, oEnd, a, n), want, 1e-9 * (1 + std::fabs(want)));
    EXPECT_NEAR(SolvePlateau(want, o0, oEnd, a, n), p, 1e-6 * (1 + std::fabs(p)));
    EXPECT_EQ(SolvePlateau(sum(lo) - 1, o0, oEnd, a, n), lo);
    EXPECT_EQ(SolvePlateau(sum(hi) + 1, o0, oEnd, a, n), hi);
  }
  EXPECT_EQ(SolvePlateau(120, 3, -4, std::numeric_limits<double>::infinity(), 40), 3.0);
}
