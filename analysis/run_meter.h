#pragma once
/// The statistics of one run as it goes: per item and per tick from what each
/// tick did (AfterTick), and the summary whenever asked. The
/// batch driver (Runner) and the window's live statistics both measure with
/// it, so the window shows exactly the batch tool's figures.

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "analysis/flights.h"
#include "analysis/run.h"

namespace batch {

class RunMeter final {
 public:
  /// `sim` is not owned and must outlive the meter; its line must be built
  /// (after StartUp) and stay as it is while the meter lives: a new line is a
  /// new run and takes a new meter. From `opt` the meter takes the warm-up and
  /// the tolerances. Feed it every tick's events (AfterTick).
  /// With opt.KeepItems every item's record stays (Items); without, only the
  /// items on the line have one, and the memory does not grow with the run.
  /// Either way `items` receives each record once it is final (ItemSink).
  RunMeter(const Simulation& sim, const RunOptions& opt, ItemSink items = {});

  /// Told after the start command: before the first tick the offsets it set
  /// are those the first step's change is measured from.
  void LineStarted();

  /// After every tick, with what it did (`sim`'s Events): the items that
  /// left and entered, the corrections, the roll speeds and the neighbours
  /// on the line. A tick it is not told of leaves it unable to go on (its
  /// records no longer match the line: std::logic_error).
  void AfterTick(const StepEvents& events);

  /// The summary of the run so far; Stopped and the stall time are the
  /// driver's to fill.
  Summary Figures() const;
  /// One record per item that entered, by entry number; only with
  /// RunOptions::KeepItems, else empty.
  const std::vector<ItemRecord>& Items() const { return items_; }
  std::vector<ItemRecord> TakeItems() { return std::move(items_); }
  /// The records of the items still on the line to the sink, at the end of a run.
  void EmitRest();
  /// The records of the items on the line now, oldest first, as EmitRest
  /// would give them; the first is number Left() + 1.
  std::vector<ItemRecord> RecordsOnLine() const;

  /// The rolls' names, First to Last.
  const std::vector<std::string>& RollNames() const { return names_; }
  /// Items measured so far, items that left, and when the last one left (ms).
  std::uint64_t Measured() const { return measured_; }
  std::uint64_t Left() const { return left_; }
  double LastLeftMs() const { return lastLeftMs_; }
  /// When the last item left with a follower behind it, one that could be measured (ms).
  double LastMeasurableMs() const { return lastMeasurableMs_; }

  /// What a tick updates for one roll, kept side by side for all rolls so
  /// the walk at every tick runs through one small block; the summary takes
  /// it into the RollStats when the figures are read. The offset fields are
  /// the driven rolls' only.
  /// The pairs of an offset's figures ([0] for |offset| against Max Vel,
  /// [1] for |change of offset| per step against Max Acc) are side by side,
  /// so a tick treats each pair as one.
  struct RollWatch {
    double MinSpeed = std::numeric_limits<double>::infinity();   ///< m/min
    double MaxSpeed = -std::numeric_limits<double>::infinity();  ///< m/min
    /// The offset against the next roll at the last tick and its change
    /// from the tick before, m/min.
    alignas(16) double Last[2] = {0, 0};
    /// The largest |offset| and the largest |change of offset| per step
    /// while the step stays, m/min: the rate per second is a division per
    /// roll and tick otherwise, for a largest value the division cannot reorder.
    alignas(16) double Peaks[2] = {0, 0};
    /// Max Vel and Max Acc as the largest |offset| and change per step, with
    /// the slack (+inf: Max Acc 0, no limit), m/min; worked out from
    /// LimitsOf, the records' Max Vel (m/min) and Max Acc ((m/min)/min) for
    /// the step in force (NaN: to be worked out).
    alignas(16) double Limits[2] = {0, 0};
    alignas(16) double LimitsOf[2] = {std::numeric_limits<double>::quiet_NaN(),
                                      std::numeric_limits<double>::quiet_NaN()};
    std::uint64_t SpeedViolationTicks = 0, AccViolationTicks = 0;
  };
  /// What the limit watch keeps between ticks besides the rolls' own.
  struct LimitWatch {
    double AccChangePeak = 0;  ///< the largest change above Max Acc per step, m/min
    double AccRatePeak = 0;    ///< largest change per second above Max Acc so far, m/min per s
    double StepMs = std::numeric_limits<double>::quiet_NaN();  ///< the step the changes are over
    /// The changes over the step into the rates: each driven roll's
    /// OffsetRatePeakMMinS and AccRatePeak; the changes start again from 0.
    void Fold(std::vector<RollWatch>& watch, std::vector<RollStats>& rolls);
  };

 private:
  /// Corrections sized (input conveyor excluded) and how many of them hit a limit.
  struct CorrectionCounts {
    std::uint64_t Computed = 0;
    std::uint64_t SpeedLimited = 0;
    std::uint64_t AccLimited = 0;
  };

  /// A queue in one block of memory: the walk over the neighbours runs
  /// through it at every tick, and contiguous bytes keep that walk fast. The
  /// space of the items that left is given back once it is more than half the
  /// block, so the block stays within twice the items on the line.
  template <class T>
  class Fifo {
   public:
    void push_back(const T& v) { v_.push_back(v); }
    void pop_front();
    std::size_t size() const { return v_.size() - head_; }
    T& at(std::size_t i) { return v_.at(head_ + i); }
    const T& at(std::size_t i) const { return v_.at(head_ + i); }
    /// The newest first, towards the oldest.
    auto rbegin() { return v_.rbegin(); }

