#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "batch/runner.h"
#include "model/Unt_rolls.h"
#include "model/unt_items.h"
#include "motion/Unt_motion.h"
#include "sim/simulation.h"

namespace {

/// Every driven roll's offset against the next one, m/min, from the speeds.
std::vector<double> Offsets(const Simulation& sim) {
  const std::size_t n = sim.SimRolls->Count();
  std::vector<double> o(n, 0.0);
  for (std::size_t i = 1; i + 1 < n; ++i)
    o[i] = sim.SimRolls->At(i)->GetSpeed() - sim.SimRolls->At(i + 1)->GetSpeed() + sim.SimMotion->VelStep;
  return o;
}

/// What the speeds of every tick show, counted here from the line itself and
/// not from the run's own statistics; the first change is measured from the
/// speeds the start command gave the line.
struct TickWatch {
  std::uint64_t ticks = 0;
  std::uint64_t speedOverTicks = 0, accOverTicks = 0;
  double accOverPeakMMinS = 0;
  double largestOffsetMMin = 0, largestChangeMMin = 0;
  double slowestDrivenMMin = INFINITY;
  std::vector<std::uint64_t> accOverByRoll;
  std::string firstBreak;  ///< the first tick that broke a limit or ran a roll backwards
};

TickWatch Watch(const batch::RunOptions& opt, batch::Summary* sum = nullptr) {
  batch::Runner run(opt);
  const Simulation& sim = run.Sim();
  const cls_RollData& limits = sim.SimMotion->RollData.at(0);
  const double maxVel = std::fabs(limits.MaxVel);
  const double maxStep = std::fabs(limits.MaxAcc) * sim.SimTimeStep / 60000.0;
  TickWatch w;
  w.accOverByRoll.assign(sim.SimRolls->Count(), 0);
  std::vector<double> before = Offsets(sim);
  while (run.Advance()) {
    ++w.ticks;
    const std::vector<double> now = Offsets(sim);
    bool speedOver = false, accOver = false;
    for (std::size_t i = 1; i + 1 < now.size(); ++i) {
      const double change = std::fabs(now[i] - before[i]);
      w.largestOffsetMMin = std::max(w.largestOffsetMMin, std::fabs(now[i]));
      w.largestChangeMMin = std::max(w.largestChangeMMin, change);
      const double speed = sim.SimRolls->At(i)->GetSpeed();
      w.slowestDrivenMMin = std::min(w.slowestDrivenMMin, speed);
      const bool overVel = std::fabs(now[i]) > maxVel + 1e-9;
      const bool overAcc = limits.MaxAcc != 0 && change > maxStep + 1e-9;
      speedOver = speedOver || overVel;
      if (overAcc) {
        accOver = true;
        ++w.accOverByRoll[i];
        w.accOverPeakMMinS = std::max(w.accOverPeakMMinS, change / (sim.SimTimeStep / 1000.0));
      }
      if ((overVel || overAcc || speed < 0) && w.firstBreak.empty())
        w.firstBreak = "t = " + std::to_string(sim.SimTime) + " ms, roll " + std::to_string(i) +
                       ": offset " + std::to_string(now[i]) + " after " + std::to_string(before[i]) +
                       ", speed " + std::to_string(speed);
    }
    w.speedOverTicks += speedOver;
    w.accOverTicks += accOver;
    before = now;
  }
  if (sum) *sum = run.Finish().Sum;
  return w;
}

batch::RunOptions Settings(CorrectorKind corrector, std::int32_t rolls, std::int32_t meanD, std::int32_t varD,
                           std::int32_t maxVel, std::int32_t maxAcc) {
  batch::RunOptions o;
  o.Settings.Corrector = corrector;
  o.Settings.NumRolls = rolls;
  o.Settings.MeanD = meanD;
  o.Settings.VarD = varD;
  o.Settings.MaxVel = maxVel;
  o.Settings.MaxAcc = maxAcc;
  return o;
}

/// A recorded trace, every item measured, each record kept.
batch::RunOptions TraceRun(CorrectorKind corrector, std::vector<std::int32_t> trace) {
  batch::RunOptions o;
  o.Settings.Corrector = corrector;
  o.Trace = std::move(trace);
  o.WarmupS = 0.0;
  o.KeepItems = true;
  return o;
}

std::vector<std::int32_t> Repeat(std::int32_t mm, int times) { return std::vector<std::int32_t>(times, mm); }

std::vector<std::int32_t> Join(std::initializer_list<std::vector<std::int32_t>> parts) {
  std::vector<std::int32_t> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

}  // namespace

// --- The limits, tick by tick -----------------------------------------------------

// The tracking corrector keeps |offset| <= Max Vel and every change of offset
// within Max Acc times the step, and no driven roll ever runs backwards, at
// every tick of long runs: the start-up line, the hard corners (the widest
// spread on nine rolls, a weak acceleration limit, a single driven roll, no
// acceleration limit, a small speed limit, a long step) and random lines.
TEST(TrackingLimits, KeptAtEveryTickOfLongRuns) {
  struct Case {
    std::string what;
    batch::RunOptions opt;
  };
  const CorrectorKind t = CorrectorKind::Tracking;
  std::vector<Case> cases = {
      {"start-up", Settings(t, 3, 300, 100, 150, 90)},
      {"9 rolls, 300 +- 299", Settings(t, 9, 300, 299, 150, 90)},
      {"max acc 20", Settings(t, 3, 300, 100, 150, 20)},
      {"1 driven roll", Settings(t, 1, 300, 100, 150, 90)},
      {"no acceleration limit", Settings(t, 3, 300, 100, 150, 0)},
      {"max vel 5", Settings(t, 3, 300, 100, 5, 90)},
      {"max vel 5, no acceleration limit", Settings(t, 5, 300, 100, 5, 0)},
      {"100 ms step", Settings(t, 3, 300, 100, 150, 90)},
      {"input faster than the output", Settings(t, 3, 250, 100, 150, 90)},
  };
  cases[7].opt.Settings.TimeRatio = 2000;
  std::mt19937 rng(20261222);
  auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int k = 0; k < 8; ++k) {
    const int meanD = pick(150, 600);
    batch::RunOptions o = Settings(t, pick(1, 9), meanD, pick(0, meanD - 1), pick(1, 200), pick(0, 200));
    o.Settings.InVel = pick(20, 80);
    o.Settings.OutDist = pick(120, 300);
    o.Settings.OutVel = pick(15, 60);
    o.Settings.TimeRatio = pick(200, 1500);
    o.Seed = static_cast<std::uint32_t>(pick(1, 1000000));
    const SimSettings& s = o.Settings;
    cases.push_back({"random: rolls " + std::to_string(s.NumRolls) + ", " + std::to_string(s.MeanD) + " +- " +
                         std::to_string(s.VarD) + " mm at " + std::to_string(s.InVel) + " m/min, " +
                         std::to_string(s.OutDist) + " mm at " + std::to_string(s.OutVel) + " m/min, limits " +
                         std::to_string(s.MaxVel) + " / " + std::to_string(s.MaxAcc) + ", ratio " +
                         std::to_string(s.TimeRatio) + ", seed " + std::to_string(o.Seed),
                     o});
  }
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.opt.DurationS = 1200;
    batch::Summary sum;
    const TickWatch w = Watch(c.opt, &sum);
    ASSERT_GT(w.ticks, 1000u);
    EXPECT_EQ(w.firstBreak, "");
    EXPECT_EQ(w.speedOverTicks, 0u);
    EXPECT_EQ(w.accOverTicks, 0u);
    EXPECT_GE(w.slowestDrivenMMin, 0.0);
    // The run's own statistics agree.
    EXPECT_EQ(sum.SpeedViolationTicks, 0u);
    EXPECT_EQ(sum.AccViolationTicks, 0u);
    EXPECT_FALSE(sum.AnyBackwards);
    EXPECT_GT(sum.ItemsLeft, 0u);
  }
}

