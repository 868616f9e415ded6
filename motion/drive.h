#pragma once
/// A roll's drive and the grip of the product on it. The drive holds one speed
/// over each control cycle; its acceleration is the change of that speed from
/// one cycle to the next over the cycle, and its jerk the change of the
/// acceleration over the cycle, so what the limits bound is what a speeds file
/// written once a cycle shows.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "motion/pair.h"

/// What a drive can do. An infinite bound is no bound.
struct DriveLimits {
  static constexpr double kNone = std::numeric_limits<double>::infinity();
  double MinSpeedMMin = -kNone;  ///< m/min; never above MaxSpeedMMin
  double MaxSpeedMMin = kNone;   ///< m/min
  double MaxAccMMinS = kNone;    ///< m/min per s, above 0
  double MaxJerkMMinS2 = kNone;  ///< m/min per s^2, above 0
  /// True when no bound is finite: the drive gives every speed asked of it.
  bool Unbounded() const {
    return MinSpeedMMin == -kNone && MaxSpeedMMin == kNone && MaxAccMMinS == kNone && MaxJerkMMinS2 == kNone;
  }
  bool operator==(const DriveLimits&) const = default;
};

/// A drive as the last cycle left it.
struct DriveState {
  double SpeedMMin = 0;  ///< m/min, held over the cycle
  double AccMMinS = 0;   ///< m/min per s, the change that reached that speed
};

struct DriveCycle {
  DriveState State;
  /// The drive did not give the speed asked: its range, acceleration or jerk cut it.
  bool Clipped = false;
};

/// A control cycle's length in the forms the drive works with, worked out
/// once for all the drives of a line.
struct DriveCycleTime {
  explicit DriveCycleTime(double cycleMs) : DtS(cycleMs / 1000.0), PerS(1000.0 / cycleMs) {}
  double DtS;   ///< s
  double PerS;  ///< 1 / s, as 1000 / the cycle in ms
};

/// A drive's limits in the forms a cycle of one length tests them with,
/// worked out once for a line and its cycle. Infinite: no bound.
struct DriveLaw {
  DriveLaw() = default;
  DriveLaw(const DriveLimits& limits, const DriveCycleTime& cycle);
  double MinSpeedMMin = -DriveLimits::kNone, MaxSpeedMMin = DriveLimits::kNone;  ///< m/min
  double MaxAccMMinS = DriveLimits::kNone;    ///< m/min per s
  double JerkStepMMinS = DriveLimits::kNone;  ///< the jerk's change of acceleration in a cycle, m/min per s
  /// The finite speeds of the range, m/min: Min and Max but never infinite.
  double HoldMinMMin = std::numeric_limits<double>::lowest(), HoldMaxMMin = std::numeric_limits<double>::max();
  /// ExactAccOf's bounds with the terms that hold for every state taken
  /// together, m/min per s: max(-MaxAcc, -JerkStep), min(MaxAcc, JerkStep).
  double ReachLoMMinS = -DriveLimits::kNone, ReachHiMMinS = DriveLimits::kNone;
  /// A drive at rest in its range (an acceleration of +0) asked its own speed
  /// again keeps it exactly, reached with an acceleration of +0 (FollowDriveHold).
  bool Holds = true;
  /// No bound of the range and of the reach is finite (FollowDriveFree).
  bool Free() const {
    return MinSpeedMMin == -DriveLimits::kNone && MaxSpeedMMin == DriveLimits::kNone &&
           ReachLoMMinS == -DriveLimits::kNone && ReachHiMMinS == DriveLimits::kNone;
  }
  bool operator==(const DriveLaw&) const = default;
};

/// Two drives' laws side by side, a drive a lane, in the forms
/// FollowDrivePairInCycle tests them with.
struct DriveLawPair {
  DriveLawPair() = default;
  DriveLawPair(const DriveLaw& lo, const DriveLaw& hi);
  PairOf MinSpeedMMin, MaxSpeedMMin, ReachLoMMinS, ReachHiMMinS, JerkStepMMinS;
  /// Each lane the same bits as the law it was made of.
  bool Of(const DriveLaw& lo, const DriveLaw& hi) const;
};

/// `v` within `lo` and `hi`, m/min, as the drives clamp a speed asked:
/// std::min(std::max(v, lo), hi), std::clamp's value where lo <= hi (its
/// definition in libstdc++), written out so that the pair form below is the
/// same rule in each lane.
inline double ClampSpeed(double v, double lo, double hi) { return std::min(std::max(v, lo), hi); }

/// The accelerations, m/min per s, that take a drive exactly to a speed in the
/// next cycle: within its acceleration, one jerk step of the acceleration it
/// has, and one jerk step of 0, so that it can hold the speed from the cycle
/// after. Lo above Hi: none (a drive pushed past them).
struct ExactAcc {
  double LoMMinS, HiMMinS;
  bool Contains(double accMMinS) const { return accMMinS >= LoMMinS && accMMinS <= HiMMinS; }
};
inline ExactAcc ExactAccOf(const DriveLaw& law, const DriveState& now) {
  const double jerkStep = law.JerkStepMMinS;  // infinite without a jerk bound
  return {std::max({-law.MaxAccMMinS, now.AccMMinS - jerkStep, -jerkStep}),
          std::min({law.MaxAccMMinS, now.AccMMinS + jerkStep, jerkStep})};
}
inline ExactAcc ExactAccOf(const DriveLimits& limits, const DriveState& now, const DriveCycleTime& cycle) {
  return ExactAccOf(DriveLaw(limits, cycle), now);
}

