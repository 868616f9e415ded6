#include "motion/plan_solve.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace plan_solve {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

/// A root of the plateau's quadratic this close to its piece (relative to its
/// size, and 1 at least) lies on it: rounding puts it just outside.
constexpr double kRootSlack = 1e-9;
/// Halvings of the plateau's bracket when the quadratic gives no root: 60 take
/// any bracket of offsets below the resolution of a double.
constexpr int kPlateauHalvings = 60;

/// The root of q2 p^2 + q1 p + q0 = 0 on the rising side of the parabola, in
/// the stable form, if it lies in [lo, hi]; NaN otherwise.
double RisingRoot(double q2, double q1, double q0, double lo, double hi) {
  if (q2 == 0) return -q0 / q1;
  const double disc = q1 * q1 - 4 * q2 * q0;
  if (!(disc >= 0)) return kNaN;
  const double root = std::sqrt(disc);
  const double t = -0.5 * (q1 + (q1 >= 0 ? root : -root));
  const double r1 = t / q2, r2 = t != 0 ? q0 / t : kNaN;
  const auto inside = [&](double r) {
    return r >= lo - kRootSlack * (1 + std::fabs(r)) && r <= hi + kRootSlack * (1 + std::fabs(r));
  };
  return inside(r1) ? r1 : (inside(r2) ? r2 : kNaN);
}

/// The most steps SolveSteps works out without falling back on the plain search.
constexpr int kMostFastSteps = 8;

/// Clamp(Clamp(p, lo1, hi1), lo2, hi2) as one Clamp(p, lo, hi), for every p,
/// bit for bit: the bound the pair would pick, ties to the first; a constant
/// (lo == hi) when the ranges do not meet. Needs lo1 <= hi1 and lo2 <= hi2.
void MergeClamps(double& lo, double& hi, double lo2, double hi2) {
  if (hi < lo2) {
    lo = hi = lo2;
  } else if (lo > hi2) {
    lo = hi = hi2;
  } else {
    lo = std::max(lo, lo2);
    hi = std::min(hi, hi2);
  }
}

}  // namespace

/// Sum over a plan of `n` steps that starts from offset `o0`, ramps at `a` per
/// step to the plateau `p` and ramps on to `oEnd` by the end, in the continuous
/// approximation; valid while |p - o0| + |p - oEnd| <= a * n.
double PlanArea(double p, double o0, double oEnd, double a, double n) {
  const double d0 = p - o0, d1 = p - oEnd;
  return p * n - (d0 > 0 ? 1 : -1) * d0 * d0 / (2 * a) - (d1 > 0 ? 1 : -1) * d1 * d1 / (2 * a);
}

/// The plateau of the plan whose sum is `want`, within the reach of `n` steps;
/// the nearest end of the reach when `want` lies beyond it. The derivation is
/// in docs/correctors.md.
double SolvePlateau(double want, double o0, double oEnd, double a, double n) {
  if (!std::isfinite(a)) return want / n;
  const double span = a * n;
  if (std::fabs(o0 - oEnd) >= span) return oEnd;  // no time for more than getting there
  const double lo = (o0 + oEnd - span) / 2, hi = (o0 + oEnd + span) / 2;
  if (want <= PlanArea(lo, o0, oEnd, a, n)) return lo;
  if (want >= PlanArea(hi, o0, oEnd, a, n)) return hi;
  // The sum rises with the plateau and is quadratic in it on each of the
  // pieces the two ends' offsets cut [lo, hi] into: find the piece that holds
  // `want` and solve it there.
  const double m0 = std::min(o0, oEnd), m1 = std::max(o0, oEnd);
  double segLo = std::max(lo, m0), segHi = std::min(hi, m1);
  if (m0 > lo && want <= PlanArea(m0, o0, oEnd, a, n)) {
    segLo = lo;
    segHi = m0;
  } else if (m1 < hi && want >= PlanArea(m1, o0, oEnd, a, n)) {
    segLo = m1;
    segHi = hi;
  }
  const double mid = 0.5 * (segLo + segHi);
  const double s0 = mid > o0 ? 1 : -1, s1 = mid > oEnd ? 1 : -1;
  const double q2 = -(s0 + s1) / (2 * a);
  const double q1 = n + (s0 * o0 + s1 * oEnd) / a;
  const double q0 = -(s0 * o0 * o0 + s1 * oEnd * oEnd) / (2 * a) - want;
  const double p = RisingRoot(q2, q1, q0, segLo, segHi);
  if (std::isfinite(p)) return Clamp(p, segLo, segHi);
  for (int it = 0; it < kPlateauHalvings; ++it) {
    const double m = 0.5 * (segLo + segHi);
    (PlanArea(m, o0, oEnd, a, n) < want ? segLo : segHi) = m;
  }
  return 0.5 * (segLo + segHi);
}

