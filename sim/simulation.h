#pragma once
/// The simulation as the main window runs it, without the window: the module
/// state, one timer tick, the step that moves the items, the run commands, the
/// field values with their bounds, and the texts of the derived displays. The
/// window, the tests and the batch tool all drive this one class.

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "model/Unt_rolls.h"
#include "model/unt_items.h"
#include "motion/Unt_motion.h"
#include "motion/drive.h"
#include "sim/fields.h"
#include "sim/input_model.h"
#include "sim/line.h"
#include "sim/sensors.h"
#include "surface/surface.h"

/// What one tick did, in the order it happened: the step's hand-overs and
/// departures, roll by roll from First to Last, then the arrival. Owned and
/// written by the simulation, read by anyone after the tick, and emptied as
/// the next tick (or lone step) begins; the lists keep their room, so a run
/// that has warmed up allocates nothing for them.
class StepEvents {
 public:
  /// An item handed from roll `FromRoll` to the next one at `TimeMs`, and
  /// what the correction of the roll it left came to.
  struct HandOver {
    double TimeMs = 0;
    std::size_t FromRoll = 0;
    CorrectionOutcome Correction;
  };
  /// The oldest item left Last at `TimeMs`; `DistPrevMm` is its distance to
  /// the item behind it, `OnLine` the items on the line as it left, itself
  /// included (with fewer than 2 it had no follower).
  struct Departure {
    double TimeMs = 0;
    double DistPrevMm = 0;
    std::size_t OnLine = 0;
    /// Its follower touched it as it left (items that are bodies only): the
    /// two go on together at the output speed.
    bool InContact = false;
    /// How far its centre had moved past the point where items leave Last, mm.
    double PastMm = 0;
  };
  /// An item entered First at `TimeMs`.
  struct Arrival {
    double TimeMs = 0;
    /// The spacing drawn for the next item, mm, the empty places before it
    /// included; 0 when the trace ran out.
    double NextSpacingMm = 0;
    /// The places left empty before the next item.
    std::uint32_t EmptyPlaces = 0;
    /// The trace ran out at this arrival: no item follows this one.
    bool Last = false;
    /// The entering item's length, mm (ItemState::LengthMm).
    double LengthMm = 0;
    /// The monitor's input line: the distance of the item before, mm; NaN
    /// for the first item on the line.
    double InputMm = 0;
    /// ItemState::PitchMm from this item back to the item before as it
    /// entered, mm (the step's measure, as MinPitchMm); +infinity for the
    /// first item on the line.
    double PitchMm = 0;
    /// Items that are bodies only: its distance to the item before was
    /// shorter than their contact distance (cls_items::ContactMm), so it was
    /// put at contact instead of overlapping.
    bool AtContact = false;
  };

  const std::vector<HandOver>& HandOvers() const { return handOvers_; }
  const std::vector<Departure>& Departures() const { return departures_; }
  const std::vector<Arrival>& Arrivals() const { return arrivals_; }
  /// Hand-overs, departures and arrivals together; most ticks have none.
  std::size_t Count() const { return count_; }
  /// The items the last step moved: the stream as it was then, before the
  /// step's departures and before the tick's arrival.
  std::size_t Moved() const { return moved_; }
  /// cls_items::Advance of the step: the smallest pitch (ItemState::PitchMm,
  /// back to back) between neighbours as the move left them, mm; +infinity
  /// without a pair. Distances are centre to centre, and no pair's falls
  /// short of its pitch by more than cls_items::CentreSlackMm. The
  /// items still on the line keep those positions until the next step.
  double MinPitchMm() const { return minPitchMm_; }
  /// Items that are bodies: the pairs in contact as the step's move left
  /// them (cls_items::InContact); 0 where items are points.
  std::size_t InContact() const { return inContact_; }
  /// What the sensors saw in the tick, oldest item first; none without
  /// sensors. Not among Count.
  const std::vector<SensorReading>& Readings() const { return readings_; }

