#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>

#include "text/num_text.h"
#include "sim/simulation.h"
#include "tests/support/sim_driver.h"

namespace {

using simdrive::Driver;
using simdrive::Field;

/// Random field texts within and beyond the bounds, applied through the
/// window's handlers while the simulation runs, with random commands between:
/// after every step the value in force is the typed number (or the fallback)
/// clamped to its bounds, the line is consistent, and no text shows a
/// non-finite number.
class PropertyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    numtext::SetDecimalSeparator(".");
    cls_motion::SetMessageHook([this](const std::string&) { ++messages; });
    sim.Seed(4242);
    sim.Observer = &probe;
    sim.Monitor = &probe;
    drive.StartUp();
  }
  void TearDown() override { cls_motion::SetMessageHook(nullptr); }

  std::string RandomText(Field f) {
    switch (rng() % 6) {
      case 0: {  // within what the field lets a user type
        std::int32_t limit = 9;
        for (int i = 1; i < simdrive::kFields[f].MaxChars; ++i) limit = limit * 10 + 9;
        return numtext::IntToText(static_cast<std::int32_t>(rng() % (static_cast<std::uint32_t>(limit) + 1)));
      }
      case 1: return numtext::IntToText(static_cast<std::int32_t>(rng()));  // any 32-bit number
      case 2: return numtext::IntToText(static_cast<std::int32_t>(rng() % 21) - 10);  // around zero
      case 3: {
        static const char* const odd[] = {"", "abc", " 5", "5 ", "1e3", "0x10", "+7", "-0", "0300", "2147483648", "1.5", "-"};
        return odd[rng() % std::size(odd)];
      }
      default: {  // the bounds and one past them
        static const char* const edges[] = {"0", "1", "2", "8", "9", "10", "298", "299", "300", "9998", "9999", "10000", "99999", "100000"};
        return edges[rng() % std::size(edges)];
      }
    }
  }

  /// The value a handler must have put in force for the text now in the field.
  static std::int32_t Expected(const Driver& d, Field f, std::int32_t meanD) {
    const std::int32_t v = numtext::TextToIntDef(d.Text[f], simdrive::kFields[f].Fallback);
    switch (f) {
      case simdrive::TimeRatio: return bounds::TimeRatio.Clamp(v);
      case simdrive::SpaceRatio: return bounds::SpaceRatio.Clamp(v);
      case simdrive::NumRolls: return bounds::NumRolls.Clamp(v);
      case simdrive::MeanD: return bounds::MeanD.Clamp(v);
      case simdrive::VarD: return bounds::VarD(meanD).Clamp(v);
      case simdrive::InVel: return bounds::InVel.Clamp(v);
      case simdrive::OutDist: return bounds::OutDist.Clamp(v);
      case simdrive::OutVel: return bounds::OutVel.Clamp(v);
      case simdrive::MaxVel: return bounds::MaxVel.Clamp(v);
      case simdrive::MaxAcc: return bounds::MaxAcc.Clamp(v);
      case simdrive::kFieldCount: break;
    }
    return 0;
  }

  void ExpectInForce(Field f) {
    const cls_motion& m = *sim.SimMotion;
    const std::int32_t want = Expected(drive, f, m.MeanD);
    const std::string field = simdrive::kFields[f].Name;
    switch (f) {
      case simdrive::TimeRatio: ASSERT_EQ(sim.SimTimeStep, Simulation::kTimerInterval * (want * 0.001)) << field; break;
      case simdrive::SpaceRatio:
        ASSERT_EQ(sim.SimSpaceRatio, want) << field;
        for (const auto& r : sim.SimRolls->Rolls) ASSERT_EQ(r->SpaceRatio, want) << field;
        break;
      case simdrive::NumRolls:
        ASSERT_EQ(sim.SimRolls->Count(), static_cast<std::size_t>(want) + 2) << field;
        ASSERT_TRUE(sim.SimItems->Items.empty()) << field;
        ASSERT_EQ(sim.SimTime, 0) << field;
        ASSERT_FALSE(sim.Running) << field;
        break;
      case simdrive::MeanD: ASSERT_EQ(m.MeanD, want) << field; break;
      case simdrive::VarD: ASSERT_EQ(m.VarD, want) << field; break;
      case simdrive::InVel: ASSERT_EQ(m.GetInVel(), want) << field; break;
      case simdrive::OutDist: ASSERT_EQ(m.GetOutDist(), want) << field; break;
      case simdrive::OutVel: ASSERT_EQ(m.GetOutVel(), want) << field; break;
      case simdrive::MaxVel:
      case simdrive::MaxAcc:
        for (const cls_RollData& r : m.RollData) {
          ASSERT_EQ(r.MaxVel, Expected(drive, simdrive::MaxVel, m.MeanD)) << field;
          ASSERT_EQ(r.MaxAcc, Expected(drive, simdrive::MaxAcc, m.MeanD) * 60.0) << field;
        }
        break;
      case simdrive::kFieldCount: break;
    }
    // Fields the handler rewrites show the value in force as plain integer text.
    if (f != simdrive::MaxVel && f != simdrive::MaxAcc) {
      ASSERT_EQ(drive.Text[f], numtext::IntToText(want)) << field;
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

  Simulation sim{992, 89};
  Driver drive{sim};
  simdrive::MonitorProbe probe;
  std::mt19937 rng{20240601};
  int messages = 0;
};

TEST_F(PropertyTest, RandomFieldsAndCommandsWhileRunning) {
  drive.Start();
  int ticks = 0;
  for (int step = 0; step < 4000; ++step) {
    std::string after;
    const unsigned op = rng() % 20;
    if (op < 12) {
      const auto f = static_cast<Field>(rng() % simdrive::kFieldCount);
      const std::string text = RandomText(f);
      after = std::string(simdrive::kFields[f].Name) + " \"" + text + "\" at step " + std::to_string(step);
      drive.Enter(f, text);
      ASSERT_NO_FATAL_FAILURE(ExpectInForce(f)) << after;
      // Leaving the roll count restarts from scratch; keep the run going as a user would.
      if (f == simdrive::NumRolls && rng() % 2) drive.Start();
    } else if (op == 12) {
      after = "stop";
      drive.Stop();
      drive.Start();
    } else if (op == 13) {
      after = "pause";
      drive.Pause();
    } else if (op == 14) {
      after = "reset all";
      drive.ResetAll();
      drive.Start();
    } else if (op == 15) {
      after = "profile";
      drive.Profile(static_cast<std::uint8_t>(rng() % 2));
    } else {
      after = "start";
      drive.Start();
    }
    const int n = static_cast<int>(rng() % 25);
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
    const auto f = static_cast<Field>(rng() % simdrive::kFieldCount);
    if (f == simdrive::NumRolls && rng() % 4) continue;  // a rebuild every step would keep the line empty
    const FieldBounds b = f == simdrive::TimeRatio    ? bounds::TimeRatio
                          : f == simdrive::SpaceRatio ? bounds::SpaceRatio
                          : f == simdrive::NumRolls   ? bounds::NumRolls
                          : f == simdrive::MeanD      ? bounds::MeanD
                          : f == simdrive::VarD       ? bounds::VarD(sim.SimMotion->MeanD)
                          : f == simdrive::InVel      ? bounds::InVel
                          : f == simdrive::OutDist    ? bounds::OutDist
                          : f == simdrive::OutVel     ? bounds::OutVel
                          : f == simdrive::MaxVel     ? bounds::MaxVel
                                                      : bounds::MaxAcc;
    const auto v = static_cast<std::int32_t>(b.Min + rng() % static_cast<std::uint32_t>(b.Max - b.Min + 1));
    drive.Enter(f, numtext::IntToText(v));
    ASSERT_EQ(drive.Read(f), v) << simdrive::kFields[f].Name;
    ASSERT_NO_FATAL_FAILURE(ExpectInForce(f));
    if (f == simdrive::NumRolls) drive.Start();
    double clock = sim.SimTime;
    const int n = 1 + static_cast<int>(rng() % 10);
    for (int i = 0; i < n; ++i) {
      drive.Tick();
      clock += sim.SimTimeStep;
    }
    ASSERT_EQ(sim.SimTime, clock);
    ASSERT_NO_FATAL_FAILURE(ExpectConsistent(simdrive::kFields[f].Name, step % 10 == 0));
  }
}

}  // namespace
