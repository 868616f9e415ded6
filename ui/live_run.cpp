#include "ui/live_run.h"

void LiveRun::ReadNames() {
  if (!sim_.SimRolls) return;
  const cls_rolls& line = *sim_.SimRolls;
  const std::size_t n = line.Count();
  if (names_.size() == n) return;  // the line is rebuilt only through a reset
  names_.resize(n);
  for (std::size_t i = 0; i < n; ++i) names_.at(i) = line.At(i)->Name;
}

void LiveRun::AfterTick() {
  ++version_;
  if (!sim_.SimRolls) return;
  ReadNames();
  const cls_rolls& line = *sim_.SimRolls;
  row_.resize(line.Count());
  for (std::size_t i = 0; i < row_.size(); ++i) row_.at(i) = line.At(i)->GetSpeed();
  speeds_.Add(sim_.SimTime, row_);
}

void LiveRun::Reset() {
  ++version_;
  speeds_.Clear();
  names_.clear();
  ReadNames();
}
