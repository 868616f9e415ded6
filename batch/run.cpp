#include "batch/run.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <iterator>
#include <memory>
#include <optional>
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
      // What the line holds as its first item leaves, this one included.
      if (left_ == 1) settleItems_ = kWarmupLineFulls * sim_.SimItems->Items.size();
      if (left_ >= settleItems_) warmupEndMs_ = t;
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
  std::uint64_t settleItems_ = 0;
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

struct Runner::State {
  State(const RunOptions& o, const SpeedSink& sp, const ProgressFn& pr)
      : opt(o), speeds(sp), progress(pr), sim(o.PanelWidth, o.PanelHeight) {}
  const RunOptions& opt;
  const SpeedSink& speeds;
  const ProgressFn& progress;
  Simulation sim;
  std::size_t traceNext = 0;
  RunResult res;
  std::optional<Recorder> rec;
  std::vector<double> speedRow;
  std::vector<std::string> names;
  CorrectionCounts base;
  double durationMs = kInf;
  double stallMs = kInf;
  double traceItems = 0;
  double minPitch = kInf;
  /// By entry number: the item's follower is closer than an item length (0 or 1).
  std::vector<std::uint8_t> touching;
  std::uint64_t ticks = 0;
  bool finished = false;
};

Runner::Runner(const RunOptions& opt, const SpeedSink& speeds, const ProgressFn& progress) {
  if (!opt.DurationS && !opt.Items && !opt.Trace)
    throw std::invalid_argument("a run needs a duration, an item count or a trace to end");

  st_ = std::make_unique<State>(opt, speeds, progress);
  State& st = *st_;
  Simulation& sim = st.sim;
  // The window's order: seed, start-up, start, then one tick per timer event.
  sim.Seed(opt.Seed);
  sim.StartUp(opt.Settings);
  if (!(sim.SimTimeStep > 0)) throw std::invalid_argument("a time ratio of 0 stops the clock");

  if (opt.Trace) {
    const std::vector<std::int32_t>& trace = *opt.Trace;
    std::size_t& traceNext = st.traceNext;
    sim.SpacingSource = [&trace, &traceNext]() -> std::optional<std::int32_t> {
      if (traceNext >= trace.size()) return std::nullopt;
      return trace.at(traceNext++);
    };
  }

  const double warmupMs = opt.WarmupS ? *opt.WarmupS * 1000.0 : kInf;
  st.rec.emplace(sim, st.res, warmupMs);
  sim.Observer = &*st.rec;
  sim.Start();

  const std::size_t nRolls = sim.SimRolls->Count();
  Summary& s = st.res.Sum;
  s.Rolls.resize(nRolls);
  for (std::size_t i = 0; i < nRolls; ++i) {
    s.Rolls.at(i).Name = sim.SimRolls->At(i)->Name;
    s.Rolls.at(i).LengthM = sim.SimRolls->At(i)->GetWidth() / sim.SimSpaceRatio;
    s.Rolls.at(i).MinSpeed = kInf;
    s.Rolls.at(i).MaxSpeed = -kInf;
  }
  st.speedRow.resize(nRolls);
  st.names.resize(nRolls);
  for (std::size_t i = 0; i < nRolls; ++i) st.names.at(i) = sim.SimRolls->At(i)->Name;
  st.base = st.rec->corrections;

  // The clock is a sum of steps and need not land on the duration exactly.
  st.durationMs = opt.DurationS ? *opt.DurationS * 1000.0 - 1e-6 : kInf;
  st.stallMs = StallLimitMs(opt, sim);
  st.traceItems = opt.Trace ? static_cast<double>(opt.Trace->size() + 1) : 0.0;
}

Runner::~Runner() = default;

const Simulation& Runner::Sim() const { return st_->sim; }

bool Runner::Advance() {
  State& st = *st_;
  if (st.finished) return false;
  Simulation& sim = st.sim;
  const RunOptions& opt = st.opt;
  Recorder& rec = *st.rec;
  Summary& s = st.res.Sum;

  sim.Tick();
  ++st.ticks;

  // The line is built once per run, so the rows and the roll statistics have
  // one element per roll throughout.
  auto row = st.speedRow.begin();
  auto stats = s.Rolls.begin();
  for (const std::unique_ptr<cls_roll>& roll : sim.SimRolls->Rolls) {
    const double v = roll->GetSpeed();
    stats->MinSpeed = std::min(stats->MinSpeed, v);
    stats->MaxSpeed = std::max(stats->MaxSpeed, v);
    if (v < 0) stats->Backwards = true;
    *row = v;
    ++row;
    ++stats;
  }

  const auto& stream = sim.SimItems->Items;
  st.touching.resize(st.res.Items.size());
  st.minPitch = WatchNeighbours(stream, st.touching, st.minPitch, s.Touches);

  if (!(sim.SimTime > rec.WarmupEndMs())) st.base = rec.corrections;

  if (st.speeds) st.speeds(sim.SimTime, st.speedRow, st.names);

  if (opt.Items && rec.measured >= *opt.Items) {
    s.Stopped = StopReason::Items;
  } else if (opt.Trace && sim.ArrivalsEnded && stream.empty()) {
    s.Stopped = StopReason::TraceEnd;
  } else if (sim.SimTime >= st.durationMs) {
    s.Stopped = StopReason::Duration;
  } else if (!opt.DurationS && sim.SimTime - rec.lastLeftMs > st.stallMs) {
    s.Stopped = StopReason::Stalled;
  } else {
    if (st.progress && (st.ticks & 1023) == 0) {
      double f = 0;
      if (opt.DurationS) f = std::max(f, sim.SimTime / (*opt.DurationS * 1000.0));
      if (opt.Items) f = std::max(f, static_cast<double>(rec.measured) / static_cast<double>(*opt.Items));
      if (opt.Trace) f = std::max(f, static_cast<double>(rec.Left()) / st.traceItems);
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
  Recorder& rec = *st.rec;
  RunResult& res = st.res;
  Summary& s = res.Sum;
  st.finished = true;
  sim.Observer = nullptr;
  sim.SpacingSource = nullptr;
  if (st.progress) st.progress(1.0);

  Summarise(st.opt, sim, rec.WarmupEndMs(), rec.Left(), res);

  const CorrectionCounts& now = rec.corrections;
  s.Corrections = now.Computed - st.base.Computed;
  s.SpeedLimited = now.SpeedLimited - st.base.SpeedLimited;
  s.AccLimited = now.AccLimited - st.base.AccLimited;

  for (const RollStats& r : s.Rolls) s.AnyBackwards = s.AnyBackwards || r.Backwards;
  s.MinDistanceMm = std::isfinite(st.minPitch) ? st.minPitch : kNaN;
  return std::move(res);
}

RunResult Run(const RunOptions& opt, const SpeedSink& speeds, const ProgressFn& progress) {
  Runner runner(opt, speeds, progress);
  while (runner.Advance()) {
  }
  return runner.Finish();
}

}  // namespace batch
