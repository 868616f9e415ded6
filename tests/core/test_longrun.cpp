#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>

#include "text/num_text.h"
#include "sim/simulation.h"
#include "tests/support/sim_driver.h"
#include "tests/support/hooks.h"

#if defined(__SANITIZE_ADDRESS__)
#define QUILLMERE_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUILLMERE_SANITIZED 1
#endif
#endif
#ifndef QUILLMERE_SANITIZED
#define QUILLMERE_SANITIZED 0
#endif

namespace {

constexpr double kDayMs = 24.0 * 3600 * 1000;

/// Heap in use, bytes; only meaningful without a sanitizer's allocator.
std::size_t HeapInUse() { return mallinfo2().uordblks; }

struct Extreme {
  const char* name;
  std::int32_t meanD, varD, inVel, outDist, outVel, maxVel, maxAcc;
};

void PrintTo(const Extreme& x, std::ostream* os) { *os << x.name; }

/// Nine rolls and the highest time ratio throughout; the largest variation for
/// the mean, and the correction limits closed, open and mixed.
const Extreme kExtremes[] = {
    {"LimitsZero", 300, 299, 45, 200, 30, 0, 0},
    {"LimitsHuge", 300, 299, 45, 200, 30, 99999, 99999},
    {"SpeedOnlyLimited", 300, 299, 45, 200, 30, 0, 99999},
    {"AccOnlyLimited", 300, 299, 45, 200, 30, 99999, 0},
    {"LongestSpacingsLimitsZero", 9999, 9998, 45, 9999, 45, 0, 0},
    {"FastestLine", 9999, 9998, 9999, 9999, 9999, 99999, 99999},
    {"SlowestLine", 2, 1, 1, 1, 1, 99999, 99999},
};

/// At the highest time ratio one tick is 5 s of simulation, so an item crosses
/// several rolls in one step and the line never holds more than a couple of
/// items: what these runs try is the step's hand-overs at huge steps, with the
/// limits closed, open and mixed.
class HugeSteps : public ::testing::TestWithParam<Extreme> {
 protected:
  testhooks::Separator separator;
};

TEST_P(HugeSteps, ADayKeepsTheLineConsistentAndEveryTextFinite) {
  const Extreme& x = GetParam();
  Simulation sim(992, 89);
  sim.Seed(97);
  SimSettings s;
  s.TimeRatio = FieldOf(FieldId::TimeRatio).Bounds.Max;
  s.NumRolls = FieldOf(FieldId::NumRolls).Bounds.Max;
  s.MeanD = x.meanD;
  s.VarD = x.varD;
  s.InVel = x.inVel;
  s.OutDist = x.outDist;
  s.OutVel = x.outVel;
  s.MaxVel = x.maxVel;
  s.MaxAcc = x.maxAcc;
  sim.StartUp(s);
  simdrive::MonitorProbe probe;
  sim.Start();
  long tick = 0;
  while (sim.SimTime < kDayMs) {
    probe.Read(sim.Tick(), /*monitorOpen=*/false);
    ++tick;
    ASSERT_EQ(simdrive::CheckLine(sim), "") << "tick " << tick;
    if (tick % 10 == 0) {
      ASSERT_EQ(simdrive::CheckTexts(sim), "") << "tick " << tick;
    }
    ASSERT_EQ(probe.Error, "") << "tick " << tick;
    // Every control on the panel is a roll's or an item's: none outlives its owner.
    ASSERT_EQ(sim.Panel.Controls().size(), 3 * sim.SimRolls->Count() + sim.SimItems->Items.size()) << "tick " << tick;
  }
  EXPECT_EQ(tick, static_cast<long>(std::ceil(kDayMs / sim.SimTimeStep)));
  EXPECT_GT(probe.Arrivals, 1000u);
  EXPECT_EQ(probe.Arrivals, probe.Departures + sim.SimItems->Items.size());
  EXPECT_EQ(sim.SimMotion->RollData.size(), sim.SimRolls->Count());
}

INSTANTIATE_TEST_SUITE_P(Extremes, HugeSteps, ::testing::ValuesIn(kExtremes),
                         [](const ::testing::TestParamInfo<Extreme>& info) { return std::string(info.param.name); });

/// The window's own time ratio: 50 ms of real time is 25 ms simulated, so a day
/// is 3.5 million ticks. The sanitizer build runs two hours of it.
TEST(LongRunDefaultStep, NineRollsWidestVariation) {
  const testhooks::Separator separator;
  Simulation sim(992, 89);
  sim.Seed(5);
  SimSettings s;
  s.NumRolls = 9;
  s.VarD = 299;
  sim.StartUp(s);
  simdrive::MonitorProbe probe;
  sim.Start();
  const double until = QUILLMERE_SANITIZED ? 2 * 3600 * 1000.0 : kDayMs;
  std::size_t peak = 0, peakAfterFirstHour = 0;
  std::size_t heapEarly = 0;
  long tick = 0;
  while (sim.SimTime < until) {
    probe.Read(sim.Tick(), /*monitorOpen=*/false);
    ++tick;
    const std::size_t items = sim.SimItems->Items.size();
    peak = std::max(peak, items);
    if (sim.SimTime > 3600 * 1000.0) peakAfterFirstHour = std::max(peakAfterFirstHour, items);
    if (tick == 10000) heapEarly = HeapInUse();
    // The full check every simulated minute keeps the sanitizer run short.
    if (tick % 2400 == 0) {
      ASSERT_EQ(simdrive::CheckLine(sim), "") << "tick " << tick;
      ASSERT_EQ(simdrive::CheckTexts(sim), "") << "tick " << tick;
      ASSERT_EQ(sim.Panel.Controls().size(), 3 * sim.SimRolls->Count() + items);
    }
    ASSERT_EQ(probe.Error, "") << "tick " << tick;
  }
  ASSERT_EQ(simdrive::CheckLine(sim), "");
  // About 150 items a minute pass a line of 5 m at about 30 to 45 m/min.
  EXPECT_LT(peak, 60u);
  EXPECT_LE(peakAfterFirstHour, peak);
  EXPECT_EQ(probe.Arrivals, probe.Departures + sim.SimItems->Items.size());
  if (!QUILLMERE_SANITIZED) {
    EXPECT_LE(HeapInUse(), heapEarly + 256 * 1024) << "the heap grew over the day";
  }
}

}  // namespace