// Max Vel 0 means no correction for either corrector: every driven roll keeps
// its place in the speed chain, and a trace's distances leave the line as
// they entered it.
TEST(CorrectorLimits, MaxVel0CorrectsNothing) {
  const std::vector<std::int32_t> trace{300, 250, 360, 310, 280, 330, 240, 390, 300};
  for (const CorrectorKind kind : kCorrectorKinds) {
    SCOPED_TRACE(CorrectorName(kind));
    batch::RunOptions o = TraceRun(kind, trace);
    o.Settings.InVel = 30;
    o.Settings.OutVel = 30;
    o.Settings.MaxVel = 0;
    const TickWatch w = Watch(o);
    EXPECT_LE(w.largestOffsetMMin, 1e-9);
    const batch::RunResult r = batch::Run(o);
    ASSERT_EQ(r.Items.size(), trace.size() + 1);
    for (std::size_t i = 0; i < trace.size(); ++i) EXPECT_NEAR(r.Items[i].OutputMm, trace[i], 1e-9) << "item " << i + 1;
  }
}

// --- The tracking corrector on traces whose answer is known -----------------------

namespace {

/// Runs `o` over `trace` and checks that every item is measured and lands on
/// 200 mm, with no slot left empty.
void ExpectEveryItemOn200(const batch::RunOptions& o, const std::vector<std::int32_t>& trace) {
  const batch::RunResult r = batch::Run(o);
  ASSERT_EQ(r.Items.size(), trace.size() + 1);
  for (std::size_t i = 0; i < trace.size(); ++i) {
    ASSERT_TRUE(r.Items[i].Measured) << "item " << i + 1;
    EXPECT_NEAR(r.Items[i].OutputMm, 200, 1e-6) << "item " << i + 1;
  }
  EXPECT_EQ(r.Sum.EmptySlots, 0u);
}

}  // namespace

