#pragma once
/// A roll's drive and the grip of the product on it. The drive holds one speed
/// over each control cycle; its acceleration is the change of that speed from
/// one cycle to the next over the cycle, and its jerk the change of the
/// acceleration over the cycle, so what the limits bound is what a speeds file
/// written once a cycle shows.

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

/// The drive's speed for the next cycle of `cycleMs` (above 0) when `askedMMin`
/// is asked of it. The asked speed is clamped into the range; the drive then
/// takes, within its acceleration and jerk, the acceleration that brings it
/// nearest the speed while it can still bring the acceleration back to 0 at
/// the jerk limit without passing it (time-optimal, no overshoot). A speed it
/// can reach in this cycle and stop at is given exactly, to the bit.
DriveCycle FollowDrive(const DriveLimits& limits, const DriveState& now, double askedMMin, double cycleMs);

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
/// grip's acceleration towards the roll's speed, until it holds again.
GripCycle FollowGrip(double itemMMin, double rollMMin, double gripAccMMinS, double cycleMs);
