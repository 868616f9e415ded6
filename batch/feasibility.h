#pragma once
/// Whether a line can space its items, from its settings alone: the input rate
/// against the output rate, the distances against the item length, and an
/// estimate of the share within each tolerance that a corrector within the
/// limits reaches, from the edges' reach and the input's whole range.
/// docs/feasibility.md says how the estimate was calibrated.

#include <string>
#include <utility>
#include <vector>

#include "analysis/run.h"
#include "sim/simulation.h"

namespace batch {

struct Feasibility {
  /// "reachable" when the estimate within the first tolerance is at least
  /// kReachableShare with the margins of docs/feasibility.md; "limited"
  /// otherwise; "unreachable" when the target cannot be held at all.
  std::string Verdict = "reachable";
  /// What binds: "none", "reach", "short_gaps", "spread", "edge_reach",
  /// "no_correction", or for "unreachable" "speed", "rate", "distance".
  std::string Reason = "none";
  double InRatePerMin = 0;    ///< the theoretical mean input rate
  double OutRatePerMin = 0;   ///< items per minute the output distance and speed allow
  double PeriodMs = 0;        ///< output period; 0 without output
  /// The most one edge's offset can change a gap in one output period, with
  /// the offset starting and ending at 0, within both limits, mm.
  double ReachPerEdgeMm = 0;
  /// How far a drawn input gap can lie from the mean, as a distance on Last, mm.
  double InputSpreadMm = 0;
  /// What the edges together can mend of one gap's deviation, mm on Last.
  double CapacityMm = 0;
  /// Share of the input distances shorter than an item.
  double ShortGapShare = 0;
  /// Per tolerance (mm): the estimated share within it; NaN when unreachable.
  std::vector<std::pair<double, double>> EstimatedWithin;
  std::vector<std::string> Warnings;  ///< one sentence each, why it is not "reachable"
};

/// The estimate at or above which, with the margins, a line is "reachable".
inline constexpr double kReachableShare = 0.99;

/// Reach of one edge in a window of `windowMs`: A T^2 / 4 while T <= 2 V / A,
/// V (T - V / A) beyond; `maxAccPerS` 0 means no acceleration limit, mm.
double ReachMm(double maxVel, double maxAccPerS, double windowMs);

/// `tolerancesMm` the tolerances to estimate for, the first one judged.
Feasibility Assess(const SimSettings& s, const std::vector<double>& tolerancesMm = {1.0});

/// The verdict of a run: Assess's, but on a physical line, whose drives, grip
/// and item length it does not know, "not_estimated" with no estimate.
Feasibility AssessRun(const RunOptions& o);

}  // namespace batch
