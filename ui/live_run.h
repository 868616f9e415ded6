#pragma once
/// What the window keeps of the run since the last reset for its live views:
/// the batch tool's run meter over the window's own simulation, the output
/// errors binned, every roll's speed over the last minute, and the seed the
/// run started from. Fed after every tick and told of every reset.

#include <cstdint>
#include <memory>
#include <ostream>
#include <optional>
#include <string>
#include <vector>

#include "analysis/drive_meter.h"
#include "analysis/error_histogram.h"
#include "analysis/record_spill.h"
#include "analysis/run.h"
#include "analysis/run_meter.h"
#include "analysis/speed_history.h"
#include "sim/simulation.h"

class LiveRun {
 public:
  /// `sim` is not owned and must outlive this; its line must be built.
  /// `flights`: the flights on Last the run is measured against (a physical
  /// line's, as batch::StartUpRun gave them to `sim`); none by default: then
  /// those of the line `sim` runs, if it has any.
  explicit LiveRun(Simulation& sim, batch::FlightTarget flights = {});
  ~LiveRun();

  /// After every tick, from what the tick did (`sim`'s Events): the meter,
  /// the errors, the clock and the roll speeds.
  void AfterTick();
  /// After the start command: the meter measures the first step's change
  /// from the offsets it set.
  void LineStarted();
  /// The clock is back at 0 and the line empty (or rebuilt): a new run, a new
  /// meter. `repeatable`: the generator is freshly seeded, so the seed in force
  /// repeats the run.
  void Reset(bool repeatable);
  /// A field was applied. Until the start puts the first item on the line the
  /// run has not begun: it starts from the settings now in force (the output
  /// distance the errors are measured from among them), as the copied
  /// command's run does, so the meter is made again on them. After that a
  /// change leaves the meter measuring the run as it began.
  void SettingsApplied();
  /// Whether the run has begun: the clock has moved, or the start put the
  /// first item on the line.
  bool Begun() const;
  /// The seed the seed box chose for the resets to come, shown beside the one in force.
  void SetChosenSeed(std::optional<std::uint32_t> seed) { chosen_ = seed; ++version_; }

  /// What the meter measures with: no warm-up, the batch tool's tolerances.
  /// A batch run repeats the window's figures with these.
  static batch::RunOptions MeterOptions();
  /// The flights the run is measured against; none (PitchMm 0) without.
  const batch::FlightTarget& Flights() const { return flights_; }
  /// What arrives, as the simulation draws it: the spacing model and the
  /// items' lengths (a physical line's; LengthKind::Line: every item the
  /// line's item_length_mm, LineItemLengthMm).
  const InputModel& Input() const { return sim_.Input; }
  const LengthModel& Lengths() const { return sim_.Lengths; }
  /// The physical line's item length, mm; NaN on the designed line.
  double LineItemLengthMm() const;
  /// The batch tool's summary of the run so far, over every item that left
  /// since the reset with a follower behind it; on a physical line with its
  /// drives' figures (Summary::Drives, DriveRun), from the batch tool's drive meter.
  batch::Summary Figures() const;
  /// The batch tool's items file of this run: its header, then a row for each
  /// item numbered `from` (from 1) on, those that left and then those on the
  /// line, as the copied command's --items-csv has them (on a physical line
  /// with its columns of the item's length and contact). Throws
  /// std::runtime_error when some record was lost (the disk full, say), so no
  /// file is written short.
  void WriteItemsCsv(std::ostream& out, std::uint64_t from = 1) const;
  /// Items that left since the reset.
  std::uint64_t ItemsLeft() const { return meter_ ? meter_->Left() : 0; }
  const batch::ErrorHistogram& Errors() const { return errors_; }
  const batch::SpeedHistory& Speeds() const { return speeds_; }
  /// The line's roll names, First to Last.
  const std::vector<std::string>& RollNames() const { return names_; }
  std::uint32_t Seed() const { return seed_; }
  bool Repeatable() const { return repeatable_; }
  std::optional<std::uint32_t> ChosenSeed() const { return chosen_; }
  /// The output distance the errors are measured from, mm.
  double TargetMm() const;
  /// Counts ticks and resets, so a view can tell whether anything changed since it last looked.
  unsigned long long Version() const { return version_; }

 private:
  void ReadNames();

  Simulation& sim_;
  batch::FlightTarget flightsGiven_;
  batch::FlightTarget flights_;  ///< in force since the last Reset
  std::unique_ptr<batch::RunMeter> meter_;
  /// On a physical line; fed as the batch driver feeds it: the row the start
  /// asks of the drives, then one after every tick.
  std::unique_ptr<batch::DriveMeter> drives_;
  bool drivesStarted_ = false;
  /// Every record of the items that left, out of memory.
  batch::RecordSpill records_;
  batch::ErrorHistogram errors_;
  batch::SpeedHistory speeds_;
  std::vector<double> row_;
  std::vector<std::string> names_;
  std::uint32_t seed_ = 0;
  bool repeatable_ = true;
  std::optional<std::uint32_t> chosen_;
  unsigned long long version_ = 0;
};