// Every gap of this trace is within what the line can mend before the item
// reaches Last (about 60 mm of output distance per edge and period at the
// start-up settings): each item lands exactly one output distance behind the
// one before, from the first to the last.
TEST(TrackingTraces, EveryReachableGapLandsOn200) {
  std::vector<std::int32_t> trace;
  for (int k = 0; k < 30; ++k) trace.insert(trace.end(), {330, 300, 270, 315, 285, 300, 345, 255});
  batch::Summary sum;
  const batch::RunOptions o = TraceRun(CorrectorKind::Tracking, trace);
  const TickWatch w = Watch(o, &sum);
  EXPECT_EQ(w.firstBreak, "");
  ExpectEveryItemOn200(o, trace);
}

// At an acceleration limit of 20 m/min per s one window's reach is about
// 13 mm of output distance per edge, and this input swells by up to 45 mm for
// three gaps in a row each way. Ramping each item's offset up from the settled
// one and back within its own window leaves some out of reach, and slots
// empty; carrying the offset on into the follower's window lands every item
// on 200 mm, within the limits.
TEST(TrackingTraces, AShortReachCarriesARunOfLikeGapsOn200) {
  std::vector<std::int32_t> trace;
  for (int k = 0; k < 60; ++k) trace.insert(trace.end(), {330, 345, 330, 270, 255, 270});
  batch::RunOptions o = TraceRun(CorrectorKind::Tracking, trace);
  o.Settings.MaxAcc = 20;
  const TickWatch w = Watch(o);
  EXPECT_EQ(w.firstBreak, "");
  ExpectEveryItemOn200(o, trace);
}

// One item arrives so late (1000 mm after the one before where 300 mm come:
// at 45 m/min 0.93 s instead of 0.4 s) that the line cannot make it up: it
// lands one whole pitch late, leaving exactly one slot empty, and every other
// item lands on 200 mm.
TEST(TrackingTraces, AnItemTooLateForItsSlotLeavesExactlyOne) {
  const std::vector<std::int32_t> trace = Join({Repeat(300, 60), {1000}, Repeat(300, 80)});
  const batch::RunResult r = batch::Run(TraceRun(CorrectorKind::Tracking, trace));
  ASSERT_EQ(r.Items.size(), trace.size() + 1);
  for (std::size_t i = 0; i < trace.size(); ++i)
    EXPECT_NEAR(r.Items[i].OutputMm, i == 60 ? 400 : 200, 1e-6) << "item " << i + 1;
  EXPECT_EQ(r.Sum.EmptySlots, 1u);
  ASSERT_FALSE(r.Sum.PitchWithin.empty());
  EXPECT_EQ(r.Sum.PitchWithin[0].second, 1.0);
}

