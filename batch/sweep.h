#pragma once
/// Sweeps and seed repeats: the grid of option sets, the runs on several
/// threads in a fixed order, and the rows of the sweep file.

#include <cstddef>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "analysis/run.h"
#include "batch/figures.h"
#include "batch/options.h"

namespace batch {

/// One point of the grid.
struct Combination {
  std::size_t Number = 0;  ///< 1-based place in the whole grid
  RunOptions Opt;          ///< with the first seed
  /// Not empty: the settings break a bound (or a bound between two settings),
  /// the combination is not run and this says why.
  std::string SkipReason;
};

/// What follows from the settings once they are all known: the speeds from
/// the rates, the panel width from the roll length; then the checks that need
/// several settings. Throws UsageError.
void CompleteRun(const CliOptions& cli, RunOptions& o);

/// Every combination of the sweep axes, the first axis varying slowest, or only
/// those of cli.Part. Throws UsageError for a grid too large.
std::vector<Combination> SweepGrid(const CliOptions& cli);

/// The same options over `seeds` consecutive seeds from opt.Seed on.
std::vector<RunOptions> SeedRuns(const RunOptions& opt, std::size_t seeds);

struct RunOutcome {
  Summary Sum;
  std::string Error;  ///< not empty: the run failed with this message
  /// The CPU time of the thread while it ran this run, s: what the run cost
  /// whatever else the machine was doing. No output shows it.
  double CpuS = 0;
};
/// A run's work from its settings alone: its ticks times the cost of a tick
/// as measured on runs of each corrector over rolls and items on the line,
/// about ns on one core of the machine in docs/performance.md. RunAll orders
/// by it and corrects it by the runs that finished, so only the order of two
/// runs' figures and their ratio within one corrector matter.
double RunCost(const RunOptions& o);

/// The order RunAll starts its runs in: the costliest first, each estimate
/// (RunCost) scaled by the CPU time per unit of estimate that the finished
/// runs of its kind (its corrector, on a physical line or not) took, so that
/// a kind whose ticks cost more or less than the estimate says finds its
/// place among the others once one of its runs has finished. Not for threads
/// at once: RunAll takes it under a lock.
class RunQueue {
 public:
  explicit RunQueue(const std::vector<RunOptions>& runs);
  /// The next run to start, by its index in `runs`; nullopt once every run has started.
  std::optional<std::size_t> Next();
  /// Run `i` finished, after `cpuS` of its thread's CPU time.
  void Finished(std::size_t i, double cpuS);

 private:
  struct Kind {
    std::vector<std::size_t> Order;  ///< its runs, costliest first
    std::size_t Started = 0;
    double CostDone = 0, CpuDone = 0;  ///< of its finished runs
  };
  std::vector<double> cost_;
  std::vector<std::size_t> kindOf_;
  std::vector<Kind> kinds_;
  double costDone_ = 0, cpuDone_ = 0;  ///< of every finished run
};

/// Runs every option set on up to `jobs` threads, each on its own simulation,
/// in the order of a RunQueue; the outcomes come back in the order of `runs`.
/// `done` is called on the calling thread now and then with the number of
/// finished runs.
std::vector<RunOutcome> RunAll(const std::vector<RunOptions>& runs, unsigned jobs,
                               const std::function<void(std::size_t finished)>& done = {});

/// One row of the sweep file: a combination and its seeds' outcomes.
struct SweepRow {
  Combination Point;
  std::vector<RunOutcome> PerSeed;  ///< empty when skipped
  /// Why there are no figures: the bound broken, or the first failed seed's message.
  std::string Reason() const;
  /// Why a row that ran has no distance or error figures: every seed measured
  /// nothing (NothingMeasuredReason of the first); "" otherwise.
  std::string Unmeasured() const;
  /// "ok", "skipped", "failed" or "unmeasured", and the reason beside it.
  std::string Status() const;
  std::string StatusReason() const;
};

/// Runs every combination of the grid over cli.Seeds seeds.
std::vector<SweepRow> RunGrid(const CliOptions& cli, unsigned jobs,
                              const std::function<void(double fraction)>& progress = {});

/// With --target, the last column of the sweep file: 1 when the row meets the
/// target (with seeds by its 95 % bound), 0 when not, empty without figures.
inline constexpr const char* kMeetsTargetColumn = "meets_target";

/// The column names of the sweep file: combination, every setting, status,
/// skip_reason, then the figures (over seeds when cli.Seeds > 1).
std::vector<std::string> SweepColumns(const CliOptions& cli);
/// What a part file of this sweep (--shard K/N) says of itself.
ShardIdentity SweepIdentity(const CliOptions& cli);
/// The header and one CSV row per row given; a part of the grid (cli.Part.N >
/// 1) begins with its identity lines.
void WriteSweepCsv(std::ostream& out, const CliOptions& cli, const std::vector<SweepRow>& rows);

/// The name of the number held to cli.Goal: "ci95_low_within_1_mm_share"
/// with seeds (ci95_high_ for <=), the figure itself without.
std::string TargetBoundName(const CliOptions& cli);
/// Whether `figures` (one run's, or over cli.Seeds seeds) meet cli.Goal;
/// nullopt when they lack the number (nothing measured).
std::optional<bool> MeetsTarget(const CliOptions& cli, const std::vector<Figure>& figures);

/// The value of the column `name` in `row` (NaN when it has none), for the
/// picture; over seeds "mean_" of a yes/no figure is the share of seeds it held on.
double SweepValue(const CliOptions& cli, const SweepRow& row, const std::string& name);

}  // namespace batch
