#include "motion/drive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr double kNone = DriveLimits::kNone;
constexpr double kEps = 1e-9;

/// The speeds a drive holds over successive cycles while `asked` is asked of it
/// every cycle, from standstill.
std::vector<double> Speeds(const DriveLimits& limits, double asked, double cycleMs, int cycles,
                           DriveState state = {}) {
  std::vector<double> v;
  for (int k = 0; k < cycles; ++k) {
    state = FollowDrive(limits, state, asked, cycleMs).State;
    v.push_back(state.SpeedMMin);
  }
  return v;
}

struct ApproachCase {
  const char* what;
  DriveLimits limits;
  double fromMMin;
  double askedMMin;
  double cycleMs;
  std::vector<double> expected;  // worked out by hand from the rule in the header
};

TEST(Drive, ApproachesTheAskedSpeedAsFastAsItsLimitsAllowWithoutPassingIt) {
  const std::vector<ApproachCase> cases = {
      // 300 m/min per s over 25 ms is 7.5 m/min a cycle.
      {"acceleration bound", {-kNone, kNone, 300, kNone}, 0, 30, 25, {7.5, 15, 22.5, 30, 30}},
      {"acceleration bound, braking", {-kNone, kNone, 300, kNone}, 30, 10, 25, {22.5, 15, 10, 10}},
      // Jerk 100 m/min per s^2 over 100 ms: the acceleration moves by 10 m/min per s a
      // cycle (1 m/min of speed); the acceleration stops at 20. Speed gains 1, 2, 2, 1:
      // from 3 with acceleration 20 it can brake to 0 over 5 -> 6 only by taking 20
      // once more (3 -> 5) and then 10 (5 -> 6).
      {"jerk and acceleration bound", {-kNone, kNone, 20, 100}, 0, 6, 100, {1, 3, 5, 6, 6}},
      {"jerk and acceleration bound, downwards", {-kNone, kNone, 20, 100}, 6, 0, 100, {5, 3, 1, 0, 0}},
      // Jerk only: gains 1, 2, 3, 2, 1 reach 9; stopping after 1, 2, 3 needs 2 + 1 more.
      {"jerk bound only", {-kNone, kNone, kNone, 100}, 0, 9, 100, {1, 3, 6, 8, 9, 9}},
      {"the range clamps the speed asked", {0, 120, kNone, kNone}, 100, 150, 25, {120, 120}},
      {"never backwards unless allowed", {0, 120, kNone, kNone}, 10, -51, 25, {0, 0}},
      {"backwards where allowed", {}, 10, -51, 25, {-51}},
  };
  for (const ApproachCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<double> got =
        Speeds(c.limits, c.askedMMin, c.cycleMs, static_cast<int>(c.expected.size()), {c.fromMMin, 0});
    ASSERT_EQ(got.size(), c.expected.size());
    for (std::size_t k = 0; k < got.size(); ++k) EXPECT_NEAR(got[k], c.expected[k], kEps) << "cycle " << k;
    // Once there, it is there exactly.
    EXPECT_EQ(got.back(), c.expected.back());
  }
}

TEST(Drive, AnUnboundedDriveGivesTheSpeedAskedToTheBitAndClipsNothing) {
  const DriveLimits none;
  ASSERT_TRUE(none.Unbounded());
  DriveState s{12.345678901234567, -3};
  for (double asked : {37.123456789012345, -51.0, 0.1 + 0.2, 1e-300, 9999.0}) {
    const DriveCycle c = FollowDrive(none, s, asked, 37.5);
    EXPECT_EQ(c.State.SpeedMMin, asked);
    EXPECT_FALSE(c.Clipped);
    s = c.State;
  }
  // Limits wide enough never to bind give the same bits.
  const DriveLimits wide{-1e6, 1e6, 1e9, 1e12};
  EXPECT_FALSE(wide.Unbounded());
  const DriveCycle c = FollowDrive(wide, {30, 0}, 30.000000000000004, 25);
  EXPECT_EQ(c.State.SpeedMMin, 30.000000000000004);
  EXPECT_FALSE(c.Clipped);
}

