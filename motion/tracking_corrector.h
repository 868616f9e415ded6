#pragma once
/// The tracking corrector: every step it re-plans each driven roll's offset
/// from the measured positions, within both limits, so that each item reaches
/// Last exactly one output distance behind the one before, or a whole number of
/// them when the line lets a slot go; with flights, in the next free flight. The design is explained in
/// docs/correctors.md.
///
/// Units inside: positions mm, speeds and offsets m/min, times ms.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "motion/corrector.h"
#include "motion/drive.h"
#include "motion/plan_solve.h"

class cls_item;
class ItemView;
class cls_roll;

class TrackingCorrector final : public Corrector {
 public:
  CorrectorKind Kind() const override { return CorrectorKind::Tracking; }
  void Reset() override;
  CorrectionOutcome HandOver(cls_motion& motion, const cls_roll& roll, double t) override;
  void BeginUpdate(cls_motion& motion, double t) override;
  double Offset(cls_motion& motion, std::size_t i, double t) override;
  /// While the line's settings are those of the last update: what follows from
  /// them alone is what a fresh reading gives, and, unless due again, every
  /// plan's scale is what its times give; to the bit.
  void Validate(const cls_motion& motion) const override;

 private:
  /// One item between its crossing into Roll 1 and its crossing into Last.
  struct Plan {
    const cls_item* Item = nullptr;  ///< not owned; only compared and read while on the driven rolls
    double EnteredMs = 0;            ///< when its centre crossed into Roll 1
    double InGapMs = 0;              ///< time after the item before it; NaN: not seen
    double ExitMs = 0;               ///< when its centre is to cross into Last
    double Slots = 1;                ///< output distances it is to land behind the item before it
    /// With flights: the flight it is to cross into Last in, whole; between two
    /// for an item landing off the flights. ExitMs is that flight's crossing.
    double Flight = 0;
    double Scale = 1;                ///< planned speed of rolls 1 to N - 1 against nominal
    bool SlotsFixed = false;         ///< the last roll has checked the slot can be made
  };

  /// What one driven roll's offset for the coming step is worked out from.
  struct RollStep {
    std::size_t I = 0, N = 0;  ///< this roll's index; the number of driven rolls
    bool Last = false;         ///< the last driven roll, which lands items on Last
    const cls_roll* Roll = nullptr;
    const cls_roll* Next = nullptr;
    const ItemView* View = nullptr;  ///< where the items are read
    double O0 = 0;             ///< the offset of the step before, m/min
    double VMax = 0;           ///< the speed limit, with the margin, m/min
    double A = 0;              ///< the most change of offset in one step, m/min; infinite: no limit
    double VelStep = 0;        ///< the planned speed step, m/min
    double SNext = 0;          ///< the next roll's speed for the coming step, m/min
    double Bias = 0;           ///< the offset this roll settles at, m/min
    double Kappa = 0;          ///< mm one step covers per m/min
    double Vout = 0;           ///< Last's speed, m/min
    double NowMs = 0;          ///< the time the positions are of
    double FloorOffset = 0;    ///< the lowest offset: the roll's floor, m/min
    double CeilingOffset = 0;  ///< the highest offset: the safe gap to the next roll's newest item, m/min
    /// The speeds the roll's drive gives exactly in the coming step; null: any.
    const SpeedWindow* Window = nullptr;
    /// The most speed difference to the next roll an item handed over takes at once, m/min; infinite: any.
    double HandOverMMin = std::numeric_limits<double>::infinity();
  };
  /// The place the oldest item on a roll is steered to, and the plan's length.
  struct Ghost {
    double LeaderMm = 0;  ///< the item ahead, where it is now (LeaderMm)
    double PosMm = 0;     ///< the item, where it is now
    double EdgeMm = 0;    ///< where it crosses the roll's edge
    double StepMm = 0;    ///< how far the ghost moves in one step
    double GhostMm = 0;   ///< the target distance behind the leader
    double ErrorMm = 0;   ///< GhostMm - PosMm
    double Steps = 1;     ///< steps until the ghost reaches the edge
  };

