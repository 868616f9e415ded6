/*
 * Judges from the settings, before a run, whether the line can space its items, and puts the
 * reasons into sentences. Assess works out rates, reach and spread, turns them into an estimated
 * share per tolerance, then picks a verdict: failures first, which end it, then limits, of which
 * at most one is reported. AssessRun wraps it for a whole run and withdraws the estimate for a
 * physical line or an input with empty places, where AssessFlights may add a warning about the
 * flights' rate.
 */
#include "batch/feasibility.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "analysis/run.h"
#include "batch/number_text.h"

namespace batch {

namespace {

/// A figure for a sentence, to a tenth.
std::string Tenth(double v) { return Num(std::round(v * 10) / 10); }
std::string Percent(double share) { return Tenth(share * 100) + " %"; }

// The estimate's constants, fitted to the tracking corrector's shares on the
// grid of docs/feasibility.md (scripts/calibrate-verdict.sh).
constexpr double kCapacity = 0.87, kReachPower = 0.96, kRollPower = 1.34;
constexpr double kOneRollCapacity = 0.89, kOneRollReachPower = 0.81;
constexpr double kSoftMinPower = 2.52;
constexpr double kPitchLoss = 0.157, kPitchLossPower = 1.23;
constexpr double kShortGapLoss = 0.62;
/// The margins behind "reachable": the spread at most this share of the
/// output distance, and one edge alone reaching this many spreads.
constexpr double kReachableSpreadOfPitch = 0.25, kReachableEdgeSpreads = 2.0;

}  // namespace

double ReachMm(double maxVel, double maxAccPerS, double windowMs) {
  const double v = std::max(0.0, maxVel);
  const double t = std::max(0.0, windowMs);
  // m/min times ms is 1/60 mm.
  if (maxAccPerS <= 0) return v * t / 60.0;
  const double a = maxAccPerS / 1000.0;  // m/min per ms
  // Too short to reach the speed limit: the offset ramps up for half the window and back down, a
  // triangle peaking at a * t / 2. With 60 m/min and 600 m/min per s, a is 0.6 and 150 ms gives
  // 0.6 * 22500 / 4 / 60 = 56.25 mm.
  if (t <= 2 * v / a) return a * t * t / 4.0 / 60.0;
  // The offset holds at v between two ramps of v / a each: with the same limits 300 ms gives 60 *
  // (300 - 100) / 60 = 200 mm. Both formulas give 100 mm at the changeover of 200 ms.
  return v * (t - v / a) / 60.0;
}

Feasibility Assess(const SimSettings& s, const std::vector<double>& tolerancesMm) {
  Feasibility f;
  const int n = std::max(1, s.NumRolls);
  f.InRatePerMin = s.MeanD > 0 ? s.InVel * 1000.0 / s.MeanD : 0.0;
  f.OutRatePerMin = s.OutDist > 0 ? s.OutVel * 1000.0 / s.OutDist : 0.0;
  f.PeriodMs = s.OutVel > 0 ? 60.0 * s.OutDist / s.OutVel : 0.0;
  f.ReachPerEdgeMm = ReachMm(s.MaxVel, s.MaxAcc, f.PeriodMs);
  // A gap keeps its duration, so its deviation scales with the speeds: 50 mm at 60 m/min is 75 mm
  // at 90 m/min.
  f.InputSpreadMm = s.InVel > 0 ? static_cast<double>(s.VarD) * s.OutVel / s.InVel : 0.0;
  const double pitch = std::max(1, s.OutDist);
  if (s.MaxVel > 0) {
    const double relReach = f.ReachPerEdgeMm / pitch;
    // The powers act on the reach as a share of the pitch. A reach equal to the pitch gives one
    // roll 0.89 of a pitch and two rolls 0.87 * 2^1.34, about 2.2 pitches.
    f.CapacityMm = n == 1 ? kOneRollCapacity * std::pow(relReach, kOneRollReachPower) * pitch
                          : kCapacity * std::pow(relReach, kReachPower) * std::pow(n, kRollPower) * pitch;
  }
  // The drawn distances are even over mean +- var.
  const double shortest = static_cast<double>(s.MeanD) - s.VarD;
  // The part of the even range, 2 * VarD wide, that lies below the item length: with VarD 100 and
  // a shortest distance 20 mm under it, 20 / 200 = 0.1. VarD 0 is left out, as it would divide by
  // zero.
  if (s.VarD > 0 && shortest < kItemLengthMm)
    f.ShortGapShare = std::min(1.0, (kItemLengthMm - shortest) / (2.0 * s.VarD));
  const double shortFactor = std::max(0.0, 1 - kShortGapLoss * f.ShortGapShare);
  const double spreadOfPitch = f.InputSpreadMm / pitch;
  double reachShare = 1;
  for (std::size_t i = 0; i < tolerancesMm.size(); ++i) {
    double share = 1;
    if (f.InputSpreadMm > 0) {
      // x is the mendable deviation over the spread, cut down as the spread grows against the
      // pitch. A spread just matched, x = 1, gives a share of 2^(-1 / 2.52), about 0.76; a large x
      // nears 1.
      const double x = (f.CapacityMm + tolerancesMm[i]) / f.InputSpreadMm *
                       std::max(0.0, 1 - kPitchLoss * std::pow(spreadOfPitch, kPitchLossPower));
      // A soft minimum of x and 1: the share the reach allows.
      share = x > 0 ? std::pow(std::pow(x, -kSoftMinPower) + 1, -1 / kSoftMinPower) : 0.0;
    }
    if (i == 0) reachShare = share;
    f.EstimatedWithin.emplace_back(tolerancesMm[i], share * shortFactor);
  }
  const double estimate = f.EstimatedWithin.empty() ? reachShare * shortFactor : f.EstimatedWithin.front().second;

  // The first failure names the reason; later ones add only their sentence, so the order of the
  // checks ranks them.
  auto fail = [&](std::string reason, std::string why) {
    if (f.Verdict != "unreachable") f.Reason = std::move(reason);
    f.Verdict = "unreachable";
    f.Warnings.push_back(std::move(why));
  };
  auto limit = [&](std::string reason, std::string why) {
    if (f.Verdict == "reachable") {
      f.Verdict = "limited";
      f.Reason = std::move(reason);
    }
    f.Warnings.push_back(std::move(why));
  };
  if (s.OutVel <= 0) fail("speed", "the output speed is 0, so no item leaves the line");
  if (s.InVel <= 0) fail("speed", "the input speed is 0, so no item enters the line");
  // The tiny margin keeps equal rates from failing on rounding alone.
  if (s.OutVel > 0 && s.InVel > 0 && f.InRatePerMin > f.OutRatePerMin * (1 + 1e-12))
    fail("rate", "the input rate (" + Tenth(f.InRatePerMin) + " items/min) is above the output rate (" +
                     Tenth(f.OutRatePerMin) + " items/min), so the line fills up");
  if (s.OutDist < kItemLengthMm)
    fail("distance", "the output distance (" + std::to_string(s.OutDist) + " mm) is shorter than an item (" +
                         Num(kItemLengthMm) + " mm)");
  if (s.MeanD < kItemLengthMm)
    fail("distance", "the mean input distance (" + std::to_string(s.MeanD) + " mm) is shorter than an item (" +
                         Num(kItemLengthMm) + " mm)");
  if (f.Verdict == "unreachable") {
    // The estimates were filled in before the checks, so they are withdrawn here.
    for (auto& e : f.EstimatedWithin) e.second = std::nan("");
    return f;
  }
  const std::string tol = f.EstimatedWithin.empty() ? "1" : Num(f.EstimatedWithin.front().first);
  const std::string about = "about " + Percent(estimate) + " of the items within " + tol + " mm";
  const std::string edges = std::to_string(n) + (n == 1 ? " edge" : " edges");
  if (s.MaxVel <= 0) {
    limit("no_correction", "Max Vel is 0, so nothing corrects the spacing: " + about);
  } else if (estimate < kReachableShare) {
    // Names the greater loss: a reach share of 0.95 against a short-gap factor of 0.9 blames the
    // short gaps.
    if (1 - shortFactor > 1 - reachShare)
      limit("short_gaps", Percent(f.ShortGapShare) + " of the input distances are shorter than an item (" +
                              Num(kItemLengthMm) + " mm; the shortest is " + Tenth(shortest) +
                              " mm), and those items arrive touching: " + about);
    else
      limit("reach", "the " + edges + " can mend about " + Tenth(f.CapacityMm) + " mm of a gap (" +
                         Tenth(f.ReachPerEdgeMm) + (n == 1 ? " mm" : " mm each") +
                         " in one output period) against the input's spread of " +
                         Tenth(f.InputSpreadMm) + " mm: " + about);
  } else if (shortest < kItemLengthMm) {
    // From here on the estimate is high enough, and a single failed margin still makes the line
    // limited.
    limit("short_gaps", "the shortest input distance (" + Tenth(shortest) + " mm) is shorter than an item (" +
                            Num(kItemLengthMm) + " mm): " + about + ", not surely " + Percent(kReachableShare));
  } else if (spreadOfPitch > kReachableSpreadOfPitch) {
    limit("spread", "the input's spread (" + Tenth(f.InputSpreadMm) + " mm on Last) is more than a quarter of the " +
                        "output distance, where whole pitches are released now and then: " + about +
                        ", not surely " + Percent(kReachableShare));
  } else if (f.ReachPerEdgeMm < kReachableEdgeSpreads * f.InputSpreadMm) {
    limit("edge_reach", "one edge mends at most " + Tenth(f.ReachPerEdgeMm) + " mm in one output period, less than " +
                            "twice the input's spread of " + Tenth(f.InputSpreadMm) + " mm: " + about +
                            ", not surely " + Percent(kReachableShare));
  }
  return f;
}

namespace {

/// With flights the output rate is the flights': one item a flight at most,
/// whatever the output distance. Fewer flights than items is said, since no
/// corrector can land more of them than there are flights.
void AssessFlights(const RunOptions& o, Feasibility& f) {
  const SimSettings& s = o.Settings;
  f.OutRatePerMin = s.OutVel * 1000.0 / o.Flights.PitchMm;
  double meanMm = s.MeanD, emptyShare = o.Input.MissingShare;
  // A trace stands in for the settings' mean and empty share; its sum is kept in a double, so that
  // many distances cannot overflow an integer.
  if (o.Trace && !o.Trace->empty()) {
    double sum = 0;
    for (const std::int32_t d : *o.Trace) sum += d;
    meanMm = sum / static_cast<double>(o.Trace->size());
    emptyShare = static_cast<double>(std::count(o.TraceEmpty.begin(), o.TraceEmpty.end(), 1)) /
                 static_cast<double>(o.Trace->size());
  }
  if (!(meanMm > 0) || !(s.InVel > 0)) return;
  // 60 m/min over a mean of 200 mm with a tenth of the places empty brings 270 items a minute;
  // flights 250 mm apart pass 240, so at most 88.9 % can land.
  const double itemsPerMin = s.InVel * 1000.0 / meanMm * (1 - emptyShare);
  if (!(itemsPerMin > f.OutRatePerMin * (1 + 1e-9))) return;
  f.Warnings.push_back("flights " + Num(o.Flights.PitchMm) + " mm apart at " + Num(s.OutVel) + " m/min pass " +
                       Tenth(f.OutRatePerMin) + " a minute, fewer than the " + Tenth(itemsPerMin) +
                       " items that come a minute on average: at most " + Percent(f.OutRatePerMin / itemsPerMin) +
                       " of them can land in a flight");
}

}  // namespace

Feasibility AssessRun(const RunOptions& o) {
  Feasibility f = Assess(o.Settings, o.TolerancesMm);
  const bool emptyPlaces = o.Input.MissingShare > 0 ||
                           std::find(o.TraceEmpty.begin(), o.TraceEmpty.end(), 1) != o.TraceEmpty.end();
  if (!o.Line && !emptyPlaces) return f;
  // Overrides whatever Assess decided, "unreachable" included; its rates, reach and capacity stay.
  f.Verdict = "not_estimated";
  f.Reason = o.Line ? "physical_line" : "missing_items";
  f.ShortGapShare = std::numeric_limits<double>::quiet_NaN();
  for (auto& e : f.EstimatedWithin) e.second = std::numeric_limits<double>::quiet_NaN();
  // The assignment drops Assess's own sentences, so AssessFlights, which appends, has to come
  // after it.
  if (o.Line)
    f.Warnings = {"the verdict before the run is made for the designed line: it knows neither a physical line's "
                  "drives and grip nor its item length, so it estimates nothing here"};
  else
    f.Warnings = {"the verdict before the run knows only the uniform input, not its places left empty, so it "
                  "estimates nothing here"};
  if (o.Flights.Set()) AssessFlights(o, f);
  return f;
}

}  // namespace batch
