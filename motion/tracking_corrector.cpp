#include "motion/tracking_corrector.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "model/Unt_rolls.h"
#include "model/unt_items.h"
#include "motion/Unt_motion.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

/// Both limits are kept with this much to spare, so that the offsets recovered
/// from the roll speeds (a difference of two rounded speeds) never read as
/// past them.
constexpr double kMargin = 1e-9;

/// The longest look-ahead of one plan, steps: beyond it an item is so far from
/// its edge that the plan only needs the direction.
constexpr double kMaxHorizon = 4000;

/// The hold never brings the closest input gap nearer than this on the rolls, mm.
constexpr double kHoldGapMm = 95;
/// The hold is planned for input gaps of at least this share of the output
/// period (at the start-up settings the closest the input comes): closer ones,
/// which only a wide variation brings, are opened by the edges as they pass,
/// and planning for them would never let a roll slow down at all.
constexpr double kHoldClosestShare = 2.0 / 3.0;
/// What Roll 1 keeps between the newest item on it and the one still on First, mm.
constexpr double kSafeGapMm = 95;
/// The slowest a roll is planned to run, m/min: a standing roll, with a little
/// to spare so that the rounding of the speed chain never reads as backwards.
constexpr double kSlowest = 1e-6;
/// Bounds of the planned speed of the held rolls against nominal.
constexpr double kScaleFloor = 0.2;
constexpr double kScaleCeiling = 2.0;
/// The settled offsets take at most this share of the speed limit; the rest is
/// for the corrections around them.
constexpr double kSettledShare = 0.6;
/// An item that cannot be held any longer lands at least this many pitches
/// behind the one before it.
constexpr double kShortestPitch = 0.5;
/// ... and this much earlier than the most it could be held, so that the next
/// ones have room again, ms.
constexpr double kOffGridMs = 100;
/// Plans this short are worked out step by step.
constexpr double kExactSteps = 8;
/// The smallest share of the planned work the last edge takes.
constexpr double kLeastLastShare = 0.2;
/// An edge before the last ends an item's window with its offset this share
/// of the way towards what the follower's window asks for, less the share of
/// the input's spread one window's reach covers (so not at all while it covers
/// half of it or more).
constexpr double kCarryShare = 0.5;
/// ... and never past this share of the speed limit.
constexpr double kCarryCap = 0.9;

double Clamp(double v, double lo, double hi) { return v < lo ? lo : (v > hi ? hi : v); }

double MoveToward(double from, double to, double maxStep) { return Clamp(to, from - maxStep, from + maxStep); }

/// Sum over a plan of `n` steps that starts from offset `o0`, ramps at `a` per
/// step to the plateau `p` and ramps on to `oEnd` by the end, in the continuous
/// approximation; valid while |p - o0| + |p - oEnd| <= a * n.
double PlanArea(double p, double o0, double oEnd, double a, double n) {
  const double d0 = p - o0, d1 = p - oEnd;
  return p * n - (d0 > 0 ? 1 : -1) * d0 * d0 / (2 * a) - (d1 > 0 ? 1 : -1) * d1 * d1 / (2 * a);
}

