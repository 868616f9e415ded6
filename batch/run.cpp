#include "batch/run.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace batch {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

/// Corrections sized (input conveyor excluded) and how many of them hit a limit.
struct CorrectionCounts {
  std::uint64_t Computed = 0;
  std::uint64_t SpeedLimited = 0;
  std::uint64_t AccLimited = 0;
};

/// Watches the simulation from the observer seat: one record per item, and the
/// corrections counted.
class Recorder final : public SimListener {
 public:
  Recorder(Simulation& sim, RunResult& res, double warmupEndMs)
      : sim_(sim), res_(res), warmupEndMs_(warmupEndMs), defaultWarmup_(!std::isfinite(warmupEndMs)) {}

  void ItemArrived(double t, std::int32_t nextSpacing) override {
    ItemRecord r;
    r.EntryMs = t;
    // A trace that has just run out leaves the newest item without a follower.
    if (!sim_.ArrivalsEnded) r.InputMm = nextSpacing;
    res_.Items.push_back(r);
  }

  void ItemLeft(double t, double distPrev) override {
    ItemRecord& r = res_.Items.at(static_cast<std::size_t>(left_));
    ++left_;
    lastLeftMs = t;
    r.Left = true;
    r.ExitMs = t;
    // The leaving item is the stream's oldest; a second item is its follower.
    // Without one its distance is only the planned spacing, not a measurement.
    if (sim_.SimItems->Items.size() >= 2) r.OutputMm = distPrev;
    if (defaultWarmup_ && !std::isfinite(warmupEndMs_)) {
      warmupEndMs_ = t;
      return;
    }
    if (t > warmupEndMs_ && !std::isnan(r.OutputMm)) {
      r.Measured = true;
      ++measured;
    }
  }

  void RollCorrected(double /*t*/, const CorrectionOutcome& c) override {
    if (!c.Sized) return;
    ++corrections.Computed;
    if (c.SpeedLimited) ++corrections.SpeedLimited;
    if (c.AccLimited) ++corrections.AccLimited;
  }

  double WarmupEndMs() const { return warmupEndMs_; }
  std::uint64_t Left() const { return left_; }

  std::uint64_t measured = 0;
  double lastLeftMs = 0;
  CorrectionCounts corrections;  ///< since the start of the run

 private:
  Simulation& sim_;
  RunResult& res_;
  double warmupEndMs_;
  bool defaultWarmup_;
  std::uint64_t left_ = 0;
};

/// How long no item may leave before a run without a time limit counts as stalled, ms.
double StallLimitMs(const RunOptions& opt, const Simulation& sim) {
  const std::size_t nRolls = sim.SimRolls->Count();
  double stallMs = 3600.0 * 1000.0;
  if (opt.StallS) {
    stallMs = *opt.StallS * 1000.0;
  } else {
    // A long line at a slow speed takes its time; a stall is far beyond that.
    const cls_roll& last = *sim.SimRolls->At(nRolls - 1);
    const double lineM = (last.GetLeft() + last.GetWidth()) / sim.SimSpaceRatio;
    double slowest = kInf;
    for (const cls_RollData& d : sim.SimMotion->RollData)
      if (d.NomVel > 0) slowest = std::min(slowest, d.NomVel);
    if (std::isfinite(slowest)) stallMs = std::max(stallMs, 20.0 * lineM / slowest * 60000.0);
  }
  return stallMs;
}

/// The figures of the measured span and of the whole run, from the item records.
void Summarise(const RunOptions& opt, const Simulation& sim, double warmupEndMs, std::uint64_t left, RunResult& res) {
  Summary& s = res.Sum;
  const double endMs = sim.SimTime;
  s.SimTimeS = endMs / 1000.0;
  s.WarmupEndS = std::isfinite(warmupEndMs) ? warmupEndMs / 1000.0 : kNaN;
  const double spanMs = (std::isfinite(warmupEndMs) && endMs > warmupEndMs) ? endMs - warmupEndMs : 0.0;
  s.MeasuredSpanS = spanMs / 1000.0;
  s.ItemsEntered = res.Items.size();
  s.ItemsLeft = left;
  s.ItemsOnLine = sim.SimItems->Items.size();

  const double target = sim.SimMotion->GetOutDist();
  std::vector<double> in, out, err;
  std::uint64_t enteredInSpan = 0, leftInSpan = 0;
  for (const ItemRecord& r : res.Items) {
    if (r.EntryMs > warmupEndMs) ++enteredInSpan;
    if (r.Left && r.ExitMs > warmupEndMs) ++leftInSpan;
    if (!r.Measured) continue;
    if (!std::isnan(r.InputMm)) in.push_back(r.InputMm);
    out.push_back(r.OutputMm);
    err.push_back(r.OutputMm - target);
  }
  s.Input = Describe(in);
  s.Output = Describe(out);
  s.Error = DescribeErrors(err, opt.TolerancesMm);
  s.ThroughputIn = spanMs > 0 ? static_cast<double>(enteredInSpan) * 60000.0 / spanMs : kNaN;
  s.ThroughputOut = spanMs > 0 ? static_cast<double>(leftInSpan) * 60000.0 / spanMs : kNaN;
}


}  // namespace

const char* StopReasonName(StopReason r) {
  switch (r) {
    case StopReason::Duration: return "duration";
    case StopReason::Items: return "items";
    case StopReason::TraceEnd: return "trace-end";
    case StopReason::Stalled: return "stalled";
  }
  return "unknown";
}