// --- The analytics, recomputed by hand ------------------------------------------

// The draft breaks its acceleration limit: the run counts the ticks at which
// some roll's offset changed by more than Max Acc times the step, per roll
// and in all, and the largest such change per second, exactly as the speeds of
// every tick show them. The first change is measured from the speeds the start
// command set, not from the standing rolls before it (which once made the
// first tick read as a jump of 31.5 m/min on the last driven roll, for either
// corrector).
TEST(LimitAnalytics, ViolationsAreThoseTheSpeedsShow) {
  std::vector<std::int32_t> trace;
  for (int k = 0; k < 6; ++k) trace.insert(trace.end(), {300, 210, 390, 260, 350, 300, 230});
  for (const CorrectorKind kind : kCorrectorKinds) {
    SCOPED_TRACE(CorrectorName(kind));
    batch::Summary sum;
    const TickWatch w = Watch(TraceRun(kind, trace), &sum);
    EXPECT_EQ(sum.AccViolationTicks, w.accOverTicks);
    EXPECT_NEAR(sum.AccViolationPeakMMinS, w.accOverPeakMMinS, 1e-6);
    EXPECT_EQ(sum.SpeedViolationTicks, w.speedOverTicks);
    double offsetPeak = 0, ratePeak = 0;
    for (std::size_t i = 1; i + 1 < sum.Rolls.size(); ++i) {
      EXPECT_EQ(sum.Rolls[i].AccViolationTicks, w.accOverByRoll.at(i)) << sum.Rolls[i].Name;
      offsetPeak = std::max(offsetPeak, sum.Rolls[i].OffsetPeakMMin);
      ratePeak = std::max(ratePeak, sum.Rolls[i].OffsetRatePeakMMinS);
    }
    EXPECT_NEAR(offsetPeak, w.largestOffsetMMin, 1e-9);
    EXPECT_NEAR(ratePeak, w.largestChangeMMin / 0.025, 1e-6);
    if (kind == CorrectorKind::Draft) {
      EXPECT_GT(w.accOverTicks, 0u) << "the draft's jumps are what the count is for";
    } else {
      EXPECT_EQ(w.accOverTicks, 0u);
    }
  }
}

// On a straight line (no correction, input and output at one speed) each
// item leaves at the distance it entered with, so the pitch grid of a known
// trace is known: 200, 400 and 600 mm are on it (with 0, 1 and 2 slots
// empty), 203 and 197 mm only within 5 mm; 150 and 250 mm lie nearest to one
// pitch, 350 mm to two (a slot) and 790 mm to four (three slots), all off it.
TEST(LimitAnalytics, PitchSharesAndEmptySlotsOfAKnownTrace) {
  for (const CorrectorKind kind : kCorrectorKinds) {
    SCOPED_TRACE(CorrectorName(kind));
    batch::RunOptions o = TraceRun(kind, {200, 400, 203, 197, 600, 150, 350, 250, 790});
    o.Settings.InVel = 30;
    o.Settings.OutVel = 30;
    o.Settings.MaxVel = 0;
    o.TolerancesMm = {1, 5};
    const batch::RunResult r = batch::Run(o);
    EXPECT_EQ(r.Sum.Output.Count, 9u);
    ASSERT_EQ(r.Sum.PitchWithin.size(), 2u);
    EXPECT_EQ(r.Sum.PitchWithin[0].first, 1);
    EXPECT_DOUBLE_EQ(r.Sum.PitchWithin[0].second, 3.0 / 9);
    EXPECT_EQ(r.Sum.PitchWithin[1].first, 5);
    EXPECT_DOUBLE_EQ(r.Sum.PitchWithin[1].second, 5.0 / 9);
    EXPECT_EQ(r.Sum.EmptySlots, 7u);
  }
}