/// The offset for the next step of an `n`-step plan whose offsets sum to
/// `want` exactly: each step within `a` of the one before (from `o0`), the
/// last within `a` of `oEnd`, all within +-`vMax`, as flat as that allows.
/// The plan's steps are a flat level clamped to what each step can reach;
/// the level is found by halving the bracket +-`vMax` kStepHalvings times.
/// This is that search written plainly; SolveSteps gives its bits faster.
double SolveStepsByHalving(double want, double o0, double oEnd, double a, double vMax, int n) {
  if (!std::isfinite(a)) return want / n;
  auto value = [&](double p, int j) {
    double v = Clamp(p, oEnd - a * (n + 1 - j), oEnd + a * (n + 1 - j));
    v = Clamp(v, o0 - a * j, o0 + a * j);
    return Clamp(v, -vMax, vMax);
  };
  auto sum = [&](double p) {
    double total = 0;
    for (int j = 1; j <= n; ++j) total += value(p, j);
    return total;
  };
  double lo = -vMax, hi = vMax;
  if (want <= sum(lo)) return value(lo, 1);
  if (want >= sum(hi)) return value(hi, 1);
  for (int it = 0; it < kStepHalvings; ++it) {
    const double mid = 0.5 * (lo + hi);
    (sum(mid) < want ? lo : hi) = mid;
  }
  return value(0.5 * (lo + hi), 1);
}

