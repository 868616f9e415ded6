/*
 * Runs tables of speed rows through batch::DriveMeter and through a plain fold written here, and
 * compares the resulting figures bit for bit. The meter takes one row for the whole line at a time
 * and is read once after the last row, while the fold takes one drive's rows in one go. Each table
 * runs on one drive at a time and on all together. Drives not running it get zero speeds and are
 * checked against the fold of a standing drive, so a figure that leaks from one drive to its
 * neighbour shows too.
 */
#include "analysis/drive_meter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr double kNone = DriveLimits::kNone;
const double kNaN = std::nan("");

/// One row of speeds for one drive: given, asked, and its marks.
struct MeterRow {
  double given, asked;
  std::uint8_t slipping = 0, sliding = 0;
};

/// The figures as the header defines them, row by row with nothing skipped:
/// what the meter must give to the bit, however it gets there.
batch::DriveFigures Reference(const std::vector<MeterRow>& rows, const DriveLimits& lim, double cycleMs, double grip) {
  const double perS = 1000.0 / cycleMs, dtS = cycleMs / 1000.0;
  batch::DriveFigures f;
  // The speeds and accelerations before the first row count as 0, so the first row is a step from
  // standstill. On a 25 ms cycle perS is 40, and a first speed of 7.5 gives an acceleration of 300
  // and a jerk of 12000.
  double given = 0, asked = 0, givenAcc = 0, askedAcc = 0, sum = 0;
  const bool watched = !lim.Unbounded() || grip != kNone;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const MeterRow& r = rows[k];
    // Starting from the first speed keeps a false 0 out of the range of a drive that never stands.
    // A NaN here stays to the end, as no later comparison with it holds.
    if (k == 0) f.MinSpeedMMin = f.MaxSpeedMMin = r.given;
    const double acc = (r.given - given) * perS, jerk = (acc - givenAcc) * perS;
    // std::max returns its first argument when the comparison fails, so a NaN acceleration leaves
    // the peak as it was; swapped arguments would let it in. The sum of squares does become NaN,
    // and the RMS with it.
    f.PeakAccMMinS = std::max(f.PeakAccMMinS, std::fabs(acc));
    f.PeakJerkMMinS2 = std::max(f.PeakJerkMMinS2, std::fabs(jerk));
    sum += acc * acc;
    f.MinSpeedMMin = std::min(f.MinSpeedMMin, r.given);
    f.MaxSpeedMMin = std::max(f.MaxSpeedMMin, r.given);
    given = r.given;
    givenAcc = acc;
    if (std::fabs(r.given - r.asked) > 1e-5) ++f.ClippedTicks;
    if (r.slipping) ++f.SlippingTicks;
    if (r.sliding) ++f.SlidingTicks;
    if (!watched) continue;
    const double aAcc = (r.asked - asked) * perS, aJerk = (aAcc - askedAcc) * perS;
    asked = r.asked;
    askedAcc = aAcc;
    // These times grow by one addition a row, while the clipped, slipping and sliding times are a
    // count times dtS. The two ways can round differently, which matters in a comparison to the
    // bit.
    if (r.asked < lim.MinSpeedMMin - 1e-5 || r.asked > lim.MaxSpeedMMin + 1e-5) f.OverSpeedS += dtS;
    if (std::fabs(aAcc) > lim.MaxAccMMinS) f.OverAccS += dtS;
    if (std::fabs(aJerk) > lim.MaxJerkMMinS2) f.OverJerkS += dtS;
    if (std::fabs(aAcc) > grip) f.OverGripS += dtS;
  }
  f.ClippedS = static_cast<double>(f.ClippedTicks) * dtS;
  f.SlippingS = static_cast<double>(f.SlippingTicks) * dtS;
  f.SlidingS = static_cast<double>(f.SlidingTicks) * dtS;
  f.RmsAccMMinS = rows.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(rows.size()));
  return f;
}

// Plain == would take -0 for +0 and would fail two identical NaNs.
bool SameBits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

struct MeterCase {
  const char* what;
  DriveLimits limits;
  std::optional<double> gripMu;
  std::vector<MeterRow> rows;
};