 private:
  friend class Simulation;
  StepEvents();
  /// The lists emptied; the step sets Moved and MinPitchMm itself.
  void Clear() {
    if (count_ != 0) {
      handOvers_.clear();
      departures_.clear();
      arrivals_.clear();
      count_ = 0;
    }
    if (!readings_.empty()) readings_.clear();
  }
  /// As after a reset: nothing recorded, nothing moved.
  void Reset() {
    Clear();
    moved_ = 0;
    minPitchMm_ = std::numeric_limits<double>::infinity();
    inContact_ = 0;
  }
  void Add(const HandOver& h) {
    handOvers_.push_back(h);
    ++count_;
  }
  void Add(const Departure& d) {
    departures_.push_back(d);
    ++count_;
  }
  Arrival& AddArrival() {
    ++count_;
    return arrivals_.emplace_back();
  }
  std::vector<HandOver> handOvers_;
  std::vector<Departure> departures_;
  std::vector<Arrival> arrivals_;
  std::vector<SensorReading> readings_;
  std::size_t count_ = 0;  ///< the three lists' sizes together
  std::size_t moved_ = 0;
  double minPitchMm_ = std::numeric_limits<double>::infinity();
  std::size_t inContact_ = 0;
};

/// The texts the tick and the reset write into the window's labels.
struct SimLabels {
  std::string SimTime;       ///< lblSimTime, seconds
  std::string TotItems;      ///< lblTotItems
  std::string PassingItems;  ///< lblPassingItems
  std::string InRateC;       ///< lblInRateC, "inst / mean"
};

/// The texts of the derived displays.
struct DerivedTexts {
  std::string CorrTime;  ///< edtCorrTimeFirst and edtCorrTimeLast, ms
  std::string InRate;    ///< lblInRate, items/min
  std::string OutRate;   ///< lblOutRate, items/min
};

/// Every entry field's value, with the window's start-up values as defaults.
struct SimSettings {
  std::int32_t TimeRatio = FieldOf(FieldId::TimeRatio).Initial;    ///< ms of simulation per s of real time
  std::int32_t SpaceRatio = FieldOf(FieldId::SpaceRatio).Initial;  ///< pix/m
  std::int32_t NumRolls = FieldOf(FieldId::NumRolls).Initial;
  std::int32_t MeanD = FieldOf(FieldId::MeanD).Initial;            ///< mm
  std::int32_t VarD = FieldOf(FieldId::VarD).Initial;              ///< mm
  std::int32_t InVel = FieldOf(FieldId::InVel).Initial;            ///< m/min
  std::int32_t OutDist = FieldOf(FieldId::OutDist).Initial;        ///< mm
  std::int32_t OutVel = FieldOf(FieldId::OutVel).Initial;          ///< m/min
  std::int32_t MaxVel = FieldOf(FieldId::MaxVel).Initial;          ///< m/min
  std::int32_t MaxAcc = FieldOf(FieldId::MaxAcc).Initial;          ///< m/min per s
  std::uint8_t Profile = 0;                                     ///< 0 linear
  CorrectorKind Corrector = CorrectorKind::Draft;               ///< a menu choice, not a field
};
/// The setting that field `f` holds.
std::int32_t& Value(SimSettings& s, FieldId f);
std::int32_t Value(const SimSettings& s, FieldId f);
/// The fields' texts that give these settings.
FieldTexts TextsOf(const SimSettings& s);

class Simulation {
 public:
  static constexpr double kTimerInterval = 50;  ///< ms of real time per tick

  /// `panelWidth` x `panelHeight` is the simulation panel's size in pixels; the
  /// roll line lays itself out on it. No simulation object exists yet.
  Simulation(int panelWidth, int panelHeight);
  /// Releases the planner, then the stream (every item), then the line.
  ~Simulation();
  Simulation(const Simulation&) = delete;
  Simulation& operator=(const Simulation&) = delete;

  /// Makes the roll line, the item stream and the planner, in that order.
  void CreateSimObjects();
  /// The window's start-up without the window: the ratios, the objects, the
  /// roll count (with its reset), the process values, the limits, the profile,
  /// in the window's order. Values outside their bounds are clamped.
  void StartUp(const SimSettings& s);
  /// The corrector of the driven rolls' offsets, from the next step on; it
  /// stays chosen through resets and stops.
  void SetCorrector(CorrectorKind kind);
  CorrectorKind GetCorrector() const { return SimMotion ? SimMotion->GetCorrector() : CorrectorKind::Draft; }

