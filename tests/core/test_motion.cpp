/*
 * Tests for the roll speed planner: the nominal plan, the sizing of a correction when an item is
 * handed over, the shape of that correction over time, and the chain of driven roll speeds. The
 * path through most fixture tests is build the line, reset the records, apply the start-up values,
 * then hand over an item or ask for speeds at a time. State carries over in RollData, which a plan
 * and a correction both write, in separate fields apart from what they share as input. Expected
 * numbers come from hand calculation or from a plain reference formula held here.
 */
#include "motion/Unt_motion.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "model/Unt_rolls.h"
#include "model/unt_items.h"
#include "surface/surface.h"
#include "tests/support/hooks.h"

namespace {

// Absolute tolerance for speeds and distances whose sums round; results that must be untouched are
// compared exactly instead.
constexpr double kEps = 1e-9;

// Exact comparison on purpose: "left as it was" means no rewriting, not even one that rounds
// differently. A record holding a NaN does not equal itself here. A field added to cls_RollData
// has to be added to this list too, or a change to it goes unseen by the tests that call this.
bool SameRecord(const cls_RollData& a, const cls_RollData& b) {
  return a.NomVel == b.NomVel && a.NomDist == b.NomDist && a.CorrStart == b.CorrStart &&
         a.CorrVel == b.CorrVel && a.Period == b.Period && a.AccTime == b.AccTime &&
         a.DecTime == b.DecTime && a.MaxVel == b.MaxVel && a.MaxAcc == b.MaxAcc;
}

bool IsZero(const cls_RollData& r) { return SameRecord(r, cls_RollData{}); }

/// Installs a hook that collects the planner's messages; puts the default back
/// when it goes, so no later test inherits it.
class MessageRecorder {
 public:
  std::vector<std::string> Messages;

 private:
  // Declared after Messages, so the vector exists before the hook can fire and outlives it at
  // destruction. The callback captures this, so the recorder has to stay at one address while it
  // is in use.
  testhooks::Messages hook_{[this](const std::string& text) { Messages.push_back(text); }};
};

/// A line of three driven rolls as the window builds it, and the planner over it.
/// The parameters are applied the way the window's start-up applies them only
/// when a test asks for it, so the unplanned state can be tested as well.
class MotionTest : public ::testing::Test {
 public:
  /// The window's order: the planner exists before the line is built, and the
  /// reset after the build gives it its records.
  MotionTest() {
    rolls.Build(3, 200);
    // The planner was constructed over an empty line, so until this call it has no records for the
    // rolls just built.
    motion.ResetRollData();
  }

  /// The window's start-up values: 300 / 100 mm in, 200 mm and 30 m/min out,
  /// 45 m/min in, limits 150 m/min and 90 m/min.s.
  void StartUp() {
    // MeanD, VarD and Profile are plain fields and trigger nothing when assigned; the setters
    // below re-plan by themselves.
    motion.MeanD = 300;
    motion.VarD = 100;
    motion.SetOutDist(200);
    motion.SetOutVel(30);
    motion.SetInVel(45);
    // The limit is held per minute, so 90 m/min per second becomes 90 * 60 = 5400 m/min per
    // minute.
    motion.SetCorrLimits(150, 90 * 60);
    motion.Profile = 0;
    // Needed because the assignment to Profile does not re-plan. A test that had left another
    // profile behind would otherwise keep that profile's records.
    motion.PlanRollSpeeds();
  }

  /// Puts a fresh item on roll `b`, as its newest, with the given distance to
  /// its follower.
  cls_item* ItemLeaving(std::size_t b, double distPrev) {
    // The item enters on First and is then moved to the wanted roll. Reading it back through
    // front() relies on AddItem placing the new item at the front of Items.
    items.AddItem(rolls.At(0));
    cls_item* item = items.Items.front().get();
    items.PutOnRoll(*item, rolls.At(b));
    item->SetDistPrev(distPrev);
    return item;
  }

  /// A hand-over from roll `b` at time `t` of an item `distPrev` mm ahead of
  /// its follower, alone on the roll; then it leaves the line.
  CorrectionOutcome HandOver(std::size_t b, double distPrev, double t) {
    cls_item* item = ItemLeaving(b, distPrev);
    const CorrectionOutcome done = motion.CorrectRoll(*rolls.At(b), t);
    // Taking the item off keeps the roll empty for the next hand-over. CorrectRoll reads the
    // roll's oldest item, so one left behind would be measured in place of the next.
    items.PutOnRoll(*item, nullptr);
    return done;
  }

  double Speed(std::size_t i) const { return rolls.At(i)->GetSpeed(); }

