#include "motion/tracking_corrector.h"

#include <algorithm>
#include <cmath>
#include <bit>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

#include "model/Unt_rolls.h"
#include "model/unt_items.h"
#include "motion/Unt_motion.h"
#include "motion/plan_solve.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

/// The corrector's units: positions on the panel m, lengths mm, speeds and
/// offsets m/min, times ms, accelerations (m/min)/min. Every conversion
/// between them is here, each written in the one order of operations the
/// corrector's figures were recorded with.
namespace units {
/// 1 m/min is 1/60 mm per ms.
constexpr double kMPerMinPerMmPerMs = 60.0;
/// 1 (m/min)/min is 1/60000 m/min per ms.
constexpr double kMsPerMin = 60000.0;
constexpr double kMmPerM = 1000.0;

constexpr double Mm(double m) { return m * kMmPerM; }
/// mm per ms at `mPerMin`; times a time in ms, the mm covered.
constexpr double MmPerMs(double mPerMin) { return mPerMin / kMPerMinPerMmPerMs; }
/// ms to cover `mm` at `mPerMin`.
constexpr double TravelMs(double mm, double mPerMin) { return kMPerMinPerMmPerMs * mm / mPerMin; }
/// The speed factor at which `ms` at `mPerMin` spans `mm`.
constexpr double ScaleToSpan(double mm, double ms, double mPerMin) { return kMPerMinPerMmPerMs * mm / (ms * mPerMin); }
/// mm one step of `stepMs` covers per m/min of speed.
constexpr double MmPerStepPerMPerMin(double stepMs) { return stepMs / kMPerMinPerMmPerMs; }
/// m/min gained in `ms` at `perMin` (m/min)/min.
constexpr double SpeedChange(double perMin, double ms) { return perMin * ms / kMsPerMin; }
/// (m/min)/min as m/min per ms.
constexpr double PerMs(double perMin) { return perMin / kMsPerMin; }
}  // namespace units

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
/// What Roll 1 keeps between the newest item on it and the one still on First,
/// and each roll's oldest item from the next roll's newest, mm.
constexpr double kSafeGapMm = 95;
/// The slowest a roll is planned to run, m/min: a standing roll, with a little
/// to spare so that the rounding of the speed chain never reads as backwards.
constexpr double kSlowest = 1e-6;
/// Below this nominal speed a roll is taken as standing and nothing is planned, m/min.
constexpr double kSlowestNominal = 0.1;
/// Bounds of the planned speed of the held rolls against nominal.
constexpr double kScaleFloor = 0.2;
constexpr double kScaleCeiling = 2.0;
/// The settled offsets take at most this share of the speed limit; the rest is
/// for the corrections around them.
constexpr double kSettledShare = 0.6;
/// An item that cannot be held any longer lands at least this many pitches
/// behind the one before it.
constexpr double kShortestPitch = 0.5;
/// ... and, while one window's reach covers less than half the input's spread
/// (kCarryShare), this much earlier than the most it could be held, so that the
/// next ones have room again, ms.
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
/// Where the grip limits the speed change an item handed over takes at once,
/// an edge before the last ends an item's window with the two rolls within
/// this share of it, so the item crosses without sliding.
constexpr double kHandOverShare = 0.5;

/// A ghost that moves less than this per step stands, mm: its horizon is the longest.
constexpr double kStandingMmPerStep = 1e-9;
/// A sum of offsets (m/min times steps) within this of the reach is within it,
/// so that rounding never takes a slot.
constexpr double kReachSlack = 1e-9;
/// A slot count within this of a whole number is that number.
constexpr double kSlotSlack = 1e-9;
/// The most whole pitches an item is planned late on entry; past them the
/// planned transit is beyond any hurry the line can give.
constexpr int kMostLatePitches = 64;
/// The line's settings LineChanged compares besides three for each driven roll.
constexpr std::size_t kLineScalars = 10;
/// Plans the corrector keeps room for from the start (it grows beyond them).
constexpr std::size_t kPlansRoom = 64;
/// The most slots the last edge lets go for one item in one step.
constexpr int kMostSlotsAtOnce = 8;

using plan_solve::Clamp;
using plan_solve::PlanArea;
using plan_solve::SolvePlateau;
using plan_solve::SolveSteps;

double MoveToward(double from, double to, double maxStep) { return Clamp(to, from - maxStep, from + maxStep); }

/// The sum of offsets (m/min times steps) a plan of `steps` must carry to close
/// `errorMm` while the next roll runs `velStep` slower than this one's chain.
double WantSum(double errorMm, double kappa, double steps, double velStep) { return errorMm / kappa + steps * velStep; }

/// `floorMMin` raised, where it must be, so that the roll after an edge can
/// still be fast enough once the item riding up to the edge at `speedMMin`
/// has crossed (in `crossIn` whole steps), rising at most `riseMMin` a step,
/// that the item `gapMm` behind it keeps the safe gap until it crosses too.
/// `toEdge2Mm()` gives that item's way to the edge, asked only when the floor
/// can bind. Without an acceleration limit the rise is infinite: none.
template <class ToEdge>
[[gnu::always_inline]] inline double NextPairFloor(double floorMMin, double speedMMin, double crossIn, double gapMm,
                                                   double riseMMin, double kappa, ToEdge toEdge2Mm) {
  double most = speedMMin - riseMMin * crossIn;
  if (gapMm < kSafeGapMm) most += (kSafeGapMm - gapMm) / kappa;
  if (!(speedMMin > 0) || !(most > floorMMin)) return floorMMin;
  const double then = std::clamp(std::floor(toEdge2Mm() / (speedMMin * kappa)) + 1 - crossIn, 1.0, kMaxHorizon);
  return std::max(floorMMin, speedMMin - (gapMm - kSafeGapMm) / (kappa * then) - riseMMin * crossIn);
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
  haveLine_ = false;
  rescale_ = true;
  settledStale_ = true;
  readyCount_ = 0;
  landingPath_.Clear();
}

// The helpers of each roll's step are inlined where they are used: their
// calls cost more than most of their bodies.
[[gnu::always_inline]] inline double TrackingCorrector::EdgeMm(const cls_motion& motion, std::size_t i, const cls_item& item) {
  const cls_roll& roll = *motion.Rolls.At(i);
  // The half width, read without working out the item's pending place.
  return units::Mm((roll.GetLeft() + roll.GetWidth() - item.HalfWidth()) / roll.SpaceRatio);
}

TrackingCorrector::Plan* TrackingCorrector::Find(const cls_item* item) {
  for (auto it = plans_.rbegin(); it != plans_.rend(); ++it)
    if (it->Item == item) return &*it;
  return nullptr;
}

[[gnu::always_inline]] inline TrackingCorrector::Plan* TrackingCorrector::PlanOf(const cls_item* item, std::size_t at) {
  // An item has one plan at most, so the one at `at`, when it is the item's,
  // is the one the search would find.
  return at < plans_.size() && plans_[at].Item == item ? &plans_[at] : Find(item);
}

// --- Plans: transit times, scales, entry -------------------------------------------

double TrackingCorrector::TransitMs(std::size_t k, double scale) const {
  const std::size_t n = lengthMm_.size() - 1;
  double ms = 0;
  for (std::size_t j = 1; j <= k && j <= n; ++j) ms += units::TravelMs(lengthMm_[j], HeldSpeed(j, scale));
  return ms;
}

