#include "batch/sweep.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <new>
#include <numeric>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <time.h>

#include "analysis/picture.h"
#include "analysis/report_csv.h"
#include "batch/figures.h"
#include "analysis/command_line.h"
#include "analysis/file_number.h"
#include "analysis/line_file.h"
#include "batch/parse.h"
#include "batch/runner.h"
#include "batch/rates.h"
#include "batch/shard.h"
#include "text/version.h"

namespace batch {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

/// The calling thread's CPU time so far, s.
double ThreadCpuS() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

/// The figures of a row: one run's, or over its seeds; empty without figures.
std::vector<Figure> RowFigures(const CliOptions& cli, const SweepRow& row) {
  if (!row.Reason().empty()) return {};
  std::vector<std::vector<Figure>> perSeed;
  for (const RunOutcome& o : row.PerSeed) perSeed.push_back(RunFigures(row.Point.Opt, o.Sum));
  if (cli.Seeds <= 1) return perSeed.empty() ? std::vector<Figure>{} : perSeed.front();
  return OverSeedFigures(perSeed);
}

/// The value of the figure `name`, NaN without it.
double SweepFigure(const std::vector<Figure>& figures, const std::string& name) {
  for (const Figure& f : figures)
    if (f.Name == name) return f.Value;
  return kNaN;
}

}  // namespace

std::string TargetBoundName(const CliOptions& cli) {
  if (cli.Seeds <= 1) return cli.Goal->Figure;
  return std::string(cli.Goal->AtLeast ? "ci95_low_" : "ci95_high_") + cli.Goal->Figure;
}

std::optional<bool> MeetsTarget(const CliOptions& cli, const std::vector<Figure>& figures) {
  return MeetsTarget(SweepFigure(figures, cli.Goal->Figure), SweepFigure(figures, TargetBoundName(cli)), cli.Seeds,
                     cli.Goal->AtLeast, cli.Goal->Value);
}

std::string SweepRow::Reason() const {
  if (!Point.SkipReason.empty()) return Point.SkipReason;
  for (const RunOutcome& o : PerSeed)
    if (!o.Error.empty()) return o.Error;
  return "";
}

std::string SweepRow::Unmeasured() const {
  if (!Reason().empty() || PerSeed.empty()) return "";
  for (const RunOutcome& o : PerSeed)
    if (o.Sum.Output.Count > 0) return "";
  return NothingMeasuredReason(Point.Opt, PerSeed.front().Sum);
}

std::string SweepRow::Status() const {
  if (!Point.SkipReason.empty()) return "skipped";
  if (!Reason().empty()) return "failed";
  return Unmeasured().empty() ? "ok" : "unmeasured";
}

std::string SweepRow::StatusReason() const {
  const std::string reason = Reason();
  return reason.empty() ? Unmeasured() : reason;
}

void CompleteRun(const CliOptions& cli, RunOptions& o) {
  ApplyRates(o, cli.InRatePerMin, cli.OutRatePerMin);
  if (cli.RollLengthMm) o.PanelWidth = PanelWidthForRollLength(*cli.RollLengthMm, o);
  CheckRun(o, "");
  CombinationLine(cli, o);
}

std::vector<Combination> SweepGrid(const CliOptions& cli) {
  // Counted before any value is listed: a seed axis alone can have four billion.
  if (SweepCount(cli.Sweeps, kMaxSweepCombinations) > kMaxSweepCombinations)
    throw UsageError("--sweep: more than " + std::to_string(kMaxSweepCombinations) + " combinations");
  std::vector<std::vector<std::int64_t>> values;
  std::size_t total = 1;
  for (const SweepAxis& a : cli.Sweeps) {
    values.push_back(a.Values());
    total *= values.back().size();
  }
  std::vector<Combination> grid;
  std::vector<std::size_t> idx(values.size(), 0);
  for (std::size_t k = 0; k < total; ++k) {
    if (InShard(k, cli.Part)) {
      Combination c;
      c.Number = k + 1;
      c.Opt = cli.Run;
      for (std::size_t a = 0; a < values.size(); ++a) FindSetting(cli.Sweeps[a].Name)->Set(c.Opt, values[a].at(idx[a]));
      try {
        CompleteRun(cli, c.Opt);
      } catch (const UsageError& e) {
        c.SkipReason = e.what();
      }
      grid.push_back(std::move(c));
    }
    // The last axis varies fastest.
    for (std::size_t a = values.size(); a-- > 0;) {
      if (++idx[a] < values[a].size()) break;
      idx[a] = 0;
    }
  }
  return grid;
}