/// The plateau of the plan whose sum is `want`, within the reach of `n` steps;
/// the nearest end of the reach when `want` lies beyond it.
double SolvePlateau(double want, double o0, double oEnd, double a, double n) {
  if (!std::isfinite(a)) return want / n;
  const double span = a * n;
  if (std::fabs(o0 - oEnd) >= span) return oEnd;  // no time for more than getting there
  double lo = (o0 + oEnd - span) / 2, hi = (o0 + oEnd + span) / 2;
  if (want <= PlanArea(lo, o0, oEnd, a, n)) return lo;
  if (want >= PlanArea(hi, o0, oEnd, a, n)) return hi;
  // The sum rises with the plateau and is quadratic in it between the two
  // ends' offsets: find the piece that holds `want` and solve it there. The
  // planner asks this for every driven roll at every step.
  const double m0 = std::min(o0, oEnd), m1 = std::max(o0, oEnd);
  double segLo = lo, segHi = hi;
  if (m0 > lo && want <= PlanArea(m0, o0, oEnd, a, n)) {
    segHi = m0;
  } else if (m1 < hi && want >= PlanArea(m1, o0, oEnd, a, n)) {
    segLo = m1;
  } else {
    segLo = std::max(lo, m0);
    segHi = std::min(hi, m1);
  }
  const double mid = 0.5 * (segLo + segHi);
  const double s0 = mid > o0 ? 1 : -1, s1 = mid > oEnd ? 1 : -1;
  // want = q2 p^2 + q1 p + q0 on this piece.
  const double q2 = -(s0 + s1) / (2 * a);
  const double q1 = n + (s0 * o0 + s1 * oEnd) / a;
  const double q0 = -(s0 * o0 * o0 + s1 * oEnd * oEnd) / (2 * a) - want;
  double p = kNaN;
  if (q2 == 0) {
    p = -q0 / q1;
  } else {
    const double disc = q1 * q1 - 4 * q2 * q0;
    if (disc >= 0) {
      // The root on the rising side of the parabola, in the stable form.
      const double root = std::sqrt(disc);
      const double t = -0.5 * (q1 + (q1 >= 0 ? root : -root));
      const double r1 = t / q2, r2 = t != 0 ? q0 / t : kNaN;
      const auto inside = [&](double r) { return r >= segLo - 1e-9 * (1 + std::fabs(r)) && r <= segHi + 1e-9 * (1 + std::fabs(r)); };
      p = inside(r1) ? r1 : (inside(r2) ? r2 : kNaN);
    }
  }
  if (std::isfinite(p)) return Clamp(p, segLo, segHi);
  for (int it = 0; it < 60; ++it) {
    const double m = 0.5 * (segLo + segHi);
    (PlanArea(m, o0, oEnd, a, n) < want ? segLo : segHi) = m;
  }
  return 0.5 * (segLo + segHi);
}

/// The offset for the next step of an `n`-step plan whose offsets sum to
/// `want` exactly: each step within `a` of the one before (from `o0`), the
/// last within `a` of `oEnd`, all within +-`vMax`, as flat as that allows.
double SolveSteps(double want, double o0, double oEnd, double a, double vMax, int n) {
  if (!std::isfinite(a)) return want / n;
  auto value = [&](double p, int j) {
    double v = Clamp(p, oEnd - a * (n + 1 - j), oEnd + a * (n + 1 - j));
    v = Clamp(v, o0 - a * j, o0 + a * j);
    return Clamp(v, -vMax, vMax);
  };
  auto sum = [&](double p) {
    double total = 0;
    for (int j = 1; j <= n; ++j) total += value(p, j);
    return total;
  };
  double lo = -vMax, hi = vMax;
  if (want <= sum(lo)) return value(lo, 1);
  if (want >= sum(hi)) return value(hi, 1);
  for (int it = 0; it < 50; ++it) {
    const double mid = 0.5 * (lo + hi);
    (sum(mid) < want ? lo : hi) = mid;
  }
  return value(0.5 * (lo + hi), 1);
}

}  // namespace

void TrackingCorrector::Reset() {
  plans_.clear();
  offsets_.clear();
  planned_.clear();
  haveLast_ = false;
  stepMs_ = 0;
  adopted_ = false;
  havePlanned_ = false;
  haveExitPos_ = false;
  lastEnteredMs_ = kNaN;
}

double TrackingCorrector::EdgeMm(const cls_motion& motion, std::size_t i, const cls_item& item) {
  const cls_roll& roll = *motion.Rolls.At(i);
  return (roll.GetLeft() + roll.GetWidth() - item.Width() / 2) / roll.SpaceRatio * 1000.0;
}

TrackingCorrector::Plan* TrackingCorrector::Find(const cls_item* item) {
  for (auto it = plans_.rbegin(); it != plans_.rend(); ++it)
    if (it->Item == item) return &*it;
  return nullptr;
}