double TrackingCorrector::RestOfTransitMs(std::size_t k, double scale) const {
  // TransitMs(n) - TransitMs(k) from one pass: the sum up to k is a prefix of
  // the whole, added in the same order.
  const std::size_t n = lengthMm_.size() - 1;
  double ms = 0, toK = 0;
  for (std::size_t j = 1; j <= n; ++j) {
    ms += units::TravelMs(lengthMm_[j], HeldSpeed(j, scale));
    if (j == k) toK = ms;
  }
  return ms - (k >= n ? ms : toK);
}

double TrackingCorrector::HeldSpeed(std::size_t j, double scale) const {
  const std::size_t n = lengthMm_.size() - 1;
  return Held(j, n) ? std::max(scale, leastScale_[j]) * nomVel_.at(j) : nomVel_.at(j);
}

double TrackingCorrector::UnheldMs() const {
  const std::size_t n = lengthMm_.size() - 1;
  return n == 1 ? 0.0 : units::TravelMs(lengthMm_.at(n), nomVel_.at(n));
}

double TrackingCorrector::ScaleFor(double ms) const {
  // The transit is a fixed part (the last roll, unless it is the only one) and
  // a part inversely proportional to the scale.
  const double rest = ms - unheldMs_;
  if (!(rest > 0) || !(heldAtOneMs_ > 0)) return scaleMax_;
  const double even = heldAtOneMs_ / rest;
  if (even >= scaleMin_ || !(scaleDeepest_ < scaleMin_)) return Clamp(even, scaleMin_, scaleMax_);
  // Deeper than the common bound: each roll whose own bound the scale passes
  // stays at it, and the others share what is left of the transit.
  double fixedMs = 0, freeMs = heldAtOneMs_;
  for (std::size_t k = 0; k < deepOrder_.size(); ++k) {
    const std::size_t j = deepOrder_[k];
    fixedMs += units::TravelMs(lengthMm_[j], leastScale_[j] * nomVel_[j]);
    freeMs -= units::TravelMs(lengthMm_[j], nomVel_[j]);
    if (!(freeMs > 0) || !(rest - fixedMs > 0)) break;
    const double scale = freeMs / (rest - fixedMs);
    if (k + 1 == deepOrder_.size() || scale >= leastScale_[deepOrder_[k + 1]]) return std::max(scale, scaleDeepest_);
  }
  return scaleDeepest_;
}

void TrackingCorrector::PlanEntry(Plan& p) {
  const double nominal = nominalMs_;
  if (!std::isfinite(p.EnteredMs)) p.EnteredMs = havePlanned_ ? lastPlannedExitMs_ + periodMs_ - nominal : 0.0;
  if (flightMs_ > 0) {
    p.Flight = FlightFor(p.EnteredMs);
    p.ExitMs = FlightExitMs(p.Flight);
    lastPlannedFlight_ = p.Flight;
  } else {
    p.ExitMs = havePlanned_ ? PlannedExitMs(p.EnteredMs) : p.EnteredMs + nominal;
  }
  p.Slots = havePlanned_ ? (p.ExitMs - lastPlannedExitMs_) / periodMs_ : 1.0;
  p.Scale = ScaleFor(p.ExitMs - p.EnteredMs);
  lastPlannedExitMs_ = p.ExitMs;
  havePlanned_ = true;
}

double TrackingCorrector::PlannedExitMs(double enteredMs) const {
  const std::size_t n = lengthMm_.size() - 1;
  // One pitch after the item before, unless that asks more hold than the line
  // can give (then it lands early, off the pitch) or more hurry (then a slot
  // stays empty and it lands whole pitches later).
  double exit = lastPlannedExitMs_ + periodMs_;
  const double mostHold = enteredMs + TransitMs(n, scaleDeepest_);
  const double mostHurry = enteredMs + TransitMs(n, scaleMax_);
  // Lands early, off the grid. Off the grid is one miss wherever it lands, so
  // where the edges can keep the plan it lands as close behind the one before
  // as is safe, which frees the most hold for the next ones; where they cannot,
  // a plan far from the item's own course is not kept, those behind move with
  // it and its chase takes the reach they need, so it lands a little short of
  // the most it could be held.
  if (exit > mostHold)
    exit = EarlyLandingFrees() ? lastPlannedExitMs_ + kShortestPitch * periodMs_
                               : std::max(mostHold - kOffGridMs, lastPlannedExitMs_ + kShortestPitch * periodMs_);
  for (int k = 0; k < kMostLatePitches && exit < mostHurry; ++k) exit += periodMs_;
  return exit;
}

bool TrackingCorrector::EarlyLandingFrees() const { return reachShare_ >= kCarryShare; }

void TrackingCorrector::LandEarlyAhead(const Plan& p) {
  // An item that the hold cannot keep a pitch behind the one before lands
  // early; of it and the ones held on Roll 1 behind that roll's oldest (no
  // edge has worked on them yet), the one that came closest behind its own
  // leader has the least way to go.
  if (flightMs_ > 0 || !havePlanned_ || !EarlyLandingFrees() || rollStart_.size() < 2) return;
  const std::size_t n = lengthMm_.size() - 1;
  if (n < 2 || !(lastPlannedExitMs_ + periodMs_ > p.EnteredMs + TransitMs(n, scaleDeepest_))) return;
  const std::size_t from = rollStart_[1] + 1;
  std::size_t best = plans_.size();
  double bestGap = p.InGapMs;
  for (std::size_t k = from; k < plans_.size(); ++k) {
    const Plan& q = plans_[k];
    if (!(std::fabs(q.Slots - 1) <= kSlotSlack) || !(q.InGapMs < bestGap)) continue;
    best = k;
    bestGap = q.InGapMs;
  }
  if (best == plans_.size()) return;
  Plan& q = plans_[best];
  const double exit = plans_[best - 1].ExitMs + kShortestPitch * periodMs_;
  if (exit < q.EnteredMs + TransitMs(n, scaleMax_)) return;
  const double earlierMs = exit - q.ExitMs;
  for (std::size_t k = best; k < plans_.size(); ++k) {
    plans_[k].ExitMs += earlierMs;
    plans_[k].Scale = ScaleFor(plans_[k].ExitMs - plans_[k].EnteredMs);
  }
  q.Slots = kShortestPitch;
  lastPlannedExitMs_ += earlierMs;
  rescale_ = true;
}

double TrackingCorrector::FlightFor(double enteredMs) const {
  const std::size_t n = lengthMm_.size() - 1;
  const double mostHold = enteredMs + TransitMs(n, scaleDeepest_);
  const double mostHurry = enteredMs + TransitMs(n, scaleMax_);
  const auto flightAt = [&](double ms) { return (ms - flightZeroMs_) / flightMs_; };
  // The first flight it can reach that is not the one before's; past the most
  // hold it lands early, off the flights, as on the pitch grid.
  const double earliest = havePlanned_ ? std::max(flightAt(mostHurry), lastPlannedFlight_ + 0.5) : flightAt(mostHurry);
  const double flight = std::ceil(earliest);
  if (FlightExitMs(flight) > mostHold)
    return flightAt(havePlanned_ ? std::max(mostHold - kOffGridMs, lastPlannedExitMs_ + kShortestPitch * periodMs_)
                                 : mostHold);
  return flight;
}

// --- Hand-overs ------------------------------------------------------------------

CorrectionOutcome TrackingCorrector::HandOver(cls_motion& motion, const cls_roll& roll, double t) {
  const std::size_t count = motion.Rolls.Count();
  if (count < 3 || roll.Items.empty() || lengthMm_.size() != count - 1 || !(periodMs_ > 0)) return {};
  const std::size_t b = static_cast<std::size_t>(static_cast<std::uint32_t>(roll.Index));
  const cls_item& item = *roll.Items.back();
  // The centre crossed during this step, at the roll's speed, and has run on
  // past the edge since: the exact moment it crossed.
  const double speed = roll.GetSpeed();
  const double posMm = units::Mm(motion.View.PosM(item));
  const double past = posMm - EdgeMm(motion, b, item);
  const double crossedMs = speed > 0 ? t - past / units::MmPerMs(speed) : t;
  // Between two driven rolls nothing is planned: the plan runs from Roll 1 to Last.
  if (b == 0) Entered(item, crossedMs);
  if (b == count - 2) Left(item, crossedMs, posMm, t, motion.Items.OwnLengths());
  return {};
}