std::vector<RunOptions> SeedRuns(const RunOptions& opt, std::size_t seeds) {
  std::vector<RunOptions> runs(std::max<std::size_t>(seeds, 1), opt);
  for (std::size_t i = 0; i < runs.size(); ++i) runs[i].Seed = static_cast<std::uint32_t>(opt.Seed + i);
  return runs;
}

double RunCost(const RunOptions& o) {
  const SimSettings& s = o.Settings;
  const double outPerS = std::max(s.OutVel, 1) / 60.0 / (std::max(s.OutDist, 1) / 1000.0);
  double lineMm = 1000.0 * std::max(o.PanelWidth, 1) / std::max(s.SpaceRatio, 1);
  double rolls = std::max(s.NumRolls, 1);
  double stepMs = Simulation::kTimerInterval * std::max(s.TimeRatio, 1) * 0.001;
  if (o.Line) {
    lineMm = o.Line->FirstLengthMm + o.Line->LastLengthMm;
    for (double l : o.Line->RollLengthsMm) lineMm += l;
    rolls = static_cast<double>(std::max<std::size_t>(o.Line->Rolls(), 1));
    stepMs = o.Line->CycleMs;
  }
  const double onLine = std::max(lineMm, 1.0) / std::max(s.MeanD, 1);
  double simS = o.DurationS.value_or(std::numeric_limits<double>::infinity());
  if (o.Items) {
    const double warmupS = o.WarmupS.value_or(static_cast<double>(kWarmupLineFulls) * onLine / outPerS);
    simS = std::min(simS, warmupS + static_cast<double>(*o.Items) / outPerS);
  }
  if (o.Trace) {
    double mm = 0;
    for (std::int32_t d : *o.Trace) mm += std::max(d, 0);
    simS = std::min(simS, s.InVel > 0 ? mm / 1000.0 / (s.InVel / 60.0) : static_cast<double>(o.Trace->size()) / outPerS);
  }
  if (!std::isfinite(simS) || !(stepMs > 0)) simS = 0;
  const double ticks = simS * 1000.0 / std::max(stepMs, 1e-3);
  // A tick's work grows with the rolls and the items on the line; the
  // tracking corrector plans every roll with the items it reaches, each tick.
  // Fitted to runs of both correctors, 1 to 9 rolls, 2 to 200 items on the
  // line, within about a third. A physical line's drives and grip about
  // double a tick.
  const double perTick = s.Corrector == CorrectorKind::Tracking
                             ? 236.0 + 39.0 * rolls + 7.3 * rolls * onLine
                             : 24.0 + 3.1 * rolls + 4.2 * onLine + 0.7 * rolls * onLine;
  return ticks * perTick * (o.Line ? (o.Line->GripMu ? 2.5 : 2.0) : 1.0);
}

