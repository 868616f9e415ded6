#pragma once
/// The closed-form and step-by-step solves of the tracking corrector's plans:
/// a plan of n steps runs from the offset o0, ramps at `a` per step to a
/// plateau and on to the end offset oEnd; these find the plateau (or the next
/// step) whose offsets sum to what the plan wants. Pure functions; the
/// derivation is in docs/correctors.md.
///
/// Units: offsets m/min, `a` m/min per step, sums m/min times steps.

#include <cstdint>

namespace plan_solve {

/// Halvings of the flat level of a step-by-step plan: 50 take the bracket of
/// +-Max Vel below a thousandth of a micrometre per minute.
constexpr int kStepHalvings = 50;

/// The brackets SolveSteps's halvings went through the last time, for one
/// speed limit: they depend on that and on which side of each middle the
/// level lay, so a solve whose level lies in the same brackets down to some
/// depth goes through the same ones and starts there. Only SolveSteps changes
/// it; whoever keeps it passes it to every solve of that kind.
class HalvingPath {
 public:
  /// Whether it holds a path that starts at +-its speed limit and halves each
  /// bracket into the next, to the bit (or holds none).
  bool Consistent() const;
  void Clear() { held_ = false; }

 private:
  friend struct PathAccess;
  bool held_ = false;
  std::uint64_t vMaxBits_ = 0;
  double lo_[kStepHalvings + 1] = {}, hi_[kStepHalvings + 1] = {};
};

inline double Clamp(double v, double lo, double hi) { return v < lo ? lo : (v > hi ? hi : v); }

/// Sum over a plan of `n` steps that starts from offset `o0`, ramps at `a` per
/// step to the plateau `p` and ramps on to `oEnd` by the end, in the continuous
/// approximation; valid while |p - o0| + |p - oEnd| <= a * n.
double PlanArea(double p, double o0, double oEnd, double a, double n);

/// The plateau of the plan whose sum is `want`, within the reach of `n` steps;
/// the nearest end of the reach when `want` lies beyond it; `want / n` without
/// an acceleration limit (`a` infinite).
double SolvePlateau(double want, double o0, double oEnd, double a, double n);

/// The offset for the next step of an `n`-step plan whose offsets sum to
/// `want` exactly: each step within `a` of the one before (from `o0`), the
/// last within `a` of `oEnd`, all within +-`vMax`, as flat as that allows. The
/// steps are one level clamped to what each step can reach, found by halving
/// the bracket +-`vMax` a fixed number of times.
double SolveStepsByHalving(double want, double o0, double oEnd, double a, double vMax, int n);
/// SolveStepsByHalving's answer, bit for bit, with most of its sums left out;
/// with `path`, the brackets it shares with the solve before are not halved again.
double SolveSteps(double want, double o0, double oEnd, double a, double vMax, int n, HalvingPath* path = nullptr);

}  // namespace plan_solve
