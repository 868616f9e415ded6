#pragma once
/// A roll's drive and the grip of the product on it. The drive holds one speed
/// over each control cycle; its acceleration is the change of that speed from
/// one cycle to the next over the cycle, and its jerk the change of the
/// acceleration over the cycle, so what the limits bound is what a speeds file
/// written once a cycle shows.

#include <algorithm>
#include <cmath>
#include <limits>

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

/// The accelerations, m/min per s, that take a drive exactly to a speed in the
/// next cycle: within its acceleration, one jerk step of the acceleration it
/// has, and one jerk step of 0, so that it can hold the speed from the cycle
/// after. Lo above Hi: none (a drive pushed past them).
struct ExactAcc {
  double LoMMinS, HiMMinS;
  bool Contains(double accMMinS) const { return accMMinS >= LoMMinS && accMMinS <= HiMMinS; }
};
inline ExactAcc ExactAccOf(const DriveLimits& limits, const DriveState& now, const DriveCycleTime& cycle) {
  const double jerkStep = limits.MaxJerkMMinS2 * cycle.DtS;  // infinite without a jerk bound
  return {std::max({-limits.MaxAccMMinS, now.AccMMinS - jerkStep, -jerkStep}),
          std::min({limits.MaxAccMMinS, now.AccMMinS + jerkStep, jerkStep})};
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
/// state in `next`; otherwise false and `next` untouched.
inline bool FollowDriveInCycle(const DriveLimits& limits, const DriveState& now, double askedMMin,
                               const DriveCycleTime& cycle, DriveState& next) {
  const double target = std::clamp(askedMMin, limits.MinSpeedMMin, limits.MaxSpeedMMin);
  const double reach = (target - now.SpeedMMin) * cycle.PerS;
  // Reached in this cycle, and the acceleration that reached it comes back to 0
  // in the next: the speed itself, not the sum that would round it.
  if (!(std::isfinite(target) && ExactAccOf(limits, now, cycle).Contains(reach))) return false;
  next = {target, reach};
  return true;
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
inline GripCycle FollowGrip(double itemMMin, double rollMMin, double gripAccMMinS, double cycleMs) {
  const double most = gripAccMMinS * (cycleMs / 1000.0);
  const double change = rollMMin - itemMMin;
  if (std::fabs(change) <= most) return {rollMMin, false};
  return {change > 0 ? itemMMin + most : itemMMin - most, true};
}