double TrackingCorrector::TransitMs(std::size_t k, double scale) const {
  const std::size_t n = lengthMm_.size() - 1;
  double ms = 0;
  for (std::size_t j = 1; j <= k && j <= n; ++j) {
    const bool scaled = j < n || n == 1;
    ms += 60.0 * lengthMm_.at(j) / (scaled ? scale * nomVel_.at(j) : nomVel_.at(j));
  }
  return ms;
}

double TrackingCorrector::ScaleFor(double ms) const {
  const std::size_t n = lengthMm_.size() - 1;
  // The transit is a fixed part (the last roll, unless it is the only one) and
  // a part inversely proportional to the scale.
  const double fixed = n == 1 ? 0.0 : 60.0 * lengthMm_.at(n) / nomVel_.at(n);
  const double scaledAtOne = TransitMs(n, 1.0) - fixed;
  const double rest = ms - fixed;
  if (!(rest > 0) || !(scaledAtOne > 0)) return scaleMax_;
  return Clamp(scaledAtOne / rest, scaleMin_, scaleMax_);
}

void TrackingCorrector::PlanEntry(Plan& p) {
  const std::size_t n = lengthMm_.size() - 1;
  const double nominal = TransitMs(n, 1.0);
  if (!std::isfinite(p.EnteredMs)) p.EnteredMs = havePlanned_ ? lastPlannedExitMs_ + periodMs_ - nominal : 0.0;
  if (!havePlanned_) {
    p.ExitMs = p.EnteredMs + nominal;
  } else {
    // One pitch after the item before, unless that asks more hold than the line
    // can give (then it lands early, off the pitch) or more hurry (then a slot
    // stays empty and it lands whole pitches later).
    double exit = lastPlannedExitMs_ + periodMs_;
    const double mostHold = p.EnteredMs + TransitMs(n, scaleMin_);
    const double mostHurry = p.EnteredMs + TransitMs(n, scaleMax_);
    // An item that cannot be held as long lands as early as the safe distance
    // allows, so that as few as possible leave the pitch.
    if (exit > mostHold) exit = std::max(mostHold - kOffGridMs, lastPlannedExitMs_ + kShortestPitch * periodMs_);
    for (int k = 0; k < 64 && exit < mostHurry; ++k) exit += periodMs_;
    p.ExitMs = exit;
  }
  p.Slots = havePlanned_ ? (p.ExitMs - lastPlannedExitMs_) / periodMs_ : 1.0;
  p.Scale = ScaleFor(p.ExitMs - p.EnteredMs);
  lastPlannedExitMs_ = p.ExitMs;
  havePlanned_ = true;
}

CorrectionOutcome TrackingCorrector::HandOver(cls_motion& motion, const cls_roll& roll, double t) {
  const std::size_t count = motion.Rolls.Count();
  if (count < 3 || roll.Items.empty() || lengthMm_.size() != count - 1 || !(periodMs_ > 0)) return {};
  const std::size_t b = static_cast<std::size_t>(static_cast<std::uint32_t>(roll.Index));
  const cls_item& item = *roll.Items.back();
  // The centre crossed during this step, at the roll's speed, and has run on
  // past the edge since: the exact moment it crossed.
  const double speed = roll.GetSpeed();
  const double past = item.GetPos() * 1000.0 - EdgeMm(motion, b, item);
  const double crossedMs = speed > 0 ? t - past / (speed / 60.0) : t;
  if (b == 0) {
    if (Find(&item)) return {};  // back and forth across the edge after a rescale
    Plan p;
    p.Item = &item;
    p.EnteredMs = crossedMs;
    p.InGapMs = crossedMs - lastEnteredMs_;
    lastEnteredMs_ = crossedMs;
    PlanEntry(p);
    plans_.push_back(p);
  } else if (b + 2 < count) {
  } else if (b == count - 2) {
    for (auto it = plans_.begin(); it != plans_.end(); ++it) {
      if (it->Item != &item) continue;
      // Those behind keep their distances to this one, wherever it really left.
      const double late = crossedMs - it->ExitMs;
      if (std::isfinite(late)) {
        for (auto later = it + 1; later != plans_.end(); ++later) later->ExitMs += late;
        lastPlannedExitMs_ += late;
      }
      plans_.erase(it);
      break;
    }
    exitPosMm_ = item.GetPos() * 1000.0;
    exitAtMs_ = t;
    haveExitPos_ = true;
  }
  return {};
}

