#include "analysis/run_meter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <iterator>
#include <memory>
#include <stdexcept>

#include "motion/corr_shape.h"

namespace batch {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

/// Per item on the line, the driver's state of it and its follower, as bits.
enum NeighbourFlag : std::uint8_t {
  kTouching = 1,  ///< its follower is closer than an item length
  kPassing = 2,   ///< its follower is ahead of it
  kPassed = 4,    ///< its follower was ahead of it at some tick
  // Items that are bodies only.
  kContact = 8,    ///< its follower is in contact with it
  kInvolved = 16,  ///< it took part in some contact
};

/// The running minimum of the neighbour pitches, the touches and the
/// overtakes that began, over the pairs of one tick. On its own so the
/// minimum and the counts stay in registers across the walk.
class NeighbourWatch {
 public:
  explicit NeighbourWatch(double minPitch) : minPitch_(minPitch) {}
  /// One pair: its pitch (mm) and the flags of its older item.
  void Pair(double pitch, std::uint8_t& flags) {
    minPitch_ = std::min(minPitch_, pitch);
    // Most pairs are apart and were apart: nothing to write. A pair that
    // passed is touching too (a negative pitch is below an item length).
    const std::uint8_t was = flags;
    if (pitch < kItemLengthMm || (was & (kTouching | kPassing)) != 0) {
      const std::uint8_t touching = pitch < kItemLengthMm ? kTouching : 0;
      const std::uint8_t passing = pitch < 0 ? kPassing | kPassed : 0;
      touchesBegan_ += touching & ~was;
      passesBegan_ += (passing & ~was & kPassing) != 0;
      near_ |= touching | passing;
      flags = static_cast<std::uint8_t>(touching | passing | (was & kPassed));
    }
  }
  /// Some pair walked is touching or passing.
  bool Near() const { return (near_ & (kTouching | kPassing)) != 0; }
  double Finish(std::uint64_t& touches, std::uint64_t& overtakes) const {
    touches += touchesBegan_;
    overtakes += passesBegan_;
    return minPitch_;
  }

 private:
  double minPitch_;
  // Counted locally: a store through a byte may be any object, so the counts
  // would otherwise be read again at every pair.
  std::uint64_t touchesBegan_ = 0, passesBegan_ = 0;
  std::uint8_t near_ = 0;
};

/// Rounding of the speed chain, far below anything a limit means, m/min.
constexpr double kLimitSlack = 1e-9;

/// Two figures of one roll worked on as one, lane by lane, each to the bits
/// of the same operation on a double, and their comparisons' masks.
using Pair = corr_shape::Lanes;
using PairMask = corr_shape::LaneMasks;
// The pairs are aligned to their size, and said so: an aligned pair is an
// operand of the comparison or the maximum itself, without a load of its own.
Pair Load(const double (&from)[2]) {
  Pair p;
  std::memcpy(&p, std::assume_aligned<sizeof p>(from), sizeof p);
  return p;
}
void Store(double (&to)[2], Pair p) { std::memcpy(std::assume_aligned<sizeof p>(to), &p, sizeof p); }
bool Any(PairMask m) {
  std::uint64_t lanes[2];
  std::memcpy(lanes, &m, sizeof lanes);
  return (lanes[0] | lanes[1]) != 0;
}

}  // namespace

template <class T>
void RunMeter::Fifo<T>::pop_front() {
  if (head_ >= v_.size()) throw std::logic_error("nothing on the line to take away");
  ++head_;
  if (head_ >= 1024 && 2 * head_ >= v_.size()) {
    v_.erase(v_.begin(), v_.begin() + static_cast<std::ptrdiff_t>(head_));
    head_ = 0;
  }
}

