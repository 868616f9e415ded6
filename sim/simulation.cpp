#include "sim/simulation.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <span>
#include <stdexcept>
#include <type_traits>

#include "text/num_text.h"

namespace {

/// A theoretical rate rounded half up, as the derived displays show it.
std::string RoundedRateText(double rate) {
  const double v = std::trunc(rate + 0.5);
  if (!std::isfinite(v) || std::fabs(v) > 9e18) return "0";
  return numtext::IntToText(static_cast<std::int64_t>(v));
}

}  // namespace

StepEvents::StepEvents() {
  // Room for a busy tick from the start: at most one arrival, one hand-over
  // or departure per roll, and a reading or two per sensor.
  handOvers_.reserve(16);
  departures_.reserve(4);
  arrivals_.reserve(1);
  readings_.reserve(8);
}

Simulation::Simulation(int panelWidth, int panelHeight) : Panel(panelWidth, panelHeight) {}

Simulation::~Simulation() {
  SimMotion.reset();
  SimItems.reset();
  SimRolls.reset();
}

void Simulation::CreateSimObjects() {
  SimRolls = std::make_unique<cls_rolls>(&Panel);
  SimItems = std::make_unique<cls_items>(&Panel);
  SimItems->Contact = line_ && contact_;
  SimMotion = std::make_unique<cls_motion>(*SimRolls, *SimItems);
  sensors_.Reset(*SimRolls, SimMotion->View);
}

void Simulation::StartUp(const SimSettings& s) {
  FieldTexts texts = TextsOf(s);
  StartUpFields(*this, texts);
  SetProfile(s.Profile);
  SetCorrector(s.Corrector);
}

void Simulation::SetCorrector(CorrectorKind kind) {
  if (SimMotion) SimMotion->SetCorrector(kind);
}

void Simulation::UseLine(const LineDescription& line) {
  CheckLine(line);
  Running = false;  // before anything is destroyed
  if (!SimRolls) CreateSimObjects();
  line_ = line;
  SimSpaceRatio = kLinePxPerM;
  SimTimeStep = line.CycleMs;
  BuildLine();
  sensors_.Configure(line.SensorNoiseMm, line.SensorLatencyMs, line.SensorAtMm.value_or(std::vector<double>{}));
  // The planner's records are one a roll: the line's count of them may be another.
  SimMotion->ResetRollData();
  SimMotion->FlightPitchMm = line.FlightPitchMm;
  SimMotion->FlightPhaseMm = line.FlightPhaseMm;
  // The start-up's order, so the plan is the one the same values give there.
  const auto whole = [](double v) { return static_cast<std::int32_t>(v); };
  ApplyMeanD(whole(line.MeanDistMm));
  ApplyVarD(whole(line.VarDistMm), false);
  ApplyOutDist(whole(line.OutDistMm));
  ApplyOutVel(whole(line.OutSpeedMMin));
  ApplyInVel(whole(line.InSpeedMMin));
  ResetSim(whole(line.MaxVelMMin), whole(line.MaxAccMMinS));
  SetProfile(line.Profile);
}

void Simulation::UseDesignedLine(int panelWidth, int panelHeight, const SimSettings& s) {
  Running = false;  // before anything is destroyed
  line_.reset();
  drives_.clear();
  asked_.clear();
  clipped_.clear();
  slipping_.clear();
  sliding_.clear();
  overGrip_.clear();
  windowKeys_.clear();
  windowsDriven_ = false;
  laws_.clear();
  lawsCycleMs_ = std::numeric_limits<double>::quiet_NaN();
  gripAccMMinS_ = 0;
  sensors_.Configure(0, 0);
  // The planner reads the stream and the line, the items name their rolls.
  SimMotion.reset();
  SimItems.reset();
  SimRolls.reset();
  Panel.SetSize(panelWidth, panelHeight);
  StartUp(s);
}

void Simulation::BuildLine() {
  const LineDescription& line = *line_;
  // The items name the rolls they lie on: gone before the rolls are.
  SimItems->Clear();
  const auto px = [](double mm) { return static_cast<int>(std::llround(mm * 1000.0)); };
  std::vector<int> widths{px(line.FirstLengthMm)};
  for (double mm : line.RollLengthsMm) widths.push_back(px(mm));
  widths.push_back(px(line.LastLengthMm));
  int total = 0;
  for (int w : widths) total += w;
  SimRolls->Clear();
  // Its own panel: the window draws it scaled to fit its own.
  Panel.SetSize(total, Panel.Height());
  SimRolls->BuildFixed(widths, Panel.Height() / 3, kLinePxPerM);
  SimItems->ItemWidthPx = px(line.ItemLengthMm);
  SimItems->Contact = contact_;
  drives_.assign(widths.size(), DriveState{});
  asked_.assign(widths.size(), 0.0);
  clipped_.assign(widths.size(), 0);
  gripAccMMinS_ = line.GripMu ? GripAccMMinS(*line.GripMu) : 0;
  slipping_.assign(gripAccMMinS_ > 0 ? widths.size() : 0, 0);
  sliding_.assign(slipping_.size(), 0);
  overGrip_.assign(slipping_.size(), 0);
  windowKeys_.clear();
  windowsDriven_ = false;
  MakeLaws();
}

