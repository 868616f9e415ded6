/// The batch tool's tick against its arithmetic floor, and one simulated hour of
/// the batch tool at the window's start-up settings (the ticks, the records of
/// every item and the statistics of the summary, as
/// `quillmere-batch --duration 3600` computes them without writing them out).
///
/// The floor is what a tick cannot do without, on plain arrays: per item a
/// position update, the distance to its newer neighbour and a compare (the
/// closest pitch); per roll its speed and two hand-over compares. Both run on
/// the same line (its rolls, speeds and arrivals taken from the real start-up),
/// so `BM_BatchTick_X / BM_FloorTick_X` in one run is how far the tick is above it.
/// `BM_BatchTick_Physical / BM_BatchTick_Default` is what a physical line's
/// drives (and grip) cost on the same run.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "batch/options.h"

#include "analysis/speed_envelope.h"
#include "batch/runner.h"
#include "batch/sweep.h"
#include "motion/drive.h"

namespace {

/// Simulated time before measuring: enough for the line to fill and settle.
constexpr double kWarmUpMs = 120000;

/// The window's start-up settings: about 14 items on the line.
batch::RunOptions Default() { return batch::RunOptions{}; }

/// A long line of close items, about 350 of them at once.
batch::RunOptions Crowded() {
  batch::RunOptions o;
  o.Settings.MeanD = 20;
  o.Settings.VarD = 5;
  o.Settings.OutDist = 13;
  o.PanelWidth = 1900;
  return o;
}

/// The floor line: rolls as edges and speeds, items as positions in a plain
/// array, oldest first; each roll's items are a run of neighbours in it.
class FloorLine {
 public:
  explicit FloorLine(const batch::RunOptions& opt) {
    Simulation sim(opt.PanelWidth, opt.PanelHeight);
    sim.Seed(opt.Seed);
    sim.StartUp(opt.Settings);
    const double ratio = sim.SimSpaceRatio;
    const double halfM = (static_cast<int>(ratio * 0.07) / 2) / ratio;
    for (const auto& roll : sim.SimRolls->Rolls) {
      leftM_.push_back(roll->GetLeft() / ratio - halfM);
      rightM_.push_back((roll->GetLeft() + roll->GetWidth()) / ratio - halfM);
    }
    // The corrections lift the driven rolls well above their plan; the floor
    // runs each at the real line's mean speed, so it carries as many items.
    const std::size_t n = sim.SimRolls->Count();
    std::vector<double> mean(n, 0.0);  // m/min
    sim.Start();
    int ticks = 0;
    for (; sim.SimTime < kWarmUpMs; ++ticks) {
      sim.Tick();
      for (std::size_t r = 0; r < n; ++r) mean[r] += sim.SimRolls->At(r)->GetSpeed();
    }
    for (double& m : mean) m /= ticks;
    velStep_ = sim.SimMotion->VelStep;
    speed_ = mean;
    offset_.assign(n, 0.0);
    for (std::size_t r = 1; r + 1 < n; ++r) offset_[r] = mean[r] - mean[r + 1] + velStep_;
    stepM_.assign(speed_.size(), 0.0);
    count_.assign(speed_.size(), 0);
    tickMs_ = sim.SimTimeStep;
    std::mt19937 rng(opt.Seed);
    const std::int32_t meanD = sim.SimMotion->MeanD, var = sim.SimMotion->VarD;
    for (int i = 0; i < 4096; ++i)
      spacingM_.push_back((meanD + (var > 0 ? static_cast<std::int32_t>(rng() % (2 * var + 1)) : 0) - var) / 1000.0);
    pos_.reserve(1 << 16);
    roll_.reserve(1 << 16);
    dist_.reserve(1 << 16);
  }

  void Tick() {
    const std::size_t n = speed_.size();
    // Speeds: every driven roll from the one after it, then each roll's step.
    for (std::size_t r = n - 2; r >= 1; --r) speed_[r] = speed_[r + 1] + (offset_[r] - velStep_);
    for (std::size_t r = 0; r < n; ++r) stepM_[r] = speed_[r] * (1.0 / 60000.0) * tickMs_;
    // Items, newest last: move, distance to the newer neighbour, closest pitch.
    const std::size_t end = pos_.size();
    double* pos = pos_.data();
    const std::uint8_t* roll = roll_.data();
    double closest = minPitch_;
    for (std::size_t i = lo_; i < end; ++i) pos[i] += stepM_[roll[i]];
    for (std::size_t i = lo_; i + 1 < end; ++i) {
      const double d = (pos[i] - pos[i + 1]) * 1000.0;
      dist_[i] = d;
      closest = std::min(closest, d);
    }
    minPitch_ = closest;
    // Hand-overs: each roll's newest item against its entry edge, its oldest
    // against its exit edge.
    std::size_t newest = end;
    for (std::size_t r = 0; r < n; ++r) {
      if (count_[r] == 0) continue;
      const std::size_t oldest = newest - count_[r];
      if (r > 0 && pos[newest - 1] < leftM_[r]) {
        roll_[newest - 1] = static_cast<std::uint8_t>(r - 1);
        --count_[r];
        ++count_[r - 1];
      }
      newest = oldest;
      if (count_[r] == 0 || !(pos[oldest] > rightM_[r])) continue;
      --count_[r];
      if (r + 1 < n) {
        roll_[oldest] = static_cast<std::uint8_t>(r + 1);
        ++count_[r + 1];
        newest = oldest + 1;
      } else {
        ++lo_;
      }
    }
    // An arrival once the newest has gone its spacing.
    if (lo_ == end || pos[end - 1] >= spacingM_[next_ % spacingM_.size()]) {
      ++next_;
      pos_.push_back(0.0);
      roll_.push_back(0);
      dist_.push_back(0.0);
      ++count_[0];
    }
    if (lo_ > (1u << 15)) Compact();
  }