void TrackingCorrector::Entered(const cls_item& item, double crossedMs) {
  if (Find(&item)) return;  // back and forth across the edge after a rescale
  Plan p;
  p.Item = &item;
  p.EnteredMs = crossedMs;
  p.InGapMs = crossedMs - lastEnteredMs_;
  lastEnteredMs_ = crossedMs;
  LandEarlyAhead(p);
  PlanEntry(p);
  plans_.push_back(p);
  settledStale_ = true;
}

void TrackingCorrector::Left(const cls_item& item, double crossedMs, double posMm, double t, bool ownLength) {
  for (auto it = plans_.begin(); it != plans_.end(); ++it) {
    if (it->Item != &item) continue;
    // Those behind keep their distances to this one, wherever it really left.
    const double late = crossedMs - it->ExitMs;
    // Flights stay where they are on Last: those behind keep their flights.
    if (std::isfinite(late) && !(flightMs_ > 0)) {
      for (auto later = it + 1; later != plans_.end(); ++later) later->ExitMs += late;
      lastPlannedExitMs_ += late;
    }
    plans_.erase(it);
    rescale_ = true;
    settledStale_ = true;
    break;
  }
  exitPosMm_ = posMm;
  // An item drawn at the scale is as long as the one behind it, whatever the scale does after.
  exitLengthMm_ = ownLength ? item.GetLengthMm() : kNaN;
  exitAtMs_ = t;
  haveExitPos_ = true;
}

[[gnu::always_inline]] inline void TrackingCorrector::Sync(const cls_motion& motion) {
  // The plans follow the items on the driven rolls one to one; anything else
  // (a corrector chosen in mid-run, items sent back by a rescale) rebuilds them
  // from the line as it stands, planning the items it has not seen enter.
  const cls_item* oldest = ReadRolls(motion);
  const std::size_t onLine = rollStart_[1] + rollCount_[1];
  if (onLine == plans_.size() && (onLine == 0 || plans_.front().Item == oldest)) return;
  Rebuild(motion);
}

void TrackingCorrector::Rebuild(const cls_motion& motion) {
  const std::size_t count = motion.Rolls.Count();
  std::vector<Plan>& rebuilt = rebuilt_;
  rebuilt.clear();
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
  plans_.swap(rebuilt);
  rescale_ = true;
  settledStale_ = true;
}

[[gnu::always_inline]] inline const cls_item* TrackingCorrector::ReadRolls(const cls_motion& motion) {
  const std::size_t count = motion.Rolls.Count();
  if (rollCount_.size() != count) {
    rollCount_.assign(count, 0);
    rollStart_.assign(count, 0);
    rollOldest_.assign(count, nullptr);
  }
  std::size_t before = 0;
  const cls_item* oldest = nullptr;
  for (std::size_t i = count - 2; i >= 1; --i) {
    const auto& items = motion.Rolls.Rolls[i]->Items;
    const std::size_t onRoll = items.size();
    const cls_item* rollOldest = onRoll == 0 ? nullptr : items.back();
    rollStart_[i] = before;
    rollCount_[i] = onRoll;
    rollOldest_[i] = rollOldest;
    if (!oldest) oldest = rollOldest;
    before += onRoll;
  }
  return oldest;
}

void TrackingCorrector::Validate(const cls_motion& motion) const {
  const std::size_t count = motion.Rolls.Count();
  if (readyCount_ != 0 && (offsets_.size() != readyCount_ || planned_.size() != readyCount_ ||
                           floors_.size() != readyCount_ || stepAcc_.size() != readyCount_))
    throw std::logic_error("tracking corrector: the rolls' records are not sized as the last update left them");
  if (!landingPath_.Consistent()) throw std::logic_error("tracking corrector: the landing's kept halvings do not halve");
  if (count < 3 || !haveLine_) return;
  TrackingCorrector fresh = *this;
  if (fresh.LineChanged(motion)) return;  // changed since the update: due to be worked out again
  const auto fail = [](const std::string& what) { throw std::logic_error("tracking corrector: " + what); };
  const auto same = [](double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); };
  if (fresh.ReadLine(motion) != lineSane_) fail("whether the line can be planned differs from its settings");
  if (!lineSane_) return;
  fresh.nominalMs_ = fresh.TransitMs(motion.Rolls.Count() - 2, 1.0);
  fresh.unheldMs_ = fresh.UnheldMs();
  fresh.heldAtOneMs_ = fresh.nominalMs_ - fresh.unheldMs_;
  fresh.ShareWork(motion);
  fresh.SetHoldBounds(motion);
  if (fresh.lengthMm_ != lengthMm_ || fresh.nomVel_ != nomVel_ || !same(fresh.periodMs_, periodMs_))
    fail("the rolls' lengths, nominal speeds or the period differ from the line's");
  if (!same(fresh.nominalMs_, nominalMs_) || !same(fresh.unheldMs_, unheldMs_) || !same(fresh.heldAtOneMs_, heldAtOneMs_))
    fail("the parts of the transit differ from the line's");
  if (!same(fresh.scaleMin_, scaleMin_) || !same(fresh.scaleMax_, scaleMax_) ||
      !same(fresh.scaleDeepest_, scaleDeepest_) || fresh.deepOrder_ != deepOrder_ ||
      fresh.leastScale_.size() != leastScale_.size() ||
      !std::equal(leastScale_.begin(), leastScale_.end(), fresh.leastScale_.begin(), same))
    fail("the bounds of the hold differ from the line's");
  if (!same(fresh.reachShare_, reachShare_) || !same(fresh.lastShare_, lastShare_) ||
      fresh.edgeShare_.size() != edgeShare_.size() ||
      !std::equal(edgeShare_.begin(), edgeShare_.end(), fresh.edgeShare_.begin(), same))
    fail("the edges' shares differ from the line's");
  if (!settledStale_) {
    // While the rolls hold the items the settled speeds were worked out from.
    fresh.ReadRolls(motion);
    bool sameRolls = settledCount_.size() == count;
    for (std::size_t j = 1; sameRolls && j + 1 < count; ++j)
      sameRolls = settledCount_[j] == fresh.rollCount_[j] && settledOldest_[j] == fresh.rollOldest_[j];
    if (sameRolls) {
      fresh.settledStale_ = true;
      fresh.SetSettledSpeeds(motion);
      for (std::size_t j = 0; j < count; ++j)
        if (!same(fresh.planned_[j], planned_.at(j)))
          fail("roll " + std::to_string(j) + "'s settled speed is not what its items' plans give");
    }
  }
  for (std::size_t k = 0; flightMs_ > 0 && k < plans_.size(); ++k)
    if (!same(plans_[k].ExitMs, FlightExitMs(plans_[k].Flight)))
      fail("plan " + std::to_string(k) + "'s crossing into Last is not its flight's");
  if (rescale_) return;
  for (std::size_t k = 0; k < plans_.size(); ++k)
    if (!same(plans_[k].Scale, ScaleFor(plans_[k].ExitMs - plans_[k].EnteredMs)))
      fail("plan " + std::to_string(k) + "'s scale is not what its times give");
}

// --- Once per step: the line, the hold, the floors, the settled speeds --------------

