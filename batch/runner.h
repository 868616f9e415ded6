#pragma once
/// The batch tool's driver: it ticks Simulation exactly as the window's timer
/// does until a stop rule holds, and measures the run with the RunMeter.
///
/// Simulation time is in ms inside the driver.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "analysis/run.h"
#include "sim/simulation.h"

namespace batch {

/// The stall time (ms) of these options: StallS, or the default for the line
/// they build.
double StallLimitMs(const RunOptions& opt);

/// Called after every tick with the clock (ms), every roll's speed (m/min) and
/// the rolls' names, both First to Last.
using SpeedSink =
    std::function<void(double simTimeMs, const std::vector<double>& speeds, const std::vector<std::string>& names)>;
/// Called now and then with the share of the run done (0..1).
using ProgressFn = std::function<void(double fraction)>;

/// Runs one simulation: Seed, StartUp, Start, then Tick until a stop rule
/// holds; the statistics follow. Each call owns its own Simulation, so
/// calls on different threads do not meet.
RunResult Run(const RunOptions& opt, const SpeedSink& speeds = {}, const ProgressFn& progress = {},
              const ItemSink& items = {});

/// One run a tick at a time, for a caller that stands between the ticks (the
/// benchmarks time single ticks of a line in its steady state). Run is a
/// Runner advanced to its end.
class Runner {
 public:
  /// Seed, StartUp and Start. `opt` is not owned and must outlive the runner;
  /// `speeds`, `progress` and `items` are copied. Throws std::invalid_argument for a run that
  /// cannot end or a time ratio of 0.
  explicit Runner(const RunOptions& opt, const SpeedSink& speeds = {}, const ProgressFn& progress = {},
                  const ItemSink& items = {});
  ~Runner();
  Runner(const Runner&) = delete;
  Runner& operator=(const Runner&) = delete;
  /// One tick and its per-tick statistics; false once a stop rule has held
  /// (the tick that met it counts), and from then on without ticking.
  bool Advance();
  /// The summary and the records; once, after the last Advance.
  RunResult Finish();
  const Simulation& Sim() const;

 private:
  struct State;
  /// The speeds of the tick to the speed sink. Out of line, so that a tick
  /// without one stays short enough to be inlined in Run.
  [[gnu::noinline]] static void TellSpeeds(State& st);
  /// Without --duration: whether no item has left (or none to measure, with
  /// --items) for the stall time.
  static bool Stalled(State& st);
  std::unique_ptr<State> st_;
};

/// Why a finished run measured nothing, in words for a warning and a sweep
/// row; "" when it measured some item.
std::string NothingMeasuredReason(const RunOptions& opt, const Summary& s);

}  // namespace batch
