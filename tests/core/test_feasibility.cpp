#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "batch/feasibility.h"

namespace {

SimSettings With(const std::function<void(SimSettings&)>& change) {
  SimSettings s;
  change(s);
  return s;
}

}  // namespace

// One case per reason the verdict can give; the estimates are those of the
// formula in docs/feasibility.md worked by hand for the first few.
TEST(Feasibility, TheVerdictNamesWhatBinds) {
  struct Case {
    const char* what;
    SimSettings s;
    const char* verdict;
    const char* reason;
    double low, high;  // the estimate within 1 mm; NaN: none
  };
  const double kNaN = std::nan("");
  const Case cases[] = {
      // C = 0.87 x 0.3^0.96 x 3^1.34 x 200 = 238.7 mm against S = 66.7 mm: x = 3.45, 98.3 %.
      {"start-up settings", SimSettings{}, "limited", "reach", 0.982, 0.984},
      {"no variation", With([](SimSettings& s) { s.VarD = 0; }), "reachable", "none", 1, 1},
      {"a small variation", With([](SimSettings& s) { s.VarD = 40; }), "reachable", "none", 0.99, 1},
      {"a wide variation", With([](SimSettings& s) { s.VarD = 250; }), "limited", "reach", 0.80, 0.83},
      // 69 of the 598 mm of distances lie below 70 mm: 11.5 %, times 0.62 off.
      {"distances shorter than an item", With([](SimSettings& s) { s.NumRolls = 9; s.VarD = 299; }), "limited",
       "short_gaps", 0.90, 0.93},
      {"a spread above a quarter pitch", With([](SimSettings& s) { s.VarD = 80; s.MaxAcc = 300; }), "limited",
       "spread", 0.99, 1},
      {"one edge short of twice the spread", With([](SimSettings& s) { s.NumRolls = 9; s.MaxAcc = 10; s.VarD = 20; }),
       "limited", "edge_reach", 0.99, 1},
      // Only the tolerance: 1 / 66.7 mm.
      {"nothing corrects", With([](SimSettings& s) { s.MaxVel = 0; }), "limited", "no_correction", 0.014, 0.015},
      {"the input faster than the output", With([](SimSettings& s) { s.MeanD = 100; s.VarD = 20; }), "unreachable",
       "rate", kNaN, kNaN},
      {"an output distance below an item", With([](SimSettings& s) { s.OutDist = 50; s.OutVel = 10; }),
       "unreachable", "distance", kNaN, kNaN},
      {"no output speed", With([](SimSettings& s) { s.OutVel = 0; }), "unreachable", "speed", kNaN, kNaN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const batch::Feasibility f = batch::Assess(c.s, {1.0, 5.0});
    EXPECT_EQ(f.Verdict, c.verdict);
    EXPECT_EQ(f.Reason, c.reason);
    ASSERT_EQ(f.EstimatedWithin.size(), 2u);
    const double estimate = f.EstimatedWithin[0].second;
    if (std::isnan(c.low)) {
      EXPECT_TRUE(std::isnan(estimate));
      continue;
    }
    EXPECT_GE(estimate, c.low);
    EXPECT_LE(estimate, c.high);
    // A wider tolerance is never estimated lower.
    EXPECT_GE(f.EstimatedWithin[1].second, estimate);
    EXPECT_EQ(f.Verdict == "reachable", f.Warnings.empty());
  }
}

// More rolls or a higher acceleration limit never lower the estimate, and a
// wider variation never raises it: the search for a smallest setting leans on it.
TEST(Feasibility, TheEstimateMovesOneWayWithEachSetting) {
  for (int rolls = 1; rolls <= 9; ++rolls)
    for (int acc = 0; acc <= 300; acc += 30)
      for (int var = 0; var <= 290; var += 10) {
        SimSettings s;
        s.NumRolls = rolls;
        s.MaxAcc = acc == 0 ? 1 : acc;
        s.VarD = var;
        const double here = batch::Assess(s).EstimatedWithin.at(0).second;
        SimSettings more = s;
        ++more.NumRolls;
        SimSettings faster = s;
        faster.MaxAcc += 10;
        SimSettings wider = s;
        wider.VarD += 9;
        ASSERT_GE(batch::Assess(more).EstimatedWithin.at(0).second, here - 1e-12) << rolls << " " << acc << " " << var;
        ASSERT_GE(batch::Assess(faster).EstimatedWithin.at(0).second, here - 1e-12) << rolls << " " << acc << " " << var;
        ASSERT_LE(batch::Assess(wider).EstimatedWithin.at(0).second, here + 1e-12) << rolls << " " << acc << " " << var;
      }
}

// A physical line's item length, drives and grip are not in the estimate, so
// it gives none there rather than the designed line's figure: with items a
// metre long or drives held still it would still say 98 %.
TEST(Feasibility, APhysicalLineGetsNoEstimate) {
  batch::RunOptions designed;
  const batch::Feasibility plain = batch::AssessRun(designed);
  EXPECT_EQ(plain.Verdict, batch::Assess(designed.Settings, designed.TolerancesMm).Verdict);
  ASSERT_FALSE(plain.EstimatedWithin.empty());
  EXPECT_TRUE(std::isfinite(plain.EstimatedWithin.front().second));

  batch::RunOptions physical;
  physical.Line = LineDescription{};
  physical.Line->ItemLengthMm = 1e6;
  const batch::Feasibility f = batch::AssessRun(physical);
  EXPECT_EQ(f.Verdict, "not_estimated");
  EXPECT_EQ(f.Reason, "physical_line");
  for (const auto& [tol, share] : f.EstimatedWithin) EXPECT_TRUE(std::isnan(share)) << tol;
  ASSERT_EQ(f.Warnings.size(), 1u);
}