void TrackingCorrector::BeginUpdate(cls_motion& motion, double t) {
  Update(motion, t);
  // Each roll's step then checks the sizes once.
  const std::size_t count = motion.Rolls.Count();
  const bool sized = offsets_.size() == count && planned_.size() == count && floors_.size() == count &&
                     stepAcc_.size() == count;
  readyCount_ = sized ? count : 0;
}

void TrackingCorrector::Update(cls_motion& motion, double t) {
  const std::size_t count = motion.Rolls.Count();
  if (count < 3) return;
  AdoptOffsets(motion);
  AdvanceClock(t);
  SetStepLimits(motion);
  // What follows from the line's settings alone is worked out again only when
  // one of them changed, and the plans' scales only when a plan's times or the
  // bounds did: each from the same inputs gives the same bits.
  const bool lineChanged = LineChanged(motion);
  if (lineChanged) {
    settledStale_ = true;
    lineSane_ = ReadLine(motion);
    if (lineSane_) {
      nominalMs_ = TransitMs(count - 2, 1.0);
      unheldMs_ = UnheldMs();
      heldAtOneMs_ = nominalMs_ - unheldMs_;
      ShareWork(motion);
      SetHoldBounds(motion);
      PlaceFlights(motion);
    }
  }
  if (!lineSane_) {
    periodMs_ = 0;
    planned_.assign(count, 0.0);
    settledStale_ = true;
    return;
  }
  Sync(motion);
  if (lineChanged || rescale_) {
    for (Plan& p : plans_) p.Scale = ScaleFor(p.ExitMs - p.EnteredMs);
    rescale_ = false;
    settledStale_ = true;
  }
  SetFloors(motion);
  SetSettledSpeeds(motion);
}

[[gnu::always_inline]] inline bool TrackingCorrector::LineChanged(const cls_motion& motion) {
  // Every input of ReadLine, SetHoldBounds and ShareWork, to the bit.
  const std::size_t count = motion.Rolls.Count();
  const std::size_t n = count - 2;
  const std::size_t size = kLineScalars + 3 * n;
  if (motion.RollData.size() <= n) {  // ReadLine turns the line down
    haveLine_ = false;
    return true;
  }
  const bool sized = haveLine_ && line_.size() == size;
  if (!sized) line_.assign(size, 0.0);
  // Compared first and kept only when one differs: they seldom do.
  const auto visit = [&](auto&& keep) {
    const auto& rolls = motion.Rolls.Rolls;
    const cls_RollData& last = motion.RollData[n];
    keep(0, rolls[count - 1]->GetSpeed());
    keep(1, last.Period);
    keep(2, last.MaxVel);
    keep(3, last.MaxAcc);
    keep(4, static_cast<double>(motion.GetInVel()));
    keep(5, static_cast<double>(motion.MeanD));
    keep(6, static_cast<double>(motion.VarD));
    keep(7, motion.VelStep);
    keep(8, motion.FlightPitchMm);
    keep(9, motion.FlightPhaseMm);
    static_assert(kLineScalars == 10, "a place for every scalar");
    for (std::size_t j = 1; j <= n; ++j) {
      const cls_roll& r = *rolls[j];
      const std::size_t at = kLineScalars + 3 * (j - 1);
      keep(at, static_cast<double>(r.GetWidth()));
      keep(at + 1, r.SpaceRatio);
      keep(at + 2, motion.RollData[j].NomVel);
    }
  };
  double* kept = line_.data();
  std::uint64_t differ = 0;
  visit([&](std::size_t at, double v) { differ |= std::bit_cast<std::uint64_t>(kept[at]) ^ std::bit_cast<std::uint64_t>(v); });
  if (!sized || differ != 0) visit([&](std::size_t at, double v) { kept[at] = v; });
  haveLine_ = true;
  return !sized || differ != 0;
}

[[gnu::always_inline]] inline void TrackingCorrector::AdoptOffsets(const cls_motion& motion) {
  const std::size_t count = motion.Rolls.Count();
  if (plans_.capacity() < kPlansRoom) {
    // Room for the plans and the items of a crowded line, so that the tick
    // does not allocate as the line fills.
    for (std::vector<Plan>* v : {&plans_, &rebuilt_}) v->reserve(kPlansRoom);
  }
  if (offsets_.size() != count) {
    offsets_.assign(count, 0.0);
    adopted_ = false;
  }
  if (adopted_) return;
  // Taking over a running line: start from the offsets it runs with, so the
  // first step's change is measured from them.
  bool moving = false;
  for (std::size_t i = 1; i + 1 < count; ++i) moving = moving || motion.Rolls.At(i)->GetSpeed() != 0;
  for (std::size_t i = 1; i + 1 < count; ++i)
    offsets_.at(i) = moving ? motion.Rolls.At(i)->GetSpeed() - motion.Rolls.At(i + 1)->GetSpeed() + motion.VelStep : 0.0;
  adopted_ = true;
}

[[gnu::always_inline]] inline void TrackingCorrector::AdvanceClock(double t) {
  // The start command asks for time 0 again after a pause: nothing moves until
  // the next tick, so the offsets stay.
  stepMs_ = haveLast_ && t > lastMs_ ? t - lastMs_ : 0.0;
  kappa_ = units::MmPerStepPerMPerMin(stepMs_);
  if (!haveLast_ || t > lastMs_) {
    lastMs_ = t;
    haveLast_ = true;
  }
}

bool TrackingCorrector::ReadLine(const cls_motion& motion) {
  // Lengths and nominal speeds: the last roll runs at Last's speed, so an item
  // leaves it at the pitch it has.
  const std::size_t count = motion.Rolls.Count();
  const std::size_t n = count - 2;
  const double vout = motion.Rolls.At(count - 1)->GetSpeed();
  lengthMm_.assign(n + 1, 0.0);
  nomVel_.assign(n + 1, 0.0);
  leastScale_.assign(n + 1, 0.0);
  periodMs_ = motion.RollData.at(n).Period;
  bool sane = vout > 0 && periodMs_ > 0 && std::isfinite(periodMs_);
  for (std::size_t j = 1; j <= n; ++j) {
    const cls_roll& r = *motion.Rolls.At(j);
    lengthMm_.at(j) = units::Mm(r.GetWidth() / r.SpaceRatio);
    nomVel_.at(j) = j < n ? motion.RollData.at(j).NomVel : vout;
    sane = sane && nomVel_.at(j) > kSlowestNominal && lengthMm_.at(j) > 0 && std::isfinite(lengthMm_.at(j));
  }
  flightMs_ = 0;
  if (sane && motion.FlightPitchMm > 0) {
    // The flights govern: one item a flight, whatever the output distance.
    flightMs_ = motion.FlightPitchMm / units::MmPerMs(vout);
    periodMs_ = flightMs_;
  }
  return sane;
}

void TrackingCorrector::PlaceFlights(const cls_motion& motion) {
  // Flight k's centre leaves Last once Last has run the phase and k pitches,
  // so it crosses into Last Last's length earlier; as of the positions Last
  // has run RunMm, and from then on it runs at its speed.
  flightZeroMs_ = 0;
  if (!(flightMs_ > 0)) return;
  const cls_roll& last = *motion.Rolls.Rolls.back();
  const double perMm = flightMs_ / motion.FlightPitchMm;
  const double positionsMs = lastMs_ - stepMs_;
  flightZeroMs_ = positionsMs + (motion.FlightPhaseMm - units::Mm(last.GetWidth() / last.SpaceRatio) - last.RunMm) * perMm;
  for (Plan& p : plans_) p.ExitMs = FlightExitMs(p.Flight);
  if (havePlanned_) lastPlannedExitMs_ = FlightExitMs(lastPlannedFlight_);
}