namespace {

/// The grip's rule for an item on its roll this cycle, with the cycle's marks
/// cleared first; both walks of the items, in contact or not, follow it.
/// Pointers, not the vectors: a store into an item's state could otherwise be
/// any of them.
auto GripRule(std::vector<std::uint8_t>& slippingMarks, std::vector<std::uint8_t>& slidingMarks,
              const std::vector<std::uint8_t>& overGripMarks, double grip, double stepMs) {
  std::fill(slippingMarks.begin(), slippingMarks.end(), 0);
  std::fill(slidingMarks.begin(), slidingMarks.end(), 0);
  std::uint8_t* const slipping = slippingMarks.data();
  std::uint8_t* const sliding = slidingMarks.data();
  const std::uint8_t* const overGrip = overGripMarks.data();
  const double most = GripStepMMin(grip, stepMs);
  return [slipping, sliding, overGrip, most](double itemMMin, const cls_roll& on) {
    const GripCycle g = FollowGripStep(itemMMin, on.GetDriveSpeed(), most);
    // Validate holds the marks to the rolls, one a roll by its index. The roll
    // pulling away from what it carries is a slip, whatever the item does; an
    // item that does not hold on a roll within the grip slides.
    if (overGrip[on.Index]) [[unlikely]] slipping[on.Index] = 1;
    else if (g.Slipping) [[unlikely]] sliding[on.Index] = 1;
    return g.SpeedMMin;
  };
}

}  // namespace

double Simulation::GripAdvance(double ratio) {
  return SimItems->AdvanceBy(ratio, SimTimeStep,
                             GripRule(slipping_, sliding_, overGrip_, gripAccMMinS_, SimTimeStep));
}

double Simulation::ContactAdvance(double ratio) {
  cls_items& items = *SimItems;
  std::size_t contacts = 0;
  double least = 0;
  if (gripAccMMinS_ > 0) {
    // Held back or not, a held item slides where its roll runs off its held
    // pace by more than the grip follows; contact adds no rule of its own.
    least = items.AdvanceInContactBy(ratio, SimTimeStep,
                                     GripRule(slipping_, sliding_, overGrip_, gripAccMMinS_, SimTimeStep), contacts);
  } else {
    least = items.AdvanceInContact(ratio, contacts);
  }
  events_.inContact_ = contacts;
  return least;
}

void Simulation::SetWindows() {
  const std::size_t n = drives_.size();
  // The grip's step below is the laws'.
  if (std::bit_cast<std::uint64_t>(lawsCycleMs_) != std::bit_cast<std::uint64_t>(SimTimeStep)) [[unlikely]]
    MakeLaws();
  std::vector<SpeedWindow>& windows = SimMotion->Windows;
  if (windows.size() != n || windowKeys_.size() != n) [[unlikely]] {
    windows.assign(n, SpeedWindow{});
    windowKeys_.assign(n, WindowKey{});
    windowsDriven_ = false;
  }
  // Only the tracking corrector plans within the driven rolls' windows; the
  // conveyors' run-up reads theirs whatever the corrector.
  const bool driven = SimMotion->GetCorrector() == CorrectorKind::Tracking;
  if (driven) {
    for (std::size_t i = 0; i < n; ++i) WindowOf(i);
  } else if (windowsDriven_) {
    for (std::size_t i = 1; i + 1 < n; ++i) {
      windows[i] = SpeedWindow{};
      windowKeys_[i].Valid = false;
    }
  }
  windowsDriven_ = driven;
  SimMotion->HandOverStepMMin = gripStepMMin_;
  if (n < 2) {
    if (n == 1 && !driven) WindowOf(0);
    return;
  }
  // The conveyors have no corrector: their own run-up, never a clip. Where the
  // window holds the planned speed (always, once run up) it is that speed.
  const std::unique_ptr<cls_roll>* const rolls = SimRolls->Rolls.data();
  const cls_RollData* const records = SimMotion->RollData.data();
  if (SimMotion->RollData.size() < n) throw std::logic_error("the motion records do not match the line's rolls");
  const SpeedWindow* const w = windows.data();
  cls_roll& first = *rolls[0];
  cls_roll& last = *rolls[n - 1];
  if (!driven) {
    if (!WindowHolds(0, first)) [[unlikely]]
      WindowOf(0);
    if (!WindowHolds(n - 1, last)) [[unlikely]]
      WindowOf(n - 1);
  }
  first.SetSpeed(w[0].Nearest(records[0].NomVel));
  last.SetSpeed(w[n - 1].Nearest(records[n - 1].NomVel));
}