  /// px per m of a physical line's own panel: a pixel is a micrometre, so the
  /// lengths and edges that the step, the planner and the meter work out as
  /// px over the ratio are the line's own, to the micrometre.
  static constexpr double kLinePxPerM = 1e6;
  /// Runs the physical line `line` from now on (after CreateSimObjects or
  /// StartUp; the corrector stays): its rolls and item at their own lengths on
  /// a panel of the line's own length that no resize moves, its cycle as the
  /// step, its process, neighbour limits and profile applied in the start-up's
  /// order, each roll's speed given by its drive; then the reset. From then on
  /// the space ratio and the time ratio change nothing of the run. Throws
  /// LineError (CheckLine) and changes nothing then.
  void UseLine(const LineDescription& line);
  /// Back from a physical line to the designed one on a `panelWidth` x
  /// `panelHeight` panel: the line, its drives and its grip forgotten, the
  /// objects made anew and the start-up run on `s` (the corrector among them);
  /// the generator goes on from where it is. On the designed line the same.
  void UseDesignedLine(int panelWidth, int panelHeight, const SimSettings& s);
  /// The physical line in force; null while the designed line runs.
  const LineDescription* Line() const { return line_ ? &*line_ : nullptr; }
  /// On a physical line, for each roll First to Last: the speed asked of its
  /// drive at the last tick (m/min), and whether the drive gave less (1) or it
  /// (0). Empty on the designed line.
  const std::vector<double>& AskedSpeeds() const { return asked_; }
  const std::vector<std::uint8_t>& DriveClipped() const { return clipped_; }
  /// A physical line's items are bodies that come into contact (on, the
  /// default) instead of passing through each other; off, they are points as
  /// on the designed line: what contact changes and costs, side by side. It
  /// stays through resets and new lines; no run of the window or the batch
  /// tool turns it off.
  void SetContact(bool on);
  bool ContactOn() const { return contact_; }
  /// What the correctors see of a physical line's items (sim/sensors.h): the
  /// line's sensor noise and latency, in force from its reset on.
  const Sensors& LineSensors() const { return sensors_; }
  /// On a physical line with a grip, for each roll, in the last step: it
  /// carried an item and its own acceleration was beyond the grip, so the
  /// items riding it slipped (1). Empty otherwise.
  const std::vector<std::uint8_t>& Slipping() const { return slipping_; }
  /// ... and otherwise an item on it moved at another speed than the roll, as
  /// the grip brings it to the roll's: handed over from a roll at another
  /// speed, or still catching up after a slip (1). Empty without a grip.
  const std::vector<std::uint8_t>& Sliding() const { return sliding_; }

  // --- Field values. Each clamps to its bounds, applies and returns the value in force.
  std::int32_t ApplyTimeRatio(std::int32_t msPerS);
  std::int32_t ApplySpaceRatio(std::int32_t pixPerM);
  /// Stops the run, rebuilds the line with n driven rolls and resets.
  std::int32_t ApplyNumRolls(std::int32_t n, std::int32_t maxVel, std::int32_t maxAccPerS);
  /// Re-plans. Lowering the mean below the variation clamps the variation too.
  std::int32_t ApplyMeanD(std::int32_t mm);
  /// Re-plans when `replan`; start-up leaves the plan to the handlers after it.
  std::int32_t ApplyVarD(std::int32_t mm, bool replan);
  std::int32_t ApplyInVel(std::int32_t mPerMin);
  std::int32_t ApplyOutDist(std::int32_t mm);
  std::int32_t ApplyOutVel(std::int32_t mPerMin);
  /// Limits: m/min and m/min per s (stored times 60). Values below 0 count as 0.
  void ApplyCorrLimits(std::int32_t maxVel, std::int32_t maxAccPerS);
  /// 0 linear, 1 triangular; re-plans.
  void SetProfile(std::uint8_t profile);

  // --- Run commands. The run state is `Running`; the window's timer follows it.
  void Start();
  void Pause();
  void Stop(std::int32_t maxVel, std::int32_t maxAccPerS);
  /// Clock and counters to 0, every item gone, fresh motion records with the
  /// given limits, a new plan; stops the run.
  void ResetSim(std::int32_t maxVel, std::int32_t maxAccPerS);
  /// One timer tick: the clock, the roll speeds, the step and an arrival;
  /// what happened in it. The window repaints after it.
  const StepEvents& Tick() {
    RunTick();
    return events_;
  }
  /// Moves every item at its roll's speed and hands items across roll edges.
  void StepSimulation();
  /// What the last tick (or step) did, until the next one begins. A reset
  /// empties it.
  const StepEvents& Events() const { return events_; }
  /// Throws std::logic_error naming the first invariant of the line, the
  /// stream, the rolls' queues or the caches beside them that does not hold.
  void Validate() const;