void TrackingCorrector::SetHoldBounds(const cls_motion& motion) {
  // The hold keeps the closest input gap apart by more than an item: the
  // closest gap on each held roll is the closest input gap, of which the edges
  // before that roll have already taken their share towards the period. Each
  // held roll may be held as deep as its own closest gap allows, so a plan
  // deeper than the common bound slows only the rolls that still can.
  const std::size_t n = motion.Rolls.Count() - 2;
  const double vout = motion.Rolls.At(n + 1)->GetSpeed();
  const double vMax = std::fabs(motion.RollData.at(n).MaxVel);
  const double inVel = motion.GetInVel();
  const double closestInMs = inVel > 0 ? std::max(units::TravelMs(std::max(1, motion.MeanD - motion.VarD), inVel),
                                                  kHoldClosestShare * periodMs_)
                                       : kInf;
  const double holdMs = heldAtOneMs_;
  double need = 0, before = 0;
  leastScale_.assign(n + 1, 0.0);
  deepOrder_.clear();
  for (std::size_t j = 1; j <= n; ++j) {
    if (!Held(j, n)) continue;
    const double closestMs = closestInMs + (periodMs_ - closestInMs) * std::max(0.0, before / holdMs);
    const double own = units::ScaleToSpan(kHoldGapMm, closestMs, nomVel_.at(j));
    need = std::max(need, own);
    leastScale_[j] = Clamp(own, kScaleFloor, 1.0);
    deepOrder_.push_back(j);
    before += units::TravelMs(lengthMm_.at(j), nomVel_.at(j));
  }
  scaleMin_ = Clamp(need, kScaleFloor, 1.0);
  // Only where the edges mend the gaps as the bounds assume (one window's
  // reach covers half the input's spread or more) and the input comes no
  // faster than the output: a line fed faster sits at the end of its hold for
  // good, and a deeper one there only crowds the rolls it holds.
  const bool deeper = EarlyLandingFrees() && inVel > 0 && units::TravelMs(motion.MeanD, inVel) >= periodMs_;
  if (!deeper) std::fill(leastScale_.begin(), leastScale_.end(), scaleMin_);
  // Deepest bound last (ties in roll order), as ScaleFor fixes the rolls one by one.
  std::sort(deepOrder_.begin(), deepOrder_.end(), [&](std::size_t a, std::size_t b) {
    return leastScale_[a] != leastScale_[b] ? leastScale_[a] > leastScale_[b] : a < b;
  });
  scaleDeepest_ = deepOrder_.empty() ? scaleMin_ : leastScale_[deepOrder_.back()];
  // The settled offsets stay well inside the speed limit.
  const double lastHeld = n == 1 ? vout : nomVel_.at(n - 1);
  scaleMax_ = Clamp((kSettledShare * vMax + vout - motion.VelStep) / lastHeld, 1.0, kScaleCeiling);
  if (n == 1) scaleMax_ = Clamp((kSettledShare * vMax + vout) / vout, 1.0, kScaleCeiling);
}

void TrackingCorrector::ShareWork(const cls_motion& motion) {
  // The last edge's share of the planned work, against the others': all of
  // it when one window's reach covers the spread of the input, less as the
  // acceleration limit narrows the reach, since the last edge also mends what
  // the others could not do.
  const std::size_t n = motion.Rolls.Count() - 2;
  const double vout = motion.Rolls.At(n + 1)->GetSpeed();
  const double inVel = motion.GetInVel();
  const double maxAcc = std::fabs(motion.RollData.at(n).MaxAcc);
  const double reachMm = units::MmPerMs(units::PerMs(maxAcc) * periodMs_ * periodMs_ / 4.0);
  const double spreadMm = inVel > 0 ? std::max(0, motion.VarD) * vout / inVel : 0.0;
  reachShare_ = maxAcc == 0 || !(spreadMm > 0) ? 1.0 : Clamp(reachMm / spreadMm, 0.0, 1.0);
  lastShare_ = std::max(reachShare_, kLeastLastShare);
  edgeShare_.assign(n + 1, 0.0);
  for (std::size_t i = 1; i <= n; ++i)
    edgeShare_[i] = static_cast<double>(i) / (static_cast<double>(n - 1) + lastShare_);
}

[[gnu::always_inline]] inline void TrackingCorrector::SetStepLimits(const cls_motion& motion) {
  // Read by SetFloors and by each roll's step; the records are checked there.
  const std::size_t count = motion.Rolls.Count();
  if (stepAcc_.size() != count) stepAcc_.assign(count, kInf);
  if (!(stepMs_ > 0)) return;
  const std::size_t known = std::min(count - 1, motion.RollData.size());
  for (std::size_t j = 1; j < known; ++j) {
    const double maxAcc = motion.RollData[j].MaxAcc;
    stepAcc_[j] = maxAcc == 0 ? kInf : units::SpeedChange(std::fabs(maxAcc), stepMs_);
  }
}

[[gnu::always_inline]] inline void TrackingCorrector::SetFloors(const cls_motion& motion) {
  // The lowest speed of each roll in the coming step: never backwards, and
  // Roll 1 never so slow that the item still on First, which runs at its own
  // speed, closes in on the newest item on Roll 1 to less than a safe distance
  // before it crosses. Each roll further on keeps fast enough that the one
  // before it can still reach its lowest speed within its own limits.
  const std::size_t count = motion.Rolls.Count();
  const std::size_t n = count - 2;
  if (floors_.size() != count) floors_.assign(count, kSlowest);
  if (!(stepMs_ > 0)) {
    std::fill(floors_.begin(), floors_.end(), kSlowest);
    return;
  }
  floors_[1] = kSlowest;
  const double kappa = kappa_;
  // Where the floor passes down held rolls to the one that lands, and the
  // reach is wide enough that no offset is carried on, it counts whole steps.
  const bool wholeSteps = n >= 2 && !(kCarryShare - reachShare_ > 0);
  const cls_roll& first = *motion.Rolls.Rolls[0];
  const cls_roll& roll1 = *motion.Rolls.Rolls[1];
  const std::size_t onFirst = first.Items.size();
  if (onFirst > 0 && (!roll1.Items.empty() || (wholeSteps && onFirst >= 2))) {
    const cls_item& c = *first.Items.back();
    const double s0 = first.GetSpeed();
    const ItemView& view = motion.View;
    const double cMm = units::Mm(view.PosM(c));
    const double toEdge = EdgeMm(motion, 0, c) - cMm;
    // In whole steps, the item moves at First's speed for every step it starts on First.
    const double steps = toEdge / (s0 * kappa);
    const double stepsLeft = s0 > 0 ? (wholeSteps ? std::clamp(std::floor(steps) + 1, 1.0, kMaxHorizon) : std::max(1.0, steps))
                                    : kMaxHorizon;
    if (!roll1.Items.empty()) {
      const double gapMm = units::Mm(view.PosM(*roll1.Items.front()) - view.PosM(c));
      floors_[1] = std::max(kSlowest, s0 - (gapMm - kSafeGapMm) / (kappa * stepsLeft));
    }
    // ... and, so that the floor does not jump as that item crosses, already
    // fast enough to reach in time what the item behind it will ask then.
    if (wholeSteps && onFirst >= 2) {
      const cls_item& c2 = *first.Items[onFirst - 2];
      const double c2Mm = units::Mm(view.PosM(c2));
      floors_[1] = NextPairFloor(floors_[1], s0, stepsLeft, cMm - c2Mm, stepAcc_[1], kappa,
                                 [&] { return EdgeMm(motion, 0, c2) - c2Mm; });
    }
  }
  // BeginUpdate has sized the offsets and the records by the rolls.
  for (std::size_t j = 2; j <= n; ++j) {
    const double most = std::min(std::fabs(motion.RollData[j - 1].MaxVel), offsets_[j - 1] + stepAcc_[j - 1]);
    floors_[j] = std::max(kSlowest, floors_[j - 1] + motion.VelStep - most);
    // The roll before may be held at its floor by the item behind it, and then
    // its oldest item, at that floor, must keep the safe distance to this
    // roll's newest until it crosses: the ceiling there cannot slow it below.
    if (!wholeSteps) continue;
    const double pushed = floors_[j - 1];
    const cls_roll& behind = *motion.Rolls.Rolls[j - 1];
    const cls_roll& here = *motion.Rolls.Rolls[j];
    if (!(pushed > kSlowest) || behind.Items.empty() || here.Items.empty()) continue;
    const cls_item& c = *behind.Items.back();
    const ItemView& view = motion.View;
    const double gapMm = units::Mm(view.PosM(*here.Items.front()) - view.PosM(c));
    const double toEdge = EdgeMm(motion, j - 1, c) - units::Mm(view.PosM(c));
    const double stepsLeft = std::clamp(std::floor(toEdge / (pushed * kappa)) + 1, 1.0, kMaxHorizon);
    floors_[j] = std::max(floors_[j], pushed - (gapMm - kSafeGapMm) / (kappa * stepsLeft));
  }
}