void RunMeter::LimitWatch::Fold(std::vector<RollWatch>& watch, std::vector<RollStats>& rolls) {
  // Dividing by the same step never reorders two changes, so the largest rate
  // is the largest change over the step, to the same bits.
  const double stepS = StepMs / 1000.0;
  if (stepS > 0) {
    for (std::size_t i = 1; i + 1 < rolls.size(); ++i)
      rolls[i].OffsetRatePeakMMinS = std::max(rolls[i].OffsetRatePeakMMinS, watch.at(i).Peaks[1] / stepS);
    AccRatePeak = std::max(AccRatePeak, AccChangePeak / stepS);
  }
  // A new step: each Max Acc's change per step is worked out again.
  for (RollWatch& w : watch) {
    w.Peaks[1] = 0;
    w.LimitsOf[1] = std::numeric_limits<double>::quiet_NaN();
  }
  AccChangePeak = 0;
}

RunMeter::RunMeter(const Simulation& sim, const RunOptions& opt, ItemSink items)
    : sim_(sim),
      tolerancesMm_(opt.TolerancesMm),
      keepItems_(opt.KeepItems),
      sink_(std::move(items)),
      in_(opt.TolerancesMm),
      out_(opt.TolerancesMm),
      err_(opt.TolerancesMm),
      outUnpassed_(opt.TolerancesMm),
      errUnpassed_(opt.TolerancesMm),
      warmupEndMs_(opt.WarmupS ? *opt.WarmupS * 1000.0 : kInf),
      defaultWarmup_(!opt.WarmupS),
      minPitch_(kInf) {
  if (!sim.SimRolls || !sim.SimItems || !sim.SimMotion) throw std::logic_error("a run meter needs a built line");
  targetMm_ = sim.SimMotion->GetOutDist();
  contact_ = sim.SimItems->Contact;
  pitchWithin_.assign(tolerancesMm_.size(), 0);
  if (opt.Flights.Set()) flights_.emplace(opt.Flights);
  const std::size_t nRolls = nRolls_ = sim.SimRolls->Count();
  rolls_.resize(nRolls);
  names_.resize(nRolls);
  watch_.resize(nRolls);
  for (std::size_t i = 0; i < nRolls; ++i) {
    rolls_.at(i).Name = names_.at(i) = sim.SimRolls->At(i)->Name;
    rolls_.at(i).LengthM = sim.SimRolls->At(i)->GetWidth() / sim.SimSpaceRatio;
  }
  for (std::size_t i = 1; i + 1 < nRolls; ++i) rolls_.at(i).OffsetRatePeakMMinS = 0;
  // A meter made on a running line measures from the speeds it finds; one made
  // before the start from those the start command sets (LineStarted), not from
  // the standing rolls, whose differences are no offset any corrector chose.
  ReadOffsets();
}

void RunMeter::ReadOffsets() {
  const std::size_t nRolls = rolls_.size();
  for (RollWatch& w : watch_) w.Last[0] = 0;
  for (std::size_t i = 1; i + 1 < nRolls; ++i)
    watch_.at(i).Last[0] =
        sim_.SimRolls->At(i)->GetSpeed() - sim_.SimRolls->At(i + 1)->GetSpeed() + sim_.SimMotion->VelStep;
}

void RunMeter::LineStarted() {
  // A resume after a pause is a change between two ticks like any other.
  if (!ticked_ && sim_.SimRolls && sim_.SimRolls->Count() == rolls_.size()) ReadOffsets();
}

void RunMeter::RunningStats::Add(double v) {
  ++n;
  const double d = v - mean;
  mean += d / static_cast<double>(n);
  m2 += d * (v - mean);
  min = n == 1 ? v : std::min(min, v);
  max = n == 1 ? v : std::max(max, v);
}

SampleStats RunMeter::RunningStats::Stats() const {
  SampleStats s;
  s.Count = n;
  if (n == 0) return s;
  s.Mean = mean;
  s.Std = n > 1 ? std::sqrt(m2 / static_cast<double>(n - 1)) : 0.0;
  s.Min = min;
  s.Max = max;
  return s;
}

ItemRecord& RunMeter::OnLine(std::size_t i) {
  return keepItems_ ? items_.at(static_cast<std::size_t>(left_) + i) : onLine_.at(i);
}

void RunMeter::Emit(const ItemRecord& r) {
  ++emitted_;
  if (sink_) sink_(emitted_, r);
}