bool Simulation::WindowHolds(std::size_t i, const cls_roll& roll) const {
  const WindowKey& key = windowKeys_[i];
  const DriveState& now = drives_[i];
  const auto bits = [](double v) { return std::bit_cast<std::uint64_t>(v); };
  // A drive holding its state (a conveyor once run up) keeps its window.
  return key.Valid && bits(key.State.SpeedMMin) == bits(now.SpeedMMin) &&
         bits(key.State.AccMMinS) == bits(now.AccMMinS) && bits(key.GripAccMMinS) == bits(GripOn(roll));
}

double Simulation::GripOn(const cls_roll& roll) const {
  return gripAccMMinS_ > 0 && !roll.Items.empty() ? gripAccMMinS_ : DriveLimits::kNone;
}

void Simulation::WindowOf(std::size_t i) {
  const cls_roll& roll = *SimRolls->Rolls[i];
  if (WindowHolds(i, roll)) return;
  const double grip = GripOn(roll);
  const DriveState& now = drives_[i];
  SimMotion->Windows[i] = DriveWindow(line_->Drives[i], now, SimTimeStep, grip);
  windowKeys_[i] = {now, grip, true};
}

void Simulation::MakeLaws() {
  lawsCycleMs_ = SimTimeStep;
  lawsCycle_ = DriveCycleTime(SimTimeStep);
  laws_.clear();
  for (const DriveLimits& limits : line_->Drives) laws_.emplace_back(limits, lawsCycle_);
  lawPairs_.clear();
  for (std::size_t i = 0; i + 1 < laws_.size(); i += 2) lawPairs_.emplace_back(laws_[i], laws_[i + 1]);
  gripStepMMin_ = gripAccMMinS_ > 0 ? GripStepMMin(gripAccMMinS_, SimTimeStep) : DriveLimits::kNone;
  drivesFree_ = DrivesFree();
  pairsFollow_ = gripStepMMin_ >= 0 && !drivesFree_;
}

bool Simulation::DrivesFree() const {
  return gripAccMMinS_ <= 0 && std::all_of(laws_.begin(), laws_.end(), [](const DriveLaw& l) { return l.Free(); });
}

