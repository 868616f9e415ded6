#include "motion/corrector.h"

#include <cmath>
#include <cstddef>
#include <stdexcept>

#include "model/Unt_rolls.h"
#include "model/unt_items.h"
#include "motion/Unt_motion.h"
#include "motion/tracking_corrector.h"

namespace {

/// +1 or -1 for a non-zero value (what value / |value| truncates to), 0 for 0 or
/// NaN. Never casts a NaN or an infinity to an integer.
int Sign(double v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

/// Replaces `value` by the signed limit times the sign of `value` when the
/// limit's magnitude does not cover it; equal magnitudes pass. Returns whether
/// it replaced.
bool ApplyLimit(double& value, double limit) {
  if (std::fabs(limit) >= std::fabs(value)) return false;
  value = limit * Sign(value);
  return true;
}

/// Out of line, so that the hand-over's own path keeps no registers for
/// building the exception.
[[noreturn, gnu::noinline]] void ThrowNoItemToHandOver() {
  throw std::out_of_range("hand-over from a roll with no item on it");
}

}  // namespace

const char* CorrectorName(CorrectorKind kind) {
  switch (kind) {
    case CorrectorKind::Draft: return "draft";
    case CorrectorKind::Tracking: return "tracking";
  }
  return "draft";
}

std::optional<CorrectorKind> CorrectorFromName(std::string_view name) {
  for (CorrectorKind k : kCorrectorKinds)
    if (name == CorrectorName(k)) return k;
  return std::nullopt;
}

std::unique_ptr<Corrector> MakeCorrector(CorrectorKind kind) {
  if (kind == CorrectorKind::Tracking) return std::make_unique<TrackingCorrector>();
  return std::make_unique<DraftCorrector>();
}

CorrectionOutcome DraftCorrector::HandOver(cls_motion& motion, const cls_roll& roll, double t) {
  const auto b = static_cast<std::size_t>(static_cast<std::uint32_t>(roll.Index));
  if (b == 0) return {};
  cls_RollData& r = motion.RollData.at(b);
  // back() of an empty queue would read past its end. Asked for as empty()
  // rather than through at(size() - 1): a deque's size and index are each some
  // node arithmetic, at every hand-over.
  if (roll.Items.empty()) ThrowNoItemToHandOver();
  const double distPrev = motion.View.DistPrevMm(*roll.Items.back());

  r.CorrStart = t;
  // Without a planned period there is no time to spread a correction over.
  if (r.Period == 0 || !std::isfinite(r.Period)) {
    r.CorrVel = 0;
    r.AccTime = 0;
    r.DecTime = 0;
    return {};
  }

  const double error = r.NomDist - distPrev;
  double corrVel = (-120.0 * error) / r.Period;
  // Sized on the unlimited speed: the triangle whose ramps last half a period.
  double acc = corrVel * 120000.0 / r.Period;
  const bool speedLimited = ApplyLimit(corrVel, r.MaxVel);
  const bool accLimited = ApplyLimit(acc, r.MaxAcc);
  r.CorrVel = corrVel;
  r.AccTime = std::fabs(acc) > 1e-20 ? corrVel * 60000.0 / acc : 0.0;
  r.DecTime = r.AccTime;
  return {true, speedLimited, accLimited};
}
