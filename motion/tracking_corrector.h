#pragma once
/// The tracking corrector: every step it re-plans each driven roll's offset
/// from the measured positions, within both limits, so that each item reaches
/// Last exactly one output distance behind the one before, or a whole number of
/// them when the line lets a slot go. The design is explained in
/// docs/correctors.md.
///
/// Units inside: positions mm, speeds and offsets m/min, times ms.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "motion/corrector.h"

class cls_item;

class TrackingCorrector final : public Corrector {
 public:
  CorrectorKind Kind() const override { return CorrectorKind::Tracking; }
  void Reset() override;
  CorrectionOutcome HandOver(cls_motion& motion, const cls_roll& roll, double t) override;
  void BeginUpdate(cls_motion& motion, double t) override;
  double Offset(cls_motion& motion, std::size_t i, double t) override;

 private:
  /// One item between its crossing into Roll 1 and its crossing into Last.
  struct Plan {
    const cls_item* Item = nullptr;  ///< not owned; only compared and read while on the driven rolls
    double EnteredMs = 0;            ///< when its centre crossed into Roll 1
    double InGapMs = 0;              ///< time after the item before it; NaN: not seen
    double ExitMs = 0;               ///< when its centre is to cross into Last
    double Slots = 1;                ///< output distances it is to land behind the item before it
    double Scale = 1;                ///< planned speed of rolls 1 to N - 1 against nominal
    bool SlotsFixed = false;         ///< the last roll has checked the slot can be made
  };

  /// Nominal time from the crossing into Roll 1 to the crossing into roll `k`'s
  /// successor, with rolls before the last at `scale` times nominal, ms.
  double TransitMs(std::size_t k, double scale) const;
  /// The speed scale that makes the transit last `ms`, within its bounds.
  double ScaleFor(double ms) const;
  /// Sets ExitMs, Slots and Scale of an item entering the driven rolls.
  void PlanEntry(Plan& p);
  void Sync(const cls_motion& motion);
  Plan* Find(const cls_item* item);
  /// Where the centre of `item` crosses the right edge of roll `i`, mm.
  static double EdgeMm(const cls_motion& motion, std::size_t i, const cls_item& item);

  std::deque<Plan> plans_;        ///< oldest first, in line order
  std::vector<double> offsets_;   ///< by roll index, as applied for the current step
  std::vector<double> planned_;   ///< by roll index: the speed each roll settles to, m/min
  std::vector<double> floors_;    ///< by roll index: the lowest speed for the coming step, m/min
  double lastMs_ = 0;             ///< time of the last planned step; valid when haveLast_
  bool haveLast_ = false;
  double stepMs_ = 0;             ///< length of the step being planned; 0: hold the offsets
  bool adopted_ = false;          ///< offsets_ describe the rolls (after the first call)
  /// The line's geometry and nominal speeds as of the last update.
  std::vector<double> lengthMm_, nomVel_;
  double scaleMin_ = 1, scaleMax_ = 1;  ///< bounds of Plan::Scale
  double periodMs_ = 0;                 ///< output period
  double lastShare_ = 1;                ///< the last edge's share of the planned work
  double reachShare_ = 1;               ///< share of the input's spread one window's reach covers, at most 1
  double lastPlannedExitMs_ = 0;        ///< ExitMs of the newest item planned; valid when havePlanned_
  bool havePlanned_ = false;
  double lastEnteredMs_ = 0;            ///< when the newest item crossed into Roll 1; NaN: none
  /// The last item handed to Last: its position at the end of that step and when.
  double exitPosMm_ = 0, exitAtMs_ = 0;
  bool haveExitPos_ = false;
};
