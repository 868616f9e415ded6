#include "motion/Unt_motion.h"

#include <cmath>
#include <cstddef>
#include <iostream>
#include <utility>

#include "model/Unt_rolls.h"
#include "model/unt_items.h"

namespace {

/// Function-local so that a hook set from another translation unit's static
/// initialiser cannot run before the storage exists.
cls_motion::MessageHook& Hook() {
  static cls_motion::MessageHook hook;
  return hook;
}

void ShowMessage(const std::string& text) {
  if (Hook()) {
    Hook()(text);
  } else {
    std::cerr << text << '\n';
  }
}

/// 32-bit difference that wraps on overflow instead of being undefined, as the
/// parameters' integer arithmetic always has.
std::int32_t Diff32(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

}  // namespace

void cls_motion::SetMessageHook(MessageHook hook) { Hook() = std::move(hook); }

cls_motion::cls_motion(cls_rolls& rolls, cls_items& items)
    : Rolls(rolls), Items(items), View(items), corrector_(MakeCorrector(CorrectorKind::Draft)) {
  draft_ = corrector_->Kind() == CorrectorKind::Draft;
  ResetRollData();
  PlanRollSpeeds();
}

void cls_motion::ResetRollData() {
  RollData.clear();
  RollData.resize(Rolls.Count());
  corrector_->Reset();
}

void cls_motion::SetOutDist(std::int32_t v) {
  OutDist = v;
  PlanRollSpeeds();
}

void cls_motion::SetOutVel(std::int32_t v) {
  OutVel = v;
  PlanRollSpeeds();
}

void cls_motion::SetInVel(std::int32_t v) {
  InVel = v;
  PlanRollSpeeds();
}

void cls_motion::PlanRollSpeeds() {
  if (MeanD == 0) return;
  if (OutDist == 0) return;
  if (OutVel == 0) return;
  const std::size_t count = Rolls.Count();
  if (count == 0) return;

  const double rate = static_cast<double>(OutVel) * 1000.0 / static_cast<double>(OutDist);  // items/min
  // A one-roll line has no step to take; dividing by zero would put NaN speeds
  // on the rolls.
  VelStep = count > 1 ? static_cast<double>(Diff32(OutVel, InVel)) / static_cast<double>(count - 1) : 0.0;
  CorrTime = static_cast<double>(Diff32(MeanD, VarD)) * 60000.0 / (static_cast<double>(MeanD) * rate);

  const double period = 60000.0 / rate;
  auto setRecord = [&](std::size_t i, double nomVel) {
    cls_RollData& r = RollData.at(i);
    r.NomVel = nomVel;
    r.NomDist = nomVel * 1000.0 / rate;
    r.Period = period;
  };
  auto planLinear = [&] {
    for (std::size_t i = 0; i < count; ++i) setRecord(i, InVel + static_cast<double>(i) * VelStep);
  };

  switch (Profile) {
    case 0:
      planLinear();
      break;
    case 1: {
      // Without a driven roll the slope has no steps to span; such a line gets
      // the linear plan.
      if (count < 3) {
        planLinear();
        break;
      }
      const std::size_t driven = count - 2;
      const double v1 = InVel - 2.0 * VelStep;
      const double slope = (OutVel - v1) / static_cast<double>(driven);
      setRecord(0, InVel);
      // Record i sits i - 1 slope steps past the corner, so Last gets OutVel.
      for (std::size_t i = 1; i < count; ++i) setRecord(i, v1 + static_cast<double>(i - 1) * slope);
      break;
    }
    default:
      ShowMessage("Unexpected rolls speed profile!");
      break;
  }

  Rolls.At(0)->SetSpeed(RollData.at(0).NomVel);
  Rolls.At(count - 1)->SetSpeed(RollData.at(count - 1).NomVel);
}

CorrectionOutcome cls_motion::CorrectRoll(const cls_roll& roll, double t) {
  return corrector_->HandOver(*this, roll, t);
}

void cls_motion::SetCorrector(CorrectorKind kind) {
  if (corrector_ && corrector_->Kind() == kind) return;
  corrector_ = MakeCorrector(kind);
  draft_ = corrector_->Kind() == CorrectorKind::Draft;
}

namespace {

/// The chain with the offsets asked of `corrector`, for every corrector but the
/// draft. Kept out of line: inlined, the registers its calls need would be saved
/// and restored on the draft's path at every tick as well.
[[gnu::noinline]] void ChainThroughCorrector(cls_motion& motion, Corrector& corrector, double t) {
  std::vector<std::unique_ptr<cls_roll>>& rolls = motion.Rolls.Rolls;
  corrector.BeginUpdate(motion, t);
  for (std::size_t i = rolls.size() - 2; i >= 1; --i) {
    const double offset = corrector.Offset(motion, i, t);
    const double next = rolls[i + 1]->GetSpeed();
    rolls[i]->SetSpeed(next + (offset - motion.VelStep));
  }
}

/// cls_motion::CorrOffset of records `a` (lane 0) and `b` (lane 1) at `t` ms:
/// the same shape on Lanes, so each lane has CorrOffset's bits.
corr_shape::Lanes CorrOffsets(const cls_RollData& a, const cls_RollData& b, double t) {
  using corr_shape::Lanes;
  return corr_shape::Offset(Lanes{t, t}, Lanes{a.CorrStart, b.CorrStart}, Lanes{a.CorrVel, b.CorrVel},
                            Lanes{a.Period, b.Period}, Lanes{a.AccTime, b.AccTime}, Lanes{a.DecTime, b.DecTime});
}

}  // namespace

void cls_motion::UpdateRollSpeeds(double t) {
  const std::size_t count = Rolls.Count();
  if (count < 2) return;
  // From the last driven roll upstream: each hangs from the one after it.
  if (!draft_ || RollData.size() < count) {
    ChainThroughCorrector(*this, *corrector_, t);
    return;
  }
  // The designed correction reads only its records, so its offsets are worked
  // out here, two rolls at a time in the two lanes of corr_shape::Lanes: one
  // division does for both rolls, and each lane, its step included, has the
  // bits CorrOffset - VelStep has for its roll. A roll left over takes
  // CorrOffset itself. The draft's BeginUpdate is the interface's, which does
  // nothing, and its Offset is CorrOffset of the record, read here from the
  // records whose count was checked above. Everything the loop reads is held
  // in locals, as the speed label's flag is a byte that could otherwise be any
  // of them.
  const std::unique_ptr<cls_roll>* rolls = Rolls.Rolls.data();
  const cls_RollData* records = RollData.data();
  const double velStep = VelStep;
  const corr_shape::Lanes velSteps = {velStep, velStep};
  double next = rolls[count - 1]->GetSpeed();
  std::size_t i = count - 2;
  for (; i >= 2; i -= 2) {
    const corr_shape::Lanes steps = CorrOffsets(records[i], records[i - 1], t) - velSteps;
    next += steps[0];
    rolls[i]->SetSpeed(next);
    next += steps[1];
    rolls[i - 1]->SetSpeed(next);
  }
  if (i == 1) {
    next += CorrOffset(records[1], t) - velStep;
    rolls[1]->SetSpeed(next);
  }
}

void cls_motion::SetCorrLimits(double maxVel, double maxAcc) {
  for (cls_RollData& r : RollData) {
    r.MaxVel = maxVel;
    r.MaxAcc = maxAcc;
  }
}
