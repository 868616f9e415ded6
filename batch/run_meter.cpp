#include "batch/run_meter.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <iterator>
#include <memory>
#include <stdexcept>

namespace batch {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

/// The neighbour pitches of one tick: the running minimum and the touches. On
/// its own so the minimum stays in a register across the walk. Stream index
/// i + 1 is the older item of a pair; `touching` (whether an item's follower is
/// closer than an item length, 0 or 1) runs by entry number, so walking it
/// backwards from the second newest meets the older items in stream order.
double WatchNeighbours(const std::deque<std::unique_ptr<cls_item>>& stream, std::vector<std::uint8_t>& touching,
                       double minPitch, std::uint64_t& touches) {
  if (stream.size() < 2) return minPitch;
  // Every item on the line has entered, and the newest entered last.
  if (touching.size() < stream.size()) throw std::logic_error("an item on the line has not entered");
  auto older = touching.rbegin() + 1;
  double newerPos = stream.front()->GetPos();
  // Counted locally: a store through a byte may be any object, so the count and
  // the stream's end would otherwise be read again at every item.
  std::uint64_t began = 0;
  for (auto it = std::next(stream.begin()), last = stream.end(); it != last; ++it, ++older) {
    const double pos = (*it)->GetPos();
    const double pitch = (pos - newerPos) * 1000.0;
    minPitch = std::min(minPitch, pitch);
    const std::uint8_t now = pitch < kItemLengthMm;
    began += now & ~*older;
    *older = now;
    newerPos = pos;
  }
  touches += began;
  return minPitch;
}

/// Rounding of the speed chain, far below anything a limit means, m/min.
constexpr double kLimitSlack = 1e-9;

/// Every driven roll's offset against the next one, recovered from this tick's
/// speeds, held against the limits in force: |offset| <= Max Vel, and a change
/// since the last tick of at most Max Acc times the step (Max Acc 0: no
/// acceleration limit). Returns whether the speed and the acceleration limit
/// were broken at this tick.
std::pair<bool, bool> WatchLimits(const Simulation& sim, const std::vector<double>& speeds,
                                  std::vector<double>& offsets, std::vector<RollStats>& rolls, double& speedPeak,
                                  double& accPeak) {
  const double velStep = sim.SimMotion->VelStep;
  const double stepS = sim.SimTimeStep / 1000.0;
  bool speedOver = false, accOver = false;
  for (std::size_t i = 1; i + 1 < speeds.size(); ++i) {
    const cls_RollData& rec = sim.SimMotion->RollData.at(i);
    const double maxVel = std::fabs(rec.MaxVel);
    const double maxStep = std::fabs(rec.MaxAcc) * sim.SimTimeStep / 60000.0;
    const double o = speeds[i] - speeds[i + 1] + velStep;
    const double change = std::fabs(o - offsets[i]);
    offsets[i] = o;
    RollStats& r = rolls[i];
    r.OffsetPeakMMin = std::max(r.OffsetPeakMMin, std::fabs(o));
    const double rate = stepS > 0 ? change / stepS : 0.0;
    r.OffsetRatePeakMMinS = std::max(r.OffsetRatePeakMMinS, rate);
    if (std::fabs(o) > maxVel + kLimitSlack) {
      ++r.SpeedViolationTicks;
      speedOver = true;
      speedPeak = std::max(speedPeak, std::fabs(o));
    }
    if (rec.MaxAcc != 0 && change > maxStep + kLimitSlack) {
      ++r.AccViolationTicks;
      accOver = true;
      accPeak = std::max(accPeak, rate);
    }
  }
  return {speedOver, accOver};
}

}  // namespace

RunMeter::RunMeter(const Simulation& sim, const RunOptions& opt)
    : sim_(sim),
      tolerancesMm_(opt.TolerancesMm),
      warmupEndMs_(opt.WarmupS ? *opt.WarmupS * 1000.0 : kInf),
      defaultWarmup_(!opt.WarmupS),
      minPitch_(kInf) {
  if (!sim.SimRolls || !sim.SimItems || !sim.SimMotion) throw std::logic_error("a run meter needs a built line");
  const std::size_t nRolls = sim.SimRolls->Count();
  rolls_.resize(nRolls);
  names_.resize(nRolls);
  speedRow_.resize(nRolls);
  for (std::size_t i = 0; i < nRolls; ++i) {
    rolls_.at(i).Name = names_.at(i) = sim.SimRolls->At(i)->Name;
    rolls_.at(i).LengthM = sim.SimRolls->At(i)->GetWidth() / sim.SimSpaceRatio;
    rolls_.at(i).MinSpeed = kInf;
    rolls_.at(i).MaxSpeed = -kInf;
  }
  // The offsets the run starts from, as the start command's speeds give them.
  offsets_.assign(nRolls, 0.0);
  for (std::size_t i = 1; i + 1 < nRolls; ++i) {
    offsets_.at(i) = sim.SimRolls->At(i)->GetSpeed() - sim.SimRolls->At(i + 1)->GetSpeed() + sim.SimMotion->VelStep;
    rolls_.at(i).OffsetPeakMMin = 0;
    rolls_.at(i).OffsetRatePeakMMinS = 0;
  }
}

void RunMeter::ItemArrived(double t, std::int32_t nextSpacing) {
  ItemRecord r;
  r.EntryMs = t;
  // A trace that has just run out leaves the newest item without a follower.
  if (!sim_.ArrivalsEnded) r.InputMm = nextSpacing;
  items_.push_back(r);
}

