#pragma once
/// The statistics of one run as it goes: per item from the simulation's
/// observer seat, per tick from AfterTick, and the summary whenever asked. The
/// batch driver (Runner) and the window's live statistics both measure with
/// it, so the window shows exactly the batch tool's figures.

#include <cstdint>
#include <string>
#include <vector>

#include "batch/run.h"

namespace batch {

class RunMeter final : public SimListener {
 public:
  /// `sim` is not owned and must outlive the meter; its line must be built
  /// (after StartUp) and stay as it is while the meter lives: a new line is a
  /// new run and takes a new meter. From `opt` the meter takes the warm-up and
  /// the tolerances. Install it as `sim.Observer` to feed it.
  RunMeter(const Simulation& sim, const RunOptions& opt);

  void ItemArrived(double t, std::int32_t nextSpacing) override;
  void ItemLeft(double t, double distPrev) override;
  void RollCorrected(double t, const CorrectionOutcome& c) override;

  /// After every tick: the roll speeds and the neighbours on the line.
  void AfterTick();

  /// The summary of the run so far; Stopped and the stall time are the
  /// driver's to fill.
  Summary Figures() const;
  /// One record per item that entered, by entry number.
  const std::vector<ItemRecord>& Items() const { return items_; }
  std::vector<ItemRecord> TakeItems() { return std::move(items_); }

  /// The roll speeds of the last tick (m/min) and the rolls' names, First to Last.
  const std::vector<double>& SpeedRow() const { return speedRow_; }
  const std::vector<std::string>& RollNames() const { return names_; }
  /// Items measured so far, items that left, and when the last one left (ms).
  std::uint64_t Measured() const { return measured_; }
  std::uint64_t Left() const { return left_; }
  double LastLeftMs() const { return lastLeftMs_; }

 private:
  /// Corrections sized (input conveyor excluded) and how many of them hit a limit.
  struct CorrectionCounts {
    std::uint64_t Computed = 0;
    std::uint64_t SpeedLimited = 0;
    std::uint64_t AccLimited = 0;
  };

  const Simulation& sim_;
  std::vector<double> tolerancesMm_;
  std::vector<ItemRecord> items_;
  double warmupEndMs_;
  bool defaultWarmup_;
  std::uint64_t left_ = 0;
  std::uint64_t settleItems_ = 0;  ///< items to leave before the default warm-up ends
  std::uint64_t measured_ = 0;
  double lastLeftMs_ = 0;
  CorrectionCounts corrections_;  ///< since the start of the run
  CorrectionCounts base_;         ///< as the warm-up ended
  std::vector<RollStats> rolls_;
  std::vector<double> speedRow_;
  std::vector<std::string> names_;
  double minPitch_;
  std::uint64_t touches_ = 0;
  /// By entry number: the item's follower is closer than an item length (0 or 1).
  std::vector<std::uint8_t> touching_;
  /// By roll: each driven roll's offset against the next at the last tick, m/min.
  std::vector<double> offsets_;
  std::uint64_t speedViolationTicks_ = 0, accViolationTicks_ = 0;
  double speedViolationPeak_ = 0;  ///< m/min
  double accViolationPeak_ = 0;    ///< m/min per s
};

}  // namespace batch
