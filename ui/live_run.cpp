#include "ui/live_run.h"

LiveRun::LiveRun(Simulation& sim) : sim_(sim) {}

batch::RunOptions LiveRun::MeterOptions() {
  batch::RunOptions o;
  // Every item that leaves after the reset counts, as the window's figures say.
  o.WarmupS = 0.0;
  // Salva CSV writes every item's record, those on the line included.
  o.KeepItems = true;
  return o;
}

LiveRun::~LiveRun() {
  if (meter_ && sim_.Observer == meter_.get()) sim_.Observer = nullptr;
}

void LiveRun::ReadNames() {
  if (!sim_.SimRolls) return;
  const cls_rolls& line = *sim_.SimRolls;
  const std::size_t n = line.Count();
  if (names_.size() == n) return;  // the line is rebuilt only through a reset
  names_.resize(n);
  for (std::size_t i = 0; i < n; ++i) names_.at(i) = line.At(i)->Name;
}

void LiveRun::AfterTick() {
  ++version_;
  if (!sim_.SimRolls) return;
  ReadNames();
  // The meter only counts while it sees every item; a test or a tool in its
  // seat has it stand still rather than miscount.
  if (meter_ && sim_.Observer == meter_.get()) {
    meter_->AfterTick();
    const std::vector<batch::ItemRecord>& items = meter_->Items();
    const double target = TargetMm();
    // Records are final once their item has left, and items leave in entry order.
    for (; binned_ < meter_->Left() && binned_ < items.size(); ++binned_)
      if (items[binned_].Measured) errors_.Add(items[binned_].OutputMm - target);
  }
  const cls_rolls& line = *sim_.SimRolls;
  row_.resize(line.Count());
  for (std::size_t i = 0; i < row_.size(); ++i) row_.at(i) = line.At(i)->GetSpeed();
  speeds_.Add(sim_.SimTime, row_);
}

void LiveRun::Reset(bool repeatable) {
  ++version_;
  seed_ = sim_.SeedInForce();
  repeatable_ = repeatable;
  speeds_.Clear();
  errors_.Clear();
  binned_ = 0;
  names_.clear();
  ReadNames();
  const bool seated = !sim_.Observer || (meter_ && sim_.Observer == meter_.get());
  if (sim_.Observer == meter_.get()) sim_.Observer = nullptr;
  meter_.reset();
  if (!sim_.SimRolls || !sim_.SimItems || !sim_.SimMotion) return;
  meter_ = std::make_unique<batch::RunMeter>(sim_, MeterOptions());
  if (seated) sim_.Observer = meter_.get();
}

batch::Summary LiveRun::Figures() const {
  if (!meter_) return {};
  return meter_->Figures();
}

const std::vector<batch::ItemRecord>& LiveRun::Items() const {
  static const std::vector<batch::ItemRecord> none;
  return meter_ ? meter_->Items() : none;
}

double LiveRun::TargetMm() const { return sim_.SimMotion ? sim_.SimMotion->GetOutDist() : 0.0; }
