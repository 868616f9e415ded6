#include "batch/feasibility.h"

#include <algorithm>
#include <cmath>

#include "analysis/run.h"
#include "batch/number_text.h"

namespace batch {

namespace {

/// A figure for a sentence, to a tenth.
std::string Tenth(double v) { return Num(std::round(v * 10) / 10); }

}  // namespace

double ReachMm(double maxVel, double maxAccPerS, double windowMs) {
  const double v = std::max(0.0, maxVel);
  const double t = std::max(0.0, windowMs);
  // m/min times ms is 1/60 mm.
  if (maxAccPerS <= 0) return v * t / 60.0;
  const double a = maxAccPerS / 1000.0;  // m/min per ms
  if (t <= 2 * v / a) return a * t * t / 4.0 / 60.0;
  return v * (t - v / a) / 60.0;
}

Feasibility Assess(const SimSettings& s) {
  Feasibility f;
  const int n = std::max(1, s.NumRolls);
  f.InRatePerMin = s.MeanD > 0 ? s.InVel * 1000.0 / s.MeanD : 0.0;
  f.OutRatePerMin = s.OutDist > 0 ? s.OutVel * 1000.0 / s.OutDist : 0.0;
  f.PeriodMs = s.OutVel > 0 ? 60.0 * s.OutDist / s.OutVel : 0.0;
  f.ReachPerEdgeMm = ReachMm(s.MaxVel, s.MaxAcc, f.PeriodMs);
  f.InputSpreadMm = s.InVel > 0 ? static_cast<double>(s.VarD) * s.OutVel / s.InVel : 0.0;

  auto fail = [&](std::string why) {
    f.Verdict = "unreachable";
    f.Warnings.push_back(std::move(why));
  };
  auto limit = [&](std::string why) {
    if (f.Verdict == "reachable") f.Verdict = "limited";
    f.Warnings.push_back(std::move(why));
  };
  if (s.OutVel <= 0) fail("the output speed is 0, so no item leaves the line");
  if (s.InVel <= 0) fail("the input speed is 0, so no item enters the line");
  if (s.OutVel > 0 && s.InVel > 0 && f.InRatePerMin > f.OutRatePerMin * (1 + 1e-12))
    fail("the input rate (" + Tenth(f.InRatePerMin) + " items/min) is above the output rate (" + Tenth(f.OutRatePerMin) +
         " items/min), so the line fills up");
  if (s.OutDist < kItemLengthMm)
    fail("the output distance (" + std::to_string(s.OutDist) + " mm) is shorter than an item (" + Num(kItemLengthMm) +
         " mm)");
  if (s.MeanD < kItemLengthMm)
    fail("the mean input distance (" + std::to_string(s.MeanD) + " mm) is shorter than an item (" +
         Num(kItemLengthMm) + " mm)");
  if (s.MaxVel <= 0) {
    limit("Max Vel is 0, so nothing corrects the spacing");
  } else if (f.PeriodMs > 0 && n * f.ReachPerEdgeMm < f.InputSpreadMm) {
    limit("the " + std::to_string(n) + (n == 1 ? " edge" : " edges") + " together move a gap by at most " +
          Tenth(n * f.ReachPerEdgeMm) + " mm in one output period, less than the input's spread of " +
          Tenth(f.InputSpreadMm) + " mm");
  }
  return f;
}

}  // namespace batch