RunResult Run(const RunOptions& opt, const SpeedSink& speeds, const ProgressFn& progress) {
  if (!opt.DurationS && !opt.Items && !opt.Trace)
    throw std::invalid_argument("a run needs a duration, an item count or a trace to end");

  Simulation sim(opt.PanelWidth, opt.PanelHeight);
  // The window's order: seed, start-up, start, then one tick per timer event.
  sim.Seed(opt.Seed);
  sim.StartUp(opt.Settings);
  if (!(sim.SimTimeStep > 0)) throw std::invalid_argument("a time ratio of 0 stops the clock");

  std::size_t traceNext = 0;
  if (opt.Trace) {
    const std::vector<std::int32_t>& trace = *opt.Trace;
    sim.SpacingSource = [&trace, &traceNext]() -> std::optional<std::int32_t> {
      if (traceNext >= trace.size()) return std::nullopt;
      return trace.at(traceNext++);
    };
  }

  RunResult res;
  const double warmupMs = opt.WarmupS ? *opt.WarmupS * 1000.0 : kInf;
  Recorder rec(sim, res, warmupMs);
  sim.Observer = &rec;
  sim.Start();

  const std::size_t nRolls = sim.SimRolls->Count();
  Summary& s = res.Sum;
  s.Rolls.resize(nRolls);
  for (std::size_t i = 0; i < nRolls; ++i) {
    s.Rolls.at(i).Name = sim.SimRolls->At(i)->Name;
    s.Rolls.at(i).MinSpeed = kInf;
    s.Rolls.at(i).MaxSpeed = -kInf;
  }
  std::vector<double> speedRow(nRolls);
  std::vector<std::string> names(nRolls);
  for (std::size_t i = 0; i < nRolls; ++i) names.at(i) = sim.SimRolls->At(i)->Name;
  CorrectionCounts base = rec.corrections;

  // The clock is a sum of steps and need not land on the duration exactly.
  const double durationMs = opt.DurationS ? *opt.DurationS * 1000.0 - 1e-6 : kInf;
  const double stallMs = StallLimitMs(opt, sim);
  const double traceItems = opt.Trace ? static_cast<double>(opt.Trace->size() + 1) : 0.0;
  double minPitch = kInf;
  std::uint64_t ticks = 0;

  for (;;) {
    sim.Tick();
    ++ticks;

    for (std::size_t i = 0; i < nRolls; ++i) {
      const double v = sim.SimRolls->At(i)->GetSpeed();
      RollStats& r = s.Rolls.at(i);
      r.MinSpeed = std::min(r.MinSpeed, v);
      r.MaxSpeed = std::max(r.MaxSpeed, v);
      if (v < 0) r.Backwards = true;
      speedRow.at(i) = v;
    }

    // Neighbours on the line: stream index i + 1 is the older item of the pair,
    // its entry number is entered - 2 - i.
    const auto& stream = sim.SimItems->Items;
    for (std::size_t i = 0; i + 1 < stream.size(); ++i) {
      const double pitch = (stream[i + 1]->GetPos() - stream[i]->GetPos()) * 1000.0;
      minPitch = std::min(minPitch, pitch);
      ItemRecord& older = res.Items.at(res.Items.size() - 2 - i);
      const bool touching = pitch < kItemLengthMm;
      if (touching && !older.Touching) ++s.Touches;
      older.Touching = touching;
    }

    if (!(sim.SimTime > rec.WarmupEndMs())) base = rec.corrections;

    if (speeds) speeds(sim.SimTime, speedRow, names);

    if (opt.Items && rec.measured >= *opt.Items) {
      s.Stopped = StopReason::Items;
      break;
    }
    if (opt.Trace && sim.ArrivalsEnded && stream.empty()) {
      s.Stopped = StopReason::TraceEnd;
      break;
    }
    if (sim.SimTime >= durationMs) {
      s.Stopped = StopReason::Duration;
      break;
    }
    if (!opt.DurationS && sim.SimTime - rec.lastLeftMs > stallMs) {
      s.Stopped = StopReason::Stalled;
      break;
    }

    if (progress && (ticks & 1023) == 0) {
      double f = 0;
      if (opt.DurationS) f = std::max(f, sim.SimTime / (*opt.DurationS * 1000.0));
      if (opt.Items) f = std::max(f, static_cast<double>(rec.measured) / static_cast<double>(*opt.Items));
      if (opt.Trace) f = std::max(f, static_cast<double>(rec.Left()) / traceItems);
      progress(std::min(f, 1.0));
    }
  }
  sim.Observer = nullptr;
  sim.SpacingSource = nullptr;
  if (progress) progress(1.0);

  Summarise(opt, sim, rec.WarmupEndMs(), rec.Left(), res);

  const CorrectionCounts& now = rec.corrections;
  s.Corrections = now.Computed - base.Computed;
  s.SpeedLimited = now.SpeedLimited - base.SpeedLimited;
  s.AccLimited = now.AccLimited - base.AccLimited;

  for (const RollStats& r : s.Rolls) s.AnyBackwards = s.AnyBackwards || r.Backwards;
  s.MinDistanceMm = std::isfinite(minPitch) ? minPitch : kNaN;
  return res;
}

}  // namespace batch