namespace {

/// Each step's three clamps merged into one, and the sum of the steps at a
/// level, for a plan of `Steps` steps (a sum of a known length unrolls).
template <int Steps>
struct StepBounds {
  double Lo[Steps], Hi[Steps];
  /// Rises with `p`: each clamp does, and so does a rounded sum. With Lo <= Hi
  /// the min of the max is the clamp, to the bit.
  double Sum(double p) const {
    double total = 0;
    for (int j = 0; j < Steps; ++j) total += std::min(std::max(p, Lo[j]), Hi[j]);
    return total;
  }
  double First(double p) const { return Clamp(p, Lo[0], Hi[0]); }
  /// Sum(-vMax) and Sum(vMax) to the bit: every bound lies within +-vMax.
  double SumOfLo() const {
    double total = 0;
    for (int j = 0; j < Steps; ++j) total += Lo[j];
    return total;
  }
  double SumOfHi() const {
    double total = 0;
    for (int j = 0; j < Steps; ++j) total += Hi[j];
    return total;
  }
};

/// Offsets and steps below this in size add and subtract without leaving the doubles.
constexpr double kPlainMost = 1e300;

/// The bounds of SolveStepsByHalving's steps; false where merging them could
/// change a bit (a bound of -0 could give a zero of the other sign) or where
/// they are not finite or not in order (a negative `a` or `vMax`).
template <int Steps>
bool MergedBounds(StepBounds<Steps>& b, double o0, double oEnd, double a, double vMax) {
  constexpr int n = Steps;
  // Inputs of a plain size, a step of at least the least normal double and a
  // limit above 0 make every bound finite, in order and never -0 (a sum or
  // difference is 0 only when exact, and then +0): nothing to check.
  const bool plain = std::fabs(o0) < kPlainMost && std::fabs(oEnd) < kPlainMost &&
                     a >= std::numeric_limits<double>::min() && a < kPlainMost && vMax > 0 && vMax < kPlainMost;
  for (int j = 1; j <= n; ++j) {
    double l = oEnd - a * (n + 1 - j), h = oEnd + a * (n + 1 - j);
    MergeClamps(l, h, o0 - a * j, o0 + a * j);
    MergeClamps(l, h, -vMax, vMax);
    if (!plain &&
        (!std::isfinite(l) || !std::isfinite(h) || (l == 0 && std::signbit(l)) || (h == 0 && std::signbit(h)) || l > h))
      return false;
    b.Lo[j - 1] = l;
    b.Hi[j - 1] = h;
  }
  return true;
}

/// Where the sum reaches `want`, estimated: the sum is straight between the
/// clamps' bounds, so find the two around the answer and interpolate. `want`
/// lies strictly between `sLo` and `sHi`, the sums at -`vMax` and `vMax`.
template <int Steps>
double EstimateLevel(const StepBounds<Steps>& b, double want, double vMax, double sLo, double sHi) {
  double knots[2 * Steps];
  int count = 0;
  for (int j = 0; j < Steps; ++j) {
    for (const double k : {b.Lo[j], b.Hi[j]}) {
      int at = count++;
      for (; at > 0 && knots[at - 1] > k; --at) knots[at] = knots[at - 1];
      knots[at] = k;
    }
  }
  double bLo = -vMax, bHi = vMax;
  int first = 0, last = count;  // the knots strictly inside (bLo, bHi) are searched
  while (first < last) {
    const int mid = (first + last) / 2;
    const double k = knots[mid];
    if (!(k > bLo && k < bHi)) {
      (k <= bLo ? first = mid + 1 : last = mid);
      continue;
    }
    const double sk = b.Sum(k);
    if (sk < want) {
      bLo = k;
      sLo = sk;
      first = mid + 1;
    } else {
      bHi = k;
      sHi = sk;
      last = mid;
    }
  }
  return sHi > sLo ? bLo + (want - sLo) * (bHi - bLo) / (sHi - sLo) : bHi;
}

/// The deepest of the path's brackets from `least` to `from` for which
/// `holds` is true, given that it is true at `least` and, wherever true, at
/// every shallower one.
template <class Holds>
int DeepestHolding(int least, int from, const Holds& holds) {
  int good = least, bad = from + 1;
  for (int step = 1, k = from; k > least; step *= 2) {
    if (holds(k)) {
      good = k;
      break;
    }
    bad = k;
    k = std::max(least, k - step);
  }
  while (bad - good > 1) {
    const int mid = (good + bad) / 2;
    (holds(mid) ? good : bad) = mid;
  }
  return good;
}

/// A level that shares fewer brackets than this with the path before is
/// solved afresh: the search for how many it shares would cost more sums.
constexpr int kShallowestShared = 38;

}  // namespace

/// HalvingPath's insides, for the solves.
struct PathAccess {
  static bool& Held(HalvingPath& p) { return p.held_; }
  static std::uint64_t& VMaxBits(HalvingPath& p) { return p.vMaxBits_; }
  static double* Lo(HalvingPath& p) { return p.lo_; }
  static double* Hi(HalvingPath& p) { return p.hi_; }
};

bool HalvingPath::Consistent() const {
  if (!held_) return true;
  const double vMax = std::bit_cast<double>(vMaxBits_);
  const auto same = [](double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); };
  if (!same(lo_[0], -vMax) || !same(hi_[0], vMax)) return false;
  for (int k = 0; k < kStepHalvings; ++k) {
    const double mid = 0.5 * (lo_[k] + hi_[k]);
    const bool under = same(lo_[k + 1], mid) && same(hi_[k + 1], hi_[k]);
    const bool over = same(lo_[k + 1], lo_[k]) && same(hi_[k + 1], mid);
    if (!under && !over) return false;
  }
  return true;
}

