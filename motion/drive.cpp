#include "motion/drive.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

/// The acceleration that closes a gap of `gap` m/min (above 0) fastest while
/// the acceleration can still be taken back to 0 at `jerkStep` m/min per s a
/// cycle of `dtS` s without passing the gap: with n cycles of braking after
/// this one the speed gained is dt (a + (a - j) + ... + (a - n j)), which is
/// the gap for a = (gap / dt + j n (n + 1) / 2) / (n + 1), where n is the
/// fewest cycles whose braking from a full ramp covers the gap.
double ApproachAcc(double gap, double jerkStep, double dtS) {
  const double perCycle = jerkStep * dtS;  // the speed one jerk step adds in a cycle
  // (n + 1)(n + 2) / 2 whole jerk steps cover the gap.
  const double steps = gap / perCycle;
  if (!(steps < 1e15)) return std::sqrt(2.0 * gap * jerkStep / dtS);  // no whole cycle count to round to
  double n = std::max(0.0, std::ceil((std::sqrt(1.0 + 8.0 * steps) - 3.0) / 2.0));
  // The root's rounding is off by a cycle at most.
  for (int k = 0; k < 2 && n > 0 && n * (n + 1) / 2 >= steps; ++k) n -= 1;
  for (int k = 0; k < 2 && (n + 1) * (n + 2) / 2 < steps; ++k) n += 1;
  return (gap / dtS + jerkStep * n * (n + 1) / 2) / (n + 1);
}

/// `estimate`, an end of the window as worked out, moved towards `inside` by
/// whole doubles while rounding leaves it failing `ok`. Infinite when the
/// estimate is; `inside` when no double near it passes.
template <class Ok>
double WindowEnd(double estimate, double inside, Ok ok) {
  if (!std::isfinite(estimate)) return estimate;
  double v = estimate;
  // Rounding puts the estimate a few doubles off the end at most.
  for (int k = 0; k < 64 && !ok(v); ++k) v = std::nextafter(v, inside);
  return ok(v) ? v : inside;
}

}  // namespace

DriveLaw::DriveLaw(const DriveLimits& limits, const DriveCycleTime& cycle)
    : MinSpeedMMin(limits.MinSpeedMMin), MaxSpeedMMin(limits.MaxSpeedMMin), MaxAccMMinS(limits.MaxAccMMinS),
      JerkStepMMinS(limits.MaxJerkMMinS2 * cycle.DtS),
      HoldMinMMin(std::max(limits.MinSpeedMMin, std::numeric_limits<double>::lowest())),
      HoldMaxMMin(std::min(limits.MaxSpeedMMin, std::numeric_limits<double>::max())),
      ReachLoMMinS(std::max(-limits.MaxAccMMinS, -JerkStepMMinS)),
      ReachHiMMinS(std::min(limits.MaxAccMMinS, JerkStepMMinS)),
      Holds(std::bit_cast<std::uint64_t>(0.0 * cycle.PerS) == 0 && ExactAccOf(*this, DriveState{}).Contains(0.0)) {}

DriveLawPair::DriveLawPair(const DriveLaw& lo, const DriveLaw& hi)
    : MinSpeedMMin{{lo.MinSpeedMMin, hi.MinSpeedMMin}}, MaxSpeedMMin{{lo.MaxSpeedMMin, hi.MaxSpeedMMin}},
      ReachLoMMinS{{lo.ReachLoMMinS, hi.ReachLoMMinS}}, ReachHiMMinS{{lo.ReachHiMMinS, hi.ReachHiMMinS}},
      JerkStepMMinS{{lo.JerkStepMMinS, hi.JerkStepMMinS}} {}

bool DriveLawPair::Of(const DriveLaw& lo, const DriveLaw& hi) const {
  const DriveLawPair want(lo, hi);
  const auto same = [](const PairOf& a, const PairOf& b) {
    return std::bit_cast<std::uint64_t>(a.V[0]) == std::bit_cast<std::uint64_t>(b.V[0]) &&
           std::bit_cast<std::uint64_t>(a.V[1]) == std::bit_cast<std::uint64_t>(b.V[1]);
  };
  return same(MinSpeedMMin, want.MinSpeedMMin) && same(MaxSpeedMMin, want.MaxSpeedMMin) &&
         same(ReachLoMMinS, want.ReachLoMMinS) && same(ReachHiMMinS, want.ReachHiMMinS) &&
         same(JerkStepMMinS, want.JerkStepMMinS);
}

