/// One simulated hour of the batch tool at the window's start-up settings: the
/// ticks, the records of every item and the statistics of the summary, as
/// `quillmere-batch --duration 3600` computes them (without writing them out).

#include <benchmark/benchmark.h>

#include "batch/run.h"
#include "batch/speed_envelope.h"

namespace {

void BM_BatchHour_Default(benchmark::State& state) {
  batch::RunOptions opt;
  opt.DurationS = 3600;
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
BENCHMARK(BM_BatchHour_Default)->Unit(benchmark::kMillisecond);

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

BENCHMARK_MAIN();