TEST(Drive, ClippedIsTheSpeedGivenDifferingFromTheSpeedAsked) {
  const DriveLimits acc{-kNone, kNone, 300, kNone};
  EXPECT_TRUE(FollowDrive(acc, {0, 0}, 30, 25).Clipped);    // 7.5 of 30
  EXPECT_FALSE(FollowDrive(acc, {0, 0}, 7.5, 25).Clipped);  // exactly the most it can
  EXPECT_TRUE(FollowDrive({0, 120, kNone, kNone}, {0, 0}, 121, 25).Clipped);
  // A drive that cannot take its acceleration back in time passes the speed by
  // the least it can, and that is a clip too: at 5 m/min gaining 20 m/min per s
  // with a jerk step of 10 it gains at least 10 x 0.1 s.
  const DriveCycle over = FollowDrive({-kNone, kNone, 20, 100}, {5, 20}, 5, 100);
  EXPECT_NEAR(over.State.SpeedMMin, 6, kEps);
  EXPECT_TRUE(over.Clipped);
}

TEST(Drive, ASpeedThatIsNoNumberLeavesTheDriveWhereItIs) {
  const DriveCycle c = FollowDrive({0, 120, 300, 6000}, {40, 0}, std::nan(""), 25);
  EXPECT_EQ(c.State.SpeedMMin, 40);
  EXPECT_TRUE(c.Clipped);
}

TEST(Drive, AnyAskedSequenceStaysWithinTheRangeAccelerationAndJerk) {
  struct Bounds {
    DriveLimits limits;
    double cycleMs;
  };
  const std::vector<Bounds> table = {
      {{0, 120, 300, 6000}, 25},
      {{-20, 80, 50, kNone}, 10},
      {{0, 200, kNone, 1000}, 50},
      {{0, 120, 300, 6000}, 1},
  };
  std::mt19937 rng(7);
  for (const Bounds& b : table) {
    const double dtS = b.cycleMs / 1000;
    DriveState s{0, 0};
    for (int k = 0; k < 5000; ++k) {
      // Steps, ramps and noise, well outside the range too.
      const double asked = std::uniform_real_distribution<double>(-60, 260)(rng) * ((k / 200) % 2);
      const DriveCycle c = FollowDrive(b.limits, s, asked, b.cycleMs);
      const double acc = (c.State.SpeedMMin - s.SpeedMMin) / dtS;
      ASSERT_NEAR(acc, c.State.AccMMinS, 1e-6) << "the acceleration reported is the speed's change";
      ASSERT_LE(std::fabs(acc), b.limits.MaxAccMMinS * (1 + 1e-12) + 1e-9) << "cycle " << k;
      ASSERT_LE(std::fabs(acc - s.AccMMinS) / dtS, b.limits.MaxJerkMMinS2 * (1 + 1e-9) + 1e-6) << "cycle " << k;
      ASSERT_GE(c.State.SpeedMMin, b.limits.MinSpeedMMin - 1e-9) << "cycle " << k;
      ASSERT_LE(c.State.SpeedMMin, b.limits.MaxSpeedMMin + 1e-9) << "cycle " << k;
      s = c.State;
    }
  }
}

TEST(Drive, ASteadySpeedAskedIsReachedWithoutPassingIt) {
  // From standstill to 120 at 300 m/min per s and 6000 m/min per s^2, 25 ms a cycle:
  // never above 120, there in well under a second, and there exactly.
  const DriveLimits d{0, 120, 300, 6000};
  const std::vector<double> v = Speeds(d, 120, 25, 40);
  for (double s : v) ASSERT_LE(s, 120);
  EXPECT_EQ(v.back(), 120);
  // 0.4 s of full acceleration plus the jerk's 0.05 s ramps in and out.
  std::size_t reached = 0;
  while (v[reached] != 120) ++reached;
  EXPECT_NEAR((reached + 1) * 0.025, 120.0 / 300 + 300.0 / 6000, 0.0251);
}