void RunMeter::ItemArrived(const StepEvents::Arrival& a) {
  const double t = a.TimeMs;
  ItemRecord r;
  r.EntryMs = t;
  r.LengthMm = a.LengthMm;
  // A trace that has just run out leaves the newest item without a follower.
  if (!a.Last) r.InputMm = a.NextSpacingMm;
  inputsAtContact_ += a.AtContact;
  if (keepItems_)
    items_.push_back(r);
  else
    onLine_.push_back(r);
  flags_.push_back(0);
  ++entered_;
  emptyPlaces_ += a.EmptyPlaces;
  if (t > warmupEndMs_) ++enteredInSpan_;
}

void RunMeter::ItemLeft(const StepEvents::Departure& d) {
  const double t = d.TimeMs, distPrev = d.DistPrevMm;
  ItemRecord& r = OnLine(0);
  const std::uint8_t flag = flags_.at(0);
  ++left_;
  lastLeftMs_ = t;
  r.Left = true;
  r.ExitMs = t;
  r.Passed = (flag & kPassed) != 0;
  if (flights_) {
    const bool counted = !(defaultWarmup_ && !std::isfinite(warmupEndMs_)) && t > warmupEndMs_;
    const FlightLanding l = flights_->Land(sim_.SimRolls->Rolls.back()->RunMm - d.PastMm, counted);
    r.Flight = l.Flight;
    r.FlightOffsetMm = l.OffsetMm;
    r.InFlight = l.InFlight;
  }
  if (d.InContact && flags_.size() >= 2) {
    OnLine(1).LeftInContact = true;
    ++leftInContact_;
  }
  // The leaving item is the stream's oldest; a second item is its follower.
  // Without one its distance is only the planned spacing, not a measurement.
  if (d.OnLine >= 2) {
    r.OutputMm = distPrev;
    lastMeasurableMs_ = t;
    // Passed in the very step it leaves: no tick saw it.
    if (distPrev < 0 && !(flag & kPassing)) ++overtakes_;
    if (distPrev < 0) r.Passed = true;
  }
  if (defaultWarmup_ && !std::isfinite(warmupEndMs_)) {
    // What the line holds as its first item leaves, this one included.
    if (left_ == 1) settleItems_ = kWarmupLineFulls * d.OnLine;
    if (left_ >= settleItems_) warmupEndMs_ = t;
  } else {
    if (t > warmupEndMs_) ++leftInSpan_;
    if (t > warmupEndMs_ && !std::isnan(r.OutputMm)) {
      r.Measured = true;
      ++measured_;
      if (!std::isnan(r.InputMm)) in_.Add(r.InputMm);
      if (!std::isnan(r.LengthMm)) lengths_.Add(r.LengthMm);
      // Until an item is passed the figures without the passed ones are the
      // figures of all: they are kept apart only from the first passed one on.
      if (r.Passed && measuredPassed_ == 0) {
        outUnpassed_ = out_;
        errUnpassed_ = err_;
      }
      out_.Add(r.OutputMm);
      err_.Add(r.OutputMm - targetMm_);
      // The nearest whole number of pitches, at least one; what lies beyond
      // the first is slots left empty.
      const double k = targetMm_ > 0 ? std::max(1.0, std::round(r.OutputMm / targetMm_)) : 1.0;
      const double offPitch = std::fabs(r.OutputMm - k * targetMm_);
      if (k > 1 && std::isfinite(k)) emptySlots_ += static_cast<std::uint64_t>(k - 1);
      for (std::size_t i = 0; i < tolerancesMm_.size(); ++i)
        if (offPitch <= tolerancesMm_[i]) ++pitchWithin_.at(i);
      if (r.Passed) {
        ++measuredPassed_;
      } else if (measuredPassed_ > 0) {
        outUnpassed_.Add(r.OutputMm);
        errUnpassed_.Add(r.OutputMm - targetMm_);
      }
    }
  }
  Emit(r);
  if (!keepItems_) onLine_.pop_front();
  flags_.pop_front();
}

void RunMeter::EmitRest() {
  for (std::size_t i = 0; i < flags_.size(); ++i) {
    ItemRecord& r = OnLine(i);
    r.Passed = (flags_.at(i) & kPassed) != 0;
    Emit(r);
  }
}