[[gnu::always_inline]] inline void TrackingCorrector::SetSettledSpeeds(const cls_motion& motion) {
  // Each roll settles at the mean of the speeds its items' plans ask for, so
  // that it changes by a little as each item comes and goes rather than by a
  // whole item's hold when its oldest one leaves; an empty roll at the speed of
  // the newest plan. The plans run in line order, oldest first, one per item.
  // Worked out again only when a plan, a scale or the line changed, and for a
  // roll alone when only its items did: from the same inputs the same bits.
  const std::size_t count = motion.Rolls.Count();
  const std::size_t n = count - 2;
  if (settledStale_ || settledCount_.size() != count || planned_.size() != count) {
    WorkOutSettledSpeeds(motion);
    return;
  }
  for (std::size_t j = 1; j <= n; ++j)
    if (settledCount_[j] != rollCount_[j] || settledOldest_[j] != rollOldest_[j]) SettleRoll(motion, j);
}

void TrackingCorrector::WorkOutSettledSpeeds(const cls_motion& motion) {
  const std::size_t count = motion.Rolls.Count();
  const std::size_t n = count - 2;
  const auto& rolls = motion.Rolls.Rolls;
  if (settledCount_.size() != count) {
    settledCount_.assign(count, 0);
    settledOldest_.assign(count, nullptr);
  }
  planned_.assign(count, rolls[count - 1]->GetSpeed());
  for (std::size_t j = n; j >= 1; --j) SettleRoll(motion, j);
  settledStale_ = false;
}

void TrackingCorrector::SettleRoll(const cls_motion& motion, std::size_t j) {
  // Its items' plans from where the line order puts the first; an item has one
  // plan at most, so one searched for is the same.
  const cls_roll& r = *motion.Rolls.Rolls[j];
  const double newestScale = plans_.empty() ? 1.0 : plans_.back().Scale;
  std::size_t next = rollStart_[j];
  double sum = 0;
  std::size_t known = 0;
  for (auto it = r.Items.rbegin(); it != r.Items.rend(); ++it) {
    const Plan* p = next < plans_.size() && plans_[next].Item == *it ? &plans_[next++] : Find(*it);
    if (!p) continue;
    sum += p->Scale;
    ++known;
  }
  const double scale = known > 0 ? sum / static_cast<double>(known) : newestScale;
  planned_[j] = HeldSpeed(j, scale);
  settledCount_[j] = rollCount_[j];
  settledOldest_[j] = rollOldest_[j];
}

// --- Each roll's offset for the coming step ----------------------------------------

double TrackingCorrector::Offset(cls_motion& motion, std::size_t i, double /*t*/) {
  const std::size_t count = motion.Rolls.Count();
  if (count < 3 || i == 0 || i + 1 >= count || readyCount_ != count || motion.RollData.size() < count) return 0;
  double& o0 = offsets_[i];
  const cls_RollData& rec = motion.RollData[i];
  const double vMax = std::fabs(rec.MaxVel) * (1 - kMargin);
  if (!(stepMs_ > 0) || !(vMax > 0)) {
    // Held (or, at Max Vel 0, no correction), as far as the drive can.
    RollStep held;
    held.VelStep = motion.VelStep;
    held.SNext = motion.Rolls.At(i + 1)->GetSpeed();
    if (i < motion.Windows.size() && !motion.Windows[i].Unbounded()) held.Window = &motion.Windows[i];
    return o0 = InWindow(held, stepMs_ > 0 ? 0.0 : o0);
  }
  const RollStep s = StepOf(motion, i, vMax);
  o0 = Bounded(s, Aim(motion, s));
  return o0;
}

[[gnu::always_inline]] inline TrackingCorrector::RollStep TrackingCorrector::StepOf(const cls_motion& motion, std::size_t i, double vMax) const {
  // Offset has checked `i` and the sizes. Each field is written once.
  const std::size_t count = motion.Rolls.Count();
  const auto& rolls = motion.Rolls.Rolls;
  const cls_roll* next = rolls[i + 1].get();
  const double velStep = motion.VelStep;
  const double sNext = next->GetSpeed();
  RollStep s{.I = i,
             .N = count - 2,
             .Last = i == count - 2,
             .Roll = rolls[i].get(),
             .Next = next,
             .View = &motion.View,
             .O0 = offsets_[i],
             .VMax = vMax,
             .A = stepAcc_[i] * (1 - kMargin),
             .VelStep = velStep,
             .SNext = sNext,
             .Bias = planned_[i] - planned_[i + 1] + velStep,
             .Kappa = kappa_,
             .Vout = rolls[count - 1]->GetSpeed(),
             .NowMs = lastMs_ - stepMs_,  // the positions are those at the end of the last step
             .FloorOffset = floors_[i] - sNext + velStep,
             .CeilingOffset = 0,
             .Window = i < motion.Windows.size() && !motion.Windows[i].Unbounded() ? &motion.Windows[i] : nullptr,
             .HandOverMMin = motion.HandOverStepMMin};
  s.CeilingOffset = CeilingOffset(s);
  return s;
}

[[gnu::always_inline]] inline double TrackingCorrector::CeilingOffset(const RollStep& s) {
  // The oldest item here must not close in on the newest item of the next roll
  // to less than a safe distance, counting the way it needs to stop closing at
  // the acceleration limit.
  if (s.Roll->Items.empty() || s.Next->Items.empty()) return kInf;
  const double gapMm = units::Mm(s.View->PosM(*s.Next->Items.front()) - s.View->PosM(*s.Roll->Items.back())) - kSafeGapMm;
  const double brake = std::isfinite(s.A) ? s.A * s.Kappa : kInf;  // mm per step, per step
  // Largest closing c (mm per step) with c + c^2 / (2 brake) <= gap.
  const double c = gapMm <= 0 ? 0.0 : (std::isfinite(brake) ? brake * (std::sqrt(1 + 2 * gapMm / brake) - 1) : gapMm);
  return s.VelStep + c / s.Kappa;
}