struct WindowCase {
  const char* what;
  DriveLimits limits;
  DriveState now;
  double gripAccMMinS;
  double minMMin, maxMMin;  // worked out by hand from the rule in the header; Min above Max: empty
};

TEST(Drive, TheWindowIsEverySpeedTheDriveGivesExactlyAndTheGripFollows) {
  const double grip = GripAccMMinS(0.3);  // 4.4145 m/min over 25 ms
  const std::vector<WindowCase> cases = {
      {"no bound", {}, {30, 0}, kNone, -kNone, kNone},
      {"the range", {0, 120, kNone, kNone}, {100, 0}, kNone, 0, 120},
      // 300 m/min per s over 25 ms: 7.5 m/min either way.
      {"the acceleration", {-kNone, kNone, 300, kNone}, {30, 0}, kNone, 22.5, 37.5},
      // One jerk step, 6000 x 0.025 = 150 m/min per s, of 0: 3.75 m/min either way.
      {"the jerk, to hold after", {-kNone, kNone, kNone, 6000}, {30, 0}, kNone, 26.25, 33.75},
      // Gaining 150 m/min per s, it can take from 0 to 150 (300 less one jerk step).
      {"the jerk from the acceleration it has", {-kNone, kNone, 300, 6000}, {30, 150}, kNone, 30, 33.75},
      {"the grip", {}, {30, 0}, grip, 30 - 4.4145, 30 + 4.4145},
      {"the grip inside the jerk", {0, 120, 300, 6000}, {30, 0}, GripAccMMinS(0.1), 30 - 1.4715, 30 + 1.4715},
      {"the range below the acceleration", {0, 120, 300, kNone}, {2, 0}, kNone, 0, 9.5},
      // Gaining 300 with a jerk step of 100 a drive can neither hold nor come back within one.
      {"none: pushed past its jerk", {-kNone, kNone, 300, 4000}, {30, 300}, kNone, 1, 0},
  };
  for (const WindowCase& c : cases) {
    SCOPED_TRACE(c.what);
    const SpeedWindow w = DriveWindow(c.limits, c.now, 25, c.gripAccMMinS);
    if (c.minMMin > c.maxMMin) {
      EXPECT_TRUE(w.Empty());
      EXPECT_EQ(w.Nearest(31), 31) << "an empty window leaves the speed as asked";
      continue;
    }
    for (const auto& [got, want] : {std::pair{w.MinMMin, c.minMMin}, std::pair{w.MaxMMin, c.maxMMin}}) {
      if (std::isfinite(want)) EXPECT_NEAR(got, want, 1e-12);
      else EXPECT_EQ(got, want);
    }
    // Its ends are given exactly and followed; a little further out is not both.
    const auto exact = [&](double v) {
      const DriveCycle d = FollowDrive(c.limits, c.now, v, 25);
      return !d.Clipped && d.State.SpeedMMin == v && !FollowGrip(c.now.SpeedMMin, v, c.gripAccMMinS, 25).Slipping;
    };
    for (const double end : {w.MinMMin, w.MaxMMin}) {
      if (!std::isfinite(end)) continue;
      EXPECT_TRUE(exact(end)) << end;
      const double out = end + (end == w.MinMMin ? -1e-9 : 1e-9);
      EXPECT_FALSE(exact(out)) << out;
    }
    EXPECT_EQ(w.Nearest(1e6), std::min(1e6, w.MaxMMin));
    EXPECT_EQ(w.Nearest(-1e6), std::max(-1e6, w.MinMMin));
  }
}

struct HoldCase {
  const char* what;
  DriveLimits limits;
  DriveState now;
  double askedMMin;
  double cycleMs;
  bool holds;  // FollowDriveHold's answer
};

/// Bits, not values: a hold must leave -0 as -0 and every NaN as it was.
bool SameBits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

