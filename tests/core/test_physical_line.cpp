// A physical line runs the one engine: the line a designed run is gives that
// run's items and speeds bit for bit, and the drawing's scale and the
// animation's pace change nothing of a physical line's run.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "motion/drive.h"
#include "sim/line.h"
#include "sim/simulation.h"

namespace {

/// Every arrival, exit and monitor line, and every roll's drive speed at every
/// tick, as exact bits.
struct Trace {
  std::vector<double> Items;
  std::vector<double> Speeds;
  /// Items.size() and Speeds.size() after each tick.
  std::vector<std::size_t> ItemsAt, SpeedsAt;
  /// The first tick (from 1) whose step or arrival left a pair closer than
  /// `contactMm`, as RunCase was told; 0: none.
  int FirstCloser = 0;
  friend bool operator==(const Trace&, const Trace&) = default;
};

/// Every hand-over, departure and arrival of a tick, as exact bits.
void Read(const StepEvents& e, std::vector<double>& out) {
  for (const StepEvents::HandOver& h : e.HandOvers())
    out.insert(out.end(), {1, h.TimeMs, static_cast<double>(h.FromRoll), static_cast<double>(h.Correction.Sized)});
  for (const StepEvents::Departure& d : e.Departures())
    out.insert(out.end(), {2, d.TimeMs, d.DistPrevMm, static_cast<double>(d.OnLine)});
  for (const StepEvents::Arrival& a : e.Arrivals())
    out.insert(out.end(), {3, a.TimeMs, static_cast<double>(a.NextSpacingMm), a.InputMm, a.PitchMm});
  out.push_back(e.MinPitchMm());
}

struct Case {
  const char* name;
  SimSettings settings;
  int ticks;
  std::uint32_t seed = 1;
  std::optional<std::vector<std::int32_t>> trace = std::nullopt;
};

SimSettings With(const std::function<void(SimSettings&)>& edit) {
  SimSettings s;
  edit(s);
  return s;
}

/// Runs `c` on a 992 x 89 panel; on `line` when given, else on the designed
/// line; a physical line's items as bodies with `contact`, else as points.
Trace RunCase(const Case& c, const std::optional<LineDescription>& line, CorrectorKind corrector = CorrectorKind::Draft,
              int panelWidth = 992, bool contact = true, double contactMm = 0) {
  Trace r;
  Simulation sim(panelWidth, 89);
  sim.Seed(c.seed);
  sim.StartUp(c.settings);
  sim.SetContact(contact);
  if (line) sim.UseLine(*line);
  sim.SetCorrector(corrector);
  std::size_t next = 0;
  if (c.trace)
    sim.SpacingSource = [&]() -> std::optional<std::int32_t> {
      if (next >= c.trace->size()) return std::nullopt;
      return c.trace->at(next++);
    };
  sim.Start();
  for (int tick = 1; tick <= c.ticks; ++tick) {
    const StepEvents& e = sim.Tick();
    Read(e, r.Items);
    sim.Validate();
    r.Speeds.push_back(sim.SimTime);
    for (const auto& roll : sim.SimRolls->Rolls) r.Speeds.push_back(roll->GetDriveSpeed());
    r.ItemsAt.push_back(r.Items.size());
    r.SpeedsAt.push_back(r.Speeds.size());
    bool closer = e.MinPitchMm() < contactMm;
    for (const StepEvents::Arrival& a : e.Arrivals()) closer = closer || a.PitchMm < contactMm;
    if (closer && r.FirstCloser == 0) r.FirstCloser = tick;
  }
  return r;
}

/// The first `n` elements of `v`.
std::vector<double> Head(const std::vector<double>& v, std::size_t n) {
  return {v.begin(), v.begin() + static_cast<std::ptrdiff_t>(std::min(n, v.size()))};
}

bool SameBits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

// The golden settings whose line is drawn to whole micrometres (a length of
// px x 1000 / ratio mm): every one but the 9999 pix/m case, whose lengths have
// no finite decimal, and the one resized in mid-run, which is no one line.
const std::vector<Case>& GoldenSettings() {
  static const std::vector<Case> cases = {
      {"StartUpSettings", SimSettings{}, 4000, 1},
      {"StartUpSettingsOtherSeed", SimSettings{}, 2000, 7},
      {"OneRollMean5NoVariationNoLimitsTimeRatio1", With([](SimSettings& s) {
         s.NumRolls = 1;
         s.MeanD = 5;
         s.VarD = 0;
         s.MaxVel = 0;
         s.MaxAcc = 0;
         s.TimeRatio = 1;
       }),
       3000},
      {"NineRollsWidestVariationLargestLimitsTimeRatio99999", With([](SimSettings& s) {
         s.NumRolls = 9;
         s.VarD = 299;
         s.MaxVel = 99999;
         s.MaxAcc = 99999;
         s.TimeRatio = 99999;
       }),
       400},
      {"Mean30WidestVariationSpaceRatio1", With([](SimSettings& s) {
         s.MeanD = 30;
         s.VarD = 29;
         s.SpaceRatio = 1;
       }),
       3000},
      {"SpeedLimitOnlyStepsOfCorrection", With([](SimSettings& s) {
         s.MaxAcc = 0;
         s.VarD = 299;
       }),
       3000, 3},
      {"NoCorrection", With([](SimSettings& s) {
         s.MaxVel = 0;
         s.MaxAcc = 0;
       }),
       3000},
      {"TriangularProfileFiveRolls", With([](SimSettings& s) {
         s.NumRolls = 5;
         s.Profile = 1;
       }),
       3000},
      {"TraceThatRunsOut", With([](SimSettings& s) { s.NumRolls = 4; }), 3000, 1,
       std::vector<std::int32_t>{250, 180, 400, 300, 120, 600, 200, 200, 95, 333, 71, 1, 9999, 300}},
  };
  return cases;
}

TEST(PhysicalLine, TheLineOfADesignedRunGivesThatRunBitForBit) {
  // Its items as points, as the designed line's are: the same engine.
  for (CorrectorKind corrector : kCorrectorKinds) {
    for (const Case& c : GoldenSettings()) {
      SCOPED_TRACE(std::string(c.name) + ", " + CorrectorName(corrector));
      const Trace designed = RunCase(c, std::nullopt, corrector);
      ASSERT_FALSE(designed.Items.empty());
      const Trace physical = RunCase(c, DesignedLine(992, 89, c.settings), corrector, 992, false);
      EXPECT_TRUE(SameBits(physical.Items, designed.Items)) << "the items differ";
      EXPECT_TRUE(SameBits(physical.Speeds, designed.Speeds)) << "the speeds differ";
    }
  }
}

TEST(PhysicalLine, ItsItemsAsBodiesChangeTheRunFromTheirFirstContactOnlyAndNeverOverlap) {
  // Validate, after every tick, holds every pair at its contact pitch or more.
  int contacted = 0;
  for (CorrectorKind corrector : kCorrectorKinds) {
    for (const Case& c : GoldenSettings()) {
      SCOPED_TRACE(std::string(c.name) + ", " + CorrectorName(corrector));
      const LineDescription line = DesignedLine(992, 89, c.settings);
      const Trace designed = RunCase(c, std::nullopt, corrector, 992, false, line.ItemLengthMm);
      const Trace bodies = RunCase(c, line, corrector);
      if (designed.FirstCloser == 0) {
        EXPECT_TRUE(SameBits(bodies.Items, designed.Items)) << "the items differ without a contact";
        EXPECT_TRUE(SameBits(bodies.Speeds, designed.Speeds)) << "the speeds differ without a contact";
        continue;
      }
      ++contacted;
      const auto before = static_cast<std::size_t>(designed.FirstCloser - 1);
      const std::size_t items = before ? designed.ItemsAt.at(before - 1) : 0;
      const std::size_t speeds = before ? designed.SpeedsAt.at(before - 1) : 0;
      EXPECT_TRUE(SameBits(Head(bodies.Items, items), Head(designed.Items, items))) << "differ before the contact";
      EXPECT_TRUE(SameBits(Head(bodies.Speeds, speeds), Head(designed.Speeds, speeds)));
      EXPECT_FALSE(SameBits(bodies.Items, designed.Items)) << "the contact changed nothing";
    }
  }
  EXPECT_GT(contacted, 0) << "no case comes into contact";
}

TEST(PhysicalLine, AGripThatNeverBindsAndDrivesThatNeverBindLeaveTheRunAsItIs) {
  // The draft's largest change at the start-up is the start itself, 45 m/min in
  // one 25 ms cycle (1800 m/min per s); friction 100 follows 58 860 m/min per s.
  const Case c = GoldenSettings().front();
  LineDescription line = DesignedLine(992, 89, c.settings);
  line.GripMu = 100;
  line.Drives.assign(line.Rolls() + 2, DriveLimits{-1e5, 1e5, 1e7, 1e9});
  const Trace designed = RunCase(c, std::nullopt);
  const Trace physical = RunCase(c, line);
  EXPECT_TRUE(SameBits(physical.Items, designed.Items));
  EXPECT_TRUE(SameBits(physical.Speeds, designed.Speeds));
}

TEST(PhysicalLine, ItemsSlipWhereTheirRollChangesFasterThanTheGripFollows) {
  // Friction 0.01 follows 5.886 m/min per s; the draft changes the rolls' speeds
  // far faster, so items slip, and they come out later than on the designed line.
  // Each item's speed, kept in the stream's block through its arrivals and
  // departures, is recounted from the grip rule and the roll it rode.
  const Case c{"start-up", SimSettings{}, 4000};
  LineDescription line = DesignedLine(992, 89, c.settings);
  line.GripMu = 0.01;
  Simulation sim(992, 89);
  sim.StartUp(c.settings);
  sim.UseLine(line);
  sim.Start();
  const double grip = GripAccMMinS(0.01);
  const auto speedOf = [&sim](std::size_t i) {
    const std::span<const ItemState> states = sim.SimItems->States();
    return states[states.size() - 1 - i].SpeedMMin;
  };
  struct Was {
    double SpeedMMin;
    const cls_roll* Roll;
  };
  std::map<const cls_item*, Was> before;
  std::vector<double> rollBefore(sim.SimRolls->Count());
  std::size_t slips = 0, slides = 0, held = 0;
  for (int tick = 0; tick < c.ticks; ++tick) {
    before.clear();
    for (std::size_t i = 0; i < sim.SimItems->Items.size(); ++i)
      before[sim.SimItems->Items[i].get()] = {speedOf(i), sim.SimItems->Items[i]->GetRoll()};
    for (std::size_t r = 0; r < rollBefore.size(); ++r) rollBefore[r] = sim.SimRolls->At(r)->GetDriveSpeed();
    const StepEvents& e = sim.Tick();
    sim.Validate();
    ASSERT_EQ(sim.Slipping().size(), sim.SimRolls->Count());
    ASSERT_EQ(sim.Sliding().size(), sim.SimRolls->Count());
    // A roll changing faster than the grip follows slips with whatever it
    // carries; an item not holding on a roll that keeps within the grip slides.
    std::vector<std::uint8_t> overGrip(rollBefore.size());
    for (std::size_t r = 0; r < rollBefore.size(); ++r)
      overGrip[r] = FollowGrip(rollBefore[r], sim.SimRolls->At(r)->GetDriveSpeed(), grip, line.CycleMs).Slipping;
    std::vector<std::uint8_t> slipped(sim.SimRolls->Count(), 0), slid(sim.SimRolls->Count(), 0);
    for (std::size_t i = 0; i < sim.SimItems->Items.size(); ++i) {
      const cls_item* item = sim.SimItems->Items[i].get();
      if (i == 0 && !e.Arrivals().empty()) {
        // The arrival after the step: it enters at First's speed.
        EXPECT_EQ(speedOf(i), sim.SimRolls->At(0)->GetDriveSpeed());
        continue;
      }
      const auto was = before.find(item);
      ASSERT_NE(was, before.end());
      const GripCycle g = FollowGrip(was->second.SpeedMMin, was->second.Roll->GetDriveSpeed(), grip, line.CycleMs);
      ASSERT_EQ(speedOf(i), g.SpeedMMin) << "tick " << tick << ", item " << i;
      const std::size_t r = static_cast<std::size_t>(was->second.Roll->Index);
      if (overGrip[r]) slipped[r] = 1;
      else if (g.Slipping) slid[r] = 1;
      held += !g.Slipping;
    }
    // A departure leaves no item to recount, so only the marks of the items left.
    for (std::size_t r = 0; r < slipped.size(); ++r) {
      if (slipped[r]) {
        EXPECT_EQ(sim.Slipping()[r], 1) << "tick " << tick << ", roll " << r;
      }
      if (slid[r]) {
        EXPECT_EQ(sim.Sliding()[r], 1) << "tick " << tick << ", roll " << r;
      }
      EXPECT_FALSE(sim.Slipping()[r] && sim.Sliding()[r]) << "tick " << tick << ", roll " << r;
    }
    if (e.Departures().empty()) {
      EXPECT_EQ(sim.Slipping(), slipped) << "tick " << tick;
      EXPECT_EQ(sim.Sliding(), slid) << "tick " << tick;
    }
    for (std::uint8_t s : sim.Slipping()) slips += s;
    for (std::uint8_t s : sim.Sliding()) slides += s;
  }
  EXPECT_GT(slips, 0u);
  EXPECT_GT(slides, 0u);
  EXPECT_GT(held, 0u);
  EXPECT_FALSE(SameBits(RunCase(c, line).Items, RunCase(c, std::nullopt).Items));
}

TEST(PhysicalLine, NeitherThePanelNorTheSpaceRatioNorTheTimeRatioChangesItsRun) {
  LineDescription line;  // the start-up line, with drives that bind
  line.Drives.assign(line.Rolls() + 2, DriveLimits{0, 120, 300, 6000});
  line.GripMu = 0.3;
  const Case base{"start-up", SimSettings{}, 6000};
  const Trace reference = RunCase(base, line);
  ASSERT_FALSE(reference.Items.empty());
  for (std::int32_t space : {100, 200, 400})
    for (std::int32_t time : {100, 500, 4000})
      for (int panel : {600, 992, 1600}) {
        SCOPED_TRACE(std::to_string(space) + " pix/m, " + std::to_string(time) + " ms/s, " + std::to_string(panel) +
                     " px");
        Case c = base;
        c.settings.SpaceRatio = space;
        c.settings.TimeRatio = time;
        const Trace r = RunCase(c, line, CorrectorKind::Draft, panel);
        EXPECT_TRUE(SameBits(r.Items, reference.Items));
        EXPECT_TRUE(SameBits(r.Speeds, reference.Speeds));
      }
}

TEST(PhysicalLine, EachRollsDriveFollowsTheSpeedAskedWithinItsLimits) {
  LineDescription line;
  line.Drives.assign(line.Rolls() + 2, DriveLimits{0, 120, 300, 6000});
  Simulation sim(992, 89);
  sim.StartUp(SimSettings{});
  sim.UseLine(line);
  sim.Start();
  const double dtS = line.CycleMs / 1000;
  std::vector<double> before(sim.SimRolls->Count(), 0.0), accBefore(sim.SimRolls->Count(), 0.0);
  // At the start every roll stood: the first cycle gives at most 300 x 0.025 s... of a
  // jerk-limited ramp, 6000 x 0.025^2 = 3.75 m/min.
  for (std::size_t i = 0; i < sim.SimRolls->Count(); ++i) {
    EXPECT_LE(sim.SimRolls->At(i)->GetDriveSpeed(), 6000 * dtS * dtS + 1e-9);
    before[i] = sim.SimRolls->At(i)->GetDriveSpeed();
    accBefore[i] = before[i] / dtS;
  }
  bool clippedSome = false;
  for (int tick = 0; tick < 4000; ++tick) {
    sim.Tick();
    for (std::size_t i = 0; i < sim.SimRolls->Count(); ++i) {
      const double v = sim.SimRolls->At(i)->GetDriveSpeed();
      const double acc = (v - before[i]) / dtS;
      ASSERT_LE(std::fabs(acc), 300 + 1e-6) << "roll " << i << " tick " << tick;
      ASSERT_LE(std::fabs(acc - accBefore[i]) / dtS, 6000 * (1 + 1e-9) + 1e-6) << "roll " << i << " tick " << tick;
      ASSERT_GE(v, 0);
      ASSERT_LE(v, 120);
      EXPECT_EQ(sim.AskedSpeeds()[i], sim.SimRolls->At(i)->GetSpeed());
      EXPECT_EQ(sim.DriveClipped()[i] != 0, v != sim.AskedSpeeds()[i]);
      clippedSome = clippedSome || sim.DriveClipped()[i];
      before[i] = v;
      accBefore[i] = acc;
    }
  }
  EXPECT_TRUE(clippedSome) << "the draft asks more than these drives give";
  EXPECT_EQ(sim.SimTimeStep, 25);
}

// A line of another roll count than the run before it takes its own, and the
// way back from it leaves nothing of it: the same seed then gives the designed
// run of a fresh start-up, bit for bit, also on a roll count and a panel the
// line did not have.
TEST(PhysicalLine, TheDesignedLineAfterAPhysicalOneIsAFreshStartUp) {
  SimSettings s;
  s.NumRolls = 4;
  s.Corrector = CorrectorKind::Tracking;
  const Case c{"four rolls, tracking", s, 3000, 7};
  LineDescription line;
  line.RollLengthsMm = {400, 400, 400, 400, 400};  // more rolls than the start-up's
  line.Drives.assign(7, DriveLimits{0, 120, 300, 6000});
  line.GripMu = 0.3;

  Simulation sim(1200, 89);
  sim.StartUp(SimSettings{});
  sim.UseLine(line);
  EXPECT_EQ(sim.SimMotion->RollData.size(), 7u);
  sim.Start();
  for (int tick = 0; tick < 500; ++tick) {
    sim.Tick();
    sim.Validate();
  }
  ASSERT_GT(sim.ItemsEntered, 0u);
  sim.UseDesignedLine(992, 89, s);
  EXPECT_EQ(sim.Line(), nullptr);
  EXPECT_TRUE(sim.AskedSpeeds().empty());
  EXPECT_TRUE(sim.Slipping().empty());
  EXPECT_EQ(sim.Panel.Width(), 992);
  EXPECT_EQ(sim.GetCorrector(), CorrectorKind::Tracking);
  sim.Seed(c.seed);
  Trace back;
  sim.Start();
  for (int tick = 1; tick <= c.ticks; ++tick) {
    Read(sim.Tick(), back.Items);
    sim.Validate();
    back.Speeds.push_back(sim.SimTime);
    for (const auto& roll : sim.SimRolls->Rolls) back.Speeds.push_back(roll->GetDriveSpeed());
  }
  const Trace fresh = RunCase(c, std::nullopt, CorrectorKind::Tracking);
  ASSERT_FALSE(fresh.Items.empty());
  EXPECT_TRUE(SameBits(back.Items, fresh.Items));
  EXPECT_TRUE(SameBits(back.Speeds, fresh.Speeds));
}

TEST(PhysicalLine, TheTrackingCorrectorAsksEachDriveOnlyWhatItGivesAndTheGripFollows) {
  struct Limited {
    const char* what;
    std::size_t rolls;
    DriveLimits drive;
    double gripMu;
  };
  const std::vector<Limited> lines = {
      {"start-up drives and grip", 3, {0, 120, 300, 6000}, 0.3},
      {"a weak grip binds before the jerk", 3, {0, 120, 300, 6000}, 0.1},
      {"slow drives", 5, {0, 60, 100, 1500}, 0.3},
  };
  for (const Limited& l : lines) {
    SCOPED_TRACE(l.what);
    LineDescription line;
    line.RollLengthsMm.assign(l.rolls, 1100);
    line.Drives.assign(l.rolls + 2, l.drive);
    line.GripMu = l.gripMu;
    Simulation sim(992, 89);
    sim.StartUp(SimSettings{});
    sim.SetCorrector(CorrectorKind::Tracking);
    sim.UseLine(line);
    sim.Start();
    std::size_t handOvers = 0;
    for (int tick = 0; tick < 6000; ++tick) {
      handOvers += sim.Tick().HandOvers().size();
      ASSERT_NO_THROW(sim.Validate());
      for (std::size_t i = 0; i < sim.SimRolls->Count(); ++i) {
        ASSERT_EQ(sim.SimRolls->At(i)->GetDriveSpeed(), sim.AskedSpeeds()[i]) << "roll " << i << " tick " << tick;
        ASSERT_EQ(sim.Slipping()[i], 0) << "roll " << i << " tick " << tick;
      }
    }
    EXPECT_GT(handOvers, 100u) << "items crossed the line";
  }
}

TEST(PhysicalLine, TheTrackingCorrectorHandsItemsOnWithTheNeighboursCloseEnoughNotToSlide) {
  // The held rolls run at their hold, the last driven roll at Last's speed:
  // without ending each window with the two close, nearly every item handed
  // onto the last roll slides there for a few cycles (one cycle in ten).
  LineDescription line;
  line.Drives.assign(line.Rolls() + 2, DriveLimits{0, 120, 300, 6000});
  line.GripMu = 0.3;
  Simulation sim(992, 89);
  sim.StartUp(SimSettings{});
  sim.SetCorrector(CorrectorKind::Tracking);
  sim.UseLine(line);
  sim.Start();
  const std::size_t last = line.Rolls();  // the last driven roll
  std::size_t handedOn = 0, sliding = 0;
  const int ticks = 40000;
  for (int tick = 0; tick < ticks; ++tick) {
    for (const StepEvents::HandOver& h : sim.Tick().HandOvers()) handedOn += h.FromRoll + 1 == last;
    sliding += sim.Sliding().at(last);
  }
  ASSERT_GT(handedOn, 1000u);
  EXPECT_LT(static_cast<double>(sliding), 0.02 * ticks);
}

TEST(PhysicalLine, ACorrectorChosenInMidRunPlansWithinTheDrivesFromTheNextTick) {
  // The draft reads no driven roll's window, so none is worked out for it;
  // the tracking corrector chosen while the line runs has them at its first
  // step, and asks only what the drives give from then on.
  LineDescription line;
  line.Drives.assign(line.Rolls() + 2, DriveLimits{0, 120, 300, 6000});
  line.GripMu = 0.3;
  Simulation sim(992, 89);
  sim.StartUp(SimSettings{});
  sim.UseLine(line);
  sim.Start();
  std::size_t clippedUnderDraft = 0;
  for (int tick = 0; tick < 6000; ++tick) {
    const bool tracking = tick >= 2000 && tick < 4000;
    if (tick == 2000 || tick == 4000) sim.SetCorrector(tracking ? CorrectorKind::Tracking : CorrectorKind::Draft);
    sim.Tick();
    ASSERT_NO_THROW(sim.Validate()) << "tick " << tick;
    for (std::size_t i = 0; i < sim.SimRolls->Count(); ++i) {
      if (tracking) {
        ASSERT_EQ(sim.SimRolls->At(i)->GetDriveSpeed(), sim.AskedSpeeds()[i]) << "roll " << i << " tick " << tick;
      } else {
        clippedUnderDraft += sim.DriveClipped()[i];
      }
    }
  }
  EXPECT_GT(clippedUnderDraft, 0u) << "the draft asks more than these drives give";
}

TEST(PhysicalLine, ABadLineChangesNothing) {
  Simulation sim(992, 89);
  sim.StartUp(SimSettings{});
  LineDescription bad;
  bad.CycleMs = 0;
  EXPECT_THROW(sim.UseLine(bad), LineError);
  EXPECT_EQ(sim.Line(), nullptr);
  EXPECT_EQ(sim.SimRolls->Count(), 5u);
  EXPECT_EQ(sim.SimTimeStep, 25);
}

}  // namespace