void TrackingCorrector::Sync(const cls_motion& motion) {
  // The plans follow the items on the driven rolls one to one; anything else
  // (a corrector chosen in mid-run, items sent back by a rescale) rebuilds them
  // from the line as it stands, planning the items it has not seen enter.
  const std::size_t count = motion.Rolls.Count();
  std::size_t onLine = 0;
  const cls_item* oldest = nullptr;
  for (std::size_t i = count - 2; i >= 1; --i) {
    const cls_roll& r = *motion.Rolls.At(i);
    if (!oldest && !r.Items.empty()) oldest = r.Items.back();
    onLine += r.Items.size();
  }
  if (onLine == plans_.size() && (onLine == 0 || plans_.front().Item == oldest)) return;
  std::deque<Plan> rebuilt;
  for (std::size_t i = count - 2; i >= 1; --i) {
    const cls_roll& r = *motion.Rolls.At(i);
    for (auto it = r.Items.rbegin(); it != r.Items.rend(); ++it) {
      if (const Plan* known = Find(*it)) {
        rebuilt.push_back(*known);
        continue;
      }
      Plan p;
      p.Item = *it;
      p.EnteredMs = kNaN;
      p.InGapMs = kNaN;
      PlanEntry(p);
      rebuilt.push_back(p);
    }
  }
  plans_ = std::move(rebuilt);
}