/// The speeds, m/min, a drive gives exactly in the next cycle: within its
/// range, reached at an ExactAccOf acceleration, and changed by no more than
/// the grip follows where items ride on it. Every speed in it passes those
/// tests as FollowDrive and FollowGrip make them, to the bit, and its ends lie
/// within a few doubles of the last that do. Infinite ends: no bound; Min
/// above Max: none.
struct SpeedWindow {
  static constexpr double kNone = std::numeric_limits<double>::infinity();
  double MinMMin = -kNone;
  double MaxMMin = kNone;
  bool Contains(double v) const { return v >= MinMMin && v <= MaxMMin; }
  bool Empty() const { return !(MinMMin <= MaxMMin); }
  bool Unbounded() const { return MinMMin == -kNone && MaxMMin == kNone; }
  /// The speed in it nearest `v`: `v` itself when inside, or when it is empty.
  double Nearest(double v) const { return Empty() ? v : std::clamp(v, MinMMin, MaxMMin); }
  bool operator==(const SpeedWindow&) const = default;
};
/// For a cycle of `cycleMs` (above 0); `gripAccMMinS`: the grip's acceleration
/// (GripAccMMinS) where items ride on the drive's roll, infinite where none does.
SpeedWindow DriveWindow(const DriveLimits& limits, const DriveState& now, double cycleMs,
                        double gripAccMMinS = DriveLimits::kNone);

/// The drive's speed for the next cycle of `cycle` (above 0) when `askedMMin`
/// is asked of it. The asked speed is clamped into the range; the drive then
/// takes, within its acceleration and jerk, the acceleration that brings it
/// nearest the speed while it can still bring the acceleration back to 0 at
/// the jerk limit without passing it (time-optimal, no overshoot). A speed in
/// DriveWindow (without the grip) is given exactly, to the bit.
/// Inline for that case, which every drive whose limits do not bind takes at
/// every cycle; the rest is FollowDriveBeyond.
inline DriveCycle FollowDrive(const DriveLimits& limits, const DriveState& now, double askedMMin,
                              const DriveCycleTime& cycle);
DriveCycle FollowDrive(const DriveLimits& limits, const DriveState& now, double askedMMin, double cycleMs);
/// FollowDrive in full, for any speed asked.
DriveCycle FollowDriveBeyond(const DriveLimits& limits, const DriveState& now, double askedMMin,
                             const DriveCycleTime& cycle);

/// The case of FollowDrive that every drive whose limits do not bind takes at
/// every cycle, the speed asked reached exactly: then true, with the drive's
/// state in `next`; otherwise false and `next` untouched. `cycle` is the one
/// `law` was worked out for.
inline bool FollowDriveInCycle(const DriveLaw& law, const DriveState& now, double askedMMin,
                               const DriveCycleTime& cycle, DriveState& next) {
  const double target = ClampSpeed(askedMMin, law.MinSpeedMMin, law.MaxSpeedMMin);
  const double reach = (target - now.SpeedMMin) * cycle.PerS;
  // Reached in this cycle, and the acceleration that reached it comes back to 0
  // in the next: the speed itself, not the sum that would round it.
  // ExactAccOf(law, now).Contains(reach), the terms that hold for every state
  // taken together beforehand: std::max and std::min give the same value in
  // any order, pass over a NaN that is not their first term, and both forms
  // start from +-MaxAcc; only the sign of a bound of 0 could differ, which
  // Contains's compares do not see.
  const double jerkStep = law.JerkStepMMinS;
  if (!(std::isfinite(target) && reach >= std::max(law.ReachLoMMinS, now.AccMMinS - jerkStep) &&
        reach <= std::min(law.ReachHiMMinS, now.AccMMinS + jerkStep)))
    return false;
  next = {target, reach};
  return true;
}
inline bool FollowDriveInCycle(const DriveLimits& limits, const DriveState& now, double askedMMin,
                               const DriveCycleTime& cycle, DriveState& next) {
  return FollowDriveInCycle(DriveLaw(limits, cycle), now, askedMMin, cycle, next);
}

/// FollowDriveInCycle for a drive whose law is Free, to the bit: the speed
/// asked is given where it is finite and reached by a number. The range's
/// clamp leaves every number as it is (nothing is below -inf or above +inf).
/// ReachLo is -inf only where the jerk's step is +inf or NaN, so that the
/// acceleration less it is -inf or NaN whatever the acceleration, and the
/// lower bound std::max(-inf, that) is -inf; the upper bound likewise +inf.
/// Every reach but NaN lies between them.
inline bool FollowDriveFree(const DriveState& now, double askedMMin, const DriveCycleTime& cycle, DriveState& next) {
  const double reach = (askedMMin - now.SpeedMMin) * cycle.PerS;
  if (!std::isfinite(askedMMin) || std::isnan(reach)) return false;
  next = {askedMMin, reach};
  return true;
}

