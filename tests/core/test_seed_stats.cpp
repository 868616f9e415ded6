#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "batch/seed_stats.h"

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
}

// Hand computation for the sample 2 4 4 4 5 5 7 9: n = 8, mean 40 / 8 = 5, squared
// deviations 9 1 1 1 0 0 4 16 = 32, s = sqrt(32 / 7) = 2.138090; t(0.975; 7) =
// 2.364624, half width 2.364624 x 2.138090 / sqrt(8) = 1.787488: 3.212512 to 6.787488.
// For 1 3: mean 2, s = sqrt(2), half width t(1) x sqrt(2) / sqrt(2) = 12.706205.
TEST(SeedStats, IntervalOfFixedSamples) {
  struct Case {
    const char* what;
    std::vector<double> values;
    std::size_t count;
    double mean, std, low, high;
  };
  const Case cases[] = {
      {"eight values", {2, 4, 4, 4, 5, 5, 7, 9}, 8, 5, 2.138090, 3.212512, 6.787488},
      {"two values", {1, 3}, 2, 2, 1.414214, 2 - 12.706205, 2 + 12.706205},
      {"seeds without the figure are left out", {kNaN, 1, 3, kNaN}, 2, 2, 1.414214, 2 - 12.706205, 2 + 12.706205},
      {"all equal", {0.25, 0.25, 0.25}, 3, 0.25, 0, 0.25, 0.25},
      {"a large mean keeps a small spread", {1e9 + 1, 1e9 + 2, 1e9 + 3}, 3, 1e9 + 2, 1, 1e9 + 2 - 2.484138,
       1e9 + 2 + 2.484138},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const batch::SeedInterval r = batch::OverSeeds(c.values);
    EXPECT_EQ(r.Count, c.count);
    EXPECT_NEAR(r.Mean, c.mean, 1e-6);
    EXPECT_NEAR(r.Std, c.std, 1e-6);
    EXPECT_NEAR(r.Low, c.low, 1e-6);
    EXPECT_NEAR(r.High, c.high, 1e-6);
  }
}

TEST(SeedStats, TooFewValuesGiveNoSpread) {
  const batch::SeedInterval one = batch::OverSeeds({7});
  EXPECT_EQ(one.Count, 1u);
  EXPECT_EQ(one.Mean, 7);
  EXPECT_TRUE(std::isnan(one.Std));
  EXPECT_TRUE(std::isnan(one.Low));
  EXPECT_TRUE(std::isnan(one.High));
  for (const std::vector<double>& none : {std::vector<double>{}, std::vector<double>{kNaN, kNaN}}) {
    const batch::SeedInterval r = batch::OverSeeds(none);
    EXPECT_EQ(r.Count, 0u);
    EXPECT_TRUE(std::isnan(r.Mean));
  }
}

/// t(0.975; dof) found afresh: Simpson's rule on Student's density from 0, and
/// bisection for the point that leaves 0.475 of the mass on that side.
double StudentT95ByIntegration(std::size_t dof) {
  const double v = static_cast<double>(dof);
  const double norm = std::exp(std::lgamma((v + 1) / 2) - std::lgamma(v / 2)) / std::sqrt(v * std::acos(-1.0));
  const auto density = [&](double t) { return norm * std::pow(1 + t * t / v, -(v + 1) / 2); };
  const auto massTo = [&](double x) {
    constexpr int kSteps = 4000;
    const double h = x / kSteps;
    double sum = density(0) + density(x);
    for (int k = 1; k < kSteps; ++k) sum += density(k * h) * (k % 2 ? 4 : 2);
    return sum * h / 3;
  };
  double lo = 0, hi = 20;
  for (int k = 0; k < 45; ++k) {
    const double mid = (lo + hi) / 2;
    (massTo(mid) < 0.475 ? lo : hi) = mid;
  }
  return (lo + hi) / 2;
}

TEST(SeedStats, StudentQuantilesAgreeWithTheDensity) {
  for (std::size_t dof = 1; dof <= 40; ++dof)
    EXPECT_NEAR(batch::StudentT95(dof), StudentT95ByIntegration(dof), 1e-7) << dof;
}

// Up to 30 degrees of freedom StudentQuantilesAgreeWithTheDensity checks them.
TEST(SeedStats, StudentQuantilesBeyondTheTable) {
  // Reference values of t(0.975; dof), to nine decimals.
  const std::pair<std::size_t, double> cases[] = {
      {31, 2.039513446}, {40, 2.021075390}, {60, 2.000297822}, {120, 1.979930405}, {1000, 1.962339081}};
  for (const auto& [dof, t] : cases) EXPECT_NEAR(batch::StudentT95(dof), t, 1e-7) << dof;
  // Towards the normal quantile.
  EXPECT_NEAR(batch::StudentT95(100000000), 1.959963985, 1e-7);
  EXPECT_TRUE(std::isnan(batch::StudentT95(0)));
}