void TrackingCorrector::BeginUpdate(cls_motion& motion, double t) {
  const std::size_t count = motion.Rolls.Count();
  if (count < 3) return;
  if (offsets_.size() != count) {
    offsets_.assign(count, 0.0);
    adopted_ = false;
  }
  if (!adopted_) {
    // Taking over a running line: start from the offsets it runs with, so the
    // first step's change is measured from them.
    bool moving = false;
    for (std::size_t i = 1; i + 1 < count; ++i) moving = moving || motion.Rolls.At(i)->GetSpeed() != 0;
    for (std::size_t i = 1; i + 1 < count; ++i)
      offsets_.at(i) =
          moving ? motion.Rolls.At(i)->GetSpeed() - motion.Rolls.At(i + 1)->GetSpeed() + motion.VelStep : 0.0;
    adopted_ = true;
  }
  // The start command asks for time 0 again after a pause: nothing moves until
  // the next tick, so the offsets stay.
  stepMs_ = haveLast_ && t > lastMs_ ? t - lastMs_ : 0.0;
  if (!haveLast_ || t > lastMs_) {
    lastMs_ = t;
    haveLast_ = true;
  }

  // The line as it stands: lengths, nominal speeds (the last roll runs at
  // Last's speed, so an item leaves it at the pitch it has) and the bounds of
  // the hold, which keep the closest input gap apart by more than an item and
  // the settled offsets well inside the speed limit.
  const std::size_t n = count - 2;
  const double vout = motion.Rolls.At(count - 1)->GetSpeed();
  lengthMm_.assign(n + 1, 0.0);
  nomVel_.assign(n + 1, 0.0);
  periodMs_ = motion.RollData.at(n).Period;
  bool sane = vout > 0 && periodMs_ > 0 && std::isfinite(periodMs_);
  for (std::size_t j = 1; j <= n; ++j) {
    const cls_roll& r = *motion.Rolls.At(j);
    lengthMm_.at(j) = r.GetWidth() / r.SpaceRatio * 1000.0;
    nomVel_.at(j) = j < n ? motion.RollData.at(j).NomVel : vout;
    sane = sane && nomVel_.at(j) > 0.1 && lengthMm_.at(j) > 0 && std::isfinite(lengthMm_.at(j));
  }
  if (!sane) {
    periodMs_ = 0;
    planned_.assign(count, 0.0);
    return;
  }
  const double vMax = std::fabs(motion.RollData.at(n).MaxVel);
  const double inVel = motion.GetInVel();
  const double closestInMs =
      inVel > 0 ? std::max(std::max(1, motion.MeanD - motion.VarD) * 60.0 / inVel, kHoldClosestShare * periodMs_)
                : kInf;
  // The closest gap on each held roll: the closest input gap, of which the
  // edges before that roll have already taken their share towards the period.
  const double holdMs = TransitMs(n, 1.0) - (n == 1 ? 0.0 : 60.0 * lengthMm_.at(n) / nomVel_.at(n));
  double need = 0, before = 0;
  for (std::size_t j = 1; j <= n; ++j) {
    if (!(j < n || n == 1)) continue;
    const double closestMs = closestInMs + (periodMs_ - closestInMs) * std::max(0.0, before / holdMs);
    need = std::max(need, kHoldGapMm * 60.0 / (closestMs * nomVel_.at(j)));
    before += 60.0 * lengthMm_.at(j) / nomVel_.at(j);
  }
  scaleMin_ = Clamp(need, kScaleFloor, 1.0);
  const double lastHeld = n == 1 ? vout : nomVel_.at(n - 1);
  scaleMax_ = Clamp((kSettledShare * vMax + vout - motion.VelStep) / lastHeld, 1.0, kScaleCeiling);
  if (n == 1) scaleMax_ = Clamp((kSettledShare * vMax + vout) / vout, 1.0, kScaleCeiling);

  // The last edge's share of the planned work, against the others': all of
  // it when one window's reach covers the spread of the input, less as the
  // acceleration limit narrows the reach, since the last edge also mends what
  // the others could not do.
  const double maxAcc = std::fabs(motion.RollData.at(n).MaxAcc);
  const double reachMm = maxAcc / 60000.0 * periodMs_ * periodMs_ / 4.0 / 60.0;
  const double spreadMm = inVel > 0 ? std::max(0, motion.VarD) * vout / inVel : 0.0;
  reachShare_ = maxAcc == 0 || !(spreadMm > 0) ? 1.0 : Clamp(reachMm / spreadMm, 0.0, 1.0);
  lastShare_ = std::max(reachShare_, kLeastLastShare);

  Sync(motion);
  for (Plan& p : plans_) p.Scale = ScaleFor(p.ExitMs - p.EnteredMs);

  // The lowest speed of each roll in the coming step: never backwards, and
  // Roll 1 never so slow that the item still on First, which runs at its own
  // speed, closes in on the newest item on Roll 1 to less than a safe distance
  // before it crosses. Each roll further on keeps fast enough that the one
  // before it can still reach its lowest speed within its own limits.
  floors_.assign(count, kSlowest);
  if (stepMs_ > 0) {
    const double kappa = stepMs_ / 60.0;
    const cls_roll& first = *motion.Rolls.At(0);
    const cls_roll& roll1 = *motion.Rolls.At(1);
    if (!first.Items.empty() && !roll1.Items.empty()) {
      const cls_item& c = *first.Items.back();
      const double s0 = first.GetSpeed();
      const double gapMm = (roll1.Items.front()->GetPos() - c.GetPos()) * 1000.0;
      const double toEdge = EdgeMm(motion, 0, c) - c.GetPos() * 1000.0;
      const double stepsLeft = s0 > 0 ? std::max(1.0, toEdge / (s0 * kappa)) : kMaxHorizon;
      floors_.at(1) = std::max(kSlowest, s0 - (gapMm - kSafeGapMm) / (kappa * stepsLeft));
    }
    for (std::size_t j = 2; j <= n; ++j) {
      const cls_RollData& r = motion.RollData.at(j - 1);
      const double reach = r.MaxAcc == 0 ? kInf : std::fabs(r.MaxAcc) * stepMs_ / 60000.0;
      const double most = std::min(std::fabs(r.MaxVel), offsets_.at(j - 1) + reach);
      floors_.at(j) = std::max(kSlowest, floors_.at(j - 1) + motion.VelStep - most);
    }
  }

  // Each roll settles at the mean of the speeds its items' plans ask for, so
  // that it changes by a little as each item comes and goes rather than by a
  // whole item's hold when its oldest one leaves; an empty roll at the speed of
  // the newest plan. The plans run in line order, oldest first, one per item.
  planned_.assign(count, vout);
  const double newestScale = plans_.empty() ? 1.0 : plans_.back().Scale;
  std::size_t next = 0;
  for (std::size_t j = n; j >= 1; --j) {
    const cls_roll& r = *motion.Rolls.At(j);
    double sum = 0;
    std::size_t known = 0;
    for (auto it = r.Items.rbegin(); it != r.Items.rend(); ++it) {
      const Plan* p = nullptr;
      if (next < plans_.size() && plans_[next].Item == *it)
        p = &plans_[next++];
      else
        p = Find(*it);
      if (p) {
        sum += p->Scale;
        ++known;
      }
    }
    const double scale = known > 0 ? sum / static_cast<double>(known) : newestScale;
    planned_.at(j) = (j < n || n == 1) ? scale * nomVel_.at(j) : nomVel_.at(j);
  }
}

