#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "text/num_text.h"
#include "sim/simulation.h"
#include "tests/support/hooks.h"

namespace {

/// Records what each tick did, as the monitor and the batch tool read it.
struct Recorder {
  std::vector<double> in, out;
  std::vector<double> spacings;
  std::vector<double> arrivals, departures;
  int corrections = 0;
  void Read(const StepEvents& e) {
    for (const StepEvents::HandOver& h : e.HandOvers()) corrections += h.Correction.Sized ? 1 : 0;
    for (const StepEvents::Departure& d : e.Departures()) {
      out.push_back(d.DistPrevMm);
      departures.push_back(d.TimeMs);
    }
    for (const StepEvents::Arrival& a : e.Arrivals()) {
      if (!std::isnan(a.InputMm)) in.push_back(a.InputMm);
      arrivals.push_back(a.TimeMs);
      spacings.push_back(a.NextSpacingMm);
    }
  }
};

/// A simulation started the way the window starts, with a fixed seed.
struct SimFixture : ::testing::Test {
  testhooks::Separator separator;
  Simulation sim{992, 89};
  Recorder rec;
  void SetUp() override {
    sim.Seed(12345);
    sim.StartUp(SimSettings{});
  }
  /// A tick or a step alone, and what it did into `rec`.
  void Tick() { rec.Read(sim.Tick()); }
  void Step() {
    sim.StepSimulation();
    rec.Read(sim.Events());
  }
  void RunTicks(int n) {
    for (int i = 0; i < n; ++i) Tick();
  }
  cls_roll& Roll(std::size_t i) { return *sim.SimRolls->At(i); }
  /// A new item (the newest of the stream) on roll `i` at `posM`, for the step's
  /// hand-over rules; the clock stands still so only the hand-overs act.
  cls_item& PutOn(std::size_t i, double posM) {
    sim.SimTimeStep = 0;
    sim.SimItems->AddItem(&Roll(0));
    cls_item* item = sim.SimItems->Items.front().get();
    sim.SimItems->PutOnRoll(*item, &Roll(i));
    item->SetPos(posM);
    return *item;
  }
  /// The line run a while, then no more arrivals, so the stream's order stays
  /// put while a test moves its items about; the stream.
  auto& RunThenStopArrivals() {
    sim.Start();
    RunTicks(400);
    sim.ArrivalsEnded = true;
    return sim.SimItems->Items;
  }
  /// Just past roll `i`'s right edge, where its oldest item is handed on, m.
  double PastRightEdge(std::size_t i, double byM = 0.001) {
    return (Roll(i).GetLeft() + Roll(i).GetWidth()) / sim.SimSpaceRatio + byM;
  }