  /// Whether roll `j` of `n` driven rolls runs at its plan's scale: all but the
  /// last, which runs at Last's speed, unless it is the only one.
  static bool Held(std::size_t j, std::size_t n) { return j < n || n == 1; }
  /// Nominal time from the crossing into Roll 1 to the crossing into roll `k`'s
  /// successor, with rolls before the last at `scale` times nominal, ms.
  double TransitMs(std::size_t k, double scale) const;
  /// TransitMs(N, scale) - TransitMs(k, scale), N the number of driven rolls, to the bit, ms.
  double RestOfTransitMs(std::size_t k, double scale) const;
  /// Roll `j`'s speed at `scale` times nominal where it is held, but not below its own least, m/min.
  double HeldSpeed(std::size_t j, double scale) const;
  /// The part of the transit no scale changes: the last roll's, unless it is the only one, ms.
  double UnheldMs() const;
  /// The speed scale that makes the transit last `ms`, within its bounds (the
  /// rolls at their own least held there).
  double ScaleFor(double ms) const;
  /// Sets ExitMs, Slots and Scale of an item entering the driven rolls.
  void PlanEntry(Plan& p);
  /// When an item entering at `enteredMs` is planned to cross into Last, ms.
  double PlannedExitMs(double enteredMs) const;
  /// Whether an item that cannot be held any longer lands at the shortest
  /// pitch, as the edges can keep that plan while one window's reach covers at
  /// least half the input's spread; else a little short of the most hold.
  bool EarlyLandingFrees() const;
  /// Before `p` is planned: lands early instead the item on Roll 1 with the
  /// shortest way, where the hold cannot keep `p` a pitch behind.
  void LandEarlyAhead(const Plan& p);
  /// With flights: the next free flight an item entering at `enteredMs` can
  /// reach, or where between two it lands when the line cannot hold it that long.
  double FlightFor(double enteredMs) const;
  /// When flight `flight`'s centre crosses into Last, ms.
  double FlightExitMs(double flight) const { return flightZeroMs_ + flight * flightMs_; }
  /// The hand-over into Roll 1 and out of the last driven roll.
  void Entered(const cls_item& item, double crossedMs);
  /// `posMm`: where the item is, as the view has it, at `t`; `ownLength`:
  /// it keeps its length (cls_items::OwnLengths).
  void Left(const cls_item& item, double crossedMs, double posMm, double t, bool ownLength);
  inline void Sync(const cls_motion& motion);
  /// Sync's rebuilding of the plans from the line as it stands.
  void Rebuild(const cls_motion& motion);
  /// Counts the items on each driven roll and where its oldest one's plan is
  /// if the plans follow the line one to one; the oldest item on the driven
  /// rolls (null: none).
  inline const cls_item* ReadRolls(const cls_motion& motion);
  Plan* Find(const cls_item* item);
  /// `item`'s plan: the one at `at` when it is that item's, else searched for.
  inline Plan* PlanOf(const cls_item* item, std::size_t at);
  /// Where the centre of `item` crosses the right edge of roll `i`, mm.
  static inline double EdgeMm(const cls_motion& motion, std::size_t i, const cls_item& item);

  /// Whether the line's settings changed since the last update; keeps them.
  inline bool LineChanged(const cls_motion& motion);
  /// The steps of BeginUpdate, in order.
  inline void AdoptOffsets(const cls_motion& motion);
  inline void AdvanceClock(double t);
  /// BeginUpdate's work, before readyCount_ is set from what it left.
  void Update(cls_motion& motion, double t);
  /// Lengths, nominal speeds and the period; false when nothing can be planned.
  bool ReadLine(const cls_motion& motion);
  /// Each roll's most change of speed in the coming step (stepAcc_).
  inline void SetStepLimits(const cls_motion& motion);
  void ShareWork(const cls_motion& motion);
  void SetHoldBounds(const cls_motion& motion);
  inline void SetFloors(const cls_motion& motion);
  /// The settled speeds, worked out again (WorkOutSettledSpeeds) only when due.
  inline void SetSettledSpeeds(const cls_motion& motion);
  void WorkOutSettledSpeeds(const cls_motion& motion);
  /// Roll `j`'s settled speed from its items' plans, and what it was worked out from.
  void SettleRoll(const cls_motion& motion, std::size_t j);
  /// With flights: where they are on Last as of the positions, and the plans' crossings from them.
  void PlaceFlights(const cls_motion& motion);

  /// The steps of Offset: what the roll works from, what it aims at, and that
  /// aim within the floor, the ceiling and both limits. Those marked inline are
  /// defined, and used, in the corrector's own file only.
  inline RollStep StepOf(const cls_motion& motion, std::size_t i, double vMax) const;
  static inline double CeilingOffset(const RollStep& s);
  static inline double Bounded(const RollStep& s, double want);
  /// `offset` moved into the drive's window, where the speed chain makes of it a speed there.
  static double InWindow(const RollStep& s, double offset);
  double Aim(const cls_motion& motion, const RollStep& s);
  /// Where the item ahead of `b`, the oldest one, is now, mm, as the place
  /// of b's back with their centres together (so that the distance between
  /// the two is a centre distance); NaN: nobody close ahead. `aheadPlan` is
  /// its plan, before the last edge.
  inline double LeaderMm(const RollStep& s, const cls_item& b, const Plan*& aheadPlan);
  double OnTimeAtEdge(const RollStep& s, const Plan& plan, double posMm, double edgeMm) const;
  double PitchMm(const RollStep& s) const;
  inline double TargetBehindMm(const RollStep& s, const Plan& p, const Plan& pa) const;
  static void SetGhost(Ghost& g, double targetMm);
  static double Horizon(const Ghost& g);
  inline double CarriedEndOffset(const RollStep& s, std::size_t planAt, double posMm, double ghostStepMm);
  /// `endOffset` moved so that the item crossing at it does not slide onto the next roll.
  static double HandOverOffset(const RollStep& s, double endOffset);
  static double ReachSum(const RollStep& s, double steps);
  /// The first slot or flight from `at` on (whole pitches of `pitchMm` later)
  /// that the last edge can reach, with `g` moved onto it.
  static double FirstReachable(double at, double pitchMm, const RollStep& s, Ghost& g);
  void ReleaseSlots(const RollStep& s, Plan& plan, Ghost& g);
  /// With flights: the last edge's ghost is the centre of the plan's flight.
  static void SetFlightGhost(const cls_motion& motion, const Plan& plan, const cls_item& item, Ghost& g);
  void ReleaseFlights(std::size_t planAt, Ghost& g, const RollStep& s);
  /// Whether plan `at` can take flight `to`, with those behind it that would
  /// then come within half a flight of the one ahead moved on by whole flights;
  /// `apply`: and do it.
  bool MoveFlights(std::size_t at, double to, bool apply);
  bool LineCanHoldLonger(const Plan& plan, double laterMs) const;
  double Land(const RollStep& s, const Ghost& g);