double TrackingCorrector::Offset(cls_motion& motion, std::size_t i, double /*t*/) {
  const std::size_t count = motion.Rolls.Count();
  if (count < 3 || offsets_.size() != count || planned_.size() != count) return 0;
  double& o0 = offsets_.at(i);
  if (!(stepMs_ > 0)) return o0;
  const cls_RollData& rec = motion.RollData.at(i);
  const double vMax = std::fabs(rec.MaxVel) * (1 - kMargin);
  if (!(vMax > 0)) return o0 = 0;  // Max Vel 0: no correction
  const double a = rec.MaxAcc == 0 ? kInf : std::fabs(rec.MaxAcc) * stepMs_ / 60000.0 * (1 - kMargin);
  const double velStep = motion.VelStep;
  const std::size_t n = count - 2;  // driven rolls
  const bool last = i == n;
  const cls_roll& roll = *motion.Rolls.At(i);
  const cls_roll& next = *motion.Rolls.At(i + 1);
  const double sNext = next.GetSpeed();
  const double bias = planned_.at(i) - planned_.at(i + 1) + velStep;
  const double kappa = stepMs_ / 60.0;  // mm per step per m/min
  const double vout = motion.Rolls.At(count - 1)->GetSpeed();
  const double nowMs = lastMs_ - stepMs_;  // the positions are those at the end of the last step

  const double floorSpeed = floors_.at(i);
  // The highest offset: the oldest item here must not close in on the newest
  // item of the next roll to less than a safe distance, counting the way it
  // needs to stop closing at the acceleration limit.
  double ceilingOffset = kInf;
  if (!roll.Items.empty() && !next.Items.empty()) {
    const double gapMm = (next.Items.front()->GetPos() - roll.Items.back()->GetPos()) * 1000.0 - kSafeGapMm;
    const double brake = std::isfinite(a) ? a * kappa : kInf;  // mm per step, per step
    // Largest closing c (mm per step) with c + c^2 / (2 brake) <= gap.
    const double c = gapMm <= 0 ? 0.0 : (std::isfinite(brake) ? brake * (std::sqrt(1 + 2 * gapMm / brake) - 1) : gapMm);
    ceilingOffset = velStep + c / kappa;
  }
  auto finish = [&](double want) {
    if (!std::isfinite(want)) want = bias;
    want = std::min(want, ceilingOffset);
    want = std::max(want, floorSpeed - sNext + velStep);
    double o = MoveToward(o0, Clamp(want, -vMax, vMax), a);
    if (!std::isfinite(o)) o = MoveToward(o0, 0.0, a);
    o0 = o;
    return o;
  };

  if (roll.Items.empty() || !(periodMs_ > 0)) return finish(bias);
  const cls_item& b = *roll.Items.back();
  // The plans run in line order, so the follower's plan is the one after it.
  std::size_t planAt = plans_.size();
  for (std::size_t k = plans_.size(); k-- > 0;)
    if (plans_[k].Item == &b) {
      planAt = k;
      break;
    }
  if (planAt == plans_.size()) return finish(bias);
  Plan* plan = &plans_[planAt];
  const double posMm = b.GetPos() * 1000.0;
  const double edgeMm = EdgeMm(motion, i, b);

  // The ghost: where this item should be now, a target distance behind the
  // item ahead of it (the newest item on the next roll, or on Last). That
  // distance is what the plans' times at the next edge ask for at the next
  // roll's planned speed; on Last it is a whole number of pitches.
  const cls_item* ahead = next.Items.empty() ? nullptr : next.Items.front();
  const Plan* aheadPlan = ahead && !last ? Find(ahead) : nullptr;
  double leaderMm = kNaN;
  if (ahead && (last || aheadPlan)) {
    leaderMm = ahead->GetPos() * 1000.0;
  } else if (last && haveExitPos_) {
    leaderMm = exitPosMm_ + vout / 60.0 * (nowMs - exitAtMs_);
  }
  if (!std::isfinite(leaderMm)) {
    if (last) return finish(bias);
    // Nobody close ahead: on time at this roll's edge, so that the remaining
    // way at the planned speeds takes it to Last when its plan says.
    const double dueMs = plan->ExitMs - (TransitMs(n, plan->Scale) - TransitMs(i, plan->Scale));
    const double steps = std::clamp((dueMs - nowMs) / stepMs_, 1.0, kMaxHorizon);
    const double want = (edgeMm - posMm) / kappa - steps * (sNext - velStep);
    return finish(SolvePlateau(want - (bias - o0) / 2, o0, bias, a, steps));
  }
  const double pitchMm = vout / 60.0 * periodMs_;
  // The distance an item of plan `p` is to keep behind the item of plan `pa`
  // ahead of it once past an edge before the last.
  auto targetBehind = [&](const Plan& p, const Plan& pa) {
    double gapMs;
    if (std::isfinite(p.InGapMs)) {
      // Each edge takes a share of the way from the input gap to the planned
      // output gap; the last edge a smaller one, for it also lands the item
      // exactly and mends what the others left.
      const double outMs = p.ExitMs - pa.ExitMs;
      const double share = static_cast<double>(i) / (static_cast<double>(n - 1) + lastShare_);
      gapMs = p.InGapMs + (outMs - p.InGapMs) * share;
    } else {
      const double dueB = p.ExitMs - (TransitMs(n, p.Scale) - TransitMs(i + 1, p.Scale));
      const double dueA = pa.ExitMs - (TransitMs(n, pa.Scale) - TransitMs(i + 1, pa.Scale));
      gapMs = dueB - dueA;
    }
    return std::max(planned_.at(i + 1) / 60.0 * gapMs, kHoldGapMm);
  };
  const double targetMm = last ? pitchMm * plan->Slots : targetBehind(*plan, *aheadPlan);
  double ghostMm = leaderMm - targetMm;
  double e = ghostMm - posMm;
  const double ghostStep = (last ? vout : sNext) * kappa;
  auto horizon = [&](double gMm) {
    if (!(ghostStep > 1e-9)) return kMaxHorizon;
    return std::clamp(std::floor((edgeMm - gMm) / ghostStep) + 1, 1.0, kMaxHorizon);
  };
  double steps = horizon(ghostMm);

  if (!last) {
    // The offset need not be back at the bias when this item crosses: what it
    // is then starts the follower's window. Where the acceleration limit
    // narrows the reach, ending part of the way towards the offset the
    // follower needs on average lets a run of gaps wanting the same way share
    // one plateau instead of each ramping up from the bias and back.
    double endOffset = bias;
    const double carry = kCarryShare - reachShare_;
    if (carry > 0 && roll.Items.size() >= 2 && ghostStep > 1e-9) {
      const cls_item& f = *roll.Items.at(roll.Items.size() - 2);
      const Plan* fp = planAt + 1 < plans_.size() && plans_[planAt + 1].Item == &f ? &plans_[planAt + 1] : Find(&f);
      if (fp) {
        // Both ride this roll until this item crosses, so the follower's gap
        // is the one its window starts from.
        const double fTargetMm = targetBehind(*fp, *plan);
        const double gapMm = posMm - f.GetPos() * 1000.0;
        const double fSteps = std::max(1.0, fTargetMm / ghostStep);
        const double fMean = velStep + (gapMm - fTargetMm) / (kappa * fSteps);
        endOffset = Clamp(bias + carry * (Clamp(fMean, -vMax, vMax) - bias), -kCarryCap * vMax, kCarryCap * vMax);
      }
    }
    const double want = e / kappa + steps * velStep;
    return finish(SolvePlateau(want - (endOffset - o0) / 2, o0, endOffset, a, steps));
  }

  if (!plan->SlotsFixed) {
    // Too far behind to make its slot: it lands on the next whole pitch (or a
    // later one), and a slot stays empty.
    double slots = plan->Slots;
    for (int extra = 0; extra < 8; ++extra) {
      const double want = e / kappa + steps * velStep;
      const double reach = std::isfinite(a) ? PlanArea(std::min(SolvePlateau(kInf, o0, bias, a, steps), vMax), o0, bias, a, steps)
                                            : vMax * steps;
      if (want <= reach + 1e-9) break;
      const double to = std::floor(slots + 1e-9) + 1;
      ghostMm -= pitchMm * (to - slots);
      e -= pitchMm * (to - slots);
      steps = horizon(ghostMm);
      slots = to;
    }
    if (slots != plan->Slots) {
      // A slot holds every item behind this one as much longer. It is taken
      // only while each of them could still be held that long and a pitch
      // more; else this item lands late, off the grid, and the line keeps its
      // hold. Slots taken freely would drive the line to the end of its hold
      // whenever the limits leave many items out of reach, and there every
      // item that comes early must land off the grid.
      const double laterMs = (slots - plan->Slots) * periodMs_;
      const double mostMs = TransitMs(n, scaleMin_);
      for (const Plan& later : plans_) {
        if (!(later.ExitMs > plan->ExitMs) || !std::isfinite(later.EnteredMs)) continue;
        if (later.ExitMs + laterMs + periodMs_ > later.EnteredMs + mostMs) {
          slots = plan->Slots;
          ghostMm = leaderMm - pitchMm * slots;
          e = ghostMm - posMm;
          steps = horizon(ghostMm);
          break;
        }
      }
    }
    if (slots != plan->Slots) {
      const double laterMs = (slots - plan->Slots) * periodMs_;
      for (Plan& later : plans_)
        if (later.ExitMs > plan->ExitMs) later.ExitMs += laterMs;
      plan->ExitMs += laterMs;
      lastPlannedExitMs_ += laterMs;
      plan->Slots = slots;
    }
    plan->SlotsFixed = true;
  }

  const double want = e / kappa + steps * velStep;  // sum of the offsets over the plan
  if (steps == 1) return finish(want);  // lands on the ghost in this step
  // Planned to meet the ghost a step early and run the last step at the bias,
  // which leaves every plan a step to spare. Near the end the plan is worked
  // out step by step, so the item lands on the ghost exactly.
  const double m = steps - 1;
  const double wantM = want - bias;
  if (m <= kExactSteps) return finish(SolveSteps(wantM, o0, bias, a, vMax, static_cast<int>(m)));
  return finish(SolvePlateau(wantM - (bias - o0) / 2, o0, bias, a, m));
}