// --- The tracking corrector's rules, each where it decides -----------------------

namespace {

/// The smallest distances (mm, centre to centre) a tick closed a gap between
/// two neighbours to, of the gaps that were at least `fromMm` before it: those
/// whose follower was on First before the tick (the entry into Roll 1), and all
/// others. Neighbours on one roll keep their distance, so these are the gaps
/// that straddle an edge, which only the speeds the corrector chose can close.
struct ClosedGaps {
  double EntryMm = INFINITY, DrivenMm = INFINITY;
};

ClosedGaps ClosestClosedGaps(const batch::RunOptions& opt, double fromMm) {
  batch::Runner run(opt);
  const Simulation& sim = run.Sim();
  struct Was {
    double GapMm;
    bool FollowerOnFirst;
  };
  using Pair = std::pair<const cls_item*, const cls_item*>;  // ahead, behind
  std::map<Pair, Was> before;
  ClosedGaps closest;
  while (run.Advance()) {
    std::vector<const cls_item*> line;  // downstream first
    std::vector<bool> onFirst;
    for (std::size_t r = sim.SimRolls->Count(); r-- > 0;) {
      const auto& items = sim.SimRolls->At(r)->Items;
      for (auto it = items.rbegin(); it != items.rend(); ++it) {
        line.push_back(*it);
        onFirst.push_back(r == 0);
      }
    }
    std::map<Pair, Was> now;
    for (std::size_t k = 1; k < line.size(); ++k) {
      const Pair pair{line[k - 1], line[k]};
      const double gapMm = (line[k - 1]->GetPos() - line[k]->GetPos()) * 1000.0;
      now[pair] = {gapMm, onFirst[k]};
      const auto was = before.find(pair);
      if (was == before.end() || was->second.GapMm < fromMm || !(gapMm < was->second.GapMm - 1e-9)) continue;
      double& into = was->second.FollowerOnFirst ? closest.EntryMm : closest.DrivenMm;
      into = std::min(into, gapMm);
    }
    before = std::move(now);
  }
  return closest;
}

}  // namespace

// The tracking corrector plans no gap between two items closer than its safe
// distance of 95 mm between centres, whatever its plans ask: a roll's oldest
// item and the next roll's newest, counting the way it needs to stop closing
// at the acceleration limit, and the item still on First and the newest on
// Roll 1. The plan is made a step ahead, and a gap crossing an edge may close
// further within that step (at worst to 82.8 mm on these lines), still well
// clear of the 70 mm of an item; with a safe distance of 80 mm the same
// lines close gaps below 80 mm. On lines that try: an input faster than the output,
// which fills the line and holds every item as long as it can, a wide
// variation, weak acceleration limits, and one driven roll.
TEST(TrackingSafeGap, NoGapIsClosedBelow95Mm) {
  constexpr double kSafeGapMm = 95;
  const CorrectorKind t = CorrectorKind::Tracking;
  struct Case {
    const char* what;
    batch::RunOptions opt;
  };
  std::vector<Case> cases = {
      {"start-up", Settings(t, 3, 300, 100, 150, 90)},
      {"input faster than the output", Settings(t, 3, 250, 100, 150, 90)},
      {"300 +- 200 mm", Settings(t, 3, 300, 200, 150, 90)},
      {"max acc 10", Settings(t, 3, 300, 100, 150, 10)},
      {"1 driven roll", Settings(t, 1, 300, 100, 150, 90)},
      {"5 rolls, max acc 20", Settings(t, 5, 300, 150, 150, 20)},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.opt.DurationS = 1200;
    c.opt.Seed = 2;
    const ClosedGaps g = ClosestClosedGaps(c.opt, kSafeGapMm);
    EXPECT_GE(g.EntryMm, 80.0);
    EXPECT_GE(g.DrivenMm, 80.0);
  }
}

