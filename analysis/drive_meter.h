#pragma once
/// What each roll's drive did over a physical line's run: the figures to size
/// a drive from. Fed once at the start and after every tick, the rows a
/// speeds file has; before the first, every speed asked and given was 0.
/// Acceleration and jerk are those of the speeds a cycle holds (the change
/// from one row to the next over the cycle, and of that again).

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "sim/line.h"

class Simulation;

namespace batch {

/// One drive's figures over a run; speeds m/min, accelerations m/min per s,
/// jerk m/min per s^2, times s.
struct DriveFigures {
  std::string Name;
  double PeakAccMMinS = 0;    ///< largest |acceleration| given
  double RmsAccMMinS = 0;     ///< root mean square of the acceleration given
  double PeakJerkMMinS2 = 0;  ///< largest |jerk| given
  double MinSpeedMMin = std::numeric_limits<double>::quiet_NaN();  ///< range given; NaN without a row
  double MaxSpeedMMin = std::numeric_limits<double>::quiet_NaN();
  /// Rows at which the drive gave another speed than asked (by more than 1e-5 m/min).
  std::uint64_t ClippedTicks = 0;
  std::uint64_t SlippingTicks = 0;  ///< rows at which an item on the roll slipped
  double ClippedS = 0, SlippingS = 0;  ///< those rows times the cycle
  /// Time the speed asked was beyond each limit: outside the range, changing
  /// faster than the drive's acceleration, its acceleration changing faster
  /// than the jerk, changing faster than the grip follows.
  double OverSpeedS = 0, OverAccS = 0, OverJerkS = 0, OverGripS = 0;
};

/// The run's: the largest of the drives', and the rows at which any drive
/// clipped or any item slipped.
struct DriveRunFigures {
  double PeakAccMMinS = 0, PeakJerkMMinS2 = 0;
  std::uint64_t ClippedTicks = 0, SlippingTicks = 0;
  double ClippedS = 0, SlippingS = 0;
};

class DriveMeter {
 public:
  /// `line` is copied; `names` names the drives, First to Last.
  DriveMeter(const LineDescription& line, std::vector<std::string> names);
  /// One row: each drive's speed given and asked, m/min, and whether an item
  /// slipped on it (empty: no grip).
  void Row(const std::vector<double>& given, const std::vector<double>& asked, const std::vector<std::uint8_t>& slipping);
  /// The row the simulation's drives hold now.
  void Row(const Simulation& sim);
  std::vector<DriveFigures> Figures() const;
  DriveRunFigures RunFigures() const;

 private:
  struct Drive {
    DriveFigures F;
    double Given = 0, Asked = 0;        ///< the last row's speeds
    double GivenAcc = 0, AskedAcc = 0;  ///< the last row's accelerations
    double SumAcc2 = 0;
  };
  LineDescription line_;
  double dtS_;
  double perS_;  ///< 1 / dtS_, so a row multiplies
  std::vector<Drive> drives_;
  double grip_;  ///< m/min per s; infinite without a grip
  std::uint64_t rows_ = 0;
  DriveRunFigures run_;
  std::vector<double> given_, asked_;  ///< Row(sim)'s reused rows
};

}  // namespace batch