  /// Every invariant of the stream, the rolls' queues and the caches.
  void ExpectInvariants() { EXPECT_NO_THROW(sim.Validate()); }
};

TEST_F(SimFixture, StartUpPlansTheDefaultLine) {
  EXPECT_EQ(sim.SimTimeStep, 25);
  EXPECT_EQ(sim.SimSpaceRatio, 200);
  ASSERT_EQ(sim.SimRolls->Count(), 5u);
  EXPECT_EQ(Roll(0).GetSpeed(), 45);
  EXPECT_EQ(Roll(4).GetSpeed(), 30);
  const DerivedTexts d = sim.Derived();
  EXPECT_EQ(d.CorrTime, "266.667");
  EXPECT_EQ(d.InRate, "150");
  EXPECT_EQ(d.OutRate, "150");
  EXPECT_EQ(sim.SimMotion->RollData.at(2).MaxAcc, 5400);
  EXPECT_FALSE(sim.Running);
}

TEST_F(SimFixture, FirstTickAfterResetBringsOneItemAndNoRates) {
  SimLabels before = sim.Labels();
  EXPECT_EQ(before.SimTime, "0.00");
  EXPECT_EQ(before.InRateC, "0 / 0");

  sim.Start();
  Tick();
  EXPECT_EQ(sim.SimTime, 25);
  EXPECT_EQ(sim.ItemsEntered, 1u);
  ASSERT_EQ(sim.SimItems->Items.size(), 1u);
  const SimLabels l = sim.Labels();
  EXPECT_EQ(l.SimTime, "0.03");
  EXPECT_EQ(l.TotItems, "1");
  EXPECT_EQ(l.PassingItems, "1");
  EXPECT_EQ(l.InRateC, "0.0 / 0.0");
  EXPECT_TRUE(rec.in.empty()) << "the first arrival logs no input distance";

  const cls_item& item = *sim.SimItems->Items.front();
  EXPECT_EQ(item.GetPos(), 0);
  EXPECT_EQ(item.GetRoll(), &Roll(0));
  EXPECT_EQ(item.GetDistPrev(), sim.NextSpacing);
  EXPECT_GE(sim.NextSpacing, 200);
  EXPECT_LE(sim.NextSpacing, 400);
  EXPECT_DOUBLE_EQ(sim.NextArrivalTime, 25 + sim.NextSpacing * 60 / 45.0);
}

TEST_F(SimFixture, RatesUseTheMeanOverMeasuredRates) {
  sim.Start();
  double expectedMean = 0;
  std::size_t seen = 0;
  for (int tick = 0; tick < 4000 && rec.spacings.size() < 12; ++tick) {
    Tick();
    if (rec.spacings.size() == seen) continue;
    seen = rec.spacings.size();
    if (seen < 2) continue;
    const double inst = 45.0 * 1000 / rec.spacings[seen - 2];
    const double n = static_cast<double>(seen);
    expectedMean = ((n - 2) * expectedMean + inst) / (n - 1);
    EXPECT_DOUBLE_EQ(sim.InRateInst, inst) << "arrival " << seen;
    EXPECT_DOUBLE_EQ(sim.InRateMean, expectedMean) << "arrival " << seen;
    if (seen == 2) {
      EXPECT_EQ(sim.InRateMean, sim.InRateInst);
    }
  }
  ASSERT_EQ(rec.spacings.size(), 12u);
}

TEST_F(SimFixture, SpacingsCoverTheWholeShownRangeAndAverageTheMean) {
  sim.Start();
  // Draw many spacings straight from the arrival rule by forcing an arrival at every tick.
  double lo = 1 << 30, hi = 0;
  double sum = 0;
  const int draws = 20000;
  for (int i = 0; i < draws; ++i) {
    sim.NextArrivalTime = 0;
    Tick();
    lo = std::min(lo, sim.NextSpacing);
    hi = std::max(hi, sim.NextSpacing);
    sum += sim.NextSpacing;
    if (sim.SimItems->Items.size() > 50) sim.ResetSim(150, 90), sim.Start();
  }
  EXPECT_EQ(lo, 200);
  EXPECT_EQ(hi, 400);
  EXPECT_NEAR(sum / draws, 300, 2.0);
}

TEST_F(SimFixture, NoVariationGivesPeriodicArrivals) {
  sim.ApplyVarD(0, true);
  sim.Start();
  RunTicks(16 * 6 + 1);
  ASSERT_EQ(rec.arrivals.size(), 7u);
  for (std::size_t i = 0; i < rec.arrivals.size(); ++i) {
    EXPECT_EQ(rec.arrivals[i], 25 + 400.0 * i);
    EXPECT_EQ(rec.spacings[i], 300);
  }
}

TEST_F(SimFixture, ItemAdvancesOnFirstAtItsSpeed) {
  sim.Start();
  Tick();
  const cls_item& item = *sim.SimItems->Items.back();
  for (int step = 1; step <= 5; ++step) {
    Tick();
    EXPECT_NEAR(item.GetPos(), 0.01875 * step, 1e-12);
    EXPECT_EQ(item.Left(), static_cast<int>(std::floor(item.GetPos() * 200 + 0.5)));
  }
}

TEST_F(SimFixture, NewestItemKeepsItsDrawnSpacingUntilTheNextArrives) {
  sim.Start();
  Tick();
  const cls_item* first = sim.SimItems->Items.front().get();
  const double drawn = first->GetDistPrev();
  while (sim.ItemsEntered < 2) {
    Tick();
    if (sim.ItemsEntered < 2) {
      EXPECT_EQ(first->GetDistPrev(), drawn);
    }
  }
  Tick();
  EXPECT_NEAR(first->GetDistPrev(), (first->GetPos() - sim.SimItems->Items.front()->GetPos()) * 1000, 1e-9);
}

TEST_F(SimFixture, OneItemCrossingTheLineCorrectsEveryDrivenRollOnce) {
  sim.Start();
  Tick();
  sim.NextArrivalTime = 1e300;  // no second item
  int ticks = 0;
  while (!sim.SimItems->Items.empty() && ticks++ < 10000) {
    Tick();
    ExpectInvariants();
  }
  ASSERT_TRUE(sim.SimItems->Items.empty());
  EXPECT_EQ(rec.corrections, 3);
  const auto& rd = sim.SimMotion->RollData;
  EXPECT_EQ(rd.at(0).CorrStart, 0) << "First is never corrected";
  EXPECT_EQ(rd.at(4).CorrStart, 0) << "leaving Last asks for no correction";
  for (int i = 1; i <= 3; ++i) EXPECT_GT(rd.at(i).CorrStart, rd.at(i - 1).CorrStart) << "roll " << i;
  ASSERT_EQ(rec.out.size(), 1u);
  EXPECT_TRUE(Roll(4).Items.empty());
  EXPECT_EQ(rec.departures.size(), 1u);
}

// Every tick's list accounts for the stream: what the step moved, less what
// left, plus what entered, is what the line holds; and a warmed-up run keeps
// the lists in the room they already have.
TEST_F(SimFixture, EachTickListsWhatItDidInTheRoomItAlreadyHas) {
  sim.Start();
  RunTicks(400);
  const StepEvents& e = sim.Events();
  const void* const room[] = {e.HandOvers().data(), e.Departures().data(), e.Arrivals().data()};
  std::uint64_t entered = sim.ItemsEntered, left = rec.departures.size();
  for (int tick = 0; tick < 8000; ++tick) {
    const std::size_t before = sim.SimItems->Count();
    ASSERT_EQ(&sim.Tick(), &e);
    ASSERT_EQ(e.Moved(), before);
    ASSERT_EQ(e.Moved() - e.Departures().size() + e.Arrivals().size(), sim.SimItems->Count());
    entered += e.Arrivals().size();
    left += e.Departures().size();
    for (const StepEvents::HandOver& h : e.HandOvers()) ASSERT_LT(h.FromRoll + 1, sim.SimRolls->Count());
  }
  EXPECT_EQ(entered, sim.ItemsEntered);
  EXPECT_EQ(entered - left, sim.SimItems->Count());
  EXPECT_GT(left, 400u);
  const void* const after[] = {e.HandOvers().data(), e.Departures().data(), e.Arrivals().data()};
  EXPECT_TRUE(std::equal(std::begin(room), std::end(room), std::begin(after)));
  sim.ResetSim(0, 0);
  EXPECT_TRUE(e.Arrivals().empty() && e.Departures().empty() && e.HandOvers().empty()) << "a reset empties the list";
}

TEST_F(SimFixture, LongRunKeepsTheLineConsistent) {
  sim.Start();
  for (int tick = 0; tick < 20000; ++tick) {
    Tick();
    ExpectInvariants();
    ASSERT_LT(sim.SimItems->Items.size(), 40u);
  }
  EXPECT_EQ(rec.in.size(), rec.arrivals.size() - 1) << "one input line per arrival from the second on";
  EXPECT_EQ(rec.out.size(), rec.departures.size());
  EXPECT_EQ(rec.arrivals.size(), rec.departures.size() + sim.SimItems->Items.size());
  // The input lines are the drawn spacings, one arrival behind.
  for (std::size_t i = 0; i < rec.in.size(); ++i) ASSERT_EQ(rec.in[i], rec.spacings[i]);
}

TEST_F(SimFixture, AnItemCentredExactlyOnAnEdgeStays) {
  sim.SimItems->AddItem(&Roll(0));
  cls_item& item = *sim.SimItems->Items.front();
  sim.SimTimeStep = 0;
  const int h = item.Width() / 2;
  item.SetPos((Roll(0).GetLeft() + Roll(0).GetWidth() - h) / sim.SimSpaceRatio);
  Step();
  EXPECT_EQ(item.GetRoll(), &Roll(0));
  item.SetPos(item.GetPos() + 1e-9);
  Step();
  EXPECT_EQ(item.GetRoll(), &Roll(1));
}

// --- The step's hand-over rules ----------------------------------------------------

TEST_F(SimFixture, OneItemPerStepCrossesAnEdgeAndTheNextOneWaits) {
  cls_item& older = PutOn(1, PastRightEdge(1, 0.004));
  cls_item& newer = PutOn(1, PastRightEdge(1, 0.002));
  Step();
  EXPECT_EQ(older.GetRoll(), &Roll(2));
  EXPECT_EQ(newer.GetRoll(), &Roll(1)) << "a second item past the same edge waits for the next step";
  EXPECT_EQ(rec.corrections, 1);
  Step();
  EXPECT_EQ(newer.GetRoll(), &Roll(2));
  EXPECT_EQ(rec.corrections, 2);
  ExpectInvariants();
}

TEST_F(SimFixture, AnItemCrossingSeveralEmptyRollsInOneStepCorrectsEachOnce) {
  cls_item& item = PutOn(1, PastRightEdge(3));
  sim.SimTime = 1234;
  Step();
  EXPECT_EQ(item.GetRoll(), &Roll(4));
  EXPECT_EQ(rec.corrections, 3);
  for (std::size_t r = 1; r <= 3; ++r) EXPECT_EQ(sim.SimMotion->RollData.at(r).CorrStart, 1234) << "roll " << r;
  EXPECT_EQ(sim.SimMotion->RollData.at(4).CorrStart, 0) << "Last is not corrected";
  ExpectInvariants();
}

TEST_F(SimFixture, RaisingTheSpaceRatioMovesItemsForwardWithCorrections) {
  cls_item& item = PutOn(1, PastRightEdge(1, -0.05));  // on Roll 1, short of its edge
  Step();
  ASSERT_EQ(item.GetRoll(), &Roll(1));
  // The line keeps its pixels; the item keeps its metres, so it now lies further along.
  sim.ApplySpaceRatio(400);
  Step();
  EXPECT_NE(item.GetRoll(), &Roll(1));
  EXPECT_GE(rec.corrections, 1);
  EXPECT_EQ(rec.corrections, item.GetRoll()->Index - 1) << "one correction for every roll it left";
  ExpectInvariants();
}

TEST_F(SimFixture, LoweringTheSpaceRatioSendsItemsBackWithoutCorrections) {
  sim.SimItems->AddItem(&Roll(0));
  cls_item* item = sim.SimItems->Items.front().get();
  sim.SimItems->PutOnRoll(*item, &Roll(2));
  item->SetPos(2.0);  // 400 px at 200 pix/m: on Roll 2
  sim.SimTimeStep = 0;
  sim.ApplySpaceRatio(100);  // now 200 px: on Roll 1
  EXPECT_EQ(item->Width(), 7);
  Step();
  EXPECT_EQ(item->GetRoll(), &Roll(1));
  EXPECT_EQ(item->Left(), 200);
  Step();
  EXPECT_EQ(item->GetRoll(), &Roll(1));
  EXPECT_EQ(rec.corrections, 0);
  EXPECT_EQ(Roll(1).Shape->Hint(), "2.2 m");
}

TEST_F(SimFixture, StandingInputConveyorLetsNothingIn) {
  sim.ApplyInVel(0);
  sim.Start();
  RunTicks(100);
  EXPECT_EQ(sim.ItemsEntered, 0u);
  EXPECT_TRUE(sim.SimItems->Items.empty());
  sim.ApplyInVel(45);
  Tick();
  EXPECT_EQ(sim.ItemsEntered, 1u);
}

// --- The arrival clock: each item is due one interval after the one before was due.

TEST(ArrivalClock, InputRateIsTheTheoreticalMean) {
  struct Case {
    const char* what;
    std::int32_t meanD, varD;
  };
  // 301 mm at 45 m/min is due every 401.33 ms, never on a 25 ms tick; the
  // random spacings average the mean. Rounding every interval up to the next
  // tick brought about 145.5 items per minute instead of 150.
  const Case cases[] = {{"periodic off the tick", 301, 0}, {"random", 300, 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Simulation sim(992, 89);
    sim.Seed(1);
    SimSettings st;
    st.MeanD = c.meanD;
    st.VarD = c.varD;
    sim.StartUp(st);
    Recorder rec;
    sim.Start();
    while (rec.arrivals.size() < 12000) rec.Read(sim.Tick());
    const double measured = (rec.arrivals.size() - 1) * 60000.0 / (rec.arrivals.back() - rec.arrivals.front());
    const double theoretical = 45.0 * 1000 / c.meanD;  // what lblInRate shows, before rounding
    EXPECT_NEAR(measured / theoretical, 1.0, 0.005) << measured << " items/min";
  }
}

TEST_F(SimFixture, JustEnteredItemsLieTheDrawnSpacingApart) {
  sim.Start();
  std::size_t checked = 0;
  std::int32_t drawn = 0;
  std::uint32_t entered = 0;
  for (int tick = 0; tick < 20000; ++tick) {
    Tick();
    if (sim.ItemsEntered == entered) continue;
    entered = sim.ItemsEntered;
    const auto& stream = sim.SimItems->Items;
    if (stream.size() >= 2 && stream.at(1)->GetRoll() == &Roll(0)) {
      EXPECT_NEAR((stream.at(1)->GetPos() - stream.at(0)->GetPos()) * 1000, drawn, 1e-6) << "arrival " << entered;
      ++checked;
    }
    // No item starts further in than one step's travel.
    EXPECT_LE(stream.front()->GetPos(), 45.0 / 60000 * 25 + 1e-15);
    EXPECT_EQ(stream.front()->Left(), static_cast<int>(std::floor(stream.front()->GetPos() * 200 + 0.5)));
    drawn = sim.NextSpacing;
  }
  EXPECT_GT(checked, 1000u);
}

TEST(ArrivalClock, IntervalsShorterThanTheStepRestartAtTheTick) {
  // 100 ms steps and spacings of 1 to 59 mm at 45 m/min (1.3 to 79 ms): every
  // tick is late, and a backlog would push items ever further in.
  Simulation sim(992, 89);
  sim.Seed(3);
  SimSettings st;
  st.TimeRatio = 2000;
  st.MeanD = 30;
  st.VarD = 29;
  sim.StartUp(st);
  sim.Start();
  for (int tick = 1; tick <= 300; ++tick) {
    sim.Tick();
    ASSERT_EQ(sim.ItemsEntered, static_cast<std::uint32_t>(tick));
    const cls_item& newest = *sim.SimItems->Items.front();
    EXPECT_LE(newest.GetPos(), 45.0 / 60000 * 100 + 1e-15) << "tick " << tick;
    EXPECT_LE(sim.NextArrivalTime, sim.SimTime + 100) << "tick " << tick;
  }
}

TEST_F(SimFixture, TheScheduleRestartsWhenFirstHasStood) {
  // First stands for a long while, or for the one tick just before the item
  // falls due: then it enters less than a step late, but First has not carried
  // the items for the whole interval.
  for (const int standTicks : {100, 1}) {
    SCOPED_TRACE(standTicks);
    sim.ResetSim(150, 90);
    sim.Start();
    RunTicks(200);
    while (!(sim.NextArrivalTime > sim.SimTime + 30 && sim.NextArrivalTime < sim.SimTime + 50)) Tick();
    const std::uint32_t before = sim.ItemsEntered;
    sim.ApplyInVel(0);
    RunTicks(standTicks);
    EXPECT_EQ(sim.ItemsEntered, before);
    sim.ApplyInVel(45);
    Tick();
    ASSERT_EQ(sim.ItemsEntered, before + 1) << "the overdue item enters at the first moving tick";
    EXPECT_EQ(sim.SimItems->Items.front()->GetPos(), 0) << "at the left edge, not where the clock says";
    EXPECT_DOUBLE_EQ(sim.NextArrivalTime, sim.SimTime + sim.NextSpacing * 60 / 45.0);
  }
}

TEST_F(SimFixture, PauseKeepsAndStopResets) {
  sim.Start();
  RunTicks(40);
  sim.Pause();
  EXPECT_FALSE(sim.Running);
  EXPECT_EQ(sim.SimTime, 1000);
  const auto items = sim.SimItems->Items.size();
  sim.Start();
  EXPECT_TRUE(sim.Running);
  EXPECT_EQ(sim.SimTime, 1000);
  EXPECT_EQ(sim.SimItems->Items.size(), items);
  sim.Stop(150, 90);
  EXPECT_FALSE(sim.Running);
  EXPECT_EQ(sim.SimTime, 0);
  EXPECT_EQ(sim.ItemsEntered, 0u);
  EXPECT_TRUE(sim.SimItems->Items.empty());
  for (std::size_t i = 1; i + 1 < sim.SimRolls->Count(); ++i) EXPECT_EQ(Roll(i).GetSpeed(), 0);
  EXPECT_EQ(Roll(0).GetSpeed(), 45) << "the reset's plan sets the end rolls again";
  EXPECT_EQ(sim.Labels().InRateC, "0 / 0");
}

TEST_F(SimFixture, FieldBoundsClamp) {
  struct Case {
    const char* name;
    std::int32_t in, expected;
    std::int32_t (*apply)(Simulation&, std::int32_t);
  };
  const Case cases[] = {
      {"rolls low", 0, 1, [](Simulation& s, std::int32_t v) { return s.ApplyNumRolls(v, 150, 90); }},
      {"rolls high", 12, 9, [](Simulation& s, std::int32_t v) { return s.ApplyNumRolls(v, 150, 90); }},
      {"mean", 0, 1, [](Simulation& s, std::int32_t v) { return s.ApplyMeanD(v); }},
      {"out dist", -5, 1, [](Simulation& s, std::int32_t v) { return s.ApplyOutDist(v); }},
      {"in vel", -10, 0, [](Simulation& s, std::int32_t v) { return s.ApplyInVel(v); }},
      {"out vel", -1, 1, [](Simulation& s, std::int32_t v) { return s.ApplyOutVel(v); }},
      {"out vel 0", 0, 1, [](Simulation& s, std::int32_t v) { return s.ApplyOutVel(v); }},
      {"time ratio", -3, 0, [](Simulation& s, std::int32_t v) { return s.ApplyTimeRatio(v); }},
      {"space ratio", 0, 1, [](Simulation& s, std::int32_t v) { return s.ApplySpaceRatio(v); }},
  };
  for (const Case& c : cases) EXPECT_EQ(c.apply(sim, c.in), c.expected) << c.name;
  EXPECT_EQ(sim.SimRolls->Count(), 11u);
}

TEST_F(SimFixture, LoweringTheMeanClampsTheVariation) {
  EXPECT_EQ(sim.ApplyVarD(500, true), 299);
  EXPECT_EQ(sim.ApplyMeanD(50), 50);
  EXPECT_EQ(sim.SimMotion->VarD, 49);
  EXPECT_EQ(sim.ApplyVarD(-1, true), 0);
}

}  // namespace

namespace {

struct Geometry {
  int Left, Top, Width, Height;
  friend bool operator==(const Geometry&, const Geometry&) = default;
};

std::vector<Geometry> PanelGeometry(const Simulation& sim) {
  std::vector<Geometry> g;
  for (const surface::TControl* c : sim.Panel.Controls()) g.push_back({c->Left(), c->Top(), c->Width(), c->Height()});
  return g;
}

// An item the stream holds but no roll carries keeps still, its older
// neighbour's distance is measured to where it stands, and back on its roll it
// moves with it again; the items around it move all the while.
TEST_F(SimFixture, AnItemOffEveryRollKeepsStillAndIsMeasuredWhereItStands) {
  auto& items = RunThenStopArrivals();
  ASSERT_GE(items.size(), 3u);
  cls_item& off = *items.at(1);
  cls_roll* roll = off.GetRoll();
  sim.SimItems->PutOnRoll(off, nullptr);
  sim.Validate();
  const double stands = off.GetPos(), newer = items.at(0)->GetPos(), older = items.at(2)->GetPos();
  for (int i = 0; i < 3; ++i) Tick();
  EXPECT_EQ(off.GetPos(), stands);
  EXPECT_GT(items.at(0)->GetPos(), newer);
  EXPECT_GT(items.at(2)->GetPos(), older);
  EXPECT_EQ(items.at(2)->GetDistPrev(), (items.at(2)->GetPos() - stands) * 1000);

  sim.SimItems->PutOnRoll(off, roll);
  Tick();
  EXPECT_GT(off.GetPos(), stands);
  // Refreshed by the step again: its distance, its hint and its place.
  EXPECT_EQ(off.GetDistPrev(), (off.GetPos() - items.at(0)->GetPos()) * 1000);
  EXPECT_EQ(off.Hint(), numtext::FormatFixed(off.GetPos(), 15, 3) + " m\n" +
                            numtext::FormatFixed(off.GetDistPrev(), 8, 1) + " mm");
  EXPECT_EQ(off.Left(), surface::ToPixel(off.GetPos() * sim.SimSpaceRatio));
  ExpectInvariants();
}

// Moving an item by hand between two steps leaves its own and its older
// neighbour's distances as the last step set them; the next step measures
// both anew.
TEST_F(SimFixture, AnItemMovedByHandKeepsTheDistancesOfTheLastStep) {
  auto& items = RunThenStopArrivals();
  ASSERT_GE(items.size(), 3u);
  cls_item& moved = *items.at(1);
  cls_item& older = *items.at(2);
  const double olderMm = older.GetDistPrev(), ownMm = moved.GetDistPrev();
  moved.SetPos(moved.GetPos() + 0.05);
  EXPECT_EQ(older.GetDistPrev(), olderMm);
  EXPECT_EQ(moved.GetDistPrev(), ownMm);
  Tick();
  EXPECT_EQ(older.GetDistPrev(), (older.GetPos() - moved.GetPos()) * 1000);
  EXPECT_EQ(moved.GetDistPrev(), (moved.GetPos() - items.at(0)->GetPos()) * 1000);
}

/// An item's left edge is worked out only when somebody looks. Between two looks
/// the panel is resized, the space ratio changed and the anchors applied, and
/// many ticks pass: the geometry must be what looking at every tick gives, also
/// after the edits (which must use the pending place, not the stale one).
TEST(SimLateGeometry, LookingRarelyGivesTheGeometryOfLookingEveryTick) {
  Simulation watched{992, 89}, unwatched{992, 89};
  for (Simulation* s : {&watched, &unwatched}) {
    s->Seed(99);
    s->StartUp(SimSettings{});
    s->Start();
  }
  auto edit = [](Simulation& s, int tick) {
    if (tick == 700) s.Panel.SetSize(700, 89);
    if (tick == 1400) s.ApplySpaceRatio(150);
    if (tick == 2100) s.Panel.SetSize(1500, 120);
    if (tick == 2800) s.ApplySpaceRatio(300);
  };
  for (int tick = 1; tick <= 3500; ++tick) {
    edit(watched, tick);
    edit(unwatched, tick);
    watched.Tick();
    unwatched.Tick();
    const std::vector<Geometry> every = PanelGeometry(watched);
    if (tick % 997 == 0 || tick == 3500) {
      ASSERT_EQ(PanelGeometry(unwatched), every) << "tick " << tick;
    }
  }
  // Where an item is now also decides where the panel's anchors keep it.
  watched.Panel.SetSize(900, 60);
  unwatched.Panel.SetSize(900, 60);
  EXPECT_EQ(PanelGeometry(unwatched), PanelGeometry(watched));
}

}  // namespace