  // The order of these members matters: rolls and items are built on the panel, and the planner
  // works on rolls and items, so each is constructed after what it uses and destroyed before it.
  surface::TPanel panel{992, 89};
  cls_rolls rolls{&panel};
  cls_items items{&panel};
  cls_motion motion{rolls, items};
};

// ---------------------------------------------------------------- construction

TEST(MotionConstruction, EmptyLineGivesNoRecordsAndNoPlan) {
  surface::TPanel panel{992, 89};
  cls_rolls rolls{&panel};
  cls_items items{&panel};
  cls_motion motion{rolls, items};
  EXPECT_TRUE(motion.RollData.empty());
  EXPECT_EQ(motion.Profile, 0);
  EXPECT_EQ(motion.VelStep, 0);
  EXPECT_EQ(motion.CorrTime, 0);
  // Parameters can be set before the line exists: the plan just waits for rolls.
  motion.MeanD = 300;
  motion.SetOutDist(200);
  motion.SetOutVel(30);
  motion.SetInVel(45);
  EXPECT_EQ(motion.VelStep, 0);
  EXPECT_TRUE(motion.RollData.empty());
}

TEST_F(MotionTest, BuiltLineGivesOneZeroRecordPerRoll) {
  // Three driven rolls plus First and Last make five records, indexed like the rolls.
  ASSERT_EQ(motion.RollData.size(), 5u);
  for (const cls_RollData& r : motion.RollData) EXPECT_TRUE(IsZero(r));
}

TEST_F(MotionTest, ResetAfterGoingFromThreeToFiveRollsGivesSevenZeroRecords) {
  StartUp();
  // These two corrections leave non-zero fields behind, so a reset that only resized the records
  // would be caught.
  HandOver(2, 280, 10000);
  HandOver(3, 200, 10000);
  rolls.Clear();
  rolls.Build(5, 200);
  motion.ResetRollData();
  ASSERT_EQ(motion.RollData.size(), 7u);
  for (std::size_t i = 0; i < 7; ++i) EXPECT_TRUE(IsZero(motion.RollData.at(i))) << "record " << i;

  // The window's reset re-applies the limits and re-plans; the corrections stay gone.
  motion.SetCorrLimits(150, 5400);
  motion.PlanRollSpeeds();
  // Seven rolls have six steps between them: (30 - 45) / 6 = -2.5 m/min.
  EXPECT_DOUBLE_EQ(motion.VelStep, -15.0 / 6);
  for (const cls_RollData& r : motion.RollData) {
    EXPECT_EQ(r.CorrStart, 0);
    EXPECT_EQ(r.CorrVel, 0);
    EXPECT_EQ(r.AccTime, 0);
    EXPECT_EQ(r.DecTime, 0);
  }
  EXPECT_DOUBLE_EQ(Speed(6), 30);
}

// ---------------------------------------------------------------- nominal plan

struct ProfileCase {
  // Used both as the suffix of the generated test's name and as its printed value, so it has to be
  // unique and made of letters, digits or underscores.
  const char* name;
  std::uint8_t profile;
  // Expected speeds in m/min, one per roll from First to Last.
  std::vector<double> nomVel;
  // Expected distances in mm at those speeds over one output period. At 400 ms, 45 m/min gives 45
  // * 400 / 60 = 300 mm.
  std::vector<double> nomDist;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name where it would
// otherwise dump the bytes of the struct.
void PrintTo(const ProfileCase& c, std::ostream* os) { *os << c.name; }

class PlanProfileTest : public MotionTest, public ::testing::WithParamInterface<ProfileCase> {};

TEST_P(PlanProfileTest, StartUpValues) {
  const ProfileCase& c = GetParam();
  // Taken before any planning, so the check at the end can show that a plan does not touch a
  // driven roll's label.
  const std::string driven1Label = rolls.At(1)->SpeedLabel->Caption();
  StartUp();
  // StartUp has already planned with profile 0, so the triangular case also shows that a second
  // plan overwrites the nominal values of the first.
  motion.Profile = c.profile;
  motion.PlanRollSpeeds();

  // The step is the same for both profiles; the correction time is 200/300 of 400 ms.
  EXPECT_DOUBLE_EQ(motion.VelStep, -3.75);
  EXPECT_DOUBLE_EQ(motion.CorrTime, 800.0 / 3);
  ASSERT_EQ(motion.RollData.size(), c.nomVel.size());
  for (std::size_t i = 0; i < c.nomVel.size(); ++i) {
    const cls_RollData& r = motion.RollData.at(i);
    EXPECT_NEAR(r.NomVel, c.nomVel[i], kEps) << "record " << i;
    EXPECT_NEAR(r.NomDist, c.nomDist[i], kEps) << "record " << i;
    EXPECT_DOUBLE_EQ(r.Period, 400) << "record " << i;
    EXPECT_EQ(r.MaxVel, 150);
    EXPECT_EQ(r.MaxAcc, 5400);
  }
  // A plan writes the speeds of the two end rolls directly from their records.
  EXPECT_NEAR(Speed(0), c.nomVel.front(), kEps);
  EXPECT_NEAR(Speed(4), c.nomVel.back(), kEps);
  // The driven rolls are left to the speeds over time.
  for (std::size_t i = 1; i <= 3; ++i) EXPECT_EQ(Speed(i), 0) << "roll " << i;
  EXPECT_EQ(rolls.At(1)->SpeedLabel->Caption(), driven1Label);
}

INSTANTIATE_TEST_SUITE_P(
    Motion, PlanProfileTest,
    ::testing::Values(ProfileCase{"Linear", 0, {45, 41.25, 37.5, 33.75, 30}, {300, 275, 250, 225, 200}},
                      // Corner V1 = 52.5 two steps beyond InVel, then slope -7.5 down to OutVel.
                      ProfileCase{"Triangular", 1, {45, 52.5, 45, 37.5, 30}, {300, 350, 300, 250, 200}}),
    [](const ::testing::TestParamInfo<ProfileCase>& info) { return std::string(info.param.name); });

struct ParamCase {
  const char* what;
  // 32-bit like the planner's parameters, so the cases can sit at the limits of the type.
  std::int32_t meanD, varD, outDist, outVel, inVel;
  int driven;
  // The step in m/min and both times in ms. All three can be negative when the parameters are.
  double velStep, corrTime, period;
  std::vector<double> nomVel;  ///< linear plan, First to Last
};

// The expected values follow three formulas: the step is (OutVel - InVel) over the number of gaps
// between rolls, the period is 60000 / (OutVel * 1000 / OutDist), and the correction time is
// (MeanD - VarD) / MeanD of that period. With VarD 400 and MeanD 300 the last gives -100 / 300 *
// 400 = -133.3 ms, which shows that a negative result is kept and not clamped to zero.
TEST(MotionPlan, LinearPlanFollowsTheParameters) {
  const std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  const std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  // In the wrapping cases the largest value minus -1 becomes the smallest one, so the step is kMin
  // / 4, and kMin - 1 becomes kMax, which turns up as the numerator of the correction time.
  const std::vector<ParamCase> cases = {
      {"one driven roll takes the mean", 300, 100, 200, 30, 45, 1, -7.5, 800.0 / 3, 400, {45, 37.5, 30}},
      {"equal speeds give no step", 300, 100, 200, 30, 30, 3, 0, 800.0 / 3, 400, {30, 30, 30, 30, 30}},
      {"VarD equal to MeanD", 300, 300, 200, 30, 45, 3, -3.75, 0, 400, {45, 41.25, 37.5, 33.75, 30}},
      {"VarD above MeanD", 300, 400, 200, 30, 45, 3, -3.75, -400.0 / 3, 400, {45, 41.25, 37.5, 33.75, 30}},
      {"negative InVel", 300, 100, 200, 30, -10, 3, 10, 800.0 / 3, 400, {-10, 0, 10, 20, 30}},
      {"negative OutDist", 300, 100, -200, 30, 45, 3, -3.75, -800.0 / 3, -400, {45, 41.25, 37.5, 33.75, 30}},
      // The differences are 32-bit: they wrap rather than widen.
      {"OutVel - InVel wraps", 300, 100, 200, kMax, -1, 3, kMin / 4.0, 200.0 * 60000 / (300.0 * (kMax * 1000.0 / 200)),
       60000 / (kMax * 1000.0 / 200), {-1, -1 + kMin / 4.0, -1 + kMin / 2.0, -1 + 3 * (kMin / 4.0), -1 + double(kMin)}},
      {"MeanD - VarD wraps", kMin, 1, 200, 30, 45, 3, -3.75, kMax * 60000.0 / (kMin * 150.0), 400,
       {45, 41.25, 37.5, 33.75, 30}},
  };
  for (const ParamCase& c : cases) {
    SCOPED_TRACE(c.what);
    surface::TPanel panel{992, 89};
    cls_rolls rolls{&panel};
    cls_items items{&panel};
    rolls.Build(c.driven, 200);
    // The line is already built here, so the constructor makes the records and no reset is needed.
    cls_motion motion{rolls, items};
    // Both plain fields go in before the setters, so that the last setter plans with the complete
    // set. Until OutDist and OutVel are both non-zero, the setters leave the plan alone.
    motion.MeanD = c.meanD;
    motion.VarD = c.varD;
    motion.SetOutDist(c.outDist);
    motion.SetOutVel(c.outVel);
    motion.SetInVel(c.inVel);
    EXPECT_EQ(motion.GetInVel(), c.inVel);
    EXPECT_EQ(motion.GetOutDist(), c.outDist);
    EXPECT_DOUBLE_EQ(motion.VelStep, c.velStep);
    EXPECT_DOUBLE_EQ(motion.CorrTime, c.corrTime);
    ASSERT_EQ(motion.RollData.size(), c.nomVel.size());
    for (std::size_t i = 0; i < c.nomVel.size(); ++i) {
      const cls_RollData& r = motion.RollData.at(i);
      // The tolerance grows with the value, because speeds near 2^31 cannot be held to an absolute
      // 1e-9; kEps covers expected values of zero.
      EXPECT_NEAR(r.NomVel, c.nomVel[i], std::fabs(c.nomVel[i]) * 1e-12 + kEps) << "record " << i;
      EXPECT_DOUBLE_EQ(r.Period, c.period) << "record " << i;
      // The distance covered at the nominal speed in one output period.
      EXPECT_NEAR(r.NomDist, r.NomVel * r.Period / 60, std::fabs(r.NomDist) * 1e-12 + kEps) << "record " << i;
    }
    EXPECT_DOUBLE_EQ(rolls.At(0)->GetSpeed(), motion.RollData.front().NomVel);
    EXPECT_DOUBLE_EQ(rolls.At(rolls.Count() - 1)->GetSpeed(), motion.RollData.back().NomVel);
  }
}

TEST(MotionPlan, LineWithoutDrivenRollsPlansTriangularAsLinear) {
  surface::TPanel panel{992, 89};
  cls_rolls rolls{&panel};
  cls_items items{&panel};
  rolls.AddRoll("First", 0, 165, 29, 200);
  rolls.AddRoll("Last", 1, 165, 29, 200);
  cls_motion motion{rolls, items};
  // The second pass stores the same values again and still plans, as setters do not skip an
  // unchanged value. With two rolls there is one gap, so the step is the full 30 - 45 = -15, and
  // no driven roll exists to carry the corner of the triangle.
  for (std::uint8_t profile : {std::uint8_t{0}, std::uint8_t{1}}) {
    SCOPED_TRACE(int(profile));
    motion.Profile = profile;
    motion.MeanD = 300;
    motion.SetOutDist(200);
    motion.SetOutVel(30);
    motion.SetInVel(45);
    EXPECT_DOUBLE_EQ(motion.VelStep, -15);
    ASSERT_EQ(motion.RollData.size(), 2u);
    EXPECT_DOUBLE_EQ(motion.RollData.at(0).NomVel, 45);
    EXPECT_DOUBLE_EQ(motion.RollData.at(1).NomVel, 30);
    EXPECT_DOUBLE_EQ(motion.RollData.at(1).NomDist, 200);
    EXPECT_DOUBLE_EQ(rolls.At(1)->GetSpeed(), 30);
  }
}

TEST_F(MotionTest, GuardsLeaveThePreviousPlanAsItWas) {
  // Each entry breaks one precondition of a plan: a non-zero MeanD, OutDist and OutVel, and at
  // least one roll.
  struct Guard {
    const char* what;
    void (*apply)(MotionTest&);
  };
  const Guard guards[] = {
      {"MeanD 0", [](MotionTest& f) { f.motion.MeanD = 0; }},
      {"OutDist 0", [](MotionTest& f) { f.motion.SetOutDist(0); }},
      {"OutVel 0", [](MotionTest& f) { f.motion.SetOutVel(0); }},
      {"empty line", [](MotionTest& f) { f.rolls.Clear(); }},
  };
  for (const Guard& g : guards) {
    SCOPED_TRACE(g.what);
    // Each guard leaves a zero parameter or an empty line behind, so the line, the records and the
    // parameters are all set up again for the next one.
    rolls.Clear();
    rolls.Build(3, 200);
    motion.ResetRollData();
    StartUp();
    // Leaves a correction in the records, so the comparison below covers those fields as well as
    // the nominal ones.
    HandOver(2, 280, 10000);
    const std::vector<cls_RollData> before = motion.RollData;
    const double velStep = motion.VelStep;
    const double corrTime = motion.CorrTime;

    g.apply(*this);
    // Each of these would change every planned value if the plan ran.
    motion.VarD = 0;
    motion.Profile = 1;
    motion.SetInVel(60);
    motion.PlanRollSpeeds();

    // Exact equality, as a skipped plan must not recompute even the same numbers.
    EXPECT_EQ(motion.VelStep, velStep);
    EXPECT_EQ(motion.CorrTime, corrTime);
    ASSERT_EQ(motion.RollData.size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i)
      EXPECT_TRUE(SameRecord(motion.RollData.at(i), before.at(i))) << "record " << i;
    // The empty-line case has no end rolls left to look at.
    if (rolls.Count() > 0) {
      EXPECT_DOUBLE_EQ(Speed(0), 45);
      EXPECT_DOUBLE_EQ(Speed(4), 30);
    }
  }
  // The setter stored its value although the plan that followed was held back.
  EXPECT_EQ(motion.GetInVel(), 60);
}

TEST_F(MotionTest, SettersReplanEvenWithTheValueAlreadyStored) {
  StartUp();
  struct Setter {
    const char* what;
    void (*apply)(cls_motion&);
  };
  const Setter setters[] = {
      {"SetOutDist", [](cls_motion& m) { m.SetOutDist(m.GetOutDist()); }},
      {"SetOutVel", [](cls_motion& m) { m.SetOutVel(m.GetOutVel()); }},
      {"SetInVel", [](cls_motion& m) { m.SetInVel(m.GetInVel()); }},
  };
  for (const Setter& s : setters) {
    SCOPED_TRACE(s.what);
    // The two end speeds and one record are spoiled first. If a setter returned early on an
    // unchanged value, the spoiled numbers would still be there afterwards.
    rolls.At(0)->SetSpeed(0);
    rolls.At(4)->SetSpeed(0);
    motion.RollData.at(2).NomVel = -1;
    s.apply(motion);
    EXPECT_DOUBLE_EQ(Speed(0), 45);
    EXPECT_DOUBLE_EQ(Speed(4), 30);
    EXPECT_DOUBLE_EQ(motion.RollData.at(2).NomVel, 37.5);
  }
}

TEST_F(MotionTest, UnknownProfileReportsOncePerPlanAndKeepsTheRecords) {
  MessageRecorder recorder;
  StartUp();
  const std::vector<cls_RollData> before = motion.RollData;

  motion.Profile = 2;
  // This setter's own plan is what reports the profile, so one call gives one message.
  motion.SetInVel(60);
  ASSERT_EQ(recorder.Messages.size(), 1u);
  EXPECT_EQ(recorder.Messages.front(), "Unexpected rolls speed profile!");
  // The step and the correction time are already new; the records are not.
  EXPECT_DOUBLE_EQ(motion.VelStep, -7.5);
  for (std::size_t i = 0; i < before.size(); ++i)
    EXPECT_TRUE(SameRecord(motion.RollData.at(i), before.at(i))) << "record " << i;
  EXPECT_DOUBLE_EQ(Speed(0), 45);
  EXPECT_DOUBLE_EQ(Speed(4), 30);

  // After a reset the end rolls take the zeroed records' speeds.
  motion.ResetRollData();
  // Exactly one more message is expected from the reset and this plan together. The end rolls are
  // written from the records even for an unknown profile, so zeroed records stop them.
  motion.PlanRollSpeeds();
  EXPECT_EQ(recorder.Messages.size(), 2u);
  EXPECT_EQ(Speed(0), 0);
  EXPECT_EQ(Speed(4), 0);
}

TEST_F(MotionTest, MessagesGoToStandardErrorWithoutAHook) {
  StartUp();
  // No recorder is installed in this test, so the message has to come out through the default
  // path.
  motion.Profile = 7;
  ::testing::internal::CaptureStderr();
  motion.PlanRollSpeeds();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Unexpected rolls speed profile!"), std::string::npos) << err;
}

TEST_F(MotionTest, ReplanAndNewLimitsLeaveACorrectionInProgress) {
  StartUp();
  HandOver(2, 280, 10000);
  // A copy, not a reference: the record itself is about to be re-planned.
  const cls_RollData corr = motion.RollData.at(2);
  ASSERT_DOUBLE_EQ(corr.CorrVel, 9);

  motion.SetInVel(50);
  motion.SetOutDist(250);
  // The correction keeps its start, peak and ramps although NomVel, NomDist and Period change
  // under it.
  const cls_RollData& r = motion.RollData.at(2);
  EXPECT_EQ(r.CorrStart, corr.CorrStart);
  EXPECT_EQ(r.CorrVel, corr.CorrVel);
  EXPECT_EQ(r.AccTime, corr.AccTime);
  EXPECT_EQ(r.DecTime, corr.DecTime);
  EXPECT_EQ(r.MaxVel, 150);
  EXPECT_EQ(r.MaxAcc, 5400);
  EXPECT_DOUBLE_EQ(r.Period, 60000 / 120.0);  // the re-plan did run

  const std::vector<cls_RollData> planned = motion.RollData;
  motion.SetCorrLimits(10, 100);
  for (std::size_t i = 0; i < planned.size(); ++i) {
    // New limits reach every record at once, but nothing else moves: the ramps of the correction
    // in progress keep the size they got under the old limits.
    cls_RollData expected = planned.at(i);
    expected.MaxVel = 10;
    expected.MaxAcc = 100;
    EXPECT_TRUE(SameRecord(motion.RollData.at(i), expected)) << "record " << i;
  }
}

// ---------------------------------------------------------------- per-item correction

struct CorrCase {
  const char* what;
  // Limits are compared by magnitude and apply when strictly exceeded, so a peak of 9 passes a
  // limit of 9.
  double maxVel, maxAcc, distPrev;
  // The ramp is the limited peak divided by the limited acceleration. Cutting the peak from 9 to 5
  // leaves the acceleration at 2700, so the ramp shortens to 5 * 60000 / 2700 = 111.1 ms and a
  // plateau appears. Cutting the acceleration to 1800 stretches the ramp to 9 * 60000 / 1800 = 300
  // ms, past half the period.
  double corrVel, rampTime;
  bool speedLimited, accLimited;
};

// Roll 2 of the start-up plan: NomDist 250 mm, Period 400 ms.
const CorrCase kCorrCases[] = {
    {"gap 30 mm too large", 150, 5400, 280, 9, 200, false, false},
    {"gap nominal", 150, 5400, 250, 0, 0, false, false},
    {"gap 30 mm too small", 150, 5400, 220, -9, 200, false, false},
    {"both limits reached", 150, 5400, 1000, 150, 150 * 60000.0 / 5400, true, true},
    {"speed limit: trapezoid", 5, 5400, 280, 5, 5 * 60000.0 / 2700, true, false},
    {"speed limit keeps the sign", 5, 5400, 220, -5, 5 * 60000.0 / 2700, true, false},
    {"acc limit: ramps past half a period", 150, 1800, 280, 9, 300, false, true},
    {"acc limit: ramps past the period", 150, 600, 280, 9, 900, false, true},
    {"acc limit 0: a step", 150, 0, 280, 9, 0, false, true},
    {"speed limit 0: uncorrected", 0, 5400, 280, 0, 0, true, false},
    {"equal magnitudes pass", 9, 2700, 280, 9, 200, false, false},
    {"negative speed limit flips the sign", -5, 5400, 280, -5, -5 * 60000.0 / 2700, true, false},
    {"negative acc limit flips the sign", 150, -1800, 280, 9, -300, false, true},
    {"negative limits not reached", -150, -5400, 280, 9, 200, false, false},
};

// The case with both limits: an error of 750 mm asks for 225 m/min at 67500 m/min per minute, is
// cut to 150 and 5400, and so ramps for 150 * 60000 / 5400 = 1666.7 ms. Where the peak is zero,
// the ramps must come out as 0 and not as the NaN of 0 / 0.
TEST_F(MotionTest, CorrectionIsSizedFromTheGapAndLimited) {
  StartUp();
  for (const CorrCase& c : kCorrCases) {
    SCOPED_TRACE(c.what);
    motion.SetCorrLimits(c.maxVel, c.maxAcc);
    // Taken after the new limits are in, so the correction is the only difference left to find.
    const std::vector<cls_RollData> before = motion.RollData;
    const CorrectionOutcome done = HandOver(2, c.distPrev, 10000);

    const cls_RollData& r = motion.RollData.at(2);
    EXPECT_EQ(r.CorrStart, 10000);
    EXPECT_NEAR(r.CorrVel, c.corrVel, kEps);
    EXPECT_NEAR(r.AccTime, c.rampTime, 1e-9);
    EXPECT_EQ(r.DecTime, r.AccTime);
    // A correction counts as sized even when its peak is zero, as with a nominal gap.
    EXPECT_TRUE(done.Sized);
    EXPECT_EQ(done.SpeedLimited, c.speedLimited);
    EXPECT_EQ(done.AccLimited, c.accLimited);

    // Only the four correction fields of the roll being left are written.
    for (std::size_t i = 0; i < before.size(); ++i) {
      cls_RollData expected = before.at(i);
      if (i == 2) {
        expected.CorrStart = r.CorrStart;
        expected.CorrVel = r.CorrVel;
        expected.AccTime = r.AccTime;
        expected.DecTime = r.DecTime;
      }
      EXPECT_TRUE(SameRecord(motion.RollData.at(i), expected)) << "record " << i;
    }
  }
}

TEST_F(MotionTest, UnlimitedCorrectionMovesTheFollowerByTheError) {
  StartUp();
  HandOver(3, 190, 10000);  // NomDist 225: 35 mm too close
  const cls_RollData& r = motion.RollData.at(3);
  // Integrate the offset over the period: m/min x ms / 60 = mm.
  double area = 0;
  // Midpoint sampling is exact on straight lines. With slices of 0.01 ms the triangle's corner at
  // 200 ms falls on a slice boundary, so just rounding remains. The peak is 120 * -35 / 400 =
  // -10.5 m/min and the area -10.5 * 400 / 2 / 60 = -35 mm.
  const int steps = 40000;
  for (int k = 0; k < steps; ++k) {
    const double t = 10000 + (k + 0.5) * 400.0 / steps;
    area += cls_motion::CorrOffset(r, t) * (400.0 / steps) / 60;
  }
  EXPECT_NEAR(area, -35, 1e-3);
}

TEST_F(MotionTest, CorrectionReadsTheOldestItemOfTheRoll) {
  StartUp();
  ItemLeaving(1, 300);  // oldest, being handed over
  // Reading this newer item by mistake would drive the correction to the 150 m/min limit instead
  // of 7.5.
  ItemLeaving(1, 9999);
  motion.CorrectRoll(*rolls.At(1), 500);
  // NomDist 275 on roll 1: 25 mm too large.
  EXPECT_DOUBLE_EQ(motion.RollData.at(1).CorrVel, 120.0 * 25 / 400);
}

TEST_F(MotionTest, HandOverFromFirstChangesNothing) {
  StartUp();
  // Gives one record a correction, so the comparison also shows that other rolls' corrections
  // survive.
  HandOver(2, 280, 9000);
  const std::vector<cls_RollData> before = motion.RollData;
  // The distance is far from nominal, so any correction made for First would stand out.
  const CorrectionOutcome done = HandOver(0, 1000, 10000);
  for (std::size_t i = 0; i < before.size(); ++i)
    EXPECT_TRUE(SameRecord(motion.RollData.at(i), before.at(i))) << "record " << i;
  EXPECT_FALSE(done.Sized);
}

TEST_F(MotionTest, HandOverFromTheLastDrivenRollCorrectsIt) {
  StartUp();
  // Roll 3 has a nominal distance of 225 mm, so 255 is 30 mm too large and gives 9 m/min.
  HandOver(3, 255, 10000);
  EXPECT_DOUBLE_EQ(motion.RollData.at(3).CorrVel, 9);
  // Last never gets a correction of its own.
  const cls_RollData& last = motion.RollData.at(4);
  EXPECT_EQ(last.CorrStart, 0);
  EXPECT_EQ(last.CorrVel, 0);
  EXPECT_EQ(last.AccTime, 0);
}

TEST_F(MotionTest, SecondHandOverReplacesTheFirst) {
  StartUp();
  HandOver(2, 280, 10000);
  // At 10100 the first correction stands at 4.5 m/min on its way up, so replacing it makes the
  // offset jump back to zero.
  HandOver(2, 220, 10100);
  const cls_RollData& r = motion.RollData.at(2);
  EXPECT_EQ(r.CorrStart, 10100);
  EXPECT_DOUBLE_EQ(r.CorrVel, -9);
  // Nothing of the first one is left: the new offset starts from zero.
  EXPECT_EQ(cls_motion::CorrOffset(r, 10099), 0);
  // 50 ms into a ramp of 200 ms towards -9 gives -9 * 50 / 200 = -2.25.
  EXPECT_DOUBLE_EQ(cls_motion::CorrOffset(r, 10150), -2.25);
  EXPECT_EQ(cls_motion::CorrOffset(r, 10500), 0);
}

TEST_F(MotionTest, RecordWithoutPeriodGetsNoCorrection) {
  // Not planned (all parameters 0), or a period that is not a number.
  const double periods[] = {0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()};
  for (double period : periods) {
    SCOPED_TRACE(period);
    motion.ResetRollData();
    // The reset zeroed the limits too. They are put back so that a zero correction cannot be
    // explained by limits of zero.
    motion.SetCorrLimits(150, 5400);
    motion.RollData.at(2).Period = period;
    // Leftovers of an earlier correction: they have to be cleared, not merely left unused, since
    // CorrOffset would go on reading them.
    motion.RollData.at(2).CorrVel = 3;
    motion.RollData.at(2).AccTime = 7;
    const CorrectionOutcome done = HandOver(2, 280, 10000);
    const cls_RollData& r = motion.RollData.at(2);
    // The start time is stamped even though nothing was sized.
    EXPECT_EQ(r.CorrStart, 10000);
    EXPECT_EQ(r.CorrVel, 0);
    EXPECT_EQ(r.AccTime, 0);
    EXPECT_EQ(r.DecTime, 0);
    EXPECT_FALSE(done.Sized);
    for (double t : {9000.0, 10000.0, 10001.0, 20000.0}) EXPECT_EQ(cls_motion::CorrOffset(r, t), 0);
  }
}

// ---------------------------------------------------------------- offsets over time

struct OffsetPoint {
  double t, offset;
};
struct OffsetShape {
  const char* what;
  double corrVel, rampTime;
  std::vector<OffsetPoint> points;
};

// The offset rises over AccTime, holds until Period - DecTime and falls to zero at Period. Ramps
// of 300 ms overlap in a period of 400: the rise runs to its peak of 9, then the offset drops at
// once to 9 * 100 / 300 = 3 and falls from there. Ramps of 900 ms keep rising after the period is
// over, giving 4 at 400 ms, and end abruptly after the peak.
TEST(MotionOffset, ShapesOfOneCorrection) {
  const double ramp111 = 1000.0 / 9;  // 5 m/min at 2700 (m/min)/min
  const std::vector<OffsetShape> shapes = {
      {"triangle",
       9,
       200,
       {{9999, 0}, {10000, 0}, {10100, 4.5}, {10200, 9}, {10300, 4.5}, {10399, 0.045}, {10400, 0}, {12000, 0}}},
      {"negative triangle", -9, 200, {{10100, -4.5}, {10200, -9}, {10399, -0.045}, {10400, 0}}},
      {"trapezoid at the speed limit",
       5,
       ramp111,
       {{10050, 2.25},
        {10000 + ramp111, 5},
        {10200, 5},
        {10400 - ramp111, 5},
        {10400 - ramp111 / 2, 2.5},
        {10400, 0}}},
      {"ramps longer than half a period",
       9,
       300,
       {{10150, 4.5}, {10300, 9}, {10300.000001, 9 * 99.999999 / 300}, {10350, 1.5}, {10400, 0}}},
      {"ramps longer than the period",
       9,
       900,
       {{10400, 4}, {10450, 4.5}, {10900, 9}, {10900.000001, 0}, {11000, 0}}},
      {"both limits", 150, 150 * 60000.0 / 5400, {{10000 + 2500.0 / 3, 75}, {11666, 150 * 1666 / (5000.0 / 3)}, {11667, 0}}},
      {"no ramps: a step over the whole period",
       9,
       0,
       {{9999.999, 0}, {10000, 9}, {10200, 9}, {10400, 9}, {10400.001, 0}}},
  };
  for (const OffsetShape& s : shapes) {
    SCOPED_TRACE(s.what);
    cls_RollData r;
    r.CorrStart = 10000;
    r.Period = 400;
    r.CorrVel = s.corrVel;
    r.AccTime = r.DecTime = s.rampTime;
    for (const OffsetPoint& p : s.points)
      EXPECT_NEAR(cls_motion::CorrOffset(r, p.t), p.offset, 1e-6) << "t = " << p.t;
  }
  // A zero record contributes nothing, at any time.
  for (double t : {-1.0, 0.0, 1.0, 1e9}) EXPECT_EQ(cls_motion::CorrOffset(cls_RollData{}, t), 0);
}

// The offset's tests taken one after the other, the first that holds giving the
// answer: the shape as it reads in words. CorrOffset picks among all the
// phases' values instead, and the speed chain works two records at a time; both
// must give these bits for every record and time.
double OffsetTestsInTurn(const cls_RollData& r, double t) {
  // Time since the hand-over, in ms.
  const double d = t - r.CorrStart;
  // Written as a negation so that a NaN time gives 0 too; d < 0 would let it through.
  if (!(d >= 0)) return 0;
  // Tested before the end of the period, which is why a long ramp goes on rising past it. A NaN
  // AccTime also lands here and gives NaN. The zero check avoids 0 / 0 at the very start, and -0.0
  // passes it as well. The product is formed before the division; swapping them would change the
  // last bits and the cases that overflow.
  if (!(d > r.AccTime)) return r.AccTime == 0 ? r.CorrVel : r.CorrVel * d / r.AccTime;
  // With overlapping ramps this limit already lies behind d, so the plateau is skipped.
  if (d <= r.Period - r.DecTime) return r.CorrVel;
  if (d >= r.Period) return 0;
  // A DecTime of zero gets this far when Period is NaN, because both comparisons above are then
  // false. The check returns the peak, so a record with no correction still gives 0 and not NaN.
  return r.DecTime == 0 ? r.CorrVel : r.CorrVel * (r.Period - d) / r.DecTime;
}

// Comparing bits tells 0 from -0 and lets a NaN match an identical NaN, neither of which == does.
std::uint64_t Bits(double v) { return std::bit_cast<std::uint64_t>(v); }

struct EdgeCase {
  const char* what;
  double corrVel, period, accTime, decTime;
  // Times are absolute, so a case at 10300 looks 300 ms into the correction.
  double t;  ///< ms; CorrStart is 10000
};

/// Records and times at the edges of the phases, and past them.
std::vector<EdgeCase> OffsetEdgeCases() {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The nearest doubles on either side of an edge, to catch a < used where <= is meant.
  const double justBefore = std::nextafter(10000.0, 0.0);
  const double justAfterRampUp = std::nextafter(10200.0, 1e9);
  // In the last two cases 1e300 * 1e10 exceeds the range of a double, so the result is infinite
  // although the true quotient would fit. They pin down the order of multiplying and dividing.
  return {
      {"before the start", 9, 400, 200, 200, 9999},
      {"just before the start", 9, 400, 200, 200, justBefore},
      {"at the start", 9, 400, 200, 200, 10000},
      {"on the ramp up", 9, 400, 200, 200, 10100},
      {"at the end of the ramp up", 9, 400, 200, 200, 10200},
      {"just past the end of the ramp up", 9, 400, 200, 200, justAfterRampUp},
      {"on the ramp down", 9, 400, 200, 200, 10399},
      {"at the end of the period", 9, 400, 200, 200, 10400},
      {"past the end of the period", 9, 400, 200, 200, 10401},
      {"negative peak on the ramp down", -9, 400, 200, 200, 10300},
      {"plateau: end of the ramp up", 5, 400, 100, 100, 10100},
      {"plateau: start of the ramp down", 5, 400, 100, 100, 10300},
      {"plateau: on the ramp down", 5, 400, 100, 100, 10300.5},
      {"AccTime 0 at the start", 9, 400, 0, 200, 10000},
      {"AccTime 0 just after the start", 9, 400, 0, 200, 10000.000000001},
      {"AccTime -0 at the start", 9, 400, -0.0, 200, 10000},
      {"DecTime 0 before the end", 9, 400, 200, 0, 10399},
      {"DecTime 0 at the end of the period", 9, 400, 200, 0, 10400},
      {"DecTime 0 past the end", 9, 400, 200, 0, 10400.001},
      {"no ramps at the start", 9, 400, 0, 0, 10000},
      {"no ramps mid-period", 9, 400, 0, 0, 10200},
      {"ramps of 300: where the ramp down would start", 9, 400, 300, 300, 10100},
      {"ramps of 300: at the end of the ramp up", 9, 400, 300, 300, 10300},
      {"ramps of 300: past the ramp up", 9, 400, 300, 300, 10350},
      {"ramps of 300: at the end of the period", 9, 400, 300, 300, 10400},
      {"ramps longer than the period, past the period", 9, 400, 900, 900, 10450},
      {"ramps longer than the period, past the ramp up", 9, 400, 900, 900, 10901},
      {"negative ramps", 9, 400, -100, -100, 10050},
      {"zero record", 0, 0, 0, 0, 10050},
      {"NaN time", 9, 400, 200, 200, nan},
      {"infinite time", 9, 400, 200, 200, inf},
      {"minus infinite time", 9, 400, 200, 200, -inf},
      {"NaN peak", nan, 400, 200, 200, 10100},
      {"NaN ramp up", 9, 400, nan, 200, 10100},
      {"NaN ramp down", 9, 400, 200, nan, 10300},
      {"NaN period", 9, nan, 200, 200, 10300},
      {"infinite period", 9, inf, 200, 200, 10300},
      {"infinite ramps", 9, 400, inf, inf, 10300},
      {"product past the largest double", 1e300, 4e10, 2e10, 2e10, 1e10 + 10000},
      {"product past the largest double on the way down", -1e300, 4e10, 2e10, 2e10, 3e10 + 10000},
  };
}

cls_RollData EdgeRecord(const EdgeCase& c) {
  cls_RollData r;
  r.CorrStart = 10000;
  r.CorrVel = c.corrVel;
  r.Period = c.period;
  r.AccTime = c.accTime;
  r.DecTime = c.decTime;
  return r;
}

TEST(MotionOffset, PickingAmongThePhasesGivesTheBitsOfTheTestsInTurn) {
  for (const EdgeCase& c : OffsetEdgeCases()) {
    const cls_RollData r = EdgeRecord(c);
    const double t = c.t;
    const double got = cls_motion::CorrOffset(r, t);
    const double want = OffsetTestsInTurn(r, t);
    EXPECT_EQ(Bits(got), Bits(want)) << c.what << ": " << got << " instead of " << want;
  }
}

TEST(MotionSpeeds, TwoRollsAtATimeGiveTheBitsOfOneAtATime) {
  // Every place a record can take in the chain: first or second of a pair, or
  // the roll left over after the pairs, on lines of one to four driven rolls.
  // The other rolls carry an ordinary correction part way down its ramp.
  cls_RollData ordinary;
  // Unlike the tested record this one starts at 9900 and has a negative peak, so mixing up the two
  // halves of a pair changes the result. At 10200 it is 300 ms in and gives -4.5 * 100 / 200 =
  // -2.25.
  ordinary.CorrStart = 9900;
  ordinary.CorrVel = -4.5;
  ordinary.Period = 400;
  ordinary.AccTime = ordinary.DecTime = 200;
  // One driven roll is a leftover alone, two make a pair, three a pair and a leftover, four make
  // two pairs.
  for (int driven = 1; driven <= 4; ++driven) {
    surface::TPanel panel{992, 89};
    cls_rolls rolls{&panel};
    cls_items items{&panel};
    rolls.Build(driven, 200);
    cls_motion motion{rolls, items};
    const std::size_t last = rolls.Count() - 1;
    // Set directly, as no plan runs here and the records are filled by hand.
    motion.VelStep = -3.75;
    for (const EdgeCase& c : OffsetEdgeCases()) {
      for (std::size_t k = 1; k < last; ++k) {
        for (std::size_t i = 1; i < last; ++i) motion.RollData.at(i) = i == k ? EdgeRecord(c) : ordinary;
        // Last is the fixed end of the chain, so the sum below starts from the same 30.
        rolls.At(last)->SetSpeed(30);
        const double t = c.t;
        motion.UpdateRollSpeeds(t);
        double want = 30;
        for (std::size_t i = last - 1; i >= 1; --i) {
          // The grouping matters for the bits: offset minus step is formed first and then added to
          // the speed of the roll after it. VelStep is negative on a slowing line, so speeds rise
          // towards First, and a NaN offset spreads to all rolls on that side.
          want += cls_motion::CorrOffset(motion.RollData.at(i), t) - motion.VelStep;
          EXPECT_EQ(Bits(rolls.At(i)->GetSpeed()), Bits(want))
              << c.what << ", " << driven << " driven rolls, record on roll " << k << ", speed of roll " << i;
        }
      }
    }
  }
}

TEST_F(MotionTest, SpeedsHangFromLastInSteps) {
  StartUp();
  struct Case {
    const char* what;
    // Several hand-overs in one case fall at the same time but on different rolls.
    std::vector<std::pair<std::size_t, double>> handOvers;  ///< roll, DistPrev at t = 10000
    double t;
    double roll1, roll2, roll3;
  };
  const Case cases[] = {
      {"no corrections", {}, 10200, 41.25, 37.5, 33.75},
      {"9 m/min on roll 2", {{2, 280}}, 10200, 50.25, 46.5, 33.75},
      {"before the correction starts", {{2, 280}}, 9950, 41.25, 37.5, 33.75},
      {"offsets on two rolls add up", {{2, 280}, {3, 265}}, 10200, 62.25, 58.5, 45.75},
      {"opposite offsets", {{1, 305}, {3, 195}}, 10100, 41.25 - 4.5 + 4.5, 37.5 - 4.5, 33.75 - 4.5},
      // 67.5 m/min slower, acc limited: the ramp reaches it at 750 ms.
      {"speeds are not limited", {{3, 0}}, 10750, 41.25 - 67.5, 37.5 - 67.5, 33.75 - 67.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // StartUp alone would keep the corrections of the previous case, since a plan leaves those
    // fields as they are.
    motion.ResetRollData();
    StartUp();
    for (const auto& [roll, distPrev] : c.handOvers) HandOver(roll, distPrev, 10000);
    // Each roll takes the speed of the next one, minus the step, plus its own offset. With 9 on
    // roll 2 at its peak: roll 3 runs at 30 + 3.75 = 33.75, roll 2 at 33.75 + 3.75 + 9 = 46.5 and
    // roll 1 at 50.25. An offset therefore also moves the rolls before it, but not those after it.
    motion.UpdateRollSpeeds(c.t);
    EXPECT_NEAR(Speed(1), c.roll1, kEps);
    EXPECT_NEAR(Speed(2), c.roll2, kEps);
    EXPECT_NEAR(Speed(3), c.roll3, kEps);
    EXPECT_DOUBLE_EQ(Speed(0), 45);
    EXPECT_DOUBLE_EQ(Speed(4), 30);
  }
}

TEST(MotionSpeeds, ShortLinesWriteNoRoll) {
  // With at most First and Last there is no driven roll, so the chain has nothing to write.
  for (int rollCount : {0, 1, 2}) {
    SCOPED_TRACE(rollCount);
    surface::TPanel panel{992, 89};
    cls_rolls rolls{&panel};
    cls_items items{&panel};
    for (int i = 0; i < rollCount; ++i) rolls.AddRoll(i == 0 ? "First" : "Last", i, 165, 29, 200);
    cls_motion motion{rolls, items};
    // A mark the chain would not produce, so any write to a roll shows.
    for (std::size_t i = 0; i < rolls.Count(); ++i) rolls.At(i)->SetSpeed(12.5);
    motion.VelStep = -3.75;
    motion.UpdateRollSpeeds(100);
    for (std::size_t i = 0; i < rolls.Count(); ++i) EXPECT_EQ(rolls.At(i)->GetSpeed(), 12.5);
  }
}

// ---------------------------------------------------------------- index errors

TEST_F(MotionTest, IndexingPastTheRecordsThrows) {
  StartUp();
  // A rebuilt line without the reset that follows it: more rolls than records.
  rolls.Clear();
  rolls.Build(5, 200);
  // The roll needs an item, because an empty roll throws the same exception type and would hide
  // the cause being tested.
  ItemLeaving(5, 280);
  // Five records have indices 0 to 4, while the rebuilt line has seven rolls, so index 5 is the
  // first one out of range.
  EXPECT_THROW(motion.CorrectRoll(*rolls.At(5), 10000), std::out_of_range);
  EXPECT_THROW(motion.UpdateRollSpeeds(10000), std::out_of_range);
  EXPECT_THROW(motion.PlanRollSpeeds(), std::out_of_range);
  // Nothing was written into the records that do exist by the failed correction.
  EXPECT_EQ(motion.RollData.at(4).CorrStart, 0);
}

TEST_F(MotionTest, HandOverFromAnEmptyRollThrows) {
  StartUp();
  EXPECT_THROW(motion.CorrectRoll(*rolls.At(2), 10000), std::out_of_range);
  // The start time is still zero, so the missing item is noticed before anything is written to the
  // record.
  EXPECT_EQ(motion.RollData.at(2).CorrStart, 0);
}

}  // namespace