// The hold is FollowDriveInCycle's answer for a drive at rest asked its own
// speed; where it says so, the full rule must give the same state to the bit.
TEST(Drive, AHeldSpeedIsWhatTheFullRuleGivesToTheBit) {
  const double tiny = std::numeric_limits<double>::denorm_min();
  const std::vector<HoldCase> cases = {
      {"at rest, no bound", {}, {30, 0}, 30, 25, true},
      {"at rest, every bound finite", {-1e5, 1e5, 1e7, 1e9}, {30, 0}, 30, 25, true},
      {"standing at 0", {0, 120, 300, 6000}, {0, 0}, 0, 25, true},
      {"standing at -0", {0, 120, 300, 6000}, {-0.0, 0}, -0.0, 25, true},
      {"-0 asked of a drive at +0: other bits", {0, 120, 300, 6000}, {0, 0}, -0.0, 25, false},
      {"at the top of its range", {0, 120, 300, 6000}, {120, 0}, 120, 25, true},
      {"at the bottom of its range", {-50, 120, 300, 6000}, {-50, 0}, -50, 25, true},
      {"above its range", {0, 120, 300, 6000}, {130, 0}, 130, 25, false},
      {"below its range", {0, 120, 300, 6000}, {-1, 0}, -1, 25, false},
      {"still accelerating", {0, 120, 300, 6000}, {30, 7.5}, 30, 25, false},
      {"an acceleration of -0 is not rest", {0, 120, 300, 6000}, {30, -0.0}, 30, 25, false},
      {"another speed asked", {0, 120, 300, 6000}, {30, 0}, std::nextafter(30.0, 31.0), 25, false},
      {"infinite speed", {}, {kNone, 0}, kNone, 25, false},
      {"no number", {}, {std::nan(""), 0}, std::nan(""), 25, false},
      {"a jerk step that rounds to 0", {0, 120, 300, tiny}, {30, 0}, 30, 25, true},
      {"the shortest cycle", {0, 120, 300, 6000}, {30, 0}, 30, 0.05, true},
      {"the longest cycle", {0, 120, 300, 6000}, {30, 0}, 30, 60000, true},
      {"the least speed a double has", {}, {tiny, 0}, tiny, 25, true},
      {"the largest finite speed", {}, {std::numeric_limits<double>::max(), 0}, std::numeric_limits<double>::max(),
       25, true},
  };
  for (const HoldCase& c : cases) {
    SCOPED_TRACE(c.what);
    const DriveCycleTime cycle(c.cycleMs);
    const DriveLaw law(c.limits, cycle);
    EXPECT_EQ(FollowDriveHold(law, c.now, c.askedMMin), c.holds);
    if (!c.holds) continue;
    DriveState next{-1, -1};
    ASSERT_TRUE(FollowDriveInCycle(law, c.now, c.askedMMin, cycle, next));
    EXPECT_TRUE(SameBits(next.SpeedMMin, c.now.SpeedMMin)) << next.SpeedMMin;
    EXPECT_TRUE(SameBits(next.AccMMinS, c.now.AccMMinS)) << next.AccMMinS;
    const DriveCycle full = FollowDrive(c.limits, c.now, c.askedMMin, c.cycleMs);
    EXPECT_FALSE(full.Clipped);
    EXPECT_TRUE(SameBits(full.State.SpeedMMin, c.now.SpeedMMin) && SameBits(full.State.AccMMinS, c.now.AccMMinS));
    EXPECT_FALSE(FollowGrip(c.now.SpeedMMin, c.askedMMin, GripAccMMinS(0.3), c.cycleMs).Slipping);
  }
}