SpeedWindow DriveWindow(const DriveLimits& limits, const DriveState& now, double cycleMs, double gripAccMMinS) {
  const DriveCycleTime cycle(cycleMs);
  const ExactAcc acc = ExactAccOf(limits, now, cycle);
  // Neither an acceleration nor a grip to keep to: the range, as it is.
  if (acc.LoMMinS == -DriveLimits::kNone && acc.HiMMinS == DriveLimits::kNone && gripAccMMinS == DriveLimits::kNone)
    return {limits.MinSpeedMMin, limits.MaxSpeedMMin};
  const double v0 = now.SpeedMMin;
  // The tests as FollowDrive and FollowGrip make them.
  const auto ok = [&](double v) {
    return v >= limits.MinSpeedMMin && v <= limits.MaxSpeedMMin && acc.Contains((v - v0) * cycle.PerS) &&
           !FollowGrip(v0, v, gripAccMMinS, cycleMs).Slipping;
  };
  const double most = gripAccMMinS * cycle.DtS;
  const double lo = std::max({limits.MinSpeedMMin, v0 + acc.LoMMinS * cycle.DtS, v0 - most});
  const double hi = std::min({limits.MaxSpeedMMin, v0 + acc.HiMMinS * cycle.DtS, v0 + most});
  constexpr SpeedWindow kEmpty{1, 0};
  if (!std::isfinite(v0) || !(lo <= hi)) return kEmpty;
  // Each end towards the other, and towards the drive's own speed where that is an end's.
  const double lo1 = WindowEnd(lo, std::isfinite(hi) ? hi : std::max(lo, v0), ok);
  const double hi1 = WindowEnd(hi, std::isfinite(lo) ? lo : std::min(hi, v0), ok);
  if (!(lo1 <= hi1) || !ok(std::isfinite(lo1) ? lo1 : hi1)) return kEmpty;
  return {lo1, hi1};
}

DriveCycle FollowDrive(const DriveLimits& limits, const DriveState& now, double askedMMin, double cycleMs) {
  return FollowDrive(limits, now, askedMMin, DriveCycleTime(cycleMs));
}

DriveCycle FollowDriveBeyond(const DriveLimits& limits, const DriveState& now, double askedMMin,
                             const DriveCycleTime& cycle) {
  const double dtS = cycle.DtS;
  const double perS = cycle.PerS;
  const double target = ClampSpeed(askedMMin, limits.MinSpeedMMin, limits.MaxSpeedMMin);
  // A speed that is no number is no speed to go to: the drive keeps its own.
  if (!std::isfinite(target) && std::isfinite(now.SpeedMMin)) {
    DriveCycle held = FollowDrive(limits, now, now.SpeedMMin, cycle);
    held.Clipped = true;
    return held;
  }
  const double gap = target - now.SpeedMMin;
  const double jerkStep = limits.MaxJerkMMinS2 * dtS;  // infinite without a jerk bound
  const double lo = std::max(-limits.MaxAccMMinS, now.AccMMinS - jerkStep);
  const double hi = std::min(limits.MaxAccMMinS, now.AccMMinS + jerkStep);

  const double reach = gap * perS;
  if (ExactAccOf(limits, now, cycle).Contains(reach)) return {{target, reach}, target != askedMMin};

  double acc = reach;
  if (std::isfinite(jerkStep) && gap != 0)
    acc = gap > 0 ? ApproachAcc(gap, jerkStep, dtS) : -ApproachAcc(-gap, jerkStep, dtS);
  // Coming too fast to stop in time, the jerk forces it past the speed: by the least it can.
  const bool forcedPast = (gap >= 0 && acc < lo) || (gap <= 0 && acc > hi);
  acc = std::clamp(acc, lo, hi);
  double speed = now.SpeedMMin + acc * dtS;
  // Otherwise rounding may not carry the speed past the one aimed at.
  if (!forcedPast && ((gap > 0 && speed > target) || (gap < 0 && speed < target))) {
    speed = target;
    acc = gap * perS;
  }
  return {{speed, acc}, speed != askedMMin};
}