  std::vector<Plan> plans_;       ///< oldest first, in line order
  std::vector<Plan> rebuilt_;     ///< scratch for Sync, kept for its capacity
  std::vector<double> offsets_;   ///< by roll index, as applied for the current step
  std::vector<double> planned_;   ///< by roll index: the speed each roll settles to, m/min
  /// The rolls' items and plans planned_ was worked out from: by roll index,
  /// the count and the oldest item; settledStale_: a plan or its scale changed since.
  std::vector<std::size_t> settledCount_;
  std::vector<const cls_item*> settledOldest_;
  bool settledStale_ = true;
  /// By roll index, as of this step's Sync: items on the roll, and the index in
  /// plans_ of its oldest one's plan if they follow the line one to one.
  std::vector<std::size_t> rollCount_, rollStart_;
  std::vector<const cls_item*> rollOldest_;  ///< by roll index, as of this step's Sync: its oldest item; null: none
  std::vector<double> floors_;    ///< by roll index: the lowest speed for the coming step, m/min
  std::vector<double> stepAcc_;   ///< by roll index: the most change of speed in the coming step, m/min; infinite: no limit
  /// The rolls offsets_, planned_, floors_ and stepAcc_ all have a place for,
  /// as the last update left them (only it and Reset set this); 0: not all.
  std::size_t readyCount_ = 0;
  double lastMs_ = 0;             ///< time of the last planned step; valid when haveLast_
  bool haveLast_ = false;
  double stepMs_ = 0;             ///< length of the step being planned; 0: hold the offsets
  double kappa_ = 0;              ///< mm the step being planned covers per m/min
  bool adopted_ = false;          ///< offsets_ describe the rolls (after the first call)
  /// The line's geometry and nominal speeds as of the last update.
  std::vector<double> lengthMm_, nomVel_;
  /// By roll index: the least scale a held roll runs at, for its own closest
  /// gap; deepOrder_: the held rolls, the highest of these first.
  std::vector<double> leastScale_;
  std::vector<std::size_t> deepOrder_;
  /// Parts of the transit at nominal speeds, from the line as of the last update, ms:
  /// all of it, the last roll's (which no scale changes), and the rest.
  double nominalMs_ = 0, unheldMs_ = 0, heldAtOneMs_ = 0;
  /// Plan::Scale runs from scaleDeepest_ (the lowest of leastScale_) to
  /// scaleMax_; below scaleMin_ (the highest) some held rolls stay at their least.
  double scaleMin_ = 1, scaleMax_ = 1, scaleDeepest_ = 1;
  double periodMs_ = 0;                 ///< output period
  /// With flights: one flight's passing time (the period then), and when
  /// flight 0's centre crosses into Last at Last's speed, ms; 0: no flights.
  double flightMs_ = 0, flightZeroMs_ = 0;
  double lastShare_ = 1;                ///< the last edge's share of the planned work
  double reachShare_ = 1;               ///< share of the input's spread one window's reach covers, at most 1
  std::vector<double> edgeShare_;       ///< by roll index: the share of the way its edge takes (TargetBehindMm)
  /// The line's settings the last update worked from (valid when haveLine_;
  /// lineSane_: whether anything can be planned on it).
  std::vector<double> line_;
  bool haveLine_ = false, lineSane_ = false;
  bool rescale_ = true;  ///< a plan's times changed: the scales are to be worked out again
  double lastPlannedExitMs_ = 0;        ///< ExitMs of the newest item planned; valid when havePlanned_
  double lastPlannedFlight_ = 0;        ///< its Flight, with flights
  bool havePlanned_ = false;
  double lastEnteredMs_ = 0;            ///< when the newest item crossed into Roll 1; NaN: none
  /// The last item handed to Last: its position at the end of that step, its
  /// length (NaN: as long as the item behind it) and when.
  double exitPosMm_ = 0, exitLengthMm_ = 0, exitAtMs_ = 0;
  bool haveExitPos_ = false;
  /// The last edge's landing solves' halvings, kept from one to the next (only they change it).
  plan_solve::HalvingPath landingPath_;
};
