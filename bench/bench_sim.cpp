/// Cost of one simulation tick (speeds, step, arrival) with the line in its
/// steady state, of the tick with the label texts the window paints after it,
/// of the item hints, and of the number texts on their own.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <string>

#include "text/num_text.h"
#include "motion/drive.h"
#include "sim/line.h"
#include "sim/simulation.h"

namespace {

constexpr int kPanelWidth = 992;
constexpr int kPanelHeight = 89;

/// Simulated time after which the line holds as many items as it will hold on
/// average: several crossings of the whole line at the slowest settings used here.
constexpr double kWarmUpMs = 120000;

/// Starts `sim` as the window does, with a fixed seed, and runs it into its steady state.
void StartSteady(Simulation& sim, const SimSettings& settings) {
  sim.Seed(20240601);
  sim.StartUp(settings);
  sim.Start();
  while (sim.SimTime < kWarmUpMs) sim.Tick();
}

/// `line`: run as that physical line, from the start-up settings' fields.
/// `contact` false: a physical line's items as points.
void RunTicks(benchmark::State& state, const SimSettings& settings,
              const std::optional<LineDescription>& line = std::nullopt, bool contact = true) {
  Simulation sim(kPanelWidth, kPanelHeight);
  if (line) {
    sim.Seed(20240601);
    sim.StartUp(settings);
    sim.SetContact(contact);
    sim.UseLine(*line);
    sim.SetCorrector(settings.Corrector);
    sim.Start();
    while (sim.SimTime < kWarmUpMs) sim.Tick();
  } else {
    StartSteady(sim, settings);
  }
  std::size_t items = 0;
  for (auto _ : state) {
    sim.Tick();
    items += sim.SimItems->Count();
  }
  state.counters["items_on_line"] = benchmark::Counter(static_cast<double>(items) / static_cast<double>(state.iterations()));
  state.counters["rolls"] = static_cast<double>(sim.SimRolls->Count());
}

/// The start-up settings with the tracking corrector.
SimSettings Tracking() {
  SimSettings s;
  s.Corrector = CorrectorKind::Tracking;
  return s;
}

void BM_Tick_Default(benchmark::State& state) { RunTicks(state, SimSettings{}); }
BENCHMARK(BM_Tick_Default);

/// The same line with the tracking corrector, which re-plans every driven roll
/// at every step: read against BM_Tick_Default.
void BM_Tick_Default_Tracking(benchmark::State& state) {
  RunTicks(state, Tracking());
}
BENCHMARK(BM_Tick_Default_Tracking);

/// The start-up settings as a physical line (the designed lengths, 25 ms):
/// drives without a limit; drives whose finite limits and grip never bind
/// (the designed run, bit for bit, through the drives, the grip rule and the
/// contact rule); drives that bind and a grip of 0.3 (the draft's asks cut).
/// Read each against BM_Tick_Default, its floor.
LineDescription StartUpLine(int limits) {
  LineDescription line = DesignedLine(kPanelWidth, kPanelHeight, SimSettings{});
  if (limits == 1) {
    line.Drives.assign(line.Rolls() + 2, DriveLimits{-1e5, 1e5, 1e7, 1e9});
    line.GripMu = 100;
  } else if (limits == 2) {
    line.Drives.assign(line.Rolls() + 2, DriveLimits{0, 120, 300, 6000});
    line.GripMu = 0.3;
  }
  return line;
}
void BM_Tick_Physical(benchmark::State& state) { RunTicks(state, SimSettings{}, StartUpLine(0)); }
BENCHMARK(BM_Tick_Physical);
void BM_Tick_PhysicalNeverBinds(benchmark::State& state) { RunTicks(state, SimSettings{}, StartUpLine(1)); }
BENCHMARK(BM_Tick_PhysicalNeverBinds);
void BM_Tick_PhysicalBinds(benchmark::State& state) { RunTicks(state, SimSettings{}, StartUpLine(2)); }
BENCHMARK(BM_Tick_PhysicalBinds);
/// The binding line with the tracking corrector: read against BM_Tick_Default_Tracking.
void BM_Tick_PhysicalBinds_Tracking(benchmark::State& state) {
  RunTicks(state, Tracking(), StartUpLine(2));
}
BENCHMARK(BM_Tick_PhysicalBinds_Tracking);

/// What contact and the sensors cost: the start-up line (drives without a
/// limit) with its items as points and exact places, its floor; as bodies
/// (BM_Tick_Physical); as bodies seen by sensors of 0.5 mm noise and a
/// cycle's latency. Each with both correctors.
LineDescription SensedLine() {
  LineDescription line = StartUpLine(0);
  line.SensorNoiseMm = 0.5;
  line.SensorLatencyMs = line.CycleMs;
  return line;
}
void BM_Tick_PhysicalPoints(benchmark::State& state) { RunTicks(state, SimSettings{}, StartUpLine(0), false); }
BENCHMARK(BM_Tick_PhysicalPoints);
void BM_Tick_PhysicalSensors(benchmark::State& state) { RunTicks(state, SimSettings{}, SensedLine()); }
BENCHMARK(BM_Tick_PhysicalSensors);
void BM_Tick_PhysicalPoints_Tracking(benchmark::State& state) {
  RunTicks(state, Tracking(), StartUpLine(0), false);
}
BENCHMARK(BM_Tick_PhysicalPoints_Tracking);
void BM_Tick_Physical_Tracking(benchmark::State& state) {
  RunTicks(state, Tracking(), StartUpLine(0));
}
BENCHMARK(BM_Tick_Physical_Tracking);
void BM_Tick_PhysicalSensors_Tracking(benchmark::State& state) {
  RunTicks(state, Tracking(), SensedLine());
}
BENCHMARK(BM_Tick_PhysicalSensors_Tracking);

/// Nine rolls, spacings from 1 mm to 599 mm: the widest spread of items per roll
/// and a correction at nearly every hand-over.
void BM_Tick_NineRollsWidestVariation(benchmark::State& state) {
  SimSettings s;
  s.NumRolls = 9;
  s.MeanD = 300;
  s.VarD = 299;
  RunTicks(state, s);
}
BENCHMARK(BM_Tick_NineRollsWidestVariation);

void BM_Tick_NineRollsWidestVariation_Tracking(benchmark::State& state) {
  SimSettings s;
  s.NumRolls = 9;
  s.MeanD = 300;
  s.VarD = 299;
  s.Corrector = CorrectorKind::Tracking;
  RunTicks(state, s);
}
BENCHMARK(BM_Tick_NineRollsWidestVariation_Tracking);

/// The tick as the window runs it, label texts included (not the repaint).
void BM_TickAndLabels_Default(benchmark::State& state) {
  Simulation sim(kPanelWidth, kPanelHeight);
  StartSteady(sim, SimSettings{});
  for (auto _ : state) {
    sim.Tick();
    SimLabels l = sim.Labels();
    benchmark::DoNotOptimize(l);
  }
}
BENCHMARK(BM_TickAndLabels_Default);

/// Every hint on the line read once, as a tooltip sweep across the panel would.
void BM_ItemHints_Default(benchmark::State& state) {
  Simulation sim(kPanelWidth, kPanelHeight);
  StartSteady(sim, SimSettings{});
  for (auto _ : state) {
    for (const auto& item : sim.SimItems->Items) {
      std::string h = item->Hint();
      benchmark::DoNotOptimize(h);
    }
  }
  state.counters["items"] = static_cast<double>(sim.SimItems->Items.size());
}
BENCHMARK(BM_ItemHints_Default);

// --- Number texts. The inputs vary so that no branch predictor learns one value.

template <typename F>
void FormatLoop(benchmark::State& state, F format) {
  double v = 12.345678;
  for (auto _ : state) {
    std::string s = format(v);
    benchmark::DoNotOptimize(s);
    v = v * 1.000123 + 0.37;
    if (v > 1e6) v = 12.345678;
  }
}

void BM_IntToText(benchmark::State& state) {
  std::int64_t v = 1;
  for (auto _ : state) {
    std::string s = numtext::IntToText(v);
    benchmark::DoNotOptimize(s);
    v = (v * 7 + 3) % 100000007;
  }
}
BENCHMARK(BM_IntToText);

/// The speed label: general format, 5 digits, exponent 5.
void BM_FormatGeneral_Speed(benchmark::State& state) {
  FormatLoop(state, [](double v) { return numtext::FormatGeneral(v, 5, 5); });
}
BENCHMARK(BM_FormatGeneral_Speed);

/// The clock label: fixed format, 15 digits, 2 decimals.
void BM_FormatFixed_Clock(benchmark::State& state) {
  FormatLoop(state, [](double v) { return numtext::FormatFixed(v, 15, 2); });
}
BENCHMARK(BM_FormatFixed_Clock);

/// The rate label: fixed format, 6 digits, 1 decimal.
void BM_FormatFixed_Rate(benchmark::State& state) {
  FormatLoop(state, [](double v) { return numtext::FormatFixed(v, 6, 1); });
}
BENCHMARK(BM_FormatFixed_Rate);

void BM_TextToIntDef(benchmark::State& state) {
  const std::string texts[] = {"500", "0300", "-12", "abc", "99999", "", "2147483648"};
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(numtext::TextToIntDef(texts[i], 1000));
    i = (i + 1) % std::size(texts);
  }
}
BENCHMARK(BM_TextToIntDef);

}  // namespace

BENCHMARK_MAIN();