RunQueue::RunQueue(const std::vector<RunOptions>& runs) : cost_(runs.size()), kindOf_(runs.size()) {
  std::vector<std::size_t> keys;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    cost_[i] = RunCost(runs[i]);
    const std::size_t key = static_cast<std::size_t>(runs[i].Settings.Corrector) * 2 + (runs[i].Line ? 1 : 0);
    const auto at = std::find(keys.begin(), keys.end(), key);
    kindOf_[i] = static_cast<std::size_t>(at - keys.begin());
    if (at == keys.end()) {
      keys.push_back(key);
      kinds_.emplace_back();
    }
    kinds_[kindOf_[i]].Order.push_back(i);
  }
  for (Kind& k : kinds_)
    std::stable_sort(k.Order.begin(), k.Order.end(), [this](std::size_t a, std::size_t b) { return cost_[a] > cost_[b]; });
}

std::optional<std::size_t> RunQueue::Next() {
  // A kind's time per unit of estimate from its own finished runs, else from
  // every finished run, else the estimate as it stands.
  const double overall = costDone_ > 0 && cpuDone_ > 0 ? cpuDone_ / costDone_ : 1.0;
  Kind* best = nullptr;
  double bestCost = 0;
  for (Kind& k : kinds_) {
    if (k.Started >= k.Order.size()) continue;
    const double unit = k.CostDone > 0 && k.CpuDone > 0 ? k.CpuDone / k.CostDone : overall;
    const double c = cost_[k.Order[k.Started]] * unit;
    if (!best || c > bestCost) {
      best = &k;
      bestCost = c;
    }
  }
  if (!best) return std::nullopt;
  return best->Order[best->Started++];
}

void RunQueue::Finished(std::size_t i, double cpuS) {
  Kind& k = kinds_[kindOf_[i]];
  k.CostDone += cost_[i];
  k.CpuDone += cpuS;
  costDone_ += cost_[i];
  cpuDone_ += cpuS;
}

std::vector<RunOutcome> RunAll(const std::vector<RunOptions>& runs, unsigned jobs,
                               const std::function<void(std::size_t finished)>& done) {
  std::vector<RunOutcome> results(runs.size());
  // The longest runs first, so that no long run starts last and keeps the
  // others' threads idle; each thread takes the next one once it is free.
  RunQueue queue(runs);
  std::mutex queueMutex;
  bool stop = false;  ///< under queueMutex: start no more runs
  std::atomic<std::size_t> finished{0};
  std::mutex doneMutex;
  std::condition_variable allDone;
  // Memory that runs out is the machine's limit, not one run's fault: it ends
  // every run and comes back to the caller, who says what was going on.
  std::atomic<bool> outOfMemory{false};
  const auto tellDone = [&] {
    // Under the lock, so that the waiting thread cannot miss the last one.
    const std::lock_guard<std::mutex> lock(doneMutex);
    allDone.notify_all();
  };
  const auto stopAll = [&] {
    const std::lock_guard<std::mutex> lock(queueMutex);
    stop = true;
  };
  auto worker = [&] {
    std::optional<std::size_t> last;
    double lastCpuS = 0;
    for (;;) {
      std::size_t i = 0;
      {
        const std::lock_guard<std::mutex> lock(queueMutex);
        if (last) queue.Finished(*last, lastCpuS);
        const std::optional<std::size_t> next = stop ? std::nullopt : queue.Next();
        if (!next) return;
        i = *next;
      }
      // Each slot is written by exactly one thread and read after the joins.
      const double startS = ThreadCpuS();
      try {
        try {
          results[i].Sum = Run(runs[i]).Sum;
        } catch (const std::bad_alloc&) {
          throw;
        } catch (const std::exception& e) {
          results[i].Error = e.what();
        }
      } catch (const std::bad_alloc&) {
        outOfMemory = true;
        stopAll();
        tellDone();
      }
      results[i].CpuS = ThreadCpuS() - startS;
      last = i;
      lastCpuS = results[i].CpuS;
      if (finished.fetch_add(1) + 1 == runs.size()) tellDone();
    }
  };
  const unsigned n = std::max(1u, std::min<unsigned>(jobs, static_cast<unsigned>(runs.size())));
  std::vector<std::thread> threads;
  // Stopping takes the runs not yet started away; the normal end waits for them all.
  const auto joinAll = [&threads, &stopAll](bool stopFirst) {
    if (stopFirst) stopAll();
    for (std::thread& t : threads) t.join();
    threads.clear();
  };
  try {
    threads.reserve(n);
    for (unsigned t = 0; t < n; ++t) {
      try {
        threads.emplace_back(worker);
      } catch (const std::exception& e) {
        // The runs' figures do not depend on how many threads share them, so
        // fewer threads only take longer; none at all is an error.
        if (!threads.empty()) break;
        const auto* sys = dynamic_cast<const std::system_error*>(&e);
        throw std::runtime_error(std::string("cannot start a thread for the runs: ") +
                                 (sys ? sys->code().message() : std::string("out of memory")) +
                                 " (the system's limit of threads or memory)");
      }
    }
    if (done) {
      // Woken by the last run, so the end is not a polling period late.
      std::unique_lock<std::mutex> lock(doneMutex);
      while (finished.load() < runs.size() && !outOfMemory) {
        lock.unlock();
        done(finished.load());
        lock.lock();
        allDone.wait_for(lock, std::chrono::milliseconds(50),
                         [&] { return finished.load() >= runs.size() || outOfMemory.load(); });
      }
      lock.unlock();
      if (!outOfMemory) done(runs.size());
    }
  } catch (...) {
    joinAll(true);
    throw;
  }
  joinAll(false);
  if (outOfMemory) throw std::bad_alloc();
  return results;
}