// A drive that holds its speeds changes none of its figures but its counts:
// the meter may skip the rest for such a row, so the rows here hold, start
// and stop holding, at the edges where a skipped row could differ.
TEST(DriveMeter, EveryFigureIsTheRowByRowFoldToTheBit) {
  const DriveLimits bounded{0, 120, 300, 6000};
  // Held, this speed gives an acceleration of 0, where a held infinity gives inf - inf, a NaN. The
  // step to -big overflows to infinity.
  const double big = std::numeric_limits<double>::max();
  const std::vector<MeterCase> cases = {
      {"standing still from the start", {}, {}, {{0, 0}, {0, 0}, {0, 0}}},
      {"run up, then hold", bounded, {}, {{7.5, 7.5}, {15, 15}, {15, 15}, {15, 15}, {15, 15}, {14, 14}}},
      {"held but clipped", bounded, {}, {{5, 5}, {5, 9}, {5, 9}, {5, 9}, {5, 5}}},
      {"held outside its range", bounded, {}, {{0, 130}, {0, 130}, {0, 130}, {0, 0}}},
      {"held beyond the acceleration, then not", {0, 120, 1, kNone}, {}, {{30, 30}, {30, 30}, {30, 30}}},
      {"held while slipping and sliding", bounded, 0.3, {{5, 5, 1}, {5, 5, 1, 1}, {5, 5, 0, 1}, {5, 5}}},
      {"-0 and +0 taking turns", bounded, {}, {{-0.0, -0.0}, {0, 0}, {-0.0, 0}, {-0.0, -0.0}, {0, -0.0}}},
      {"asked another speed while given the same", {}, {}, {{10, 10}, {10, 10}, {10, 11}, {10, 11}, {10, 10}}},
      {"the asked speed moves, no limit watches it", {}, {}, {{10, 10}, {10, 10}, {10, 12}, {10, 10}}},
      {"no number given", bounded, {}, {{kNaN, kNaN}, {kNaN, kNaN}, {1, 1}, {1, 1}}},
      {"an infinite speed held", {}, 0.3, {{kNone, kNone}, {kNone, kNone}, {kNone, kNone}, {1, 1}}},
      {"the largest speed held", {}, {}, {{big, big}, {big, big}, {big, big}, {-big, -big}, {-big, -big}}},
      {"asked leaves the speed given for a row, then follows it again", bounded, {},
       {{1, 1}, {2, 2}, {3, 5}, {4, 4}, {5, 5}, {6, 6}, {6, 6}, {6, 6}}},
      {"asked the speed given as -0 against +0", bounded, {}, {{1, 1}, {0, -0.0}, {0, 0}, {0, 0}, {1, 1}}},
      {"a speed asked only beyond its jerk", {-kNone, kNone, kNone, 1}, {}, {{1, 1}, {1, 1}, {1, 1}, {2, 2}}},
  };
  // Drives are folded two at a time, First beside Last: the case runs on each
  // drive of lines of two to five, the others standing still or running it too.
  for (const MeterCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The inner index runs one past the last drive, where it means all of them: two drives take
    // three runs, five take six.
    for (std::size_t drives = 2; drives <= 5; ++drives)
      for (std::size_t on = 0; on <= drives; ++on) {
        SCOPED_TRACE(std::to_string(drives) + " drives, " +
                     (on == drives ? std::string("all running it") : "running it: " + std::to_string(on)));
        LineDescription line;
        line.RollLengthsMm.assign(drives - 2, 1100);
        line.Drives.assign(drives, c.limits);
        line.GripMu = c.gripMu;
        std::vector<std::string> names;
        for (std::size_t i = 0; i < drives; ++i) names.push_back("drive " + std::to_string(i));
        batch::DriveMeter meter(line, names);
        std::vector<double> given(drives, 0), asked(drives, 0);
        std::vector<std::uint8_t> slipping, sliding;
        for (const MeterRow& r : c.rows) {
          // Both marks are cleared for each row, so one row's slip does not carry into the next.
          // Without grip the vectors stay empty.
          if (c.gripMu) slipping = sliding = std::vector<std::uint8_t>(drives, 0);
          for (std::size_t i = 0; i < drives; ++i) {
            if (i != on && on != drives) continue;
            given[i] = r.given;
            asked[i] = r.asked;
            if (c.gripMu) {
              slipping[i] = r.slipping;
              sliding[i] = r.sliding;
            }
          }
          meter.Row(given, asked, slipping, sliding);
        }
        const double grip = c.gripMu ? GripAccMMinS(*c.gripMu) : kNone;
        const batch::DriveFigures want = Reference(c.rows, c.limits, line.CycleMs, grip);
        const batch::DriveFigures still = Reference(std::vector<MeterRow>(c.rows.size(), MeterRow{0, 0}), c.limits,
                                                    line.CycleMs, grip);
        const std::vector<batch::DriveFigures> got = meter.Figures();
        for (std::size_t i = 0; i < drives; ++i)
          for (const batch::DriveFigureField& field : batch::DriveFigureFields()) {
            const double w = field.Of(i == on || on == drives ? want : still);
            EXPECT_TRUE(SameBits(field.Of(got.at(i)), w))
                << "drive " << i << " " << field.Name << ": " << field.Of(got.at(i)) << " against " << w;
          }
      }
  }
}

}  // namespace