  /// The label texts as the last tick or reset left them.
  SimLabels Labels() const;
  DerivedTexts Derived() const;

  void Seed(std::uint32_t seed) {
    random_.seed(seed);
    sensors_.Seed(seed);
    seed_ = seed;
    draws_ = 0;
  }
  /// A uniform integer from 0 to 2^31 - 1.
  std::int32_t NextRandom() {
    ++draws_;
    return static_cast<std::int32_t>(random_() >> 1);
  }
  /// The seed last given to Seed, and the numbers drawn since: with no draw the
  /// next run repeats what that seed gives anywhere else.
  std::uint32_t SeedInForce() const { return seed_; }
  std::uint64_t DrawsSinceSeed() const { return draws_; }

  // --- The module state of the main window.
  double SimTime = 0;          ///< ms
  double NextArrivalTime = 0;  ///< when the next item is due, ms
  std::uint32_t ItemsEntered = 0;
  double SimTimeStep = 0;      ///< ms per tick
  double SimTimeRatio = 0;     ///< simulated ms per real ms
  double SimSpaceRatio = 0;    ///< pix/m
  double InRateInst = 0;       ///< items/min
  double InRateMean = 0;       ///< items/min
  double NextSpacing = 0;      ///< mm; whole on the designed line
  double ArrivalInterval = 0;  ///< ms
  bool Running = false;        ///< the timer is enabled

  surface::TPanel Panel;                 ///< the simulation panel's model
  std::unique_ptr<cls_rolls> SimRolls;   ///< owning; null before CreateSimObjects
  std::unique_ptr<cls_items> SimItems;   ///< owning
  std::unique_ptr<cls_motion> SimMotion; ///< owning
  /// Replaces the random draw of the next place when set (the batch tool's
  /// recorded trace); an empty result means no further item enters.
  std::function<std::optional<InputPlace>()> SpacingSource;
  /// How the places are drawn without a SpacingSource, from the mean and the
  /// variation in force; the designed whole-mm draw unless set. A real-valued
  /// model is a physical line's (UseLine refuses none; the batch tool does).
  InputModel Input;
  /// Each entering item's length on a physical line; the line's unless set.
  LengthModel Lengths;
  /// Places left empty since the reset.
  std::uint64_t PlacesEmpty = 0;
  /// Set once SpacingSource has run out; cleared by the reset.
  bool ArrivalsEnded = false;