   private:
    std::vector<T> v_;
    std::size_t head_ = 0;
  };

  /// The tick's hand-overs, departures and arrival into the records and
  /// counts; out of line, as most ticks have none.
  [[gnu::noinline]] void TakeEvents(const StepEvents& events);
  void ItemArrived(const StepEvents::Arrival& a);
  void ItemLeft(const StepEvents::Departure& d);
  void RollCorrected(const CorrectionOutcome& c);
  /// The neighbours on the line after a tick: the smallest distance, the touches, the overtakes.
  void WatchNeighbours(const StepEvents& events);
  /// WatchNeighbours where the items are bodies: the contacts besides; a
  /// touch there is a pair closer than its contact distance, which the step
  /// never leaves.
  void WatchContacts(const StepEvents& events);
  /// The roll speeds of this tick into the extremes and the offsets' limits.
  void WatchRolls();
  /// The limits worked out again where the records' changed, then those the
  /// offsets of this tick passed into the counts and peaks; `rec` is the
  /// line's motion records, one per roll, `stepMs` the step in force.
  void CountViolations(const cls_RollData* rec, double stepMs);
  /// The record of the item `i` places behind the oldest on the line.
  ItemRecord& OnLine(std::size_t i);
  void Emit(const ItemRecord& r);

  const Simulation& sim_;
  std::vector<double> tolerancesMm_;
  bool keepItems_;
  ItemSink sink_;
  std::vector<ItemRecord> items_;  ///< with keepItems_: every item, by entry number
  Fifo<ItemRecord> onLine_;        ///< without: the items on the line, oldest first
  /// NeighbourFlag bits of the items on the line, oldest first, so that walking
  /// them backwards from the second newest meets the older item of each pair
  /// of the stream (newest first) in order.
  Fifo<std::uint8_t> flags_;
  std::uint64_t entered_ = 0, emitted_ = 0;
  std::uint64_t emptyPlaces_ = 0;
  std::uint64_t enteredInSpan_ = 0, leftInSpan_ = 0;
  double targetMm_ = 0;
  double lastMeasurableMs_ = 0;
  std::uint64_t overtakes_ = 0, measuredPassed_ = 0;
  StreamSample in_, out_, err_;
  /// The measured items' lengths, a running count, mean, sum of squared
  /// deviations (Welford) and bounds: no item's length is kept.
  struct RunningStats {
    std::uint64_t n = 0;
    double mean = 0, m2 = 0;
    double min = std::numeric_limits<double>::quiet_NaN(), max = min;
    void Add(double v);
    SampleStats Stats() const;
  } lengths_;
  /// The measured items' figures without the passed ones; empty until the
  /// first passed one, before which they are out_'s and err_'s.
  StreamSample outUnpassed_, errUnpassed_;
  double warmupEndMs_;
  bool defaultWarmup_;
  std::uint64_t left_ = 0;
  std::uint64_t settleItems_ = 0;  ///< items to leave before the default warm-up ends
  std::uint64_t measured_ = 0;
  double lastLeftMs_ = 0;
  CorrectionCounts corrections_;  ///< since the start of the run
  CorrectionCounts base_;         ///< as the warm-up ended
  std::vector<RollStats> rolls_;  ///< names, lengths and the folded rate peaks; the rest is in watch_
  std::vector<RollWatch> watch_;  ///< by roll
  std::size_t nRolls_ = 0;        ///< the line's rolls, and the size of every row by roll
  std::vector<std::string> names_;
  double minPitch_;  ///< the least distance between neighbours (ItemState::CentreMm) so far, mm
  /// minPitch_, or with items as points an item length if larger, mm: a tick
  /// whose pitches (ItemState::PitchMm) are all at least that plus
  /// cls_items::CentreSlackMm needs no walk of the pairs.
  double floorMm_ = std::numeric_limits<double>::infinity();
  std::uint64_t touches_ = 0;
  /// The items are bodies (cls_items::Contact): the contacts are counted.
  bool contact_ = false;
  std::uint64_t contacts_ = 0, itemsInContact_ = 0, inputsAtContact_ = 0, leftInContact_ = 0;
  double contactMs_ = 0;  ///< summed over the pairs in contact at each tick
  /// The offsets as the speeds give them now, into the rolls' watch.
  void ReadOffsets();
  /// Some pair was touching or passing after the last walk over the line
  /// (true may also mean that pair has left since).
  bool near_ = false;
  bool ticked_ = false;  ///< AfterTick has run
  std::uint64_t speedViolationTicks_ = 0, accViolationTicks_ = 0;
  double speedViolationPeak_ = 0;  ///< m/min
  LimitWatch limits_;
  /// Per tolerance, measured items within it of a whole multiple of the output distance.
  std::vector<std::uint64_t> pitchWithin_;
  std::uint64_t emptySlots_ = 0;
  /// A run with flights: the landings, placed by Last's run (cls_roll::RunMm).
  std::optional<FlightMeter> flights_;
};

}  // namespace batch