// Samples with a known answer: each "seed" is the share of n Bernoulli(p)
// items, or the mean of n exponential sizes of mean mu, as a run's share and
// error size are. The interval of the mean must hold the true value in about
// 95 % of repeats, also near the range's edge where mean +- t se used to leave it.
TEST(SeedStats, IntervalsWithinTheRangeCoverTheTrueValue) {
  struct Case {
    const char* what;
    batch::FigureRange range;
    double truth;
    int itemsPerSeed;
    std::size_t seeds;
  };
  const Case cases[] = {
      {"share near one, ten seeds", batch::FigureRange::Share, 0.99, 300, 10},
      {"share in the middle, ten seeds", batch::FigureRange::Share, 0.5, 100, 10},
      {"share near one, few items, four seeds", batch::FigureRange::Share, 0.97, 50, 4},
      {"share near zero, ten seeds", batch::FigureRange::Share, 0.02, 200, 10},
      {"error size, ten seeds", batch::FigureRange::NonNegative, 1.5, 5, 10},
      {"error size, three seeds", batch::FigureRange::NonNegative, 0.2, 20, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::mt19937_64 rng(20251226);
    std::binomial_distribution<int> items(c.itemsPerSeed, c.truth);
    std::exponential_distribution<double> size(1 / c.truth);
    int covered = 0;
    constexpr int kRepeats = 1000;
    for (int rep = 0; rep < kRepeats; ++rep) {
      std::vector<double> values;
      for (std::size_t s = 0; s < c.seeds; ++s) {
        if (c.range == batch::FigureRange::Share) {
          values.push_back(static_cast<double>(items(rng)) / c.itemsPerSeed);
        } else {
          double sum = 0;
          for (int i = 0; i < c.itemsPerSeed; ++i) sum += size(rng);
          values.push_back(sum / c.itemsPerSeed);
        }
      }
      const batch::SeedInterval r = batch::OverSeeds(values, c.range);
      ASSERT_GE(r.Low, 0);
      if (c.range == batch::FigureRange::Share) {
        ASSERT_LE(r.High, 1);
      }
      ASSERT_LE(r.Low, r.Mean);
      ASSERT_GE(r.High, r.Mean);
      covered += r.Low <= c.truth && c.truth <= r.High;
    }
    EXPECT_GE(covered, 930) << covered << " of " << kRepeats;
    EXPECT_LE(covered, 985) << covered << " of " << kRepeats;  // not merely wide
  }
}

TEST(SeedStats, IntervalsStayWithinTheRangeAtItsEdges) {
  struct Case {
    const char* what;
    batch::FigureRange range;
    std::vector<double> values;
    double low, high;  // NaN: only the range is checked
  };
  const Case cases[] = {
      // t on these gives 0.9533 +- 0.2007, above 1.
      {"shares with one low seed", batch::FigureRange::Share, {1, 1, 0.86}, kNaN, kNaN},
      {"every seed at 1", batch::FigureRange::Share, {1, 1, 1}, 1, 1},
      {"every seed at 0", batch::FigureRange::Share, {0, 0}, 0, 0},
      // t gives 1 +- 3.18 x 2 / 2, below 0.
      {"sizes with one large seed", batch::FigureRange::NonNegative, {0, 0, 0, 4}, kNaN, kNaN},
      {"sizes all 0", batch::FigureRange::NonNegative, {0, 0, 0}, 0, 0},
      {"signed figures keep the plain interval", batch::FigureRange::Any, {1, 3}, 2 - 12.706205, 2 + 12.706205},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const batch::SeedInterval plain = batch::OverSeeds(c.values);
    const batch::SeedInterval r = batch::OverSeeds(c.values, c.range);
    EXPECT_EQ(r.Mean, plain.Mean);
    EXPECT_EQ(r.Std, plain.Std);
    if (c.range != batch::FigureRange::Any) {
      EXPECT_GE(r.Low, 0);
    }
    if (c.range == batch::FigureRange::Share) {
      EXPECT_LE(r.High, 1);
    }
    if (!std::isnan(c.low)) {
      EXPECT_NEAR(r.Low, c.low, 1e-6);
      EXPECT_NEAR(r.High, c.high, 1e-6);
    }
  }
}

TEST(SeedStats, PairedDifferencesCountTheSeedsEachWins) {
  // Seed by seed: tracking - draft is 0.1, 0.2, 0, -0.1.
  const std::vector<double> draft{0.5, 0.6, 0.7, 0.9}, tracking{0.6, 0.8, 0.7, 0.8};
  const batch::PairedDifference higher = batch::Paired(draft, tracking, batch::FigureRange::Share, +1);
  EXPECT_EQ(higher.Count, 4u);
  EXPECT_NEAR(higher.Mean, 0.05, 1e-12);
  // std of 0.1 0.2 0 -0.1 is 0.129099, t(3) 3.182446, half width 0.205426.
  EXPECT_NEAR(higher.Low, 0.05 - 0.205426, 1e-6);
  EXPECT_NEAR(higher.High, 0.05 + 0.205426, 1e-6);
  EXPECT_EQ(higher.FirstBetter, 1u);
  EXPECT_EQ(higher.SecondBetter, 2u);
  EXPECT_EQ(higher.Ties, 1u);
  const batch::PairedDifference lower = batch::Paired(draft, tracking, batch::FigureRange::Share, -1);
  EXPECT_EQ(lower.FirstBetter, 2u);
  EXPECT_EQ(lower.SecondBetter, 1u);
  // A seed without the figure on either side is left out; two shares differ by at most 1.
  const batch::PairedDifference wide =
      batch::Paired({0, 1, kNaN, 0}, {1, 1, 0.5, 0.1}, batch::FigureRange::Share, 0);
  EXPECT_EQ(wide.Count, 3u);
  EXPECT_LE(wide.High, 1);
  EXPECT_GE(wide.Low, -1);
  EXPECT_EQ(wide.FirstBetter + wide.SecondBetter + wide.Ties, 0u);
}