[[gnu::always_inline]] inline double TrackingCorrector::Bounded(const RollStep& s, double want) {
  // Whatever the plan asks: below the ceiling, above the floor, within the
  // speed limit, and reached from the last offset within the acceleration limit.
  if (!std::isfinite(want)) want = s.Bias;
  want = std::min(want, s.CeilingOffset);
  want = std::max(want, s.FloorOffset);
  const double o = MoveToward(s.O0, Clamp(want, -s.VMax, s.VMax), s.A);
  // The drive cannot give more than its window, whatever the limits between neighbours allow.
  return InWindow(s, std::isfinite(o) ? o : MoveToward(s.O0, 0.0, s.A));
}

double TrackingCorrector::InWindow(const RollStep& s, double offset) {
  if (!s.Window || s.Window->Empty()) return offset;
  const SpeedWindow& w = *s.Window;
  // The chain's own sum: the speed the roll is asked.
  const auto speed = [&](double o) { return s.SNext + (o - s.VelStep); };
  const double v = speed(offset);
  if (w.Contains(v)) return offset;
  double o = w.Nearest(v) - s.SNext + s.VelStep;
  // Rounding may leave the sum a few doubles outside a narrow window.
  const double inward = v > w.MaxMMin ? -kInf : kInf;
  for (int k = 0; k < 64 && !w.Contains(speed(o)); ++k) o = std::nextafter(o, inward);
  return o;
}

double TrackingCorrector::Aim(const cls_motion& motion, const RollStep& s) {
  if (s.Roll->Items.empty() || !(periodMs_ > 0)) return s.Bias;
  const cls_item& b = *s.Roll->Items.back();
  // The plans run in line order, so the follower's plan is the one after it.
  Plan* found = PlanOf(&b, rollStart_[s.I]);
  if (!found) return s.Bias;
  Plan& plan = *found;
  const std::size_t planAt = static_cast<std::size_t>(found - plans_.data());
  const double posMm = units::Mm(s.View->PosM(b));
  const double edgeMm = EdgeMm(motion, s.I, b);
  if (s.Last && flightMs_ > 0) {
    // The flights stay where they are on Last wherever the item ahead landed.
    Ghost g;
    g.PosMm = posMm;
    g.EdgeMm = edgeMm;
    g.StepMm = s.Vout * s.Kappa;
    SetFlightGhost(motion, plan, b, g);
    if (!plan.SlotsFixed) ReleaseFlights(planAt, g, s);
    return Land(s, g);
  }
  const Plan* aheadPlan = nullptr;
  const double leaderMm = LeaderMm(s, b, aheadPlan);
  if (!std::isfinite(leaderMm)) return s.Last ? s.Bias : OnTimeAtEdge(s, plan, posMm, edgeMm);
  Ghost g;
  g.LeaderMm = leaderMm;
  g.PosMm = posMm;
  g.EdgeMm = edgeMm;
  g.StepMm = (s.Last ? s.Vout : s.SNext) * s.Kappa;
  if (!s.Last) {
    SetGhost(g, TargetBehindMm(s, plan, *aheadPlan));
    const double endOffset = HandOverOffset(s, CarriedEndOffset(s, planAt, posMm, g.StepMm));
    return SolvePlateau(WantSum(g.ErrorMm, s.Kappa, g.Steps, s.VelStep) - (endOffset - s.O0) / 2, s.O0, endOffset, s.A,
                        g.Steps);
  }
  SetGhost(g, PitchMm(s) * plan.Slots);
  if (!plan.SlotsFixed) ReleaseSlots(s, plan, g);
  return Land(s, g);
}

[[gnu::always_inline]] inline double TrackingCorrector::LeaderMm(const RollStep& s, const cls_item& b,
                                                                 const Plan*& aheadPlan) {
  // The item ahead of this one: the newest item on the next roll (a planned
  // one, before the last edge), or the last one handed to Last, where it is now.
  const cls_item* ahead = s.Next->Items.empty() ? nullptr : s.Next->Items.front();
  // While the plans follow the line, the newest on the next roll is the one before this roll's oldest.
  aheadPlan = ahead && !s.Last ? PlanOf(ahead, rollStart_[s.I] - 1) : nullptr;
  if (ahead && (s.Last || aheadPlan)) return units::Mm(s.View->PosM(*ahead)) + cls_item::CentreShiftMm(*ahead, b);
  if (s.Last && haveExitPos_) {
    const double leaderMm = exitPosMm_ + units::MmPerMs(s.Vout) * (s.NowMs - exitAtMs_);
    return std::isnan(exitLengthMm_) ? leaderMm : leaderMm + ItemState::CentreShiftMm(exitLengthMm_, b.GetLengthMm());
  }
  return kNaN;
}

double TrackingCorrector::OnTimeAtEdge(const RollStep& s, const Plan& plan, double posMm, double edgeMm) const {
  // Nobody close ahead: on time at this roll's edge, so that the remaining
  // way at the planned speeds takes it to Last when its plan says.
  const double dueMs = plan.ExitMs - RestOfTransitMs(s.I, plan.Scale);
  const double steps = std::clamp((dueMs - s.NowMs) / stepMs_, 1.0, kMaxHorizon);
  const double want = (edgeMm - posMm) / s.Kappa - steps * (s.SNext - s.VelStep);
  return SolvePlateau(want - (s.Bias - s.O0) / 2, s.O0, s.Bias, s.A, steps);
}

double TrackingCorrector::PitchMm(const RollStep& s) const { return units::MmPerMs(s.Vout) * periodMs_; }

[[gnu::always_inline]] inline double TrackingCorrector::TargetBehindMm(const RollStep& s, const Plan& p, const Plan& pa) const {
  // The distance an item of plan `p` is to keep behind the item of plan `pa`
  // ahead of it once past edge `s.I` (not the last): what the plans' times at
  // the next edge ask for at the next roll's planned speed.
  double gapMs;
  if (std::isfinite(p.InGapMs)) {
    // Each edge takes a share of the way from the input gap to the planned
    // output gap; the last edge a smaller one, for it also lands the item
    // exactly and mends what the others left.
    const double outMs = p.ExitMs - pa.ExitMs;
    gapMs = p.InGapMs + (outMs - p.InGapMs) * edgeShare_[s.I];
  } else {
    const double dueB = p.ExitMs - RestOfTransitMs(s.I + 1, p.Scale);
    const double dueA = pa.ExitMs - RestOfTransitMs(s.I + 1, pa.Scale);
    gapMs = dueB - dueA;
  }
  return std::max(units::MmPerMs(planned_[s.I + 1]) * gapMs, kHoldGapMm);
}

void TrackingCorrector::SetGhost(Ghost& g, double targetMm) {
  g.GhostMm = g.LeaderMm - targetMm;
  g.ErrorMm = g.GhostMm - g.PosMm;
  g.Steps = Horizon(g);
}

double TrackingCorrector::Horizon(const Ghost& g) {
  // Steps until the ghost reaches the edge.
  if (!(g.StepMm > kStandingMmPerStep)) return kMaxHorizon;
  return std::clamp(std::floor((g.EdgeMm - g.GhostMm) / g.StepMm) + 1, 1.0, kMaxHorizon);
}