void Simulation::FollowDrives() {
  const std::size_t n = drives_.size();
  if (SimRolls->Count() != n) throw std::logic_error("the drives do not match the line's rolls");
  if (std::bit_cast<std::uint64_t>(lawsCycleMs_) != std::bit_cast<std::uint64_t>(SimTimeStep) || laws_.size() != n)
      [[unlikely]]
    MakeLaws();
  // Locals: a store into a drive's state could otherwise be any of them.
  const DriveLaw* const laws = laws_.data();
  const std::unique_ptr<cls_roll>* const rolls = SimRolls->Rolls.data();
  DriveState* const drives = drives_.data();
  double* const asked = asked_.data();
  std::uint8_t* const clipped = clipped_.data();
  const DriveCycleTime cycle = lawsCycle_;
  // Under a grip, whether each drive's change is beyond what the grip follows.
  std::uint8_t* const overGrip = overGrip_.empty() ? nullptr : overGrip_.data();
  const double gripStep = gripStepMMin_;
  const auto follow = [&](std::size_t i) {
    cls_roll& roll = *rolls[i];
    const double a = roll.GetSpeed();
    asked[i] = a;
    // A drive holding its speed keeps its state; a change of 0 is within any grip.
    if (FollowDriveHold(laws[i], drives[i], a)) {
      if (overGrip) overGrip[i] = 0;
      clipped[i] = 0;
      roll.SetDriveSpeed(a);
      return;
    }
    DriveState next;
    if (!FollowDriveInCycle(laws[i], drives[i], a, cycle, next)) [[unlikely]] {
      FollowDriveBeyond(i, a);
      return;
    }
    if (overGrip) overGrip[i] = FollowGripStep(drives[i].SpeedMMin, next.SpeedMMin, gripStep).Slipping;
    drives[i] = next;
    clipped[i] = next.SpeedMMin != a ? 1 : 0;
    roll.SetDriveSpeed(next.SpeedMMin);
  };
  std::size_t i = 0;
  if (pairsFollow_) {
    // Two drives at a time where both reach their speeds in the cycle: each
    // lane is FollowDriveInCycle's, which for a drive that holds its speed is
    // FollowDriveHold's (its proof), a change of +0 being within the grip.
    const DriveLawPair* law = lawPairs_.data();
    const Pair perS = Pair::Both(cycle.PerS);
    const Pair gripSteps = Pair::Both(gripStep);
    // A mask's two bits as the two marks' bytes, the first drive's first.
    static constexpr std::uint8_t kMarks[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (; i + 1 < n; i += 2, ++law) {
      cls_roll& r0 = *rolls[i];
      cls_roll& r1 = *rolls[i + 1];
      const Pair a = Pair::Of(r0.GetSpeed(), r1.GetSpeed());
      const Pair now0 = Pair::Of(drives[i].SpeedMMin, drives[i].AccMMinS);
      const Pair now1 = Pair::Of(drives[i + 1].SpeedMMin, drives[i + 1].AccMMinS);
      const Pair v = Lows(now0, now1);
      Pair nextV, nextAcc;
      const Pair reached = FollowDrivePairInCycle(*law, v, Highs(now0, now1), a, perS, nextV, nextAcc);
      if (Bits(reached) != 3u) [[unlikely]] {
        follow(i);
        follow(i + 1);
        continue;
      }
      a.StoreAt(asked + i);
      if (overGrip) std::memcpy(overGrip + i, kMarks[Bits(NotAtMost(Abs(nextV - v), gripSteps))], 2);
      std::memcpy(clipped + i, kMarks[Bits(Unequal(nextV, a))], 2);
      // Each drive's state is its speed and acceleration, a Pair's two lanes.
      static_assert(sizeof(DriveState) == sizeof(PairOf) && offsetof(DriveState, AccMMinS) == sizeof(double));
      PairOf next;
      Lows(nextV, nextAcc).Store(next);
      std::memcpy(drives + i, next.V, sizeof next);
      Highs(nextV, nextAcc).Store(next);
      std::memcpy(drives + i + 1, next.V, sizeof next);
      r0.SetDriveSpeed(nextV.Lo());
      r1.SetDriveSpeed(nextV.Hi());
    }
  } else if (drivesFree_) {
    // Nothing bounds a drive and no grip is watched: each gives what it is asked.
    for (; i < n; ++i) {
      cls_roll& roll = *rolls[i];
      const double a = roll.GetSpeed();
      asked[i] = a;
      DriveState next;
      if (!FollowDriveFree(drives[i], a, cycle, next)) [[unlikely]] {
        FollowDriveBeyond(i, a);
        continue;
      }
      drives[i] = next;
      clipped[i] = 0;
      roll.SetDriveSpeed(a);
    }
  }
  for (; i < n; ++i) follow(i);
}

void Simulation::FollowDriveBeyond(std::size_t i, double asked) {
  const DriveCycle c = ::FollowDriveBeyond(line_->Drives[i], drives_[i], asked, lawsCycle_);
  if (!overGrip_.empty())
    overGrip_[i] = FollowGrip(drives_[i].SpeedMMin, c.State.SpeedMMin, gripAccMMinS_, SimTimeStep).Slipping;
  drives_[i] = c.State;
  clipped_[i] = c.Clipped ? 1 : 0;
  SimRolls->At(i)->SetDriveSpeed(c.State.SpeedMMin);
}

void Simulation::SetContact(bool on) {
  contact_ = on;
  if (line_ && SimItems) SimItems->Contact = on;
}

std::int32_t Simulation::ApplyTimeRatio(std::int32_t msPerS) {
  const std::int32_t v = FieldOf(FieldId::TimeRatio).Bounds.Clamp(msPerS);
  SimTimeRatio = v * 0.001;
  // A physical line keeps its own cycle: the ratio only paces the window.
  SimTimeStep = line_ ? line_->CycleMs : kTimerInterval * SimTimeRatio;
  return v;
}

std::int32_t Simulation::ApplySpaceRatio(std::int32_t pixPerM) {
  const std::int32_t v = FieldOf(FieldId::SpaceRatio).Bounds.Clamp(pixPerM);
  if (line_) return v;  // a physical line is drawn scaled to fit, whatever the ratio
  SimSpaceRatio = v;
  if (SimRolls) {
    for (SimRolls->Cursor = 0; SimRolls->Cursor < SimRolls->Rolls.size(); ++SimRolls->Cursor) {
      cls_roll& roll = *SimRolls->Rolls.at(SimRolls->Cursor);
      roll.SpaceRatio = SimSpaceRatio;
      roll.Shape->SetHint(cls_roll::LengthText(roll.Shape->Width(), SimSpaceRatio));
    }
    SimRolls->Cursor = 0;
  }
  if (SimItems && !SimItems->Items.empty()) SimItems->Rescale(SimSpaceRatio);
  return v;
}

std::int32_t Simulation::ApplyNumRolls(std::int32_t n, std::int32_t maxVel, std::int32_t maxAccPerS) {
  Running = false;  // before anything is destroyed
  const std::int32_t v = FieldOf(FieldId::NumRolls).Bounds.Clamp(n);
  if (!SimRolls) return v;
  // The items name the rolls they lie on: gone before the rolls are.
  if (SimItems) SimItems->Clear();
  if (line_) {
    BuildLine();  // the line's own rolls: their count is the line's
    ResetSim(maxVel, maxAccPerS);
    return static_cast<std::int32_t>(line_->Rolls());
  }
  SimRolls->Clear();
  SimRolls->Build(v, SimSpaceRatio);
  ResetSim(maxVel, maxAccPerS);
  return v;
}

std::int32_t Simulation::ApplyMeanD(std::int32_t mm) {
  const std::int32_t v = FieldOf(FieldId::MeanD).Bounds.Clamp(mm);
  if (!SimMotion) return v;
  SimMotion->MeanD = v;
  SimMotion->VarD = VarDBounds(v).Clamp(SimMotion->VarD);
  SimMotion->PlanRollSpeeds();
  return v;
}

std::int32_t Simulation::ApplyVarD(std::int32_t mm, bool replan) {
  if (!SimMotion) return VarDBounds(FieldOf(FieldId::MeanD).Bounds.Min).Clamp(mm);
  const std::int32_t v = VarDBounds(SimMotion->MeanD).Clamp(mm);
  SimMotion->VarD = v;
  if (replan) SimMotion->PlanRollSpeeds();
  return v;
}

std::int32_t Simulation::ApplyInVel(std::int32_t mPerMin) {
  const std::int32_t v = FieldOf(FieldId::InVel).Bounds.Clamp(mPerMin);
  if (!SimMotion) return v;
  SimMotion->SetInVel(v);
  return SimMotion->GetInVel();
}

std::int32_t Simulation::ApplyOutDist(std::int32_t mm) {
  const std::int32_t v = FieldOf(FieldId::OutDist).Bounds.Clamp(mm);
  if (!SimMotion) return v;
  SimMotion->SetOutDist(v);
  return SimMotion->GetOutDist();
}

std::int32_t Simulation::ApplyOutVel(std::int32_t mPerMin) {
  const std::int32_t v = FieldOf(FieldId::OutVel).Bounds.Clamp(mPerMin);
  if (!SimMotion) return v;
  SimMotion->SetOutVel(v);
  return SimMotion->GetOutVel();
}

void Simulation::ApplyCorrLimits(std::int32_t maxVel, std::int32_t maxAccPerS) {
  if (!SimMotion) return;
  const std::int32_t v = FieldOf(FieldId::MaxVel).Bounds.Clamp(maxVel);
  // m/min per s to (m/min) per min, formed on the whole number; the bound keeps it in 32 bits.
  const std::int32_t a = FieldOf(FieldId::MaxAcc).Bounds.Clamp(maxAccPerS) * 60;
  SimMotion->SetCorrLimits(static_cast<double>(v), static_cast<double>(a));
}

void Simulation::SetProfile(std::uint8_t profile) {
  if (!SimMotion) return;
  SimMotion->Profile = profile;
  SimMotion->PlanRollSpeeds();
}

void Simulation::Start() {
  Running = true;
  if (SimMotion) {
    if (line_) SetWindows();
    SimMotion->UpdateRollSpeeds(0);
    if (line_) FollowDrives();
  }
}

void Simulation::Pause() { Running = false; }

void Simulation::Stop(std::int32_t maxVel, std::int32_t maxAccPerS) {
  Pause();
  ResetSim(maxVel, maxAccPerS);
}

void Simulation::ResetSim(std::int32_t maxVel, std::int32_t maxAccPerS) {
  SimTime = 0;
  NextArrivalTime = 0;
  ItemsEntered = 0;
  InRateInst = 0;
  InRateMean = 0;
  ArrivalsEnded = false;
  firstStood_ = false;
  arrivalSpeedMMin_ = 0;
  PlacesEmpty = 0;
  nextLengthMm_ = std::numeric_limits<double>::quiet_NaN();
  entryLengthMm_ = std::numeric_limits<double>::quiet_NaN();
  if (SimItems) SimItems->Clear();
  if (SimRolls) SimRolls->ResetRolls();
  events_.Reset();
  if (SimMotion) {
    SimMotion->ResetRollData();
    ApplyCorrLimits(maxVel, maxAccPerS);
    SimMotion->PlanRollSpeeds();
    sensors_.Reset(*SimRolls, SimMotion->View);
  }
  if (line_ && SimRolls) {
    // The drives stand until the start asks them to move.
    drives_.assign(SimRolls->Count(), DriveState{});
    asked_.assign(SimRolls->Count(), 0.0);
    clipped_.assign(SimRolls->Count(), 0);
    std::fill(overGrip_.begin(), overGrip_.end(), 0);
    for (const std::unique_ptr<cls_roll>& roll : SimRolls->Rolls) roll->SetDriveSpeed(0);
  }
  Running = false;
  labelsFromReset_ = true;
}

inline void Simulation::ArriveIfDue() {
  cls_roll* first = SimRolls->At(0);
  const double vin = first->GetDriveSpeed();
  // While First stands the items on it keep still, so the time since an arrival
  // was due no longer says where the entering item has got to.
  if (!(vin > 0.001)) firstStood_ = true;
  // The next item is due when the newest has travelled its spacing on First:
  // a drive running up or slowing down carries it at its own speed, so the time
  // left from the last tick stretches by the ratio of the speeds. A First that
  // keeps its speed keeps the time to the bit.
  if (line_ && vin != arrivalSpeedMMin_ && vin > 0.001 && arrivalSpeedMMin_ > 0.001 && ItemsEntered > 0) {
    const double lastTick = SimTime - SimTimeStep;
    if (NextArrivalTime > lastTick)
      NextArrivalTime = lastTick + (NextArrivalTime - lastTick) * (arrivalSpeedMMin_ / vin);
    arrivalSpeedMMin_ = vin;
  }
  if (SimTime < NextArrivalTime || ArrivalsEnded) return;
  // A standing input conveyor brings nothing: the arrival waits until it moves.
  // An item put onto a standing First would sit on the one before it, and the
  // interval to the next arrival (a distance over a speed of 0) has no value.
  if (!(vin > 0.001)) return;
  Arrive(*first, vin);
}

void Simulation::RunTick() {
  if (!SimRolls || !SimItems || !SimMotion) return;
  events_.Clear();
  SimTime += SimTimeStep;
  labelsFromReset_ = false;
  if (line_) SetWindows();
  SimMotion->UpdateRollSpeeds(SimTime);
  if (line_) FollowDrives();
  // The objects were checked above.
  Step();
  ArriveIfDue();
  if (!sensors_.Exact()) [[unlikely]] Sense();
}

void Simulation::Sense() {
  sensors_.Sense(*SimRolls, *SimItems, SimMotion->View, events_.departures_.size(), events_.readings_, SimTime,
                 SimTimeStep, gripAccMMinS_);
}

void Simulation::Arrive(cls_roll& first, double vin) {
  // The item was due at NextArrivalTime and has been carried since then, so the
  // distance on First is the drawn spacing and the next one is due one interval
  // after this one was. The schedule restarts at this tick after a reset, after
  // First stood, and when arrivals have fallen more than a step behind (an
  // interval shorter than the step), so no item starts further in than one
  // step's travel.
  double dueAt = NextArrivalTime;
  if (ItemsEntered == 0 || firstStood_ || SimTime - dueAt > SimTimeStep) dueAt = SimTime;
  firstStood_ = false;

  ++ItemsEntered;
  if (ItemsEntered > 1 && NextSpacing != 0) {
    InRateInst = first.GetDriveSpeed() * 1000 / NextSpacing;
    // The mean runs over the rates measured so far, one fewer than the arrivals:
    // the first arrival measures no rate, so dividing by the arrivals would show
    // half the rate at the second arrival and too low a mean from then on.
    InRateMean = ((ItemsEntered - 2) * InRateMean + InRateInst) / (ItemsEntered - 1);
  }
  // The entering item's length before the places after it, so a model's
  // draws come in the order of the items.
  double lengthMm = nextLengthMm_;
  if (line_ && std::isnan(lengthMm)) {
    const auto next = [this] { return NextRandom(); };
    lengthMm = DrawLengthMm(Lengths, line_->ItemLengthMm, next);
  }
  nextLengthMm_ = std::numeric_limits<double>::quiet_NaN();
  // An empty place adds its distance to the next item's.
  double spacing = 0;
  std::uint32_t empty = 0;
  for (;;) {
    InputPlace place;
    if (SpacingSource) {
      const std::optional<InputPlace> p = SpacingSource();
      if (!p) {
        ArrivalsEnded = true;
        spacing = 0;
        break;
      }
      place = *p;
    } else {
      const auto next = [this] { return NextRandom(); };
      place.SpacingMm = DrawSpacingMm(Input, SimMotion->MeanD, SimMotion->VarD, next);
      place.Missing = DrawMissing(Input, next);
    }
    spacing += place.SpacingMm;
    if (!place.Missing) {
      nextLengthMm_ = place.LengthMm;
      break;
    }
    ++empty;
  }
  PlacesEmpty += empty;
  NextSpacing = spacing;
  // A whole-mm spacing times 60 is exact, so this is the designed interval's
  // bits; a real one gives a real-valued arrival time.
  ArrivalInterval = NextSpacing * 60 / vin;
  NextArrivalTime = dueAt + ArrivalInterval;
  arrivalSpeedMMin_ = vin;
  if (line_)
    SimItems->AddItem(&first, lengthMm);
  else
    SimItems->AddItem(&first);
  if (dueAt < SimTime) {
    cls_item& item = *SimItems->Items.front();
    item.SetPos(item.GetPos() + cls_roll::StepMetres(vin, SimTime - dueAt));
    item.SetLeft(surface::ToPixel(item.GetPos() * SimSpaceRatio));
  }
  if (line_) {
    // Centre where the first item's centre entered: one longer than that
    // starts partly behind First's edge, as it comes off the conveyor before.
    if (std::isnan(entryLengthMm_)) entryLengthMm_ = lengthMm;
    if (const double shiftMm = ItemState::CentreShiftMm(entryLengthMm_, lengthMm); shiftMm != 0) {
      cls_item& item = *SimItems->Items.front();
      item.SetPos(item.GetPos() + shiftMm / 1000);
      item.SetLeft(surface::ToPixel(item.GetPos() * SimSpaceRatio));
    }
  }
  bool atContact = false;
  if (SimItems->Contact && SimItems->Count() > 1) {
    const std::span<const ItemState> s = SimItems->States();
    const double back = SimItems->ContactPos(s[s.size() - 2], s.back());
    cls_item& item = *SimItems->Items.front();
    if (item.GetPos() > back) {
      item.SetPos(back);
      item.SetLeft(surface::ToPixel(back * SimSpaceRatio));
      atContact = true;
    }
  }
  SimItems->Items.front()->SetDistPrev(NextSpacing);
  StepEvents::Arrival& a = events_.AddArrival();
  a.AtContact = atContact;
  a.TimeMs = SimTime;
  a.NextSpacingMm = NextSpacing;
  a.EmptyPlaces = empty;
  a.Last = ArrivalsEnded;
  a.LengthMm = SimItems->Items.front()->GetLengthMm();
  const std::span<const ItemState> states = SimItems->States();
  if (states.size() > 1) {
    a.InputMm = SimItems->Items.at(1)->GetDistPrev();
    a.PitchMm = ItemState::PitchMm(states[states.size() - 2], states.back());
  } else {
    a.InputMm = std::numeric_limits<double>::quiet_NaN();
    a.PitchMm = std::numeric_limits<double>::infinity();
  }
}

void Simulation::StepSimulation() {
  if (!SimRolls || !SimItems || !SimMotion) return;
  events_.Clear();
  Step();
}

void Simulation::Step() {
  cls_rolls& line = *SimRolls;
  auto& rolls = line.Rolls;
  // The same product for every item on a roll, so the same bits as per item.
  const double stepMs = SimTimeStep;
  // Only a physical line carries flights or sensors, the runs' readers.
  if (line_) {
    for (const std::unique_ptr<cls_roll>& roll : rolls) {
      roll->StepM = cls_roll::StepMetres(roll->GetDriveSpeed(), stepMs);
      roll->RunMm += roll->StepM * 1000.0;
    }
  } else {
    for (const std::unique_ptr<cls_roll>& roll : rolls) roll->StepM = cls_roll::StepMetres(roll->GetDriveSpeed(), stepMs);
  }

  cls_items& items = *SimItems;
  // Held in a register: a store into an item could otherwise be the ratio.
  const double ratio = SimSpaceRatio;
  StepEvents& events = events_;
  events.moved_ = items.Count();
  if (items.Contact) events.minPitchMm_ = ContactAdvance(ratio);
  else events.minPitchMm_ = gripAccMMinS_ > 0 ? GripAdvance(ratio) : items.Advance(ratio);
  items.Cursor = 0;

  // Hand-overs, First to Last; Cursor follows the walk for anybody called from it.
  // Each roll's edges in metres are kept from tick to tick while the layout
  // and the scale stay.
  const cls_rolls::Edges edges = line.EdgesFor(ratio);
  const auto begin = rolls.begin(), end = rolls.end();
  line.Cursor = 0;
  for (auto r = begin; r != end; ++r) {
    cls_roll& roll = **r;
    if (roll.Items.empty()) continue;

    if (r != begin) {
      const cls_item* f = roll.Items.front();
      if (f->GetPos() < edges.Entry(roll, f->HalfWidth())) items.HandBack(roll, *std::prev(r)->get());
    }
    if (roll.Items.empty()) continue;

    const cls_item* b = roll.Items.back();
    if (!(b->GetPos() > edges.Exit(roll, b->HalfWidth()))) continue;
    line.Cursor = static_cast<std::size_t>(r - begin);
    if (std::next(r) != end) {
      // Sized from the item being handed over, while it still lies on the roll.
      const CorrectionOutcome outcome = SimMotion->CorrectRoll(roll, SimTime);
      items.HandOn(roll, *std::next(r)->get());
      events.Add(StepEvents::HandOver{SimTime, line.Cursor, outcome});
    } else {
      const double distPrev = items.Items.back()->GetDistPrev();
      bool inContact = false;
      if (items.Contact && items.Count() > 1) {
        const std::span<const ItemState> s = items.States();
        inContact = cls_items::InContact(distPrev, cls_items::ContactMm(s[0], s[1]));
      }
      const double pastMm = (b->GetPos() - edges.Exit(roll, b->HalfWidth())) * 1000.0;
      events.Add(StepEvents::Departure{SimTime, distPrev, items.Count(), inContact, pastMm});
      items.RemoveLast();
    }
  }
  line.Cursor = 0;
}

void Simulation::Validate() const {
  if (!SimRolls || !SimItems || !SimMotion) throw std::logic_error("simulation objects missing");
  SimRolls->Validate();
  SimItems->Validate(*SimRolls);
  sensors_.Validate(*SimRolls, *SimItems, SimMotion->View);
  if (SimMotion->RollData.size() != SimRolls->Count()) throw std::logic_error("motion records do not match the rolls");
  if (line_) {
    const std::size_t n = SimRolls->Count();
    if (n != line_->Rolls() + 2 || drives_.size() != n || asked_.size() != n || clipped_.size() != n)
      throw std::logic_error("the drives do not match the line's rolls");
    const std::size_t marks = gripAccMMinS_ > 0 ? n : 0;
    if (slipping_.size() != marks || sliding_.size() != marks || overGrip_.size() != marks)
      throw std::logic_error("the rolls' slipping and sliding marks do not match the line's rolls");
    if (laws_.size() != n) throw std::logic_error("the drives' laws do not match the line's rolls");
    for (std::size_t i = 0; i < n; ++i)
      if (!(laws_[i] == DriveLaw(line_->Drives[i], DriveCycleTime(lawsCycleMs_))))
        throw std::logic_error("drive " + std::to_string(i) + "'s law is not the one its limits give");
    if (lawPairs_.size() != n / 2) throw std::logic_error("the drives' laws in pairs do not match the line's rolls");
    for (std::size_t k = 0; k < lawPairs_.size(); ++k)
      if (!lawPairs_[k].Of(laws_[2 * k], laws_[2 * k + 1]))
        throw std::logic_error("drives " + std::to_string(2 * k) + " and " + std::to_string(2 * k + 1) +
                               "'s laws in a pair are not theirs");
    const double gripStep = gripAccMMinS_ > 0 ? GripStepMMin(gripAccMMinS_, lawsCycleMs_) : DriveLimits::kNone;
    if (std::bit_cast<std::uint64_t>(gripStepMMin_) != std::bit_cast<std::uint64_t>(gripStep) ||
        pairsFollow_ != (gripStep >= 0 && !drivesFree_))
      throw std::logic_error("the grip's step is not the one the grip and the cycle give");
    if (drivesFree_ != DrivesFree()) throw std::logic_error("the drives are held free of bounds they have, or not");
    if (!(lawsCycle_.DtS == DriveCycleTime(lawsCycleMs_).DtS && lawsCycle_.PerS == DriveCycleTime(lawsCycleMs_).PerS))
      throw std::logic_error("the drives' cycle is not the one their laws were worked out for");
    const std::vector<SpeedWindow>& windows = SimMotion->Windows;
    if (!windowKeys_.empty() && (windowKeys_.size() != n || windows.size() != n))
      throw std::logic_error("the drives' windows do not match the line's rolls");
    for (std::size_t i = 0; i < windowKeys_.size(); ++i) {
      const WindowKey& k = windowKeys_[i];
      const SpeedWindow expected =
          k.Valid ? DriveWindow(line_->Drives[i], k.State, SimTimeStep, k.GripAccMMinS) : SpeedWindow{};
      if (!(windows[i] == expected))
        throw std::logic_error("roll " + std::to_string(i) + "'s drive window is not the one its drive's state gives");
      if (k.Valid != (windowsDriven_ || i == 0 || i + 1 == n))
        throw std::logic_error("roll " + std::to_string(i) + (k.Valid ? " keeps a window nobody plans within"
                                                                      : " lacks the window planned within"));
    }
  }
}

SimLabels Simulation::Labels() const {
  SimLabels l;
  l.SimTime = numtext::FormatFixed(SimTime * 0.001, 15, 2);
  l.TotItems = numtext::IntToText(ItemsEntered);
  l.PassingItems = numtext::IntToText(SimItems ? static_cast<std::int64_t>(SimItems->Items.size()) : 0);
  if (labelsFromReset_)
    l.InRateC = numtext::FormatGeneral(InRateInst, 15, 1) + " / " + numtext::FormatGeneral(InRateMean, 15, 1);
  else
    l.InRateC = numtext::FormatFixed(InRateInst, 6, 1) + " / " + numtext::FormatFixed(InRateMean, 6, 1);
  return l;
}

DerivedTexts Simulation::Derived() const {
  DerivedTexts d;
  if (!SimMotion) return d;
  d.CorrTime = numtext::FormatGeneral(SimMotion->CorrTime, 6, 2);
  d.InRate = RoundedRateText(static_cast<double>(SimMotion->GetInVel()) * 1000 / SimMotion->MeanD);
  d.OutRate = RoundedRateText(static_cast<double>(SimMotion->GetOutVel()) * 1000 / SimMotion->GetOutDist());
  return d;
}

std::int32_t& Value(SimSettings& s, FieldId f) {
  switch (f) {
    case FieldId::NumRolls: return s.NumRolls;
    case FieldId::MeanD: return s.MeanD;
    case FieldId::VarD: return s.VarD;
    case FieldId::InVel: return s.InVel;
    case FieldId::OutDist: return s.OutDist;
    case FieldId::OutVel: return s.OutVel;
    case FieldId::MaxVel: return s.MaxVel;
    case FieldId::MaxAcc: return s.MaxAcc;
    case FieldId::TimeRatio: return s.TimeRatio;
    case FieldId::SpaceRatio: return s.SpaceRatio;
  }
  throw std::out_of_range("no such field");
}

std::int32_t Value(const SimSettings& s, FieldId f) {
  SimSettings copy = s;
  return Value(copy, f);
}

FieldTexts TextsOf(const SimSettings& s) {
  FieldTexts t;
  for (const EntryField& f : kFields) t[Index(f.Id)] = numtext::IntToText(Value(s, f.Id));
  return t;
}
