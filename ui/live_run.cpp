#include "ui/live_run.h"

#include <limits>

#include "analysis/report_csv.h"

LiveRun::LiveRun(Simulation& sim, batch::FlightTarget flights) : sim_(sim), flightsGiven_(flights), flights_(flights) {}

batch::RunOptions LiveRun::MeterOptions() {
  batch::RunOptions o;
  // Every item that leaves after the reset counts, as the window's figures say.
  o.WarmupS = 0.0;
  // The records of the items that left go to a file (RecordSpill), so the
  // memory does not grow with the run's length.
  o.KeepItems = false;
  return o;
}

LiveRun::~LiveRun() = default;

void LiveRun::ReadNames() {
  if (!sim_.SimRolls) return;
  const cls_rolls& line = *sim_.SimRolls;
  const std::size_t n = line.Count();
  if (names_.size() == n) return;  // the line is rebuilt only through a reset
  names_.resize(n);
  for (std::size_t i = 0; i < n; ++i) names_.at(i) = line.At(i)->Name;
}

void LiveRun::LineStarted() {
  if (meter_) meter_->LineStarted();
  // A resume after a pause is no new start for the drives.
  if (drives_ && !drivesStarted_) {
    drives_->Row(sim_);
    drivesStarted_ = true;
  }
}

void LiveRun::AfterTick() {
  ++version_;
  if (!sim_.SimRolls) return;
  ReadNames();
  if (meter_) meter_->AfterTick(sim_.Events());
  if (drives_) drives_->Row(sim_);
  const cls_rolls& line = *sim_.SimRolls;
  row_.resize(line.Count());
  // The speed each roll runs at: on a physical line what its drive gives, as the labels show it.
  for (std::size_t i = 0; i < row_.size(); ++i) row_.at(i) = line.At(i)->GetDriveSpeed();
  speeds_.Add(sim_.SimTime, row_);
}

void LiveRun::Reset(bool repeatable) {
  ++version_;
  seed_ = sim_.SeedInForce();
  repeatable_ = repeatable;
  speeds_.Clear();
  errors_.Clear();
  records_.Clear();
  names_.clear();
  ReadNames();
  meter_.reset();
  drives_.reset();
  drivesStarted_ = false;
  if (!sim_.SimRolls || !sim_.SimItems || !sim_.SimMotion) return;
  if (sim_.Line()) drives_ = std::make_unique<batch::DriveMeter>(*sim_.Line(), names_);
  // A record is final as its item leaves, and items leave in entry order.
  const double target = TargetMm();
  batch::RunOptions o = MeterOptions();
  // Without flights given, those of the line in force: a line file can carry them.
  flights_ = flightsGiven_.Set() || !sim_.Line() ? flightsGiven_ : batch::FlightsOf(*sim_.Line(), sim_.Lengths);
  o.Flights = flights_;
  meter_ = std::make_unique<batch::RunMeter>(sim_, o,
                                             [this, target](std::uint64_t, const batch::ItemRecord& r) {
                                               records_.Add(r);
                                               if (r.Measured) errors_.Add(r.OutputMm - target);
                                             });
}

bool LiveRun::Begun() const { return sim_.SimTime != 0 || (sim_.SimItems && sim_.SimItems->Count() != 0); }

void LiveRun::SettingsApplied() {
  if (!Begun()) Reset(repeatable_);
}

batch::Summary LiveRun::Figures() const {
  if (!meter_) return {};
  batch::Summary s = meter_->Figures();
  if (drives_) {
    s.Drives = drives_->Figures();
    s.DriveRun = drives_->RunFigures();
  }
  return s;
}

void LiveRun::WriteItemsCsv(std::ostream& out, std::uint64_t from) const {
  // A physical line's file has its columns, as the batch tool's --items-csv there.
  batch::ItemsCsvColumns columns;
  columns.LengthMm = columns.LeftInContact = sim_.Line() != nullptr;
  columns.Flights = flights_.Set();
  batch::WriteItemsCsvHeader(out, columns);
  if (!meter_) return;
  const double target = TargetMm();
  records_.ForEach(from, [&](std::uint64_t n, const batch::ItemRecord& r) {
    batch::WriteItemsCsvRow(out, n, r, target, columns);
  });
  std::uint64_t n = records_.Count();
  for (const batch::ItemRecord& r : meter_->RecordsOnLine())
    if (++n >= from) batch::WriteItemsCsvRow(out, n, r, target, columns);
}

double LiveRun::LineItemLengthMm() const {
  return sim_.Line() ? sim_.Line()->ItemLengthMm : std::numeric_limits<double>::quiet_NaN();
}

double LiveRun::TargetMm() const { return sim_.SimMotion ? sim_.SimMotion->GetOutDist() : 0.0; }