[[gnu::always_inline]] inline double TrackingCorrector::CarriedEndOffset(const RollStep& s, std::size_t planAt, double posMm, double ghostStepMm) {
  // The offset need not be back at the bias when this item crosses: what it
  // is then starts the follower's window. Where the acceleration limit
  // narrows the reach, ending part of the way towards the offset the
  // follower needs on average lets a run of gaps wanting the same way share
  // one plateau instead of each ramping up from the bias and back.
  const double carry = kCarryShare - reachShare_;
  if (!(carry > 0) || s.Roll->Items.size() < 2 || !(ghostStepMm > kStandingMmPerStep)) return s.Bias;
  const cls_item& f = **std::next(s.Roll->Items.rbegin());  // the second oldest
  const Plan* fp = planAt + 1 < plans_.size() && plans_[planAt + 1].Item == &f ? &plans_[planAt + 1] : Find(&f);
  if (!fp) return s.Bias;
  // Both ride this roll until this item crosses, so the follower's gap is the
  // one its window starts from.
  const double fTargetMm = TargetBehindMm(s, *fp, plans_[planAt]);
  const double gapMm = posMm - units::Mm(s.View->PosM(f)) + cls_item::CentreShiftMm(*s.Roll->Items.back(), f);
  const double fSteps = std::max(1.0, fTargetMm / ghostStepMm);
  const double fMean = s.VelStep + (gapMm - fTargetMm) / (s.Kappa * fSteps);
  return Clamp(s.Bias + carry * (Clamp(fMean, -s.VMax, s.VMax) - s.Bias), -kCarryCap * s.VMax, kCarryCap * s.VMax);
}

double TrackingCorrector::HandOverOffset(const RollStep& s, double endOffset) {
  if (!std::isfinite(s.HandOverMMin)) return endOffset;
  // The speed chain makes the difference to the next roll the offset less the speed step.
  const double most = kHandOverShare * s.HandOverMMin;
  return Clamp(endOffset, s.VelStep - most, s.VelStep + most);
}

double TrackingCorrector::ReachSum(const RollStep& s, double steps) {
  // The largest sum of offsets a plan of `steps` from the last offset back to
  // the bias can carry.
  if (!std::isfinite(s.A)) return s.VMax * steps;
  return PlanArea(std::min(SolvePlateau(kInf, s.O0, s.Bias, s.A, steps), s.VMax), s.O0, s.Bias, s.A, steps);
}

double TrackingCorrector::FirstReachable(double at, double pitchMm, const RollStep& s, Ghost& g) {
  // Whole pitches later, at most kMostSlotsAtOnce, until the edge can make it.
  for (int extra = 0; extra < kMostSlotsAtOnce; ++extra) {
    if (WantSum(g.ErrorMm, s.Kappa, g.Steps, s.VelStep) <= ReachSum(s, g.Steps) + kReachSlack) break;
    const double to = std::floor(at + kSlotSlack) + 1;
    g.GhostMm -= pitchMm * (to - at);
    g.ErrorMm -= pitchMm * (to - at);
    g.Steps = Horizon(g);
    at = to;
  }
  return at;
}

void TrackingCorrector::ReleaseSlots(const RollStep& s, Plan& plan, Ghost& g) {
  // Checked once, as the item reaches the last edge: too far behind to make
  // its slot, it lands on the next whole pitch (or a later one), and a slot
  // stays empty.
  const double pitchMm = PitchMm(s);
  double slots = FirstReachable(plan.Slots, pitchMm, s, g);
  if (slots != plan.Slots && !LineCanHoldLonger(plan, (slots - plan.Slots) * periodMs_)) {
    slots = plan.Slots;
    SetGhost(g, pitchMm * slots);
  }
  if (slots != plan.Slots) {
    const double laterMs = (slots - plan.Slots) * periodMs_;
    for (Plan& later : plans_)
      if (later.ExitMs > plan.ExitMs) later.ExitMs += laterMs;
    plan.ExitMs += laterMs;
    lastPlannedExitMs_ += laterMs;
    plan.Slots = slots;
    rescale_ = true;
  }
  plan.SlotsFixed = true;
}

void TrackingCorrector::SetFlightGhost(const cls_motion& motion, const Plan& plan, const cls_item& item, Ghost& g) {
  // Where the item would be now, were its centre at its flight's: as far
  // before the point it leaves Last at as the flight still has to run to it.
  const cls_roll& last = *motion.Rolls.Rolls.back();
  const double leaveMm = EdgeMm(motion, motion.Rolls.Count() - 1, item);
  const double toGoMm = motion.FlightPhaseMm + plan.Flight * motion.FlightPitchMm - last.RunMm;
  g.LeaderMm = g.PosMm;
  g.GhostMm = leaveMm - toGoMm;
  g.ErrorMm = g.GhostMm - g.PosMm;
  g.Steps = Horizon(g);
}

void TrackingCorrector::ReleaseFlights(std::size_t planAt, Ghost& g, const RollStep& s) {
  // Checked once, as the item reaches the last edge: too far behind its
  // flight, it takes a later one, and so do those behind it that would then
  // share one with it.
  Plan& plan = plans_[planAt];
  const double pitchMm = PitchMm(s);
  double flight = FirstReachable(plan.Flight, pitchMm, s, g);
  if (flight != plan.Flight) {
    if (MoveFlights(planAt, flight, false)) {
      MoveFlights(planAt, flight, true);
      rescale_ = true;
    } else {
      // The line keeps its hold; it lands late, off its flight.
      g.GhostMm += pitchMm * (flight - plan.Flight);
      g.ErrorMm += pitchMm * (flight - plan.Flight);
      g.Steps = Horizon(g);
    }
  }
  plan.SlotsFixed = true;
}

bool TrackingCorrector::MoveFlights(std::size_t at, double to, bool apply) {
  // As LineCanHoldLonger: each plan moved is to be held that long and a flight more at most.
  const double mostMs = TransitMs(lengthMm_.size() - 1, scaleDeepest_);
  double ahead = to;
  for (std::size_t k = at; k < plans_.size(); ++k) {
    Plan& p = plans_[k];
    const double flight = k == at ? to : p.Flight + std::max(0.0, std::ceil(ahead + 0.5 - p.Flight - kSlotSlack));
    if (k > at && flight == p.Flight) break;
    if (k > at && std::isfinite(p.EnteredMs) && FlightExitMs(flight) + periodMs_ > p.EnteredMs + mostMs) return false;
    if (apply) {
      p.Flight = flight;
      p.ExitMs = FlightExitMs(flight);
      if (k + 1 == plans_.size()) {
        lastPlannedFlight_ = flight;
        lastPlannedExitMs_ = p.ExitMs;
      }
    }
    ahead = flight;
  }
  return true;
}

bool TrackingCorrector::LineCanHoldLonger(const Plan& plan, double laterMs) const {
  // A slot holds every item behind this one as much longer. It is taken only
  // while each of them could still be held that long and a pitch more; else
  // this item lands late, off the grid, and the line keeps its hold. Slots
  // taken freely would drive the line to the end of its hold whenever the
  // limits leave many items out of reach, and there every item that comes
  // early must land off the grid.
  const double mostMs = TransitMs(lengthMm_.size() - 1, scaleDeepest_);
  for (const Plan& later : plans_) {
    if (!(later.ExitMs > plan.ExitMs) || !std::isfinite(later.EnteredMs)) continue;
    if (later.ExitMs + laterMs + periodMs_ > later.EnteredMs + mostMs) return false;
  }
  return true;
}

double TrackingCorrector::Land(const RollStep& s, const Ghost& g) {
  const double want = WantSum(g.ErrorMm, s.Kappa, g.Steps, s.VelStep);  // sum of the offsets over the plan
  if (g.Steps == 1) return want;  // lands on the ghost in this step
  // Planned to meet the ghost a step early and run the last step at the bias,
  // which leaves every plan a step to spare. Near the end the plan is worked
  // out step by step, so the item lands on the ghost exactly.
  const double m = g.Steps - 1;
  const double wantM = want - s.Bias;
  if (m <= kExactSteps) return SolveSteps(wantM, s.O0, s.Bias, s.A, s.VMax, static_cast<int>(m), &landingPath_);
  return SolvePlateau(wantM - (s.Bias - s.O0) / 2, s.O0, s.Bias, s.A, m);
}