/// FollowDriveInCycle for two drives at once, a drive a lane, at speeds `v`
/// and accelerations `acc` (m/min, m/min per s) asked `askedMMin`, with
/// `perS` the cycle's PerS in both lanes: a mask of the lanes that reach their
/// speed in the cycle, with each such lane's state in `nextV` and `nextAcc`,
/// the same bits FollowDriveInCycle gives it (the others' hold no meaning).
/// Each operation is FollowDriveInCycle's, lane by lane: ClampSpeed's
/// std::max(v, lo) is (v < lo ? lo : v), Max(lo, v)'s (lo > v ? lo : v), and
/// its std::min(m, hi) is (hi < m ? hi : m), Min(hi, m)'s; std::max(lo, x) is
/// Max(x, lo), std::min(hi, y) is Min(y, hi); std::isfinite(t) is |t| at most
/// the largest double, false for NaN as for infinities.
inline Pair FollowDrivePairInCycle(const DriveLawPair& law, Pair v, Pair acc, Pair askedMMin, Pair perS, Pair& nextV,
                                   Pair& nextAcc) {
  const Pair target =
      Min(Pair::Load(law.MaxSpeedMMin), Max(Pair::Load(law.MinSpeedMMin), askedMMin));
  const Pair reach = (target - v) * perS;
  const Pair jerkStep = Pair::Load(law.JerkStepMMinS);
  const Pair lo = Max(acc - jerkStep, Pair::Load(law.ReachLoMMinS));
  const Pair hi = Min(acc + jerkStep, Pair::Load(law.ReachHiMMinS));
  nextV = target;
  nextAcc = reach;
  return AtMost(Abs(target), Pair::Both(std::numeric_limits<double>::max())) & AtMost(lo, reach) & AtMost(reach, hi);
}

/// FollowDriveInCycle's case of a drive that holds a speed and is asked it
/// again: true where `now` is at rest (an acceleration of +0) at `askedMMin`
/// (the same bits), a finite speed in the range, and the law Holds; the drive's
/// state then stays as it is. That is what FollowDriveInCycle gives it, to the
/// bit: the range's clamp leaves the speed alone, the speed's own difference is
/// +0 and so is the reach (+0 times PerS, which Holds takes), and +0 is within
/// ExactAccOf's bounds for a drive at rest (Holds again), whatever its speed;
/// so `next` is `now`, and the speed is the one asked (not clipped).
inline bool FollowDriveHold(const DriveLaw& law, const DriveState& now, double askedMMin) {
  return std::bit_cast<std::uint64_t>(askedMMin) == std::bit_cast<std::uint64_t>(now.SpeedMMin) &&
         std::bit_cast<std::uint64_t>(now.AccMMinS) == 0 && law.Holds && askedMMin >= law.HoldMinMMin &&
         askedMMin <= law.HoldMaxMMin;
}

inline DriveCycle FollowDrive(const DriveLimits& limits, const DriveState& now, double askedMMin,
                              const DriveCycleTime& cycle) {
  DriveState next;
  if (FollowDriveInCycle(limits, now, askedMMin, cycle, next)) return {next, next.SpeedMMin != askedMMin};
  return FollowDriveBeyond(limits, now, askedMMin, cycle);
}

/// The largest acceleration an item with friction coefficient `mu` follows
/// without slipping, mu x 9.81 m/s^2, in m/min per s.
constexpr double GripAccMMinS(double mu) { return mu * 9.81 * 60.0; }

struct GripCycle {
  double SpeedMMin;  ///< the item's speed over the cycle, m/min
  bool Slipping;     ///< it could not follow the roll in this cycle
};

/// An item moving at `itemMMin` on a roll that holds `rollMMin` for the next
/// cycle of `cycleMs`: it takes the roll's speed (exactly) when the change is
/// within `gripAccMMinS` over the cycle; otherwise it slips and changes by the
/// grip's acceleration towards the roll's speed, until it holds again. Inline:
/// the step asks it for every item at every cycle.
/// The most an item's speed changes in a cycle of `cycleMs` under the grip, m/min.
inline double GripStepMMin(double gripAccMMinS, double cycleMs) { return gripAccMMinS * (cycleMs / 1000.0); }
/// FollowGrip with its step `mostMMin` (GripStepMMin) worked out once for many.
inline GripCycle FollowGripStep(double itemMMin, double rollMMin, double mostMMin) {
  const double change = rollMMin - itemMMin;
  if (std::fabs(change) <= mostMMin) return {rollMMin, false};
  return {change > 0 ? itemMMin + mostMMin : itemMMin - mostMMin, true};
}
inline GripCycle FollowGrip(double itemMMin, double rollMMin, double gripAccMMinS, double cycleMs) {
  return FollowGripStep(itemMMin, rollMMin, GripStepMMin(gripAccMMinS, cycleMs));
}