// Each of the tracking corrector's tuning constants, at a line where it
// decides, holds up the figure it is there for: moved either way it was tried
// (docs/correctors.md lists the values), the figure falls past the bound,
// which today's value clears. Twenty minutes on seed 2 each.
TEST(TrackingTuning, EachRuleHoldsUpTheFigureItIsFor) {
  enum class Figure { PitchShare, MinDistanceMm };
  struct Row {
    const char* rule;
    std::int32_t rolls, meanD, varD, maxVel, maxAcc;
    Figure figure;
    double atLeast;
    std::int32_t outDist = 200, outVel = 30;
  };
  const std::vector<Row> rows = {
      // An item the line cannot hold any longer lands early, off the grid, a
      // little before the most it could be held: without the rule the items
      // it cannot hold run into the ones before them (-5 mm).
      {"lands early, off the grid", 3, 250, 100, 150, 90, Figure::MinDistanceMm, 20},
      // Where one window's reach covers half the input's spread or more, it
      // lands at the shortest pitch, which frees the most hold for those
      // behind: landing 100 ms short of the most hold instead puts 58.3 % on
      // the grid ...
      {"lands at the shortest pitch where the edges keep it", 3, 250, 100, 150, 90, Figure::PitchShare, 0.62},
      // ... elsewhere 100 ms before the most it could be held: at 50 ms the
      // items after it have too little room left, and more land off the grid
      // (89.9 %) ...
      {"off grid by 100 ms, not 50", 3, 300, 200, 150, 90, Figure::PitchShare, 0.903},
      // ... and at 150 ms, or at the shortest pitch, it lands so early that
      // it comes close to the one before (21.5 mm, 32.4 mm).
      {"off grid by 100 ms, not 150", 3, 300, 200, 150, 90, Figure::MinDistanceMm, 35},
      // The settled offsets take at most 60 % of a small speed limit: at 50 %
      // the line hurries too little and more items miss their slot (87.9 %);
      // and an edge carries at most 90 % of it into the next window: at 80 %
      // (88.8 %) or without a cap (87.0 %) fewer items land on the grid.
      {"settled share 0.6, carry cap 0.9", 5, 300, 100, 5, 20, Figure::PitchShare, 0.89},
      // The hold is planned for input gaps of at least two thirds of a period:
      // planned for 60 % of one it holds too little and more land off the grid
      // (89.9 %) ...
      {"hold for 2/3 of a period, not 60 %", 3, 300, 200, 150, 90, Figure::PitchShare, 0.903},
      // ... planned for 72 % it holds too long under a weak acceleration limit
      // (22.3 %).
      {"hold for 2/3 of a period, not 72 %", 3, 300, 100, 10, 10, Figure::PitchShare, 0.24},
      // Under a weak acceleration limit the last edge takes at least a fifth of
      // the planned work: at 30 % the edges before it do too little (37.1 %).
      {"last edge's least share 0.2, not 0.3", 3, 300, 100, 150, 10, Figure::PitchShare, 0.38},
      // A line fed faster than it can hand on fills up: the held rolls never
      // run slower than a fifth of nominal, so the items filling it keep apart;
      // without that floor they come within 24 mm.
      {"held rolls at least a fifth of nominal", 3, 800, 200, 150, 90, Figure::MinDistanceMm, 60, 600, 20},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.rule);
    batch::RunOptions o = Settings(CorrectorKind::Tracking, r.rolls, r.meanD, r.varD, r.maxVel, r.maxAcc);
    o.Settings.OutDist = r.outDist;
    o.Settings.OutVel = r.outVel;
    o.DurationS = 1200;
    o.Seed = 2;
    const batch::RunResult res = batch::Run(o);
    if (r.figure == Figure::PitchShare) {
      ASSERT_FALSE(res.Sum.PitchWithin.empty());
      ASSERT_EQ(res.Sum.PitchWithin[0].first, 1);
      EXPECT_GE(res.Sum.PitchWithin[0].second, r.atLeast);
    } else {
      EXPECT_GE(res.Sum.MinDistanceMm, r.atLeast);
    }
  }
}