std::vector<ItemRecord> RunMeter::RecordsOnLine() const {
  std::vector<ItemRecord> out;
  out.reserve(flags_.size());
  for (std::size_t i = 0; i < flags_.size(); ++i) {
    out.push_back(keepItems_ ? items_.at(static_cast<std::size_t>(left_) + i) : onLine_.at(i));
    out.back().Passed = (flags_.at(i) & kPassed) != 0;
  }
  return out;
}

void RunMeter::RollCorrected(const CorrectionOutcome& c) {
  if (!c.Sized) return;
  ++corrections_.Computed;
  if (c.SpeedLimited) ++corrections_.SpeedLimited;
  if (c.AccLimited) ++corrections_.AccLimited;
}

void RunMeter::WatchContacts(const StepEvents& events) {
  const cls_items& items = *sim_.SimItems;
  const std::size_t n = items.Count();
  if (flags_.size() != n) throw std::logic_error("the items on the line and their records differ");
  // Nothing in contact before or after the step, no new arrival at contact,
  // and no pitch below the smallest so far: nothing to count. The step's
  // figures cover the line when the tick adds up (see WatchNeighbours).
  const std::size_t arrived = events.Arrivals().size(), left = events.Departures().size();
  // The step's figures are pitches: at least the slack above the floor, every distance is at least that.
  const double floorMm = floorMm_ + items.CentreSlackMm();
  if (!near_ && events.InContact() == 0 && !(events.MinPitchMm() < floorMm) && arrived <= 1 && left <= 1 &&
      events.Moved() == n - arrived + left) {
    bool quiet = true;
    for (const StepEvents::Arrival& a : events.Arrivals()) quiet = quiet && !a.AtContact && !(a.PitchMm < floorMm);
    if (quiet) return;
  }
  double least = minPitch_;
  std::uint64_t touches = 0, passes = 0, contacts = 0, involved = 0, pairs = 0;
  bool near = false;
  // flags_ walked from the second newest: the older item of each pair of the
  // stream, newest pair first; the newer item's flags lie just behind.
  auto older = flags_.rbegin() + 1;
  items.ForEachPair([&](double distanceMm, double contactMm) {
    least = std::min(least, distanceMm);
    std::uint8_t& flags = *older;
    const std::uint8_t was = flags;
    const bool touching = distanceMm < contactMm - cls_items::kContactSlackMm;
    const bool passing = distanceMm < 0;
    const bool inContact = cls_items::InContact(distanceMm, contactMm);
    touches += touching && !(was & kTouching);
    passes += passing && !(was & kPassing);
    if (inContact) {
      ++pairs;
      contacts += !(was & kContact);
      for (std::uint8_t* f : {&flags, &*(older - 1)})
        if (!(*f & kInvolved)) {
          *f |= kInvolved;
          ++involved;
        }
    }
    near = near || touching || passing || inContact;
    flags = static_cast<std::uint8_t>((touching ? kTouching : 0) | (passing ? kPassing | kPassed : 0) |
                                      (inContact ? kContact : 0) | (flags & (kPassed | kInvolved)));
    ++older;
  });
  minPitch_ = least;
  floorMm_ = least;
  touches_ += touches;
  overtakes_ += passes;
  contacts_ += contacts;
  itemsInContact_ += involved;
  contactMs_ += static_cast<double>(pairs) * sim_.SimTimeStep;
  near_ = near;
}

