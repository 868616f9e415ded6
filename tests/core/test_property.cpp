#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>

#include "text/num_text.h"
#include "sim/simulation.h"
#include "tests/support/sim_driver.h"
#include "tests/support/hooks.h"

namespace {

using simdrive::Driver;

/// Random field texts within and beyond the bounds, applied through the
/// window's field rules while the simulation runs, with random commands
/// between: after every step the value in force is the typed number (or the
/// fallback) clamped to its bounds, the line is consistent, and no text shows a
/// non-finite number.
class PropertyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim.Seed(4242);
    drive.Probe = &probe;
    drive.MonitorOpen = true;
    drive.StartUp();
  }

  /// The value a handler must have put in force for the text now in the field.
  static std::int32_t Expected(const Driver& d, FieldId f, std::int32_t meanD) {
    const FieldBounds b = f == FieldId::VarD ? VarDBounds(meanD) : FieldOf(f).Bounds;
    return b.Clamp(numtext::TextToIntDef(d.TextOf(f), FieldOf(f).Fallback));
  }

  void ExpectInForce(FieldId f) {
    const cls_motion& m = *sim.SimMotion;
    const std::int32_t want = Expected(drive, f, m.MeanD);
    const std::string field = FieldOf(f).Name;
    switch (f) {
      case FieldId::TimeRatio: ASSERT_EQ(sim.SimTimeStep, Simulation::kTimerInterval * (want * 0.001)) << field; break;
      case FieldId::SpaceRatio:
        ASSERT_EQ(sim.SimSpaceRatio, want) << field;
        for (const auto& r : sim.SimRolls->Rolls) ASSERT_EQ(r->SpaceRatio, want) << field;
        break;
      case FieldId::NumRolls:
        ASSERT_EQ(sim.SimRolls->Count(), static_cast<std::size_t>(want) + 2) << field;
        ASSERT_TRUE(sim.SimItems->Items.empty()) << field;
        ASSERT_EQ(sim.SimTime, 0) << field;
        break;
      case FieldId::MeanD: ASSERT_EQ(m.MeanD, want) << field; break;
      case FieldId::VarD: ASSERT_EQ(m.VarD, want) << field; break;
      case FieldId::InVel: ASSERT_EQ(m.GetInVel(), want) << field; break;
      case FieldId::OutDist: ASSERT_EQ(m.GetOutDist(), want) << field; break;
      case FieldId::OutVel: ASSERT_EQ(m.GetOutVel(), want) << field; break;
      case FieldId::MaxVel:
      case FieldId::MaxAcc:
        for (const cls_RollData& r : m.RollData) {
          ASSERT_EQ(r.MaxVel, Expected(drive, FieldId::MaxVel, m.MeanD)) << field;
          ASSERT_EQ(r.MaxAcc, Expected(drive, FieldId::MaxAcc, m.MeanD) * 60.0) << field;
        }
        break;
    }
    // Fields the handler rewrites show the value in force as plain integer text.
    if (FieldOf(f).WritesBack) {
      ASSERT_EQ(drive.TextOf(f), numtext::IntToText(want)) << field;
    }
    ASSERT_GE(m.MeanD - m.VarD, 1) << "every drawn spacing must be at least 1 mm";
  }

  void ExpectConsistent(const std::string& after, bool hints) {
    ASSERT_EQ(simdrive::CheckLine(sim), "") << after;
    ASSERT_EQ(simdrive::CheckTexts(sim, hints), "") << after;
    ASSERT_EQ(probe.Error, "") << after;
    const cls_motion& m = *sim.SimMotion;
    // The plan puts the end conveyors at the process speeds whenever it can run.
    if (m.GetOutVel() > 0) {
      ASSERT_NEAR(sim.SimRolls->At(0)->GetSpeed(), m.GetInVel(), 1e-9) << after;
      ASSERT_NEAR(sim.SimRolls->At(sim.SimRolls->Count() - 1)->GetSpeed(), m.GetOutVel(), 1e-9) << after;
    }
    // Every control on the panel belongs to a roll or an item: nothing leaks.
    ASSERT_EQ(sim.Panel.Controls().size(), 3 * sim.SimRolls->Count() + sim.SimItems->Items.size()) << after;
  }

  testhooks::Separator separator;
  testhooks::Messages messageHook{[this](const std::string&) { ++messages; }};
  Simulation sim{992, 89};
  Driver drive{sim};
  simdrive::MonitorProbe probe;
  simdrive::RngChooser choose{20240601};
  int messages = 0;
};

TEST_F(PropertyTest, RandomFieldsAndCommandsWhileRunning) {
  drive.Start();
  int ticks = 0;
  for (int step = 0; step < 4000; ++step) {
    const simdrive::WalkStep s = simdrive::Step(choose, drive);
    const std::string after = s.What + " at step " + std::to_string(step);
    if (s.Entered) {
      ASSERT_NO_FATAL_FAILURE(ExpectInForce(s.Field)) << after;
    }
    const int n = static_cast<int>(choose.Below(25));
    for (int i = 0; i < n; ++i, ++ticks) {
      drive.Tick();
      ASSERT_EQ(simdrive::CheckLine(sim), "") << after << ", tick " << i;
    }
    ASSERT_NO_FATAL_FAILURE(ExpectConsistent(after, true));
  }
  EXPECT_GT(ticks, 20000);
  EXPECT_GT(probe.Arrivals, 1000u) << "the random walk must leave the line running most of the time";
  EXPECT_GT(probe.Departures, 100u);
  EXPECT_EQ(messages, 0) << "the window's profiles never make the planner complain";
}

/// The same walk restricted to values inside the bounds: every one of them is
/// applied as typed, and the clock advances by exactly one step per tick.
TEST_F(PropertyTest, ValuesWithinTheBoundsApplyAsTyped) {
  drive.Start();
  for (int step = 0; step < 3000; ++step) {
    const auto f = static_cast<FieldId>(choose.Below(kFieldCount));
    if (f == FieldId::NumRolls && choose.Below(4)) continue;  // a rebuild every step would keep the line empty
    const FieldBounds b = f == FieldId::VarD ? VarDBounds(sim.SimMotion->MeanD) : FieldOf(f).Bounds;
    const auto v = static_cast<std::int32_t>(b.Min + choose.Below(static_cast<std::uint32_t>(b.Max - b.Min + 1)));
    drive.Enter(f, numtext::IntToText(v));
    ASSERT_EQ(drive.Read(f), v) << FieldOf(f).Name;
    ASSERT_NO_FATAL_FAILURE(ExpectInForce(f));
    if (f == FieldId::NumRolls) drive.Start();
    double clock = sim.SimTime;
    const int n = 1 + static_cast<int>(choose.Below(10));
    for (int i = 0; i < n; ++i) {
      drive.Tick();
      clock += sim.SimTimeStep;
    }
    ASSERT_EQ(sim.SimTime, clock);
    ASSERT_NO_FATAL_FAILURE(ExpectConsistent(FieldOf(f).Name, step % 10 == 0));
  }
}

}  // namespace
