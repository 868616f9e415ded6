#pragma once
/// What the window keeps of the run since the last reset for its live views:
/// every roll's speed over the last minute. Fed after every tick and told of
/// every reset; bounded in memory however long the run.

#include <string>
#include <vector>

#include "batch/speed_history.h"
#include "sim/simulation.h"

class LiveRun {
 public:
  /// `sim` is not owned and must outlive this.
  explicit LiveRun(const Simulation& sim) : sim_(sim) {}

  /// After every tick: the clock and the roll speeds.
  void AfterTick();
  /// The clock is back at 0 and the line empty (or rebuilt).
  void Reset();

  const batch::SpeedHistory& Speeds() const { return speeds_; }
  /// The line's roll names, First to Last, as the last tick saw them.
  const std::vector<std::string>& RollNames() const { return names_; }
  /// Counts ticks and resets, so a view can tell whether anything changed since it last looked.
  unsigned long long Version() const { return version_; }

 private:
  void ReadNames();

  const Simulation& sim_;
  batch::SpeedHistory speeds_;
  std::vector<double> row_;
  std::vector<std::string> names_;
  unsigned long long version_ = 0;
};