void RunMeter::WatchNeighbours(const StepEvents& events) {
  if (contact_) return WatchContacts(events);
  const cls_items& items = *sim_.SimItems;
  const std::size_t n = items.Count();
  // The walk below reads a record per item of the stream.
  if (flags_.size() != n) throw std::logic_error("the items on the line and their records differ");
  if (n < 2) return;
  const std::size_t arrivedInTick = events.Arrivals().size(), leftInTick = events.Departures().size();
  NeighbourWatch watch(minPitch_);
  // This tick's pairs are the step's but for one the arrival added at the
  // front and one the departure took from the back. When the tick adds up
  // that way, the step's smallest tells most ticks apart without a walk.
  if (arrivedInTick <= 1 && leftInTick <= 1 && events.Moved() == n - arrivedInTick + leftInTick) {
    const double arrivalMm = arrivedInTick == 1 ? events.Arrivals().front().PitchMm : kInf;
    const double floorMm = floorMm_ + items.CentreSlackMm();
    // With no pair touching or passing, a tick whose pitches are all at
    // least an item length and the smallest so far changes nothing: most
    // ticks of a line that spaces its items.
    // The step's smallest takes in the pair of an item that left in it too,
    // so it can only send a tick the long way when the short one would do.
    if (!near_) {
      if (!(arrivalMm < floorMm) && !(events.MinPitchMm() < floorMm)) return;
    }
  }
  // Stream index j >= 1 is the older item of pair j; its flags are the j-th
  // from the newest. The positions are the step's, so the distances are its
  // pitches to the bit.
  auto older = flags_.rbegin() + 1;
  items.ForEachDistance([&](double distanceMm) {
    watch.Pair(distanceMm, *older);
    ++older;
  });
  minPitch_ = watch.Finish(touches_, overtakes_);
  floorMm_ = std::max(kItemLengthMm, minPitch_);
  near_ = watch.Near();
}

// Inline in AfterTick, its one caller: the two share the line's pointers and one frame.
[[gnu::always_inline]] inline void RunMeter::WatchRolls() {
  // The line stays as it was when the meter was made, so the rolls' watch
  // has one element per roll throughout.
  const auto& line = sim_.SimRolls->Rolls;
  const std::size_t n = line.size();
  if (n != nRolls_) throw std::logic_error("the line was rebuilt under its run meter");
  // Checked above, then read through pointers held in locals: a count stored
  // through a byte could otherwise be any of them.
  const std::unique_ptr<cls_roll>* roll = line.data();
  RollWatch* watch = watch_.data();
  // std::min(lo, v) is "v < lo ? v : lo", the extreme a NaN never takes,
  // without a jump.
  auto extremes = [](RollWatch& w, double v) {
    w.MinSpeed = std::min(w.MinSpeed, v);
    w.MaxSpeed = std::max(w.MaxSpeed, v);
  };
  if (n < 3) {
    for (std::size_t i = 0; i < n; ++i) {
      const double v = roll[i]->GetSpeed();
      extremes(watch[i], v);
    }
    return;
  }

  // Every driven roll's offset against the next one, recovered from this
  // tick's speeds, held against the limits in force: |offset| <= Max Vel, and
  // a change since the last tick of at most Max Acc times the step (Max Acc 0:
  // no acceleration limit). The peaks per second are kept as changes per step
  // until the step changes or the figures are read.
  const double velStep = sim_.SimMotion->VelStep;
  const double stepMs = sim_.SimTimeStep;
  if (!(stepMs == limits_.StepMs)) {
    limits_.Fold(watch_, rolls_);
    limits_.StepMs = stepMs;
  }
  // Driven rolls 1 to n - 2 read their records.
  const std::vector<cls_RollData>& records = sim_.SimMotion->RollData;
  // In bytes, which spares a division by the record's size.
  if (static_cast<std::size_t>(reinterpret_cast<const char*>(records.data() + records.size()) -
                               reinterpret_cast<const char*>(records.data())) < (n - 1) * sizeof(cls_RollData))
    throw std::out_of_range("a driven roll without its motion record");
  const cls_RollData* rec = records.data();
  // One walk First to Last: each roll's speed, and from the second driven
  // roll on the offset of the roll before it, whose next roll this one is.
  // A limit passed, or a record's limits other than those the watch holds,
  // sends the tick to CountViolations, at few ticks. The two are gathered
  // apart: GCC takes the "or" of two comparisons into one lane at a time.
  PairMask over = {0, 0}, stale = {0, 0};
  auto offset = [&over, &stale](RollWatch& w, const cls_RollData& r, double o) {
    const double step = o - w.Last[0];
    Store(w.Last, Pair{o, step});
    const Pair figures = {std::fabs(o), std::fabs(step)};
    const Pair limitsOf = {r.MaxVel, r.MaxAcc};
    // A NaN limit is never equal, and goes the long way at every tick.
    stale |= limitsOf != Load(w.LimitsOf);
    over |= figures > Load(w.Limits);
    // "peak < x ? x : peak", std::max(peak, x) lane by lane: a NaN never wins.
    const Pair peaks = Load(w.Peaks);
    Store(w.Peaks, peaks < figures ? figures : peaks);
  };
  double ahead = roll[0]->GetSpeed();
  extremes(watch[0], ahead);
  double v = roll[1]->GetSpeed();
  extremes(watch[1], v);
  for (std::size_t i = 2; i < n; ++i) {
    ahead = v;
    v = roll[i]->GetSpeed();
    extremes(watch[i], v);
    offset(watch[i - 1], rec[i - 1], ahead - v + velStep);
  }
  if (Any(over | stale)) CountViolations(rec, stepMs);
}

