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
// offsets equal, at the speed limit, a plan too short to reach either, no or
// a vanishing change of offset, an offset of -0), sums
// out of reach either way, and sums that some level's steps make exactly (a
// middle's sum equal to the wanted one; the level zero, of either sign).
TEST(PlanSolve, StepsFastIsThePlainSearchBitForBit) {
  std::mt19937_64 rng(20261226);
  auto uniform = [&rng](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
  for (int k = 0; k < 200000; ++k) {
    const double vMax = k % 7 == 0 ? uniform(1e-3, 1) : uniform(1, 200);
    double a = k % 11 == 0 ? uniform(1e-6, 1e-3) : (k % 13 == 0 ? uniform(10, 500) : uniform(1e-3, 5));
    const int n = 1 + static_cast<int>(rng() % 12);
    double o0 = uniform(-vMax, vMax), oEnd = uniform(-vMax, vMax);
    if (k % 5 == 0) oEnd = o0;
    if (k % 17 == 0) o0 = vMax;
    if (k % 19 == 0) oEnd = -vMax;
    // No change of offset at all, or one below the normal doubles, from or to -0.
    if (k % 31 == 0) a = k % 2 == 0 ? 0.0 : 1e-310;
    if (k % 37 == 0) (k % 2 == 0 ? o0 : oEnd) = -0.0;
    const double reach = vMax * n;
    double want = uniform(-1.2 * reach, 1.2 * reach);
    if (k % 23 == 0) want = 0;
    if (k % 3 == 0) {
      // The sum of the plan's steps at one level, as the plain search adds them.
      const double p = k % 9 == 0 ? (k % 2 == 0 ? 0.0 : -0.0) : uniform(-vMax, vMax);
      want = 0;
      for (int j = 1; j <= n; ++j) {
        double v = plan_solve::Clamp(p, oEnd - a * (n + 1 - j), oEnd + a * (n + 1 - j));
        v = plan_solve::Clamp(v, o0 - a * j, o0 + a * j);
        want += plan_solve::Clamp(v, -vMax, vMax);
      }
    }
    const double fast = SolveSteps(want, o0, oEnd, a, vMax, n), plain = SolveStepsByHalving(want, o0, oEnd, a, vMax, n);
    ASSERT_EQ(Bits(fast), Bits(plain)) << "want " << want << ", o0 " << o0 << ", oEnd " << oEnd << ", a " << a
                                       << ", vMax " << vMax << ", n " << n << ": " << fast << " against " << plain;
  }
}

// With a path kept from one solve to the next, as the landing keeps it, the
// answer stays the plain search's to the bit and the path halves: over runs
// of solves whose levels lie close together (each a landing's next step, the
// plan a step shorter and the level moved by a few doubles or a little more),
// levels far apart, and a speed limit that changes now and then.
TEST(PlanSolve, StepsWithAKeptPathAreThePlainSearchBitForBit) {
  std::mt19937_64 rng(26122026);
  auto uniform = [&rng](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
  plan_solve::HalvingPath path;
  double vMax = 150, a = 1.5, level = 0;
  for (int k = 0; k < 100000; ++k) {
    if (k % 997 == 0) vMax = uniform(1, 200);
    if (k % 8 == 0) {
      a = k % 5 == 0 ? uniform(1e-6, 1e-3) : uniform(1e-3, 5);
      level = uniform(-vMax, vMax);
    }
    const int n = 8 - k % 8;
    // Both ends within the plan's reach of the level, mostly.
    const auto near = [&] { return plan_solve::Clamp(level + uniform(-1.5, 1.5) * a * n, -vMax, vMax); };
    const double o0 = near(), oEnd = k % 3 == 0 ? o0 : near();
    // Moved by a few doubles, by a little more, or (seldom) anywhere.
    const int how = static_cast<int>(rng() % 10);
    if (how < 5)
      for (int d = static_cast<int>(rng() % 64); d > 0; --d) level = std::nextafter(level, rng() % 2 ? vMax : -vMax);
    else if (how < 9)
      level = plan_solve::Clamp(level + uniform(-1, 1) * vMax * std::pow(10.0, uniform(-15, -9)), -vMax, vMax);
    else
      level = uniform(-vMax, vMax);
    double want = 0;
    for (int j = 1; j <= n; ++j) {
      double v = plan_solve::Clamp(level, oEnd - a * (n + 1 - j), oEnd + a * (n + 1 - j));
      v = plan_solve::Clamp(v, o0 - a * j, o0 + a * j);
      want += plan_solve::Clamp(v, -vMax, vMax);
    }
    if (k % 7 == 0) want = std::nextafter(want, rng() % 2 ? 1e300 : -1e300);
    const double fast = SolveSteps(want, o0, oEnd, a, vMax, n, &path), plain = SolveStepsByHalving(want, o0, oEnd, a, vMax, n);
    ASSERT_EQ(Bits(fast), Bits(plain)) << "solve " << k << ": want " << want << ", o0 " << o0 << ", oEnd " << oEnd
                                       << ", a " << a << ", vMax " << vMax << ", n " << n;
    ASSERT_TRUE(path.Consistent()) << "solve " << k;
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