void RunMeter::ItemLeft(double t, double distPrev) {
  ItemRecord& r = items_.at(static_cast<std::size_t>(left_));
  ++left_;
  lastLeftMs_ = t;
  r.Left = true;
  r.ExitMs = t;
  // The leaving item is the stream's oldest; a second item is its follower.
  // Without one its distance is only the planned spacing, not a measurement.
  if (sim_.SimItems->Items.size() >= 2) r.OutputMm = distPrev;
  if (defaultWarmup_ && !std::isfinite(warmupEndMs_)) {
    // What the line holds as its first item leaves, this one included.
    if (left_ == 1) settleItems_ = kWarmupLineFulls * sim_.SimItems->Items.size();
    if (left_ >= settleItems_) warmupEndMs_ = t;
    return;
  }
  if (t > warmupEndMs_ && !std::isnan(r.OutputMm)) {
    r.Measured = true;
    ++measured_;
  }
}

void RunMeter::RollCorrected(double /*t*/, const CorrectionOutcome& c) {
  if (!c.Sized) return;
  ++corrections_.Computed;
  if (c.SpeedLimited) ++corrections_.SpeedLimited;
  if (c.AccLimited) ++corrections_.AccLimited;
}

void RunMeter::AfterTick() {
  // The line stays as it was when the meter was made, so the rows and the roll
  // statistics have one element per roll throughout.
  const auto& line = sim_.SimRolls->Rolls;
  if (line.size() != rolls_.size()) throw std::logic_error("the line was rebuilt under its run meter");
  auto row = speedRow_.begin();
  auto stats = rolls_.begin();
  for (const std::unique_ptr<cls_roll>& roll : line) {
    const double v = roll->GetSpeed();
    stats->MinSpeed = std::min(stats->MinSpeed, v);
    stats->MaxSpeed = std::max(stats->MaxSpeed, v);
    if (v < 0) stats->Backwards = true;
    *row = v;
    ++row;
    ++stats;
  }

  const auto [speedOver, accOver] =
      WatchLimits(sim_, speedRow_, offsets_, rolls_, speedViolationPeak_, accViolationPeak_);
  speedViolationTicks_ += speedOver;
  accViolationTicks_ += accOver;

  touching_.resize(items_.size());
  minPitch_ = WatchNeighbours(sim_.SimItems->Items, touching_, minPitch_, touches_);

  if (!(sim_.SimTime > warmupEndMs_)) base_ = corrections_;
}

Summary RunMeter::Figures() const {
  Summary s;
  const double endMs = sim_.SimTime;
  const double warmupEndMs = warmupEndMs_;
  s.SimTimeS = endMs / 1000.0;
  s.WarmupEndS = std::isfinite(warmupEndMs) ? warmupEndMs / 1000.0 : kNaN;
  const double spanMs = (std::isfinite(warmupEndMs) && endMs > warmupEndMs) ? endMs - warmupEndMs : 0.0;
  s.MeasuredSpanS = spanMs / 1000.0;
  s.ItemsEntered = items_.size();
  s.ItemsLeft = left_;
  s.ItemsOnLine = sim_.SimItems->Items.size();

  const double target = sim_.SimMotion->GetOutDist();
  std::vector<double> in, out, err;
  std::uint64_t enteredInSpan = 0, leftInSpan = 0;
  for (const ItemRecord& r : items_) {
    if (r.EntryMs > warmupEndMs) ++enteredInSpan;
    if (r.Left && r.ExitMs > warmupEndMs) ++leftInSpan;
    if (!r.Measured) continue;
    if (!std::isnan(r.InputMm)) in.push_back(r.InputMm);
    out.push_back(r.OutputMm);
    err.push_back(r.OutputMm - target);
  }
  s.Input = Describe(in);
  s.Output = Describe(out);
  s.Error = DescribeErrors(err, tolerancesMm_);
  // The nearest whole number of pitches, at least one; what lies beyond the
  // first is slots left empty.
  std::vector<double> offPitch;
  offPitch.reserve(out.size());
  for (double d : out) {
    const double k = target > 0 ? std::max(1.0, std::round(d / target)) : 1.0;
    offPitch.push_back(d - k * target);
    if (k > 1 && std::isfinite(k)) s.EmptySlots += static_cast<std::uint64_t>(k - 1);
  }
  s.PitchWithin = DescribeErrors(offPitch, tolerancesMm_).Within;
  s.ThroughputIn = spanMs > 0 ? static_cast<double>(enteredInSpan) * 60000.0 / spanMs : kNaN;
  s.ThroughputOut = spanMs > 0 ? static_cast<double>(leftInSpan) * 60000.0 / spanMs : kNaN;

  s.Corrections = corrections_.Computed - base_.Computed;
  s.SpeedLimited = corrections_.SpeedLimited - base_.SpeedLimited;
  s.AccLimited = corrections_.AccLimited - base_.AccLimited;
  s.Rolls = rolls_;
  for (const RollStats& r : s.Rolls) s.AnyBackwards = s.AnyBackwards || r.Backwards;
  s.MinDistanceMm = std::isfinite(minPitch_) ? minPitch_ : kNaN;
  s.Touches = touches_;
  s.SpeedViolationTicks = speedViolationTicks_;
  s.SpeedViolationPeakMMin = speedViolationPeak_;
  s.AccViolationTicks = accViolationTicks_;
  s.AccViolationPeakMMinS = accViolationPeak_;
  return s;
}

}  // namespace batch