void RunMeter::CountViolations(const cls_RollData* rec, double stepMs) {
  double accChangePeak = limits_.AccChangePeak, speedOverPeak = speedViolationPeak_;
  bool speedOver = false, accOver = false;
  for (std::size_t i = 1; i + 1 < nRolls_; ++i) {
    RollWatch& w = watch_[i];
    const cls_RollData& r = rec[i];
    if (!(r.MaxVel == w.LimitsOf[0])) {
      w.LimitsOf[0] = r.MaxVel;
      w.Limits[0] = std::fabs(r.MaxVel) + kLimitSlack;
    }
    // Max Acc 0 sets no limit: a change no finite one exceeds.
    if (!(r.MaxAcc == w.LimitsOf[1])) {
      w.LimitsOf[1] = r.MaxAcc;
      w.Limits[1] = r.MaxAcc == 0 ? kInf : std::fabs(r.MaxAcc) * stepMs / 60000.0 + kLimitSlack;
    }
    const double size = std::fabs(w.Last[0]);
    if (size > w.Limits[0]) {
      ++w.SpeedViolationTicks;
      speedOver = true;
      speedOverPeak = std::max(speedOverPeak, size);
    }
    const double change = std::fabs(w.Last[1]);
    if (change > w.Limits[1]) {
      ++w.AccViolationTicks;
      accOver = true;
      accChangePeak = std::max(accChangePeak, change);
    }
  }
  limits_.AccChangePeak = accChangePeak;
  speedViolationPeak_ = speedOverPeak;
  speedViolationTicks_ += speedOver;
  accViolationTicks_ += accOver;
}

void RunMeter::TakeEvents(const StepEvents& events) {
  // In the order they happened: the step's departures, then the arrival.
  for (const StepEvents::HandOver& h : events.HandOvers()) RollCorrected(h.Correction);
  for (const StepEvents::Departure& d : events.Departures()) ItemLeft(d);
  for (const StepEvents::Arrival& a : events.Arrivals()) ItemArrived(a);
}

void RunMeter::AfterTick(const StepEvents& events) {
  // Most ticks hand nothing over and let nothing in or out.
  bool inOrOut = false;
  if (events.Count() != 0) {
    TakeEvents(events);
    inOrOut = !events.Departures().empty() || !events.Arrivals().empty();
  }

  WatchRolls();
  ticked_ = true;

  // Every item on the line has entered, and the newest entered last. The
  // stream's count as its block of states keeps it, without a walk through
  // the deque's blocks; the stream itself holds the two equal.
  const std::size_t n = sim_.SimItems->Count();
  if (flags_.size() != n) throw std::logic_error("the items on the line and their records differ");
  // The short road of WatchNeighbours, taken here: with no pair touching or
  // passing and no item in or out, a tick whose pitches (all of them the
  // step's) are at least an item length and the smallest so far changes
  // nothing, and most ticks are such.
  if (near_ || inOrOut || events.Moved() != n || events.MinPitchMm() < floorMm_ + sim_.SimItems->CentreSlackMm() ||
      events.InContact() != 0)
    WatchNeighbours(events);

  if (!(sim_.SimTime > warmupEndMs_)) base_ = corrections_;
}

