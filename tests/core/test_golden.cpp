// Golden outputs: for a table of settings that reaches every corner of the
// line model, three fingerprints of a run must stay what they were recorded as.
// Every optimisation, restructuring or new option keeps the default run bit for
// bit; a change that means to alter results re-records the table in the same
// commit and says why.
//
// To re-record, run the test with QUILLMERE_GOLDEN_PRINT=1: it prints the table
// row of every case as it now stands.

#include <gtest/gtest.h>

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

namespace {

/// 64-bit FNV-1a over everything fed to it, in order.
class Fingerprint {
 public:
  void Bytes(const void* p, std::size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    for (std::size_t i = 0; i < n; ++i) {
      h_ ^= b[i];
      h_ *= 1099511628211ull;
    }
  }
  /// The exact bits, so -0.0 and 0.0 or two NaNs differ as they do in memory.
  void Real(double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    Bytes(&bits, sizeof bits);
  }
  void Int(std::int64_t v) { Bytes(&v, sizeof v); }
  void Text(const std::string& s) {
    Int(static_cast<std::int64_t>(s.size()));
    Bytes(s.data(), s.size());
  }
  std::uint64_t Value() const { return h_; }

 private:
  std::uint64_t h_ = 1469598103934665603ull;
};

/// Every item's road as the items file lists it: arrival time and drawn
/// spacing, exit time and distance to the follower.
class ItemLog final : public SimListener {
 public:
  explicit ItemLog(Fingerprint& fp) : fp_(fp) {}
  void ItemArrived(double t, std::int32_t nextSpacing) override {
    fp_.Int(1);
    fp_.Real(t);
    fp_.Int(nextSpacing);
  }
  void ItemLeft(double t, double distPrev) override {
    fp_.Int(2);
    fp_.Real(t);
    fp_.Real(distPrev);
  }
  void InputDistance(double mm) override {
    fp_.Int(3);
    fp_.Real(mm);
  }
  void OutputDistance(double mm) override {
    fp_.Int(4);
    fp_.Real(mm);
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

Golden RunCase(const GoldenCase& c) {
  Fingerprint items, speeds, controls;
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
  sim.Monitor = &log;
  sim.Start();
  for (int tick = 1; tick <= c.Ticks; ++tick) {
    if (c.Between) c.Between(sim, tick);
    if (!sim.Running) sim.Start();
    sim.Tick();
    speeds.Real(sim.SimTime);
    for (const auto& roll : sim.SimRolls->Rolls) speeds.Real(roll->GetSpeed());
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
  sim.Monitor = nullptr;
  return Golden{items.Value(), speeds.Value(), controls.Value()};
}

const std::vector<GoldenCase>& Cases() {
  static const std::vector<GoldenCase> cases = {
      {"StartUpSettings", SimSettings{}, 4000, 1, std::nullopt, nullptr,
       {0xec6d2cc37ce1567full, 0x65c0586aaaf1d257ull, 0x8ddd6a83322d867aull}},
      {"StartUpSettingsOtherSeed", SimSettings{}, 2000, 7, std::nullopt, nullptr,
       {0xd0a5893fb78efb2dull, 0x6dfb9f43b8d7d002ull, 0xc431083508e76726ull}},
      {"OneRollMean5NoVariationNoLimitsTimeRatio1",
       With([](SimSettings& s) {
         s.NumRolls = 1;
         s.MeanD = 5;
         s.VarD = 0;
         s.MaxVel = 0;
         s.MaxAcc = 0;
         s.TimeRatio = 1;
       }),
       3000, 1, std::nullopt, nullptr, {0x4e3cb623b4d02943ull, 0xa9665037b92dfe49ull, 0xe450fb23c2cee4ccull}},
      {"NineRollsWidestVariationLargestLimitsTimeRatio99999",
       With([](SimSettings& s) {
         s.NumRolls = 9;
         s.VarD = 299;
         s.MaxVel = 99999;
         s.MaxAcc = 99999;
         s.TimeRatio = 99999;
       }),
       400, 1, std::nullopt, nullptr, {0xaf62383c767f7cf3ull, 0xf05bc8be1e451187ull, 0x4650ba9218a3f069ull}},
      {"Mean30WidestVariationSpaceRatio1",
       With([](SimSettings& s) {
         s.MeanD = 30;
         s.VarD = 29;
         s.SpaceRatio = 1;
       }),
       3000, 1, std::nullopt, nullptr, {0x1138c2bf24c9ef56ull, 0x0c20641454ab5a68ull, 0x570d62d2bcb19f84ull}},
      {"NineRollsSpaceRatio9999",
       With([](SimSettings& s) {
         s.NumRolls = 9;
         s.SpaceRatio = 9999;
         s.TimeRatio = 1000;
       }),
       3000, 1, std::nullopt, nullptr, {0x03f7b6fdd70edc10ull, 0x339d5d20a0408db4ull, 0x0671fd0ccafe6989ull}},
      {"SpeedLimitOnlyStepsOfCorrection",
       With([](SimSettings& s) {
         s.MaxAcc = 0;
         s.VarD = 299;
       }),
       3000, 3, std::nullopt, nullptr, {0x96eafc4de1af0d42ull, 0xa16c0c7e89141a76ull, 0x70b2ed14d01a2f36ull}},
      {"NoCorrection",
       With([](SimSettings& s) {
         s.MaxVel = 0;
         s.MaxAcc = 0;
       }),
       3000, 1, std::nullopt, nullptr, {0xa37ea10824042045ull, 0x0c20641454ab5a68ull, 0x401a4d38fc4a5603ull}},
      {"TriangularProfileFiveRolls",
       With([](SimSettings& s) {
         s.NumRolls = 5;
         s.Profile = 1;
       }),
       3000, 1, std::nullopt, nullptr, {0x809b713d605cc1d6ull, 0xc2dcfb442fc9321eull, 0x588d7dca988d187dull}},
      {"TraceThatRunsOut", With([](SimSettings& s) { s.NumRolls = 4; }), 3000, 1,
       std::vector<std::int32_t>{250, 180, 400, 300, 120, 600, 200, 200, 95, 333, 71, 1, 9999, 300}, nullptr,
       {0xa714536a4c38bbedull, 0x1ab46833ff21e4c4ull, 0x82a820188a13fc15ull}},
      {"ResizeAndSpaceRatioInMidRun", SimSettings{}, 4000, 2, std::nullopt,
       [](Simulation& sim, int tick) {
         if (tick == 800) sim.Panel.SetSize(792, 89);
         if (tick == 1600) sim.ApplySpaceRatio(150);
         if (tick == 2400) sim.Panel.SetSize(1400, 89);
         if (tick == 3200) sim.ApplySpaceRatio(400);
       },
       {0xd85a68310cd43c55ull, 0x94456cdc3e8c5adcull, 0x2cfdf09af44111eeull}},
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

/// The same run twice gives the same fingerprints, so a difference above is the
/// code's and not the test's.
TEST(GoldenOutputsHarness, IsDeterministic) {
  const GoldenCase& c = Cases().at(0);
  EXPECT_EQ(RunCase(c), RunCase(c));
}

}  // namespace