std::vector<SweepRow> RunGrid(const CliOptions& cli, unsigned jobs, const std::function<void(double)>& progress) {
  std::vector<SweepRow> rows;
  std::vector<RunOptions> runs;
  for (Combination& c : SweepGrid(cli)) {
    if (c.SkipReason.empty())
      for (RunOptions& o : SeedRuns(c.Opt, cli.Seeds)) runs.push_back(std::move(o));
    rows.push_back({std::move(c), {}});
  }
  const std::vector<RunOutcome> outcomes = RunAll(runs, jobs, [&](std::size_t finished) {
    if (progress && !runs.empty()) progress(static_cast<double>(finished) / static_cast<double>(runs.size()));
  });
  std::size_t next = 0;
  for (SweepRow& r : rows)
    if (r.Point.SkipReason.empty())
      for (std::size_t s = 0; s < std::max<std::size_t>(cli.Seeds, 1); ++s) r.PerSeed.push_back(outcomes.at(next++));
  return rows;
}

std::vector<std::string> SweepColumns(const CliOptions& cli) {
  std::vector<std::string> c{kCombinationColumn};
  for (const Figure& f : SettingFigures(cli.Run, cli.Seeds)) c.push_back(f.Name);
  c.emplace_back("status");
  c.emplace_back("skip_reason");
  std::vector<Figure> names = RunFigures(cli.Run, Summary{});
  if (cli.Seeds > 1) names = OverSeedFigures({names});
  for (const Figure& f : names) c.push_back(f.Name);
  if (cli.Goal) c.emplace_back(kMeetsTargetColumn);
  return c;
}