 private:
  /// Each roll's window for the coming step into SimMotion->Windows, and
  /// First and Last asked the speed in theirs nearest their planned one, so
  /// each runs up along its drive's own limits.
  void SetWindows();
  /// FollowDrives for drive `i` asked `asked` beyond the cycle it reaches its
  /// speed in: out of line, so the loop keeps its values in registers.
  [[gnu::noinline]] void FollowDriveBeyond(std::size_t i, double asked);
  /// What SimMotion->Windows[i] was worked out from: the drive's state and the
  /// grip (DriveWindow's), so a window is worked out again only when they
  /// change; Valid false: the window is none (a driven roll under a corrector
  /// that plans within none). Written by SetWindows alone, checked by Validate.
  struct WindowKey {
    DriveState State;
    double GripAccMMinS = 0;
    bool Valid = false;
  };
  std::vector<WindowKey> windowKeys_;
  bool windowsDriven_ = false;  ///< the last SetWindows worked out the driven rolls' windows too
  /// Roll `i`'s window worked out again unless its key still holds.
  [[gnu::noinline]] void WindowOf(std::size_t i);
  /// Roll `i`'s (`roll`'s) key still holds: its window is the one its drive and grip give.
  bool WindowHolds(std::size_t i, const cls_roll& roll) const;
  /// The grip a window keeps to on `roll`: where it carries items under a grip; infinite elsewhere.
  double GripOn(const cls_roll& roll) const;
  /// Each roll's drive follows the speed the planner has just asked of it.
  void FollowDrives();
  /// line_'s drives' laws and the cycle in the forms the drives work with, for
  /// a step of lawsCycleMs_: worked out by MakeLaws alone, again whenever the
  /// step is another (FollowDrives) or the line is (BuildLine); Validate
  /// checks them against the line.
  std::vector<DriveLaw> laws_;
  /// laws_ two at a time, drives 2k and 2k + 1 in lawPairs_[k].
  std::vector<DriveLawPair> lawPairs_;
  DriveCycleTime lawsCycle_{DriveCycleTime(1)};
  double lawsCycleMs_ = std::numeric_limits<double>::quiet_NaN();  ///< NaN: none worked out
  /// The most the grip changes an item's speed in a cycle, m/min (GripStepMMin);
  /// infinite without a grip.
  double gripStepMMin_ = std::numeric_limits<double>::infinity();
  /// The drives follow two at a time: the grip's step is a number of 0 or
  /// more, so a change of 0 is within it, as FollowDriveHold has it; and not
  /// drivesFree_.
  bool pairsFollow_ = false;
  /// Every drive's law is Free and no grip is watched: each gives the speed
  /// asked (FollowDriveFree).
  bool drivesFree_ = false;
  void MakeLaws();
  /// What drivesFree_ holds, worked out from the laws.
  bool DrivesFree() const;
  /// The physical line's rolls, anew, at the lengths of line_.
  void BuildLine();
  std::optional<LineDescription> line_;
  std::vector<DriveState> drives_;      ///< one a roll, First to Last, on a physical line
  std::vector<double> asked_;           ///< m/min
  std::vector<std::uint8_t> clipped_;
  std::vector<std::uint8_t> slipping_;
  std::vector<std::uint8_t> sliding_;
  /// Under a grip, for each roll: its drive's change in the last cycle was
  /// beyond what the grip follows.
  std::vector<std::uint8_t> overGrip_;
  double gripAccMMinS_ = 0;  ///< of line_'s grip; 0: no grip limit
  bool contact_ = true;      ///< SetContact; in force through SimItems->Contact on a physical line
  /// The stream's advance when its items are bodies, with or without a grip;
  /// gives the least distance as Advance does and the pairs in contact into
  /// the event list.
  double ContactAdvance(double ratio);
  /// The stream's advance under a grip: each item follows its roll's drive
  /// speed by the grip rule; gives the least distance as Advance does.
  double GripAdvance(double ratio);
  /// Tick's work; the list is handed back by the inline Tick, which costs
  /// the caller nothing.
  void RunTick();
  /// The arrival, when one is due, after the step; inline in the tick.
  inline void ArriveIfDue();
  /// After the tick: what the sensors saw, into the correctors' view. Out of
  /// line: without sensors (most runs) the tick keeps no registers for it.
  [[gnu::noinline]] void Sense();
  /// StepSimulation once the line, the stream and the planner are known to
  /// exist, into the event list its caller has emptied.
  void Step();
  /// The arrival that is due, onto `first` moving at `vin` (m/min); out of
  /// line, so the ticks without one (most of them) save no registers for it.
  [[gnu::noinline]] void Arrive(cls_roll& first, double vin);
  StepEvents events_;
  /// The readings and what they fill SimMotion->View with; exact unless the line sets them.
  Sensors sensors_;
  std::mt19937 random_{1};
  bool firstStood_ = false;      ///< First stood at some tick since the last arrival
  /// First's speed the next arrival's time was worked out at, m/min; a
  /// physical line whose First changes speed moves that time with it.
  double arrivalSpeedMMin_ = 0;
  /// The length the next item enters with, mm, as a trace gave it; NaN: drawn as it enters.
  double nextLengthMm_ = std::numeric_limits<double>::quiet_NaN();
  /// The length of the first item since the reset, mm; NaN: none yet. Every
  /// item enters with its centre where that one's entered, so the drawn
  /// spacing is the distance between centres whatever the lengths.
  double entryLengthMm_ = std::numeric_limits<double>::quiet_NaN();
  std::uint32_t seed_ = 1;
  std::uint64_t draws_ = 0;
  bool labelsFromReset_ = true;  ///< the rates show in general format until the first tick
};