// Two drives at once, a drive a lane: each lane must be what FollowDriveInCycle
// gives that drive alone, whether it reaches its speed and the state to the
// bit, whatever the other lane holds; the cases sit at the clamp's and the
// reach's edges, the signs of 0, the infinities and NaN.
TEST(Drive, TwoDrivesAtOnceFollowAsEachDoesAlone) {
  const double big = std::numeric_limits<double>::max();
  const double tiny = std::numeric_limits<double>::denorm_min();
  const double nan = std::nan("");
  const DriveLimits bounded{0, 120, 300, 6000};
  struct Lane {
    const char* what;
    DriveLimits limits;
    DriveState now;
    double askedMMin;
  };
  const std::vector<Lane> lanes = {
      {"at rest, asked its speed", bounded, {30, 0}, 30},
      {"no bound, a jump", {}, {0, 0}, 90},
      {"within the reach", bounded, {30, 0}, 30.1},
      {"just beyond the jerk's reach", bounded, {30, 0}, 30 + 6000 * 0.025 * 0.025 * 1.0001},
      {"at the jerk's reach", {-kNone, kNone, kNone, 6000}, {30, 0}, 30 + 6000 * 0.025 * 0.025},
      {"beyond the acceleration", bounded, {30, 0}, 120},
      {"asked above the range", {0, 40, kNone, kNone}, {30, 0}, 50},
      {"asked below the range", {0, 40, kNone, kNone}, {30, 0}, -5},
      {"-0 asked of +0", bounded, {0, 0}, -0.0},
      {"+0 asked of -0", bounded, {-0.0, 0}, 0},
      {"-0 the bottom of the range", {-0.0, 120, 300, 6000}, {0, 0}, 0},
      {"an acceleration of -0", bounded, {30, -0.0}, 30},
      {"slowing down within the jerk", bounded, {30, 7.5}, 30.1},
      {"no number asked", bounded, {30, 0}, nan},
      {"an infinite speed asked", {}, {30, 0}, kNone},
      {"at an infinite speed", {}, {kNone, 0}, kNone},
      {"at no number", {}, {nan, 0}, 30},
      {"a range above its top", {120, 0, 300, 6000}, {30, 0}, 60},
      {"a range of no number", {nan, nan, 300, 6000}, {30, 0}, 30},
      {"an acceleration of no number", {0, 120, nan, 6000}, {30, 0}, 30},
      {"a jerk step that rounds to 0", {0, 120, 300, tiny}, {30, 0}, 30},
      {"the largest speeds", {}, {big, 0}, -big},
      {"the least speed a double has", {}, {0, 0}, tiny},
  };
  const DriveCycleTime cycle(25);
  const Pair perS = Pair::Both(cycle.PerS);
  for (const Lane& lo : lanes)
    for (const Lane& hi : lanes) {
      SCOPED_TRACE(std::string(lo.what) + " beside " + hi.what);
      const DriveLaw lawLo(lo.limits, cycle), lawHi(hi.limits, cycle);
      Pair nextV, nextAcc;
      const unsigned reached = Bits(FollowDrivePairInCycle(
          DriveLawPair(lawLo, lawHi), Pair::Of(lo.now.SpeedMMin, hi.now.SpeedMMin),
          Pair::Of(lo.now.AccMMinS, hi.now.AccMMinS), Pair::Of(lo.askedMMin, hi.askedMMin), perS, nextV, nextAcc));
      const auto alone = [&](const Lane& l, const DriveLaw& law, unsigned bit, double v, double acc) {
        DriveState next{-1, -1};
        const bool in = FollowDriveInCycle(law, l.now, l.askedMMin, cycle, next);
        EXPECT_EQ((reached & bit) != 0, in) << "lane " << bit;
        if (in && (reached & bit) != 0) {
          EXPECT_TRUE(SameBits(v, next.SpeedMMin) && SameBits(acc, next.AccMMinS))
              << "lane " << bit << ": " << v << ", " << acc << " against " << next.SpeedMMin << ", " << next.AccMMinS;
        }
      };
      alone(lo, lawLo, 1u, nextV.Lo(), nextAcc.Lo());
      alone(hi, lawHi, 2u, nextV.Hi(), nextAcc.Hi());
    }
  // Where the range is one, the clamp is std::clamp's.
  for (const double v : {-1.0, -0.0, 0.0, 5.0, 120.0, 121.0, kNone, -kNone})
    EXPECT_TRUE(SameBits(ClampSpeed(v, 0, 120), std::clamp(v, 0.0, 120.0))) << v;
}