namespace {

/// SolveSteps for a plan of `Steps` steps.
template <int Steps>
double SolveFixedSteps(double want, double o0, double oEnd, double a, double vMax, HalvingPath* path) {
  StepBounds<Steps> b;
  if (!MergedBounds(b, o0, oEnd, a, vMax)) return SolveStepsByHalving(want, o0, oEnd, a, vMax, Steps);
  const double sLo = b.SumOfLo();
  if (want <= sLo) return b.First(-vMax);
  const double sHi = b.SumOfHi();
  if (want >= sHi) return b.First(vMax);
  double scratchLo[kStepHalvings + 1], scratchHi[kStepHalvings + 1];
  double* los = path ? PathAccess::Lo(*path) : scratchLo;
  double* his = path ? PathAccess::Hi(*path) : scratchHi;
  const auto below = [&](double p) { return b.Sum(p) < want; };
  // The halvings' middles fall on the same side of the level as the path's
  // did down to the deepest bracket of the path that holds it: from there on
  // they are those of the path.
  int depth = 0;
  if (path && PathAccess::Held(*path) && PathAccess::VMaxBits(*path) == std::bit_cast<std::uint64_t>(vMax)) {
    const bool loHolds = below(los[kStepHalvings]);
    if (loHolds && !below(his[kStepHalvings])) {
      depth = kStepHalvings;
    } else {
      // Only one end fails: the level lies beyond it.
      const auto holds = [&](int k) { return loHolds ? !below(his[k]) : below(los[k]); };
      if (holds(kShallowestShared)) depth = DeepestHolding(kShallowestShared, kStepHalvings - 1, holds);
    }
  }
  if (depth == 0) {
    los[0] = -vMax;
    his[0] = vMax;
  }
  if (path) {
    PathAccess::Held(*path) = true;
    PathAccess::VMaxBits(*path) = std::bit_cast<std::uint64_t>(vMax);
  }
  double l = los[depth], h = his[depth];
  // Many halvings left: two sums a little either side of an estimate of the
  // least level whose sum reaches `want` answer every halving outside them.
  double under = -kInf, over = kInf;
  if (kStepHalvings - depth > 8) {
    const double estimate = EstimateLevel(b, want, vMax, sLo, sHi);
    const double spare = 4.0 * Steps * std::numeric_limits<double>::epsilon() * (vMax + std::fabs(estimate) + 1);
    if (below(estimate - spare)) under = estimate - spare;
    if (!below(estimate + spare)) over = estimate + spare;
  }
  for (int it = depth; it < kStepHalvings; ++it) {
    const double mid = 0.5 * (l + h);
    (mid <= under || (mid < over && below(mid)) ? l : h) = mid;
    los[it + 1] = l;
    his[it + 1] = h;
  }
  return b.First(0.5 * (l + h));
}

}  // namespace

/// SolveStepsByHalving's answer, bit for bit, with most of its sums left out.
/// The sum of the steps rises with the level, so every halving only asks
/// whether its middle lies below the least level whose sum reaches `want`;
/// two sums a little either side of an estimate of that level answer every
/// halving outside them, and a path kept from the solve before answers those
/// down to the deepest of its brackets that holds that level.
double SolveSteps(double want, double o0, double oEnd, double a, double vMax, int n, HalvingPath* path) {
  if (!std::isfinite(a)) return want / n;
  static_assert(kMostFastSteps == 8, "a case for every length up to kMostFastSteps");
  switch (n) {
    case 1: return SolveFixedSteps<1>(want, o0, oEnd, a, vMax, path);
    case 2: return SolveFixedSteps<2>(want, o0, oEnd, a, vMax, path);
    case 3: return SolveFixedSteps<3>(want, o0, oEnd, a, vMax, path);
    case 4: return SolveFixedSteps<4>(want, o0, oEnd, a, vMax, path);
    case 5: return SolveFixedSteps<5>(want, o0, oEnd, a, vMax, path);
    case 6: return SolveFixedSteps<6>(want, o0, oEnd, a, vMax, path);
    case 7: return SolveFixedSteps<7>(want, o0, oEnd, a, vMax, path);
    case 8: return SolveFixedSteps<8>(want, o0, oEnd, a, vMax, path);
    default: return SolveStepsByHalving(want, o0, oEnd, a, vMax, n);
  }
}

}  // namespace plan_solve