Summary RunMeter::Figures() const {
  Summary s;
  const double endMs = sim_.SimTime;
  const double warmupEndMs = warmupEndMs_;
  s.SimTimeS = endMs / 1000.0;
  // A warm-up the run did not get past did not end: nothing was measured.
  s.WarmupEndS = (std::isfinite(warmupEndMs) && warmupEndMs < endMs) ? warmupEndMs / 1000.0 : kNaN;
  const double spanMs = (std::isfinite(warmupEndMs) && endMs > warmupEndMs) ? endMs - warmupEndMs : 0.0;
  s.MeasuredSpanS = spanMs / 1000.0;
  s.ItemsEntered = entered_;
  s.ItemsLeft = left_;
  s.ItemsOnLine = sim_.SimItems->Count();

  s.Input = in_.Stats();
  s.Lengths = lengths_.Stats();
  s.Output = out_.Stats();
  s.Error = err_.Errors();
  s.OutputUnpassed = measuredPassed_ > 0 ? outUnpassed_.Stats() : s.Output;
  s.ErrorUnpassed = measuredPassed_ > 0 ? errUnpassed_.Errors() : s.Error;
  s.MeasuredPassed = measuredPassed_;
  s.Overtakes = overtakes_;
  s.EmptySlots = emptySlots_;
  if (flights_) {
    s.Flights = flights_->Target();
    s.InFlight = flights_->InFlight();
    s.FlightMisses = flights_->Missed();
    s.FlightDoubles = flights_->Doubles();
    s.EmptyFlights = flights_->EmptyFlights();
    const std::uint64_t n = s.InFlight + s.FlightMisses;
    s.InFlightShare = n > 0 ? static_cast<double>(s.InFlight) / static_cast<double>(n) : kNaN;
  }
  for (std::size_t i = 0; i < tolerancesMm_.size(); ++i)
    s.PitchWithin.emplace_back(tolerancesMm_[i], s.Output.Count > 0
                                                     ? static_cast<double>(pitchWithin_.at(i)) /
                                                           static_cast<double>(s.Output.Count)
                                                     : kNaN);
  s.ThroughputIn = spanMs > 0 ? static_cast<double>(enteredInSpan_) * 60000.0 / spanMs : kNaN;
  s.ThroughputOut = spanMs > 0 ? static_cast<double>(leftInSpan_) * 60000.0 / spanMs : kNaN;

  s.Corrections = corrections_.Computed - base_.Computed;
  s.SpeedLimited = corrections_.SpeedLimited - base_.SpeedLimited;
  s.AccLimited = corrections_.AccLimited - base_.AccLimited;
  s.Rolls = rolls_;
  for (std::size_t i = 0; i < s.Rolls.size(); ++i) {
    RollStats& r = s.Rolls[i];
    const RollWatch& w = watch_.at(i);
    r.MinSpeed = w.MinSpeed;
    r.MaxSpeed = w.MaxSpeed;
    // A speed below 0 at some tick is a smallest speed below 0.
    r.Backwards = w.MinSpeed < 0;
    if (i >= 1 && i + 1 < s.Rolls.size()) {
      r.OffsetPeakMMin = w.Peaks[0];
      r.SpeedViolationTicks = w.SpeedViolationTicks;
      r.AccViolationTicks = w.AccViolationTicks;
    }
    s.AnyBackwards = s.AnyBackwards || r.Backwards;
  }
  s.MinDistanceMm = std::isfinite(minPitch_) ? minPitch_ : kNaN;
  s.Touches = touches_;
  s.Contact = contact_;
  s.Contacts = contacts_;
  s.ContactS = contactMs_ / 1000.0;
  s.ItemsInContact = itemsInContact_;
  s.InputsAtContact = inputsAtContact_;
  s.LeftInContact = leftInContact_;
  s.EmptyPlaces = emptyPlaces_;
  s.SpeedViolationTicks = speedViolationTicks_;
  s.SpeedViolationPeakMMin = speedViolationPeak_;
  s.AccViolationTicks = accViolationTicks_;
  LimitWatch pending = limits_;
  std::vector<RollWatch> pendingWatch = watch_;
  pending.Fold(pendingWatch, s.Rolls);
  s.AccViolationPeakMMinS = pending.AccRatePeak;
  return s;
}

}  // namespace batch
