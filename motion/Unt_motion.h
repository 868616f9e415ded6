#pragma once
/// The speed planner and corrector of the roll line: the motion parameters, the
/// nominal plan, the per-item correction and the roll speeds over time.
///
/// Units: distances mm, speeds m/min, times ms of simulation time, accelerations
/// (m/min) per minute. The parameters are 32-bit integers, everything derived a
/// 64-bit float.

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "motion/corr_shape.h"
#include "motion/corrector.h"
#include "motion/drive.h"
#include "motion/item_view.h"

class cls_rolls;
class cls_roll;
class cls_items;

/// One roll's motion record: nine 64-bit floats, copied by value. All-zero
/// correction fields (CorrStart, CorrVel, AccTime, DecTime) mean no correction.
struct cls_RollData {
  double NomVel = 0;     ///< nominal speed, m/min
  double NomDist = 0;    ///< nominal distance between items on this roll, mm
  double CorrStart = 0;  ///< start of the current correction, ms
  double CorrVel = 0;    ///< signed peak offset of the relative speed, m/min
  double Period = 0;     ///< output period, the length of one correction, ms
  double AccTime = 0;    ///< ramp-up time, ms
  double DecTime = 0;    ///< ramp-down time, ms
  double MaxVel = 0;     ///< limit on |CorrVel|, m/min
  double MaxAcc = 0;     ///< limit on |acceleration|, (m/min)/min
};

class cls_motion {
 public:
  /// Receives the planner's messages to the user (a modal box in the window, a
  /// recorder in tests). Without one the message goes to standard error.
  using MessageHook = std::function<void(const std::string&)>;
  static void SetMessageHook(MessageHook hook);

  /// Keeps both references (not owned; both must outlive the planner), then
  /// ResetRollData and PlanRollSpeeds.
  cls_motion(cls_rolls& rolls, cls_items& items);

  /// One zeroed record per roll of the line (none for an empty line).
  void ResetRollData();
  /// The nominal plan: VelStep, CorrTime, NomVel/NomDist/Period of every record,
  /// the speeds of First and Last. Does nothing while MeanD, OutDist or OutVel
  /// is 0 or the line is empty.
  void PlanRollSpeeds();
  /// A hand-over from `roll` at time `t` (ms), passed to the corrector in use.
  /// The draft sizes the correction of `roll` from the DistPrev of its oldest
  /// item, which is being handed on; nothing for the input conveyor.
  /// `roll`'s queue must not be empty.
  CorrectionOutcome CorrectRoll(const cls_roll& roll, double t);
  /// Speeds of the driven rolls at time `t` (ms), from Last downwards: each is
  /// the next roll's speed minus VelStep plus the corrector's offset.
  void UpdateRollSpeeds(double t);
  /// Chooses the corrector; the new one starts from the line as it stands and
  /// takes over from the next UpdateRollSpeeds. Choosing the one in use keeps it.
  void SetCorrector(CorrectorKind kind);
  CorrectorKind GetCorrector() const { return corrector_->Kind(); }
  /// The corrector's check of what it keeps for speed (Corrector::Validate).
  void Validate() const { corrector_->Validate(*this); }
  /// MaxVel (m/min) and MaxAcc ((m/min)/min) of every record.
  void SetCorrLimits(double maxVel, double maxAcc);
  /// The offset (m/min) that record `r`'s correction contributes at time `t`
  /// (ms), shaped by corr_shape::Offset. Inline: every driven roll asks at
  /// every tick, and the divisions of the rolls' ramps then overlap instead of
  /// waiting on each other.
  static double CorrOffset(const cls_RollData& r, double t) {
    return corr_shape::Offset(t, r.CorrStart, r.CorrVel, r.Period, r.AccTime, r.DecTime);
  }

  std::int32_t GetOutDist() const { return OutDist; }
  void SetOutDist(std::int32_t v);  ///< stores and re-plans
  std::int32_t GetOutVel() const { return OutVel; }
  void SetOutVel(std::int32_t v);  ///< stores and re-plans
  std::int32_t GetInVel() const { return InVel; }
  void SetInVel(std::int32_t v);  ///< stores and re-plans

  std::int32_t MeanD = 0;   ///< mean input distance, mm; written directly, re-plan after
  std::int32_t VarD = 0;    ///< maximum input variation, mm; written directly
  double CorrTime = 0;      ///< correction time, ms
  std::uint8_t Profile = 0; ///< 0 linear, 1 triangular; written directly, re-plan after
  double VelStep = 0;       ///< nominal speed step between adjacent rolls, m/min
  cls_rolls& Rolls;         ///< not owned
  cls_items& Items;         ///< not owned; the planner itself does not read it
  /// Where the correctors read the items' places; exact unless the one who
  /// runs the sensors fills it. Owned; reads Items.
  ItemView View;
  /// Record i belongs to roll i. Use .at(): an index past the end throws.
  std::vector<cls_RollData> RollData;
  /// By roll index, speeds each roll's drive gives exactly in the coming step
  /// (within DriveWindow), written before each UpdateRollSpeeds by whoever
  /// runs the drives; the tracking corrector keeps its rolls inside them, and
  /// with the draft the driven rolls' are left unbounded. Empty: no drive
  /// limits (the designed line).
  std::vector<SpeedWindow> Windows;
  /// The most speed difference between neighbours, m/min, an item handed over
  /// takes at once: the grip's acceleration times the step, written with
  /// Windows. Infinite: any (the designed line, or no grip).
  double HandOverStepMMin = std::numeric_limits<double>::infinity();
  /// Flights fixed to Last for the tracking corrector to land items in, mm: flight
  /// k's centre leaves Last once Last has run (cls_roll::RunMm) FlightPhaseMm +
  /// k x FlightPitchMm. FlightPitchMm 0: none, the target is OutDist; else the
  /// flights govern and OutDist means nothing to the tracking corrector.
  double FlightPitchMm = 0;
  double FlightPhaseMm = 0;

 private:
  std::unique_ptr<Corrector> corrector_;  ///< owned; never null
  /// corrector_ is the draft, whose offsets the speed chain works out from the
  /// records itself: set with corrector_, so the chain asks no virtual question.
  bool draft_ = true;
  std::int32_t OutDist = 0;  ///< mm
  std::int32_t OutVel = 0;   ///< m/min
  std::int32_t InVel = 0;    ///< m/min
};

inline double DraftCorrector::Offset(cls_motion& motion, std::size_t i, double t) {
  return cls_motion::CorrOffset(motion.RollData.at(i), t);
}
