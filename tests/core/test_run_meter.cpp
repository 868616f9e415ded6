#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "analysis/run.h"
#include "analysis/run_meter.h"
#include "sim/simulation.h"

namespace {

/// The line figures worked out the plain way after every tick, from the
/// positions and the speeds as they stand: every pair's pitch from the two
/// positions, every rate a division. The meter takes shorter roads to them
/// and must land on the same bits.
struct Recount {
  explicit Recount(const Simulation& s) : sim(s) {
    const auto& rolls = s.SimRolls->Rolls;
    offsets.assign(rolls.size(), 0.0);
    ratePeaks.assign(rolls.size(), 0.0);
    speedTicks.assign(rolls.size(), 0);
    accTicks.assign(rolls.size(), 0);
    for (std::size_t i = 1; i + 1 < rolls.size(); ++i)
      offsets[i] = rolls[i]->GetSpeed() - rolls[i + 1]->GetSpeed() + s.SimMotion->VelStep;
  }

  /// Flags of the item with this entry number (0 first): touching, passing.
  std::uint8_t& FlagsOf(std::size_t streamIndex) {
    const std::size_t entry = sim.ItemsEntered - 1 - streamIndex;
    if (flags.size() <= entry) flags.resize(entry + 1, 0);
    return flags[entry];
  }

  /// Items leave in entry order: the k-th to leave entered k-th.
  std::uint8_t& FlagsOfEntry(std::size_t entry) {
    if (flags.size() <= entry) flags.resize(entry + 1, 0);
    return flags[entry];
  }

  void AfterTick(const StepEvents& e) {
    // A leaving item with a follower that passed it in the very step it left.
    for (const StepEvents::Departure& d : e.Departures()) {
      const std::uint8_t f = FlagsOfEntry(left++);
      if (d.OnLine >= 2 && d.DistPrevMm < 0 && !(f & 2)) ++overtakes;
    }
    const auto& stream = sim.SimItems->Items;
    for (std::size_t j = 1; j < stream.size(); ++j) {
      const double pitch = (stream[j]->GetPos() - stream[j - 1]->GetPos()) * 1000.0;
      minPitch = std::min(minPitch, pitch);
      std::uint8_t& f = FlagsOf(j);
      const bool touching = pitch < batch::kItemLengthMm, passing = pitch < 0;
      if (touching && !(f & 1)) ++touches;
      if (passing && !(f & 2)) ++overtakes;
      f = static_cast<std::uint8_t>((touching ? 1 : 0) | (passing ? 2 : 0));
    }
    const auto& rolls = sim.SimRolls->Rolls;
    const double stepS = sim.SimTimeStep / 1000.0;
    bool speedOver = false, accOver = false;
    for (std::size_t i = 1; i + 1 < rolls.size(); ++i) {
      const cls_RollData& rec = sim.SimMotion->RollData.at(i);
      const double o = rolls[i]->GetSpeed() - rolls[i + 1]->GetSpeed() + sim.SimMotion->VelStep;
      const double change = std::fabs(o - offsets[i]);
      offsets[i] = o;
      const double rate = change / stepS;
      ratePeaks[i] = std::max(ratePeaks[i], rate);
      if (std::fabs(o) > std::fabs(rec.MaxVel) + 1e-9) {
        ++speedTicks[i];
        speedOver = true;
        speedPeak = std::max(speedPeak, std::fabs(o));
      }
      if (rec.MaxAcc != 0 && change > std::fabs(rec.MaxAcc) * sim.SimTimeStep / 60000.0 + 1e-9) {
        ++accTicks[i];
        accOver = true;
        accPeak = std::max(accPeak, rate);
      }
    }
    anySpeedTicks += speedOver;
    anyAccTicks += accOver;
  }