  std::size_t Items() const { return pos_.size() - lo_; }
  double MinPitch() const { return minPitch_; }

 private:
  void Compact() {
    pos_.erase(pos_.begin(), pos_.begin() + static_cast<std::ptrdiff_t>(lo_));
    roll_.erase(roll_.begin(), roll_.begin() + static_cast<std::ptrdiff_t>(lo_));
    dist_.erase(dist_.begin(), dist_.begin() + static_cast<std::ptrdiff_t>(lo_));
    lo_ = 0;
  }

  std::vector<double> leftM_, rightM_, speed_, offset_, stepM_, spacingM_;
  std::vector<std::size_t> count_;
  std::vector<double> pos_, dist_;
  std::vector<std::uint8_t> roll_;
  std::size_t lo_ = 0, next_ = 0;
  double velStep_ = 0, tickMs_ = 0;
  double minPitch_ = std::numeric_limits<double>::infinity();
};

void PerItem(benchmark::State& state, double itemTicks) {
  state.counters["items_on_line"] = itemTicks / static_cast<double>(state.iterations());
  // Seconds per item and tick.
  state.counters["per_item"] = benchmark::Counter(itemTicks, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void FloorTicks(benchmark::State& state, const batch::RunOptions& opt) {
  FloorLine line(opt);
  for (double t = 0; t < kWarmUpMs; t += 25) line.Tick();
  double itemTicks = 0;
  for (auto _ : state) {
    line.Tick();
    itemTicks += static_cast<double>(line.Items());
  }
  benchmark::DoNotOptimize(line.MinPitch());
  PerItem(state, itemTicks);
}

/// One tick of quillmere-batch in the steady state: the simulation's tick, the
/// per-tick statistics and the stop rules.
void BatchTicks(benchmark::State& state, batch::RunOptions opt) {
  opt.DurationS = 1e12;
  batch::Runner run(opt);
  while (run.Sim().SimTime < kWarmUpMs) run.Advance();
  double itemTicks = 0;
  for (auto _ : state) {
    run.Advance();
    itemTicks += static_cast<double>(run.Sim().SimItems->Count());
  }
  PerItem(state, itemTicks);
}

void BM_FloorTick_Default(benchmark::State& state) { FloorTicks(state, Default()); }
BENCHMARK(BM_FloorTick_Default);
void BM_BatchTick_Default(benchmark::State& state) { BatchTicks(state, Default()); }
BENCHMARK(BM_BatchTick_Default);
/// The start-up settings as a physical line (the designed lengths, 25 ms), read
/// against BM_BatchTick_Default, its floor: drives whose finite limits never
/// bind, with or without a grip that never binds either (the designed run, bit
/// for bit, through the drives, the grip rule, the contact rule and the drive
/// meter); drives without a limit (`--cycle-ms 25` alone); drives that bind
/// and a grip of 0.3 (the draft's asks cut, items slipping).
enum class Limits { NeverBind, None, Bind };
batch::RunOptions Physical(bool grip, Limits limits = Limits::NeverBind) {
  batch::RunOptions o;
  LineDescription line = DesignedLine(o.PanelWidth, o.PanelHeight, o.Settings);
  if (limits == Limits::NeverBind) line.Drives.assign(line.Rolls() + 2, DriveLimits{-1e5, 1e5, 1e7, 1e9});
  if (limits == Limits::Bind) line.Drives.assign(line.Rolls() + 2, DriveLimits{0, 120, 300, 6000});
  if (grip) line.GripMu = limits == Limits::Bind ? 0.3 : 100;
  o.Line = line;
  return o;
}
void BM_BatchTick_Physical(benchmark::State& state) { BatchTicks(state, Physical(false)); }
BENCHMARK(BM_BatchTick_Physical);
void BM_BatchTick_PhysicalGrip(benchmark::State& state) { BatchTicks(state, Physical(true)); }
BENCHMARK(BM_BatchTick_PhysicalGrip);
void BM_BatchTick_PhysicalNoLimits(benchmark::State& state) { BatchTicks(state, Physical(false, Limits::None)); }
BENCHMARK(BM_BatchTick_PhysicalNoLimits);
void BM_BatchTick_PhysicalBinds(benchmark::State& state) { BatchTicks(state, Physical(true, Limits::Bind)); }
BENCHMARK(BM_BatchTick_PhysicalBinds);
/// The binding line with the tracking corrector, which plans within the
/// drives and the grip: read against BM_BatchTick_Tracking.
void BM_BatchTick_PhysicalBinds_Tracking(benchmark::State& state) {
  batch::RunOptions opt = Physical(true, Limits::Bind);
  opt.Settings.Corrector = CorrectorKind::Tracking;
  BatchTicks(state, opt);
}
BENCHMARK(BM_BatchTick_PhysicalBinds_Tracking);
/// The same physical lines with their items as points that may pass each
/// other, as before contact: `BM_BatchTick_Physical / BM_BatchTick_PhysicalPoints`
/// is what contact costs. At these settings the two runs are the same run
/// but for a few contacts an hour.
batch::RunOptions Points(bool grip) {
  batch::RunOptions o = Physical(grip);
  o.Contact = false;
  return o;
}
void BM_BatchTick_PhysicalPoints(benchmark::State& state) { BatchTicks(state, Points(false)); }
BENCHMARK(BM_BatchTick_PhysicalPoints);
void BM_BatchTick_PhysicalGripPoints(benchmark::State& state) { BatchTicks(state, Points(true)); }
BENCHMARK(BM_BatchTick_PhysicalGripPoints);
/// Contact at work: 300 +- 250 mm, whose draws below 70 mm put items at
/// contact on First and the draft brings others into contact on the rolls,
/// against the same line as points.
batch::RunOptions Wide(bool contact) {
  batch::RunOptions o = Physical(false);
  o.Settings.VarD = 250;
  o.Line->VarDistMm = 250;
  o.Contact = contact;
  return o;
}
void BM_BatchTick_PhysicalWide(benchmark::State& state) { BatchTicks(state, Wide(true)); }
BENCHMARK(BM_BatchTick_PhysicalWide);
void BM_BatchTick_PhysicalWidePoints(benchmark::State& state) { BatchTicks(state, Wide(false)); }
BENCHMARK(BM_BatchTick_PhysicalWidePoints);
void BM_FloorTick_Crowded(benchmark::State& state) { FloorTicks(state, Crowded()); }
BENCHMARK(BM_FloorTick_Crowded);
void BM_BatchTick_Crowded(benchmark::State& state) { BatchTicks(state, Crowded()); }
BENCHMARK(BM_BatchTick_Crowded);

void BatchHour(benchmark::State& state, CorrectorKind corrector) {
  batch::RunOptions opt;
  opt.DurationS = 3600;
  opt.Settings.Corrector = corrector;
  std::uint64_t items = 0, ticks = 0;
  for (auto _ : state) {
    const batch::RunResult r = batch::Run(opt);
    benchmark::DoNotOptimize(r.Sum.Error.Rms);
    items = r.Sum.ItemsLeft;
    ticks = static_cast<std::uint64_t>(r.Sum.SimTimeS * 1000 / 25 + 0.5);
  }
  state.counters["items_left"] = static_cast<double>(items);
  state.counters["ticks"] = static_cast<double>(ticks);
  // Simulated seconds per second of wall time.
  state.counters["speedup"] = benchmark::Counter(3600.0 * static_cast<double>(state.iterations()),
                                                 benchmark::Counter::kIsRate);
}
/// The start-up line with the tracking corrector, which re-plans every driven
/// roll at every step.
void BM_BatchTick_Tracking(benchmark::State& state) {
  batch::RunOptions opt;
  opt.Settings.Corrector = CorrectorKind::Tracking;
  BatchTicks(state, opt);
}
BENCHMARK(BM_BatchTick_Tracking);

void BM_BatchHour_Default(benchmark::State& state) { BatchHour(state, CorrectorKind::Draft); }
BENCHMARK(BM_BatchHour_Default)->Unit(benchmark::kMillisecond);
void BM_BatchHour_Tracking(benchmark::State& state) { BatchHour(state, CorrectorKind::Tracking); }
BENCHMARK(BM_BatchHour_Tracking)->Unit(benchmark::kMillisecond);

/// The same hour with a speed envelope kept for the picture, which --plot adds.
void BM_BatchHour_WithSpeedEnvelope(benchmark::State& state) {
  batch::RunOptions opt;
  opt.DurationS = 3600;
  for (auto _ : state) {
    batch::SpeedEnvelope env;
    const batch::RunResult r = batch::Run(
        opt, [&env](double t, const std::vector<double>& v, const std::vector<std::string>&) { env.Add(t, v); });
    benchmark::DoNotOptimize(env.Buckets.data());
    benchmark::DoNotOptimize(r.Sum.Error.Rms);
  }
}
BENCHMARK(BM_BatchHour_WithSpeedEnvelope)->Unit(benchmark::kMillisecond);

}  // namespace

/// Reading a typical command line: the option table built, then parsed; part
/// of every start-up of the tool.
/// A roll's drive over one control cycle, asked a speed that jumps between two
/// levels every 40 cycles (so that the jerk and acceleration limits bind
/// part of the time), against its floor: the speed asked clamped into the
/// range and its change into the acceleration limit, on plain doubles.
constexpr double kDriveCycleMs = 25;
double DriveAsked(std::uint64_t cycle) { return (cycle / 40) % 2 == 0 ? 30.0 : 90.0; }
DriveLimits DriveBench() {
  DriveLimits l;
  l.MinSpeedMMin = 0;
  l.MaxSpeedMMin = 150;
  l.MaxAccMMinS = 600;
  l.MaxJerkMMinS2 = 6000;
  return l;
}

void BM_FloorDriveCycle(benchmark::State& state) {
  const DriveLimits l = DriveBench();
  const double maxStep = l.MaxAccMMinS * kDriveCycleMs / 1000.0;
  double speed = 0;
  std::uint64_t cycle = 0;
  for (auto _ : state) {
    const double asked = std::clamp(DriveAsked(cycle++), l.MinSpeedMMin, l.MaxSpeedMMin);
    speed += std::clamp(asked - speed, -maxStep, maxStep);
    benchmark::DoNotOptimize(speed);
  }
}
BENCHMARK(BM_FloorDriveCycle);
void BM_DriveCycle(benchmark::State& state) {
  const DriveLimits l = DriveBench();
  DriveState now;
  std::uint64_t cycle = 0;
  for (auto _ : state) {
    now = FollowDrive(l, now, DriveAsked(cycle++), kDriveCycleMs).State;
    benchmark::DoNotOptimize(now);
  }
}
BENCHMARK(BM_DriveCycle);
/// An item following its roll's drive through the grip rule, each cycle.
void BM_DriveAndGripCycle(benchmark::State& state) {
  const DriveLimits l = DriveBench();
  const double grip = GripAccMMinS(0.3);
  DriveState now;
  double item = 0;
  std::uint64_t cycle = 0;
  for (auto _ : state) {
    now = FollowDrive(l, now, DriveAsked(cycle++), kDriveCycleMs).State;
    item = FollowGrip(item, now.SpeedMMin, grip, kDriveCycleMs).SpeedMMin;
    benchmark::DoNotOptimize(item);
  }
}
BENCHMARK(BM_DriveAndGripCycle);

/// A sweep's runs over the threads: `runs` one-hour tracking runs (seeds 1
/// on, as `--sweep seed=1:RUNS:1 --corrector tracking --duration 3600`) on
/// `jobs` threads. Besides the wall time: `cpu_s`, the runs' own thread CPU
/// time summed, and `efficiency`, that sum over jobs x wall time (1: every
/// thread ran a run all the time; what is missing is the threads idle at the
/// end, and the time the machine gave to other work). `cpu_s` at 15 jobs over
/// `cpu_s` at 1 is what running side by side costs each run.
void BM_SweepRuns(benchmark::State& state) {
  batch::RunOptions opt;
  opt.DurationS = 3600;
  opt.Settings.Corrector = CorrectorKind::Tracking;
  const std::vector<batch::RunOptions> runs = batch::SeedRuns(opt, static_cast<std::size_t>(state.range(0)));
  const auto jobs = static_cast<unsigned>(state.range(1));
  double cpuS = 0, wallS = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const std::vector<batch::RunOutcome> out = batch::RunAll(runs, jobs);
    wallS += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (const batch::RunOutcome& o : out) cpuS += o.CpuS;
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["cpu_s"] = cpuS / n;
  state.counters["efficiency"] = cpuS / (static_cast<double>(jobs) * wallS);
}
BENCHMARK(BM_SweepRuns)
    ->ArgNames({"runs", "jobs"})
    ->Args({30, 1})
    ->Args({30, 15})
    ->Args({300, 1})
    ->Args({300, 15})
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);

void BM_ParseArgs(benchmark::State& state) {
  const std::vector<std::string> args = {"--duration", "600", "--corrector", "tracking", "--items-csv", "items.csv",
                                         "--quiet"};
  for (auto _ : state) benchmark::DoNotOptimize(batch::ParseArgs(args));
}
BENCHMARK(BM_ParseArgs)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