ShardIdentity SweepIdentity(const CliOptions& cli) {
  ShardIdentity id;
  id.Program = std::string(kProgram) + " " + command::Version();
  id.Part = cli.Part;
  std::vector<std::string> swept;
  for (const SweepAxis& a : cli.Sweeps) {
    const IntSetting& s = *FindSetting(a.Name);
    id.Grid += (id.Grid.empty() ? "" : " ") + a.Name + "=" + s.Text(a.From) + ":" + s.Text(a.To) + ":" +
               std::to_string(a.Step);
    swept.push_back(s.Column);
  }
  id.Combinations = static_cast<std::size_t>(SweepCount(cli.Sweeps, kMaxSweepCombinations));
  for (const Figure& f : SettingFigures(cli.Run, cli.Seeds))
    if (std::find(swept.begin(), swept.end(), f.Name) == swept.end())
      id.Settings += (id.Settings.empty() ? "" : " ") + f.Name + "=" + FileText(f);
  std::string tolerances;
  for (double t : cli.Run.TolerancesMm) tolerances += (tolerances.empty() ? "" : ",") + FileNum(t);
  id.Settings += " tolerances_mm=" + tolerances;
  id.Settings += " roll_length_mm=" + (cli.RollLengthMm ? FileNum(*cli.RollLengthMm) : std::string());
  id.Settings += " target=" + (cli.Goal ? cli.Goal->Figure + (cli.Goal->AtLeast ? ">=" : "<=") + FileNum(cli.Goal->Value)
                                        : std::string());
  // Two traces of the same length are told apart by their distances.
  const auto fnv1a = [](const auto& bytes) {
    std::uint64_t hash = 14695981039346656037ULL;
    bytes([&hash](unsigned char b) { hash = (hash ^ b) * 1099511628211ULL; });
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return std::string(hex);
  };
  id.Settings += " trace_fnv1a=" + (cli.Run.Trace ? fnv1a([&](const auto& add) {
    for (std::int32_t d : *cli.Run.Trace)
      for (int b = 0; b < 4; ++b) add(static_cast<unsigned char>((static_cast<std::uint32_t>(d) >> (8 * b)) & 0xFF));
    // and by their lengths and empty places, where they give any.
    for (double mm : cli.Run.TraceLengthsMm)
      for (char c : FileNum(mm)) add(static_cast<unsigned char>(c));
    for (std::uint8_t e : cli.Run.TraceEmpty) add(e);
  }) : std::string());
  // Parts over two physical lines are two sweeps; the designed sweep's identity stays as it was.
  if (cli.Run.Line)
    id.Settings += " line_fnv1a=" + fnv1a([&](const auto& add) {
      for (char c : LineToJson(*cli.Run.Line)) add(static_cast<unsigned char>(c));
    });
  return id;
}

void WriteSweepCsv(std::ostream& out, const CliOptions& cli, const std::vector<SweepRow>& rows) {
  const std::vector<std::string> header = SweepColumns(cli);
  // A part says which sweep and part it is, so the merge can prove the parts whole.
  if (cli.Part.N > 1) out << ShardIdentityLines(SweepIdentity(cli));
  WriteCsvRow(out, header);
  for (const SweepRow& row : rows) {
    std::vector<std::string> fields{std::to_string(row.Point.Number)};
    for (const Figure& f : SettingFigures(row.Point.Opt, cli.Seeds)) fields.push_back(FileText(f));
    fields.push_back(row.Status());
    fields.push_back(row.StatusReason());
    const std::vector<Figure> figures = RowFigures(cli, row);
    for (const Figure& f : figures) fields.push_back(FileText(f));
    fields.resize(header.size() - (cli.Goal ? 1 : 0));
    if (cli.Goal) {
      const std::optional<bool> met = MeetsTarget(cli, figures);
      fields.emplace_back(met ? (*met ? "1" : "0") : "");
    }
    WriteCsvRow(out, fields);
  }
}

double SweepValue(const CliOptions& cli, const SweepRow& row, const std::string& name) {
  for (const Figure& f : SettingFigures(row.Point.Opt, cli.Seeds))
    if (f.Name == name) return f.Value;
  const std::vector<Figure> figures = RowFigures(cli, row);
  for (const Figure& f : figures)
    if (f.Name == name) return f.Value;
  // Over seeds a yes/no figure is the count of seeds it held on; its mean is that share of them.
  if (cli.Seeds > 1 && name.rfind("mean_", 0) == 0) {
    const double held = SweepFigure(figures, SeedCountName(name.substr(5)));
    if (std::isfinite(held)) return held / static_cast<double>(cli.Seeds);
  }
  return kNaN;
}

}  // namespace batch
