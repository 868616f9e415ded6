#include "batch/runner.h"

#include "analysis/drive_meter.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <stdexcept>

#include "analysis/run_meter.h"

namespace batch {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

/// How long no item may leave before a run without a time limit counts as stalled, ms.
double StallLimitFor(const RunOptions& opt, const Simulation& sim) {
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

}  // namespace

double StallLimitMs(const RunOptions& opt) {
  if (opt.StallS) return *opt.StallS * 1000.0;
  Simulation sim(opt.PanelWidth, opt.PanelHeight);
  StartUpRun(sim, opt);
  return StallLimitFor(opt, sim);
}

struct Runner::State {
  State(const RunOptions& o, const SpeedSink& sp, const ProgressFn& pr, const ItemSink& it)
      : opt(o), speeds(sp), progress(pr), items(it), sim(o.PanelWidth, o.PanelHeight) {}
  const RunOptions& opt;
  // Copies: the defaults of the constructor's arguments are temporaries.
  SpeedSink speeds;
  std::vector<double> speedRow;  ///< the speeds of the last tick, for `speeds` only
  /// On a physical line the columns' names: the rolls, their asked speeds, their slipping and sliding.
  std::vector<std::string> speedNames;
  ProgressFn progress;
  ItemSink items;
  Simulation sim;
  std::size_t traceNext = 0;
  std::optional<RunMeter> meter;
  std::optional<DriveMeter> drives;  ///< on a physical line
  StopReason stopped = StopReason::Duration;
  bool nothingMeasurable = false;
  double durationMs = kInf;
  double stallMs = kInf;
  double waitedUntilMs = 0;  ///< the last tick at which the empty line waited for an arrival
  double traceItems = 0;
  bool countOrTrace = false;  ///< the run has an item count or a trace to end
  std::uint64_t ticks = 0;
  bool finished = false;
};

Runner::Runner(const RunOptions& opt, const SpeedSink& speeds, const ProgressFn& progress, const ItemSink& items) {
  if (!opt.DurationS && !opt.Items && !opt.Trace)
    throw std::invalid_argument("a run needs a duration, an item count or a trace to end");

  st_ = std::make_unique<State>(opt, speeds, progress, items);
  State& st = *st_;
  Simulation& sim = st.sim;
  // The window's order: seed, start-up, start, then one tick per timer event.
  sim.Seed(opt.Seed);
  StartUpRun(sim, opt);
  if (!(sim.SimTimeStep > 0)) throw std::invalid_argument("a time ratio of 0 stops the clock");

  if (opt.Trace) {
    const std::vector<std::int32_t>& trace = *opt.Trace;
    std::size_t& traceNext = st.traceNext;
    if (opt.TraceLengthsMm.empty()) {
      sim.SpacingSource = [&trace, &traceNext]() -> std::optional<InputPlace> {
        if (traceNext >= trace.size()) return std::nullopt;
        return trace.at(traceNext++);
      };
    } else {
      if (opt.TraceLengthsMm.size() != trace.size() || opt.TraceEmpty.size() != trace.size())
        throw std::invalid_argument("the trace's marks are not one a distance");
      sim.SpacingSource = [&run = st.opt, &traceNext]() -> std::optional<InputPlace> {
        if (traceNext >= run.Trace->size()) return std::nullopt;
        const std::size_t k = traceNext++;
        return InputPlace(run.Trace->at(k), run.TraceEmpty[k] != 0, run.TraceLengthsMm[k]);
      };
    }
  }

  st.meter.emplace(sim, opt, items);
  sim.Start();
  st.meter->LineStarted();
  if (sim.Line()) {
    // The start already asks the drives for their speeds: the first row.
    st.drives.emplace(*sim.Line(), st.meter->RollNames());
    st.drives->Row(sim);
    if (st.speeds) TellSpeeds(st);
  }

  // The clock is a sum of steps and need not land on the duration exactly.
  st.durationMs = opt.DurationS ? *opt.DurationS * 1000.0 - 1e-6 : kInf;
  st.stallMs = StallLimitFor(opt, sim);
  st.traceItems = opt.Trace ? static_cast<double>(opt.Trace->size() + 1 -
                                                  static_cast<std::size_t>(std::count(opt.TraceEmpty.begin(), opt.TraceEmpty.end(), 1)))
                            : 0.0;
  st.countOrTrace = opt.Items || opt.Trace;
}

Runner::~Runner() = default;

void Runner::TellSpeeds(State& st) {
  const cls_rolls& line = *st.sim.SimRolls;
  const std::size_t n = line.Count();
  if (!st.sim.Line()) {
    st.speedRow.resize(n);
    for (std::size_t i = 0; i < n; ++i) st.speedRow[i] = line.At(i)->GetDriveSpeed();
    st.speeds(st.sim.SimTime, st.speedRow, st.meter->RollNames());
    return;
  }
  // A physical line: what each drive gave, what was asked of it, and under a
  // grip whether the roll slipped and whether an item slid on it, in columns
  // of their own.
  const std::vector<std::uint8_t>& slipping = st.sim.Slipping();
  const std::vector<std::uint8_t>& sliding = st.sim.Sliding();
  const std::size_t g = slipping.size();
  if (st.speedNames.empty()) {
    const std::vector<std::string>& names = st.meter->RollNames();
    st.speedNames = names;
    for (std::size_t i = 0; i < n; ++i) st.speedNames.push_back(names[i] + " asked");
    for (std::size_t i = 0; i < g; ++i) st.speedNames.push_back(names[i] + " slipping");
    for (std::size_t i = 0; i < g; ++i) st.speedNames.push_back(names[i] + " sliding");
  }
  st.speedRow.resize(2 * n + 2 * g);
  for (std::size_t i = 0; i < n; ++i) {
    st.speedRow[i] = line.At(i)->GetDriveSpeed();
    st.speedRow[n + i] = st.sim.AskedSpeeds()[i];
  }
  for (std::size_t i = 0; i < g; ++i) {
    st.speedRow[2 * n + i] = slipping[i];
    st.speedRow[2 * n + g + i] = sliding.at(i);
  }
  st.speeds(st.sim.SimTime, st.speedRow, st.speedNames);
}

const Simulation& Runner::Sim() const { return st_->sim; }

bool Runner::Stalled(State& st) {
  const Simulation& sim = st.sim;
  const RunMeter& meter = *st.meter;
  // A count of items is reached only by items that can be measured: a line
  // whose items leave before their follower enters never gets there.
  if (st.opt.Items) return sim.SimTime - meter.LastMeasurableMs() > st.stallMs;
  // An empty line that waits for an item still to come is not stalled: a long
  // gap of the trace is no stall, and the stall time counts from the arrival.
  // One overdue that does not come (First standing) is.
  if (sim.SimItems->Items.empty() && !sim.ArrivalsEnded && sim.NextArrivalTime > sim.SimTime &&
      std::isfinite(sim.NextArrivalTime)) {
    st.waitedUntilMs = sim.SimTime;
    return false;
  }
  return sim.SimTime - std::max(meter.LastLeftMs(), st.waitedUntilMs) > st.stallMs;
}

bool Runner::Advance() {
  State& st = *st_;
  if (st.finished) return false;
  Simulation& sim = st.sim;
  const RunOptions& opt = st.opt;
  RunMeter& meter = *st.meter;

  const StepEvents& events = sim.Tick();
  ++st.ticks;
  meter.AfterTick(events);
  if (st.drives) st.drives->Row(sim);

  if (st.speeds) TellSpeeds(st);

  // Most runs stop on the clock alone: one test stands for the two rules
  // before it.
  if (st.countOrTrace && opt.Items && meter.Measured() >= *opt.Items) {
    st.stopped = StopReason::Items;
  } else if (st.countOrTrace && opt.Trace && sim.ArrivalsEnded && sim.SimItems->Items.empty()) {
    st.stopped = StopReason::TraceEnd;
  } else if (sim.SimTime >= st.durationMs) {
    st.stopped = StopReason::Duration;
  } else if (!opt.DurationS && Stalled(st)) {
    st.stopped = StopReason::Stalled;
    st.nothingMeasurable = opt.Items && meter.LastLeftMs() > meter.LastMeasurableMs();
  } else {
    if ((st.ticks & 1023) == 0 && st.progress) {
      double f = 0;
      if (opt.DurationS) f = std::max(f, sim.SimTime / (*opt.DurationS * 1000.0));
      if (opt.Items) f = std::max(f, static_cast<double>(meter.Measured()) / static_cast<double>(*opt.Items));
      if (opt.Trace) f = std::max(f, static_cast<double>(meter.Left()) / st.traceItems);
      st.progress(std::min(f, 1.0));
    }
    return true;
  }
  st.finished = true;
  return false;
}

RunResult Runner::Finish() {
  State& st = *st_;
  Simulation& sim = st.sim;
  st.finished = true;
  sim.SpacingSource = nullptr;
  st.meter->EmitRest();
  if (st.progress) st.progress(1.0);

  RunResult res;
  res.Sum = st.meter->Figures();
  res.Sum.Stopped = st.stopped;
  res.Sum.NothingMeasurable = st.nothingMeasurable;
  res.Sum.StallS = st.stallMs / 1000.0;
  if (st.drives) {
    res.Sum.Drives = st.drives->Figures();
    res.Sum.DriveRun = st.drives->RunFigures();
  }
  res.Items = st.meter->TakeItems();
  return res;
}

std::string NothingMeasuredReason(const RunOptions& opt, const Summary& s) {
  if (s.Output.Count > 0) return "";
  if (std::isnan(s.WarmupEndS))
    return opt.WarmupS ? "nothing was measured: the run ended before the --warmup was over"
                       : "nothing was measured: the run ended before the line had settled (the default warm-up waits "
                         "for " + std::to_string(kWarmupLineFulls) + " line-fulls of items to leave)";
  if (s.ItemsLeft > 0)
    return "nothing was measured: every item that left after the warm-up left before the next one entered, so none "
           "had a follower to take its output distance from (the line is shorter than the items' spacing)";
  return "nothing was measured: no item left the line after the warm-up";
}

RunResult Run(const RunOptions& opt, const SpeedSink& speeds, const ProgressFn& progress, const ItemSink& items) {
  Runner runner(opt, speeds, progress, items);
  while (runner.Advance()) {
  }
  return runner.Finish();
}

}  // namespace batch