  const Simulation& sim;
  std::vector<std::uint8_t> flags;
  std::vector<double> offsets, ratePeaks;
  double minPitch = std::numeric_limits<double>::infinity();
  double accPeak = 0, speedPeak = 0;
  std::uint64_t touches = 0, overtakes = 0;
  std::size_t left = 0;  ///< items that left so far
  /// Per roll and for the line: ticks above Max Vel and above Max Acc.
  std::vector<std::uint64_t> speedTicks, accTicks;
  std::uint64_t anySpeedTicks = 0, anyAccTicks = 0;
};

struct MeterCase {
  std::string name;
  batch::RunOptions opt;
  int ticks;
  /// At this tick the time ratio changes to `newTimeRatio` (0: never).
  int changeAt = 0;
  std::int32_t newTimeRatio = 0;
  /// Every this many ticks a step of its own runs between two ticks (0: never).
  int loneStepEvery = 0;
  /// At this tick the limits change to Max Vel `newMaxVel` (m/min) and Max
  /// Acc `newMaxAcc` (m/min per s), as the window's fields set them (0: never).
  int limitsAt = 0;
  std::int32_t newMaxVel = 0, newMaxAcc = 0;
};

void PrintTo(const MeterCase& c, std::ostream* os) { *os << c.name; }

batch::RunOptions Crowded() {
  batch::RunOptions o;
  o.Settings.MeanD = 20;
  o.Settings.VarD = 5;
  o.Settings.OutDist = 13;
  o.PanelWidth = 1900;
  return o;
}

batch::RunOptions Tracking() {
  batch::RunOptions o;
  o.Settings.Corrector = CorrectorKind::Tracking;
  return o;
}

batch::RunOptions TightLimits() {
  batch::RunOptions o;
  o.Settings.MaxAcc = 3;
  o.Settings.VarD = 250;
  o.Seed = 5;
  return o;
}

class MeterAgainstRecount : public ::testing::TestWithParam<MeterCase> {};

TEST_P(MeterAgainstRecount, SameLineFiguresToTheBit) {
  const MeterCase& c = GetParam();
  Simulation sim(c.opt.PanelWidth, c.opt.PanelHeight);
  sim.Seed(c.opt.Seed);
  sim.StartUp(c.opt.Settings);
  sim.Start();
  batch::RunMeter meter(sim, c.opt);
  Recount plain(sim);
  for (int t = 1; t <= c.ticks; ++t) {
    if (t == c.changeAt) sim.ApplyTimeRatio(c.newTimeRatio);
    if (t == c.limitsAt) sim.ApplyCorrLimits(c.newMaxVel, c.newMaxAcc);
    meter.AfterTick(sim.Tick());
    plain.AfterTick(sim.Events());
    if (c.loneStepEvery > 0 && t % c.loneStepEvery == 0) {
      sim.StepSimulation();
      meter.AfterTick(sim.Events());
      plain.AfterTick(sim.Events());
    }
  }
  const batch::Summary s = meter.Figures();
  EXPECT_EQ(s.MinDistanceMm, plain.minPitch);
  EXPECT_EQ(s.Touches, plain.touches);
  EXPECT_EQ(s.Overtakes, plain.overtakes);
  EXPECT_EQ(s.AccViolationPeakMMinS, plain.accPeak);
  EXPECT_EQ(s.SpeedViolationPeakMMin, plain.speedPeak);
  EXPECT_EQ(s.SpeedViolationTicks, plain.anySpeedTicks);
  EXPECT_EQ(s.AccViolationTicks, plain.anyAccTicks);
  for (std::size_t i = 1; i + 1 < s.Rolls.size(); ++i) {
    EXPECT_EQ(s.Rolls[i].OffsetRatePeakMMinS, plain.ratePeaks[i]) << s.Rolls[i].Name;
    EXPECT_EQ(s.Rolls[i].SpeedViolationTicks, plain.speedTicks[i]) << s.Rolls[i].Name;
    EXPECT_EQ(s.Rolls[i].AccViolationTicks, plain.accTicks[i]) << s.Rolls[i].Name;
  }
  // Asking for the figures mid-run leaves the rest of the run as it was.
  EXPECT_EQ(meter.Figures().AccViolationPeakMMinS, s.AccViolationPeakMMinS);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, MeterAgainstRecount,
    ::testing::Values(MeterCase{"StartUp", batch::RunOptions{}, 8000},
                      MeterCase{"Crowded", Crowded(), 3000},
                      MeterCase{"Tracking", Tracking(), 8000},
                      MeterCase{"TightLimitsTimeRatioChanged", TightLimits(), 8000, 3000, 4321},
                      MeterCase{"CrowdedWithLoneSteps", Crowded(), 3000, 0, 0, 7},
                      MeterCase{"StartUpWithLoneSteps", batch::RunOptions{}, 8000, 2000, 1500, 3},
                      // Limits applied to a running line count from the next tick on; the
                      // corrections under way then run above the new Max Vel for some ticks.
                      MeterCase{"LimitsTightenedMidRun", batch::RunOptions{}, 8000, 0, 0, 0, 3010, 5, 5},
                      MeterCase{"AccLimitLiftedMidRun", TightLimits(), 8000, 0, 0, 0, 3000, 150, 0}),
    [](const ::testing::TestParamInfo<MeterCase>& i) { return i.param.name; });

TEST(RunMeterGuards, ALineChangedUnderTheMeterIsAnErrorNotAFigure) {
  struct Change {
    const char* name;
    std::function<void(Simulation&)> apply;
  };
  const Change changes[] = {
      {"rebuilt with more rolls", [](Simulation& s) { s.ApplyNumRolls(5, 150, 90); s.Start(); }},
      {"items in and out unseen",
       [](Simulation& s) {
         for (int t = 0; t < 400; ++t) s.Tick();
       }},
  };
  for (const Change& c : changes) {
    Simulation sim(992, 89);
    sim.StartUp(SimSettings{});
    sim.Start();
    batch::RunMeter meter(sim, batch::RunOptions{});
    for (int t = 0; t < 400; ++t) meter.AfterTick(sim.Tick());
    c.apply(sim);
    EXPECT_THROW(meter.AfterTick(sim.Tick()), std::logic_error) << c.name;
  }
}

}  // namespace