// A drive that nothing bounds: the short path must answer as the full rule
// does, to the bit, at every state a run can leave it in, infinite and NaN
// accelerations and reaches that overflow included.
TEST(Drive, AFreeDriveGivesWhatTheFullRuleGivesToTheBit) {
  const double big = std::numeric_limits<double>::max();
  const double nan = std::nan("");
  const std::vector<DriveState> states = {{0, 0},      {30, 7.5},  {-0.0, -0.0}, {big, big}, {-big, kNone},
                                          {30, -kNone}, {30, nan},  {kNone, 0},   {nan, 0}};
  const std::vector<double> asked = {0, -0.0, 30, 30.000001, -big, big, kNone, -kNone, nan};
  const std::vector<double> cycles = {25, 60000, 0.05, std::numeric_limits<double>::denorm_min()};
  for (const double cycleMs : cycles) {
    const DriveCycleTime cycle(cycleMs);
    const DriveLaw law(DriveLimits{}, cycle);
    ASSERT_TRUE(law.Free());
    for (const DriveState& now : states)
      for (const double a : asked) {
        SCOPED_TRACE(std::to_string(cycleMs) + " ms, at " + std::to_string(now.SpeedMMin) + " and " +
                     std::to_string(now.AccMMinS) + ", asked " + std::to_string(a));
        DriveState free{-1, -1}, full{-1, -1};
        const bool in = FollowDriveInCycle(law, now, a, cycle, full);
        ASSERT_EQ(FollowDriveFree(now, a, cycle, free), in);
        if (in) {
          EXPECT_TRUE(SameBits(free.SpeedMMin, full.SpeedMMin) && SameBits(free.AccMMinS, full.AccMMinS));
        }
      }
  }
  // Any finite bound of the range or the reach makes a law that is not free.
  for (const DriveLimits& bounded : {DriveLimits{0, kNone, kNone, kNone}, DriveLimits{-kNone, 120, kNone, kNone},
                                     DriveLimits{-kNone, kNone, 300, kNone}, DriveLimits{-kNone, kNone, kNone, 6000}})
    EXPECT_FALSE(DriveLaw(bounded, DriveCycleTime(25)).Free());
}

struct GripCase {
  const char* what;
  double itemMMin, rollMMin;
  std::vector<double> expected;
  std::vector<bool> slipping;
};

TEST(Grip, AnItemFollowsItsRollWithinTheGripAndSlipsAtTheGripAcceleration) {
  // Friction 0.3: 0.3 x 9.81 m/s^2 = 176.58 m/min per s, 4.4145 m/min over 25 ms.
  const double grip = GripAccMMinS(0.3);
  EXPECT_NEAR(grip, 176.58, 1e-9);
  const std::vector<GripCase> cases = {
      {"within the grip", 30, 33, {33, 33}, {false, false}},
      {"a change of exactly the grip holds", 30, 34.4145, {34.4145}, {false}},
      {"faster roll", 30, 40, {34.4145, 38.829, 40}, {true, true, false}},
      {"slower roll", 40, 30, {35.5855, 31.171, 30}, {true, true, false}},
  };
  for (const GripCase& c : cases) {
    SCOPED_TRACE(c.what);
    double item = c.itemMMin;
    for (std::size_t k = 0; k < c.expected.size(); ++k) {
      const GripCycle g = FollowGrip(item, c.rollMMin, grip, 25);
      EXPECT_NEAR(g.SpeedMMin, c.expected[k], 1e-9) << "cycle " << k;
      EXPECT_EQ(g.Slipping, c.slipping[k]) << "cycle " << k;
      item = g.SpeedMMin;
    }
    EXPECT_EQ(item, c.rollMMin) << "holding, it rides the roll's own speed";
  }
  // No grip limit: the item rides the roll whatever it does.
  EXPECT_EQ(FollowGrip(0, 1e4, DriveLimits::kNone, 25).SpeedMMin, 1e4);
}

}  // namespace
