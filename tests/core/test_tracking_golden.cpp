// The tracking corrector's decisions, pinned: over the settings of the golden
// outputs and the settings its figures are quoted at, the speed of every roll
// at every tick must stay what it was recorded as. The corrector's only output
// is the offsets, and the speeds carry them, so a restructuring or a speed-up
// that keeps these keeps every decision; a change meant to alter them
// re-records the table in the same commit and says why. After every tick the
// corrector's check of what it keeps for speed runs too.
//
// To re-record, run the test with QUILLMERE_GOLDEN_PRINT=1: it prints the
// value of every case as it now stands.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "model/Unt_rolls.h"
#include "motion/Unt_motion.h"
#include "sim/simulation.h"
#include "tests/support/fingerprint.h"

namespace {

struct TrackingCase {
  const char* Name;
  SimSettings Settings;
  int Ticks;
  std::uint32_t Seed = 1;
  std::optional<std::vector<std::int32_t>> Trace = std::nullopt;
  /// Runs before the given tick (1-based), as a user's edit between two ticks would.
  std::function<void(Simulation&, int tick)> Between = nullptr;
  std::uint64_t Expected = 0;
};

SimSettings Tracking(std::function<void(SimSettings&)> edit = nullptr) {
  SimSettings s;
  if (edit) edit(s);
  s.Corrector = CorrectorKind::Tracking;
  return s;
}

std::uint64_t RunCase(const TrackingCase& c) {
  testfp::Fingerprint speeds;
  Simulation sim(992, 89);
  sim.Seed(c.Seed);
  sim.StartUp(c.Settings);
  std::size_t next = 0;
  if (c.Trace) {
    sim.SpacingSource = [&]() -> std::optional<std::int32_t> {
      if (next >= c.Trace->size()) return std::nullopt;
      return c.Trace->at(next++);
    };
  }
  sim.Start();
  for (int tick = 1; tick <= c.Ticks; ++tick) {
    if (c.Between) c.Between(sim, tick);
    if (!sim.Running) sim.Start();
    sim.Tick();
    sim.SimMotion->Validate();
    speeds.Real(sim.SimTime);
    for (const auto& roll : sim.SimRolls->Rolls) speeds.Real(roll->GetSpeed());
  }
  return speeds.Value();
}

const std::vector<TrackingCase>& Cases() {
  static const std::vector<TrackingCase> cases = {
      // The settings of the golden outputs, with the tracking corrector.
      {"StartUpSettings", Tracking(), 4000, 1, std::nullopt, nullptr, 0xda1afe9dd86fe37eull},
      {"StartUpSettingsOtherSeed", Tracking(), 2000, 7, std::nullopt, nullptr, 0xee5671b582292aa5ull},
      {"OneRollMean5NoVariationNoLimitsTimeRatio1",
       Tracking([](SimSettings& s) {
         s.NumRolls = 1;
         s.MeanD = 5;
         s.VarD = 0;
         s.MaxVel = 0;
         s.MaxAcc = 0;
         s.TimeRatio = 1;
       }),
       3000, 1, std::nullopt, nullptr, 0xa9665037b92dfe49ull},
      {"NineRollsWidestVariationLargestLimitsTimeRatio99999",
       Tracking([](SimSettings& s) {
         s.NumRolls = 9;
         s.VarD = 299;
         s.MaxVel = 99999;
         s.MaxAcc = 99999;
         s.TimeRatio = 99999;
       }),
       400, 1, std::nullopt, nullptr, 0x067a89201cdc412dull},
      {"Mean30WidestVariationSpaceRatio1",
       Tracking([](SimSettings& s) {
         s.MeanD = 30;
         s.VarD = 29;
         s.SpaceRatio = 1;
       }),
       3000, 1, std::nullopt, nullptr, 0xa3a178cad6ba8038ull},
      {"NineRollsSpaceRatio9999",
       Tracking([](SimSettings& s) {
         s.NumRolls = 9;
         s.SpaceRatio = 9999;
         s.TimeRatio = 1000;
       }),
       3000, 1, std::nullopt, nullptr, 0x6a2ff3c262d6bafcull},
      {"SpeedLimitOnlyStepsOfCorrection",
       Tracking([](SimSettings& s) {
         s.MaxAcc = 0;
         s.VarD = 299;
       }),
       3000, 3, std::nullopt, nullptr, 0x65bbc8f2d736eaa9ull},
      {"NoCorrection",
       Tracking([](SimSettings& s) {
         s.MaxVel = 0;
         s.MaxAcc = 0;
       }),
       3000, 1, std::nullopt, nullptr, 0x0c20641454ab5a68ull},
      {"TriangularProfileFiveRolls",
       Tracking([](SimSettings& s) {
         s.NumRolls = 5;
         s.Profile = 1;
       }),
       3000, 1, std::nullopt, nullptr, 0x24186009b2b6a06bull},
      {"TraceThatRunsOut", Tracking([](SimSettings& s) { s.NumRolls = 4; }), 3000, 1,
       std::vector<std::int32_t>{250, 180, 400, 300, 120, 600, 200, 200, 95, 333, 71, 1, 9999, 300}, nullptr, 0x58d96854cd282046ull},
      {"ResizeAndSpaceRatioInMidRun", Tracking(), 4000, 2, std::nullopt,
       [](Simulation& sim, int tick) {
         if (tick == 800) sim.Panel.SetSize(792, 89);
         if (tick == 1600) sim.ApplySpaceRatio(150);
         if (tick == 2400) sim.Panel.SetSize(1400, 89);
         if (tick == 3200) sim.ApplySpaceRatio(400);
       },
       0x613e802a1ff1cfd2ull},
      // Long runs at the settings its figures are quoted at, where slots are
      // let go, items land early off the grid and offsets carry into the next
      // window; the limits, the variation and the output speed changed in
      // mid-run (recorded from the corrector as it was before it kept what
      // follows from the settings); and the corrector chosen in mid-run.
      {"StartUpLong", Tracking([](SimSettings& s) { s.TimeRatio = 1000; }), 144000, 2, std::nullopt, nullptr, 0xb8f0df5a602dedc0ull},
      {"NineRollsWidestVariationLong",
       Tracking([](SimSettings& s) {
         s.NumRolls = 9;
         s.VarD = 299;
         s.TimeRatio = 1000;
       }),
       144000, 1, std::nullopt, nullptr, 0xe873eb26a8a44f51ull},
      {"MaxAcc20Long",
       Tracking([](SimSettings& s) {
         s.MaxAcc = 20;
         s.TimeRatio = 1000;
       }),
       144000, 3, std::nullopt, nullptr, 0x61cb015e1d78585cull},
      {"OneDrivenRollLong",
       Tracking([](SimSettings& s) {
         s.NumRolls = 1;
         s.TimeRatio = 1000;
       }),
       144000, 1, std::nullopt, nullptr, 0xd0520b1ea48d0df5ull},
      {"SettingsChangedInMidRun", Tracking([](SimSettings& s) { s.TimeRatio = 1000; }), 8000, 3, std::nullopt,
       [](Simulation& sim, int tick) {
         if (tick == 1500) sim.ApplyCorrLimits(150, 20);
         if (tick == 3000) sim.ApplyVarD(200, true);
         if (tick == 4500) sim.ApplyCorrLimits(40, 90);
         if (tick == 6000) sim.ApplyOutVel(33);
       },
       0x103cda5b97c5b902ull},
      {"ChosenInMidRun", SimSettings{}, 4000, 1, std::nullopt,
       [](Simulation& sim, int tick) {
         if (tick == 1500) sim.SetCorrector(CorrectorKind::Tracking);
         if (tick == 2500) sim.SetCorrector(CorrectorKind::Draft);
         if (tick == 3000) sim.SetCorrector(CorrectorKind::Tracking);
       },
       0x24efe9dfd0b36a43ull},
  };
  return cases;
}

class TrackingGolden : public ::testing::TestWithParam<std::size_t> {};

TEST_P(TrackingGolden, SpeedsStayAsRecorded) {
  const TrackingCase& c = Cases().at(GetParam());
  const std::uint64_t got = RunCase(c);
  if (std::getenv("QUILLMERE_GOLDEN_PRINT"))
    std::printf("       0x%016llxull},  // %s\n", static_cast<unsigned long long>(got), c.Name);
  EXPECT_EQ(got, c.Expected) << "the roll speeds at some tick changed";
}

INSTANTIATE_TEST_SUITE_P(Table, TrackingGolden, ::testing::Range<std::size_t>(0, Cases().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                           return std::string(Cases().at(info.param).Name);
                         });

}  // namespace