// The input distance is laid on First: while First's drive runs up (or down),
// the next item still enters one spacing behind the one before, not at the
// time First's speed at the last arrival would have carried it there.
TEST(PhysicalLine, ItemsEnterOneSpacingApartWhileFirstRunsUp) {
  struct Row {
    const char* name;
    double accMMinS, jerkMMinS2;
  };
  for (const Row& row : {Row{"slow run-up", 20, 400}, Row{"quick run-up", 300, 6000}}) {
    SCOPED_TRACE(row.name);
    LineDescription line;
    line.VarDistMm = 0;  // every spacing 300 mm
    line.Drives.assign(line.Rolls() + 2, DriveLimits{0, 120, row.accMMinS, row.jerkMMinS2});
    Simulation sim(992, 89);
    sim.StartUp(SimSettings{});
    sim.UseLine(line);
    sim.Start();
    int arrivals = 0;
    for (int tick = 0; tick < 800; ++tick) {
      const double vin = sim.SimRolls->At(0)->GetDriveSpeed();
      for (const StepEvents::Arrival& a : sim.Tick().Arrivals()) {
        ++arrivals;
        if (std::isinf(a.PitchMm)) continue;  // the first item has none before it
        // Within the travel of one cycle at First's speed, which the schedule rounds to.
        const double cycleTravelMm = std::max(vin, sim.SimRolls->At(0)->GetDriveSpeed()) * line.CycleMs / 60;
        EXPECT_NEAR(a.PitchMm, 300, cycleTravelMm + 1e-6) << "arrival " << arrivals;
      }
    }
    // 20 s at up to 45 m/min: First carries at most 50 spacings.
    EXPECT_GT(arrivals, 10);
  }
}
