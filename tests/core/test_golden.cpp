// Golden outputs: for a table of settings that reaches every corner of the
// line model, three fingerprints of a run must stay what they were recorded as.
// Every optimisation, restructuring or new option keeps the default run bit for
// bit; a change that means to alter results re-records the table in the same
// commit and says why.
//
// To re-record, run the test with QUILLMERE_GOLDEN_PRINT=1: it prints the table
// row of every case as it now stands.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "model/Unt_rolls.h"
#include "model/unt_items.h"
#include "sim/simulation.h"
#include "tests/support/fingerprint.h"

namespace {

using testfp::Fingerprint;

/// What the distance monitor lists of each tick, in its order: the output
/// distance of every item that left, then the input distance of the arrival.
class ItemLog final {
 public:
  explicit ItemLog(Fingerprint& fp) : fp_(fp) {}
  void Read(const StepEvents& e) {
    for (const StepEvents::Departure& d : e.Departures()) {
      fp_.Int(4);
      fp_.Real(d.DistPrevMm);
    }
    for (const StepEvents::Arrival& a : e.Arrivals()) {
      if (std::isnan(a.InputMm)) continue;
      fp_.Int(3);
      fp_.Real(a.InputMm);
    }
  }

 private:
  Fingerprint& fp_;
};

struct Golden {
  std::uint64_t Items, Speeds, Controls;
  friend bool operator==(const Golden&, const Golden&) = default;
};

struct GoldenCase {
  const char* Name;
  SimSettings Settings;
  int Ticks;
  std::uint32_t Seed = 1;
  std::optional<std::vector<std::int32_t>> Trace = std::nullopt;
  /// Runs before the given tick (1-based), as a user's edit between two ticks would.
  std::function<void(Simulation&, int tick)> Between = nullptr;
  Golden Expected{};
};

SimSettings With(std::function<void(SimSettings&)> edit) {
  SimSettings s;
  edit(s);
  return s;
}

/// Reads every control after the ticks that are a multiple of `lookEvery` and
/// fingerprints what it read after those that are a multiple of `printEvery`
/// too: reading changes what is worked out when, never what is shown.
Golden RunCase(const GoldenCase& c, int lookEvery = 1, int printEvery = 1) {
  Fingerprint items, speeds, shown;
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
  ItemLog log(items);
  sim.Start();
  for (int tick = 1; tick <= c.Ticks; ++tick) {
    if (c.Between) c.Between(sim, tick);
    if (!sim.Running) sim.Start();
    log.Read(sim.Tick());
    sim.Validate();
    speeds.Real(sim.SimTime);
    for (const auto& roll : sim.SimRolls->Rolls) speeds.Real(roll->GetSpeed());
    if (tick % lookEvery != 0) continue;
    Fingerprint unused;
    Fingerprint& controls = tick % printEvery == 0 ? shown : unused;
    for (const surface::TControl* ctl : sim.Panel.Controls()) {
      controls.Int(static_cast<int>(ctl->Kind()));
      controls.Int(ctl->Left());
      controls.Int(ctl->Top());
      controls.Int(ctl->Width());
      controls.Int(ctl->Height());
      controls.Int(ctl->Visible);
      if (ctl->Kind() == surface::TControlKind::Label)
        controls.Text(static_cast<const surface::TLabel*>(ctl)->Caption());
      controls.Text(ctl->Hint());
    }
    const SimLabels l = sim.Labels();
    for (const std::string* t : {&l.SimTime, &l.TotItems, &l.PassingItems, &l.InRateC}) controls.Text(*t);
  }
  return Golden{items.Value(), speeds.Value(), shown.Value()};
}

const std::vector<GoldenCase>& Cases() {
  static const std::vector<GoldenCase> cases = {
      {"StartUpSettings", SimSettings{}, 4000, 1, std::nullopt, nullptr,
       {0x8b21da4dcd0571a0ull, 0x445dd06b90d5f921ull, 0xde73d5fad254d784ull}},
      {"StartUpSettingsOtherSeed", SimSettings{}, 2000, 7, std::nullopt, nullptr,
       {0x3aa70e7e14857dc2ull, 0x8a6b87f0aafbd9cfull, 0x82fd3ea8cb5bc032ull}},
      {"OneRollMean5NoVariationNoLimitsTimeRatio1",
       With([](SimSettings& s) {
         s.NumRolls = 1;
         s.MeanD = 5;
         s.VarD = 0;
         s.MaxVel = 0;
         s.MaxAcc = 0;
         s.TimeRatio = 1;
       }),
       3000, 1, std::nullopt, nullptr, {0x4e3cb623b4d02943ull, 0xa9665037b92dfe49ull, 0xd2f88492f28da897ull}},
      {"NineRollsWidestVariationLargestLimitsTimeRatio99999",
       With([](SimSettings& s) {
         s.NumRolls = 9;
         s.VarD = 299;
         s.MaxVel = 99999;
         s.MaxAcc = 99999;
         s.TimeRatio = 99999;
       }),
       400, 1, std::nullopt, nullptr, {0x582ff5e8f3f704e7ull, 0xf05bc8be1e451187ull, 0x707e06b702fdf041ull}},
      {"Mean30WidestVariationSpaceRatio1",
       With([](SimSettings& s) {
         s.MeanD = 30;
         s.VarD = 29;
         s.SpaceRatio = 1;
       }),
       3000, 1, std::nullopt, nullptr, {0x51639f2bc3b8a124ull, 0x0c20641454ab5a68ull, 0x0d4724c1691c7869ull}},
      {"NineRollsSpaceRatio9999",
       With([](SimSettings& s) {
         s.NumRolls = 9;
         s.SpaceRatio = 9999;
         s.TimeRatio = 1000;
       }),
       3000, 1, std::nullopt, nullptr, {0xb0542c1046fb8196ull, 0x744c82c4f8044226ull, 0x794fdd53e365e446ull}},
      {"SpeedLimitOnlyStepsOfCorrection",
       With([](SimSettings& s) {
         s.MaxAcc = 0;
         s.VarD = 299;
       }),
       3000, 3, std::nullopt, nullptr, {0xd8c7823335c6428cull, 0x83ad7771be19c5ebull, 0x05e971d7f66d5f97ull}},
      {"NoCorrection",
       With([](SimSettings& s) {
         s.MaxVel = 0;
         s.MaxAcc = 0;
       }),
       3000, 1, std::nullopt, nullptr, {0x9cd90c1c896d9151ull, 0x0c20641454ab5a68ull, 0xa6ebdaf1763da296ull}},
      {"TriangularProfileFiveRolls",
       With([](SimSettings& s) {
         s.NumRolls = 5;
         s.Profile = 1;
       }),
       3000, 1, std::nullopt, nullptr, {0x1e02a369a710a232ull, 0x8e0214c461d23d92ull, 0x2e985134f90150e3ull}},
      {"TraceThatRunsOut", With([](SimSettings& s) { s.NumRolls = 4; }), 3000, 1,
       std::vector<std::int32_t>{250, 180, 400, 300, 120, 600, 200, 200, 95, 333, 71, 1, 9999, 300}, nullptr,
       {0x08779aba0afcf315ull, 0xb241d64cfa3caa4cull, 0x7800790918ca1552ull}},
      {"ResizeAndSpaceRatioInMidRun", SimSettings{}, 4000, 2, std::nullopt,
       [](Simulation& sim, int tick) {
         if (tick == 800) sim.Panel.SetSize(792, 89);
         if (tick == 1600) sim.ApplySpaceRatio(150);
         if (tick == 2400) sim.Panel.SetSize(1400, 89);
         if (tick == 3200) sim.ApplySpaceRatio(400);
       },
       {0xa66e2e1c9bb6444cull, 0x445ea65dfcb094eeull, 0xac8be9d5e915b3e8ull}},
  };
  return cases;
}

class GoldenOutputs : public ::testing::TestWithParam<std::size_t> {};

TEST_P(GoldenOutputs, StayAsRecorded) {
  const GoldenCase& c = Cases().at(GetParam());
  const Golden got = RunCase(c);
  if (std::getenv("QUILLMERE_GOLDEN_PRINT")) {
    std::printf("       {0x%016llxull, 0x%016llxull, 0x%016llxull}},  // %s\n",
                static_cast<unsigned long long>(got.Items), static_cast<unsigned long long>(got.Speeds),
                static_cast<unsigned long long>(got.Controls), c.Name);
  }
  EXPECT_EQ(got.Items, c.Expected.Items) << "the items (arrivals, exits, monitor lines) changed";
  EXPECT_EQ(got.Speeds, c.Expected.Speeds) << "the roll speeds at some tick changed";
  EXPECT_EQ(got.Controls, c.Expected.Controls) << "some control's geometry, caption or hint, or a label, changed";
}

INSTANTIATE_TEST_SUITE_P(Table, GoldenOutputs, ::testing::Range<std::size_t>(0, Cases().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                           return std::string(Cases().at(info.param).Name);
                         });

/// A line nobody looks at for a while (a batch run, a hidden window) shows,
/// when looked at, what a line looked at after every tick shows: the items'
/// lefts and hints are worked out late, and a look must not change them. The
/// golden cases, and items moved by hand between ticks.
TEST(GoldenOutputsHarness, ALineLookedAtSeldomShowsWhatALineLookedAtAlwaysShows) {
  std::vector<GoldenCase> cases = Cases();
  GoldenCase moved{"ItemsMovedByHand", SimSettings{}, 3000, 4};
  moved.Between = [](Simulation& sim, int tick) {
    auto& items = sim.SimItems->Items;
    if (items.size() < 3) return;
    // The newest, one in the middle and the oldest, each on a different tick.
    if (tick % 300 == 100) items.front()->SetPos(items.front()->GetPos() + 0.0004);
    if (tick % 300 == 200) items.at(items.size() / 2)->SetPos(items.at(items.size() / 2)->GetPos() - 0.0007);
    if (tick % 300 == 0) items.back()->SetDistPrev(items.back()->GetDistPrev() + 1);
  };
  cases.push_back(moved);
  for (const GoldenCase& c : cases) {
    for (int every : {7, 97}) {
      const Golden always = RunCase(c, 1, every), seldom = RunCase(c, every, every);
      EXPECT_EQ(seldom, always) << c.Name << ", looked at every " << every << " ticks";
    }
  }
}

}  // namespace
