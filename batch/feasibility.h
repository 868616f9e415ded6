#pragma once
/// Whether a line can space its items at all, from its settings alone: the
/// input rate against the output rate, what one edge's correction can move a
/// gap within one output period against the spread of the input, and the
/// distances against the item length.

#include <string>
#include <vector>

#include "sim/simulation.h"

namespace batch {

struct Feasibility {
  /// "reachable"; "limited" when a gap can be off by more than the edges can
  /// mend in one pass, or nothing corrects; "unreachable" when the target
  /// cannot be held at all.
  std::string Verdict = "reachable";
  double InRatePerMin = 0;    ///< the theoretical mean input rate
  double OutRatePerMin = 0;   ///< items per minute the output distance and speed allow
  double PeriodMs = 0;        ///< output period; 0 without output
  /// The most one edge's offset can change a gap in one output period, with
  /// the offset starting and ending at 0, within both limits, mm.
  double ReachPerEdgeMm = 0;
  /// How far a drawn input gap can lie from the mean, as a distance on Last, mm.
  double InputSpreadMm = 0;
  std::vector<std::string> Warnings;  ///< one sentence each, why it is not "reachable"
};

/// Reach of one edge in a window of `windowMs`: A T^2 / 4 while T <= 2 V / A,
/// V (T - V / A) beyond; `maxAccPerS` 0 means no acceleration limit, mm.
double ReachMm(double maxVel, double maxAccPerS, double windowMs);

Feasibility Assess(const SimSettings& s);

}  // namespace batch
