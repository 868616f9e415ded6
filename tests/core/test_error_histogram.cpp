#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "analysis/error_histogram.h"

// Every error lands in the bar that covers it, the bars are of one round width
// and span the errors, and errors beyond the fine range go to the outer bars.
TEST(ErrorHistogram, BarsCoverEveryErrorOnce) {
  struct Case {
    std::vector<double> errors;
    int bars;
    double width;
  } cases[] = {
      {{-3.0, 0.05, 0.05, 1.0, 4.99}, 10, 1.0},
      {{-10.0, 10.0}, 4, 5.0},
      {{2.5, 2.5, 2.5}, 40, 0.1},            // one value: a single fine bar
      {{-900.0, 0.0, 900.0}, 10, 100.0},     // beyond the range: the outer bars
      {{-0.3, 0.3}, 40, 0.1},
  };
  for (const Case& c : cases) {
    batch::ErrorHistogram h;
    for (double e : c.errors) h.Add(e);
    h.Add(std::nan(""));  // no value, no count
    ASSERT_EQ(h.Count(), c.errors.size());
    const auto bars = h.Bars(c.bars);
    ASSERT_FALSE(bars.empty());
    EXPECT_LE(bars.size(), static_cast<std::size_t>(c.bars) + 1);
    std::uint64_t total = 0;
    for (const auto& b : bars) {
      EXPECT_NEAR(b.ToMm - b.FromMm, c.width, 1e-9);
      total += b.Count;
    }
    EXPECT_EQ(total, c.errors.size());
    for (double e : c.errors) {
      const double clamped = std::fmax(-batch::ErrorHistogram::kRangeMm + 1e-9,
                                       std::fmin(e, batch::ErrorHistogram::kRangeMm - 1e-9));
      bool covered = false;
      for (const auto& b : bars) covered = covered || (clamped >= b.FromMm - 1e-9 && clamped < b.ToMm + 1e-9);
      EXPECT_TRUE(covered) << e;
    }
  }
  batch::ErrorHistogram h;
  EXPECT_TRUE(h.Bars(10).empty());
  h.Add(1);
  h.Clear();
  EXPECT_EQ(h.Count(), 0u);
  EXPECT_TRUE(h.Bars(10).empty());
}

// The bars are centred on 0: an exact hit and an error of -w/2 fall in
// [-w/2, w/2), an error of +w/2 in the next bar up, and the values just inside
// an edge stay on their side of it, for narrow, middle and wide bars.
TEST(ErrorHistogram, BarsAreCentredOnZero) {
  for (const double w : {0.1, 0.5, 1.0, 20.0}) {
    batch::ErrorHistogram h;
    // Errors from -4w to 4w in 8 bars give bars w wide.
    h.Add(-4 * w);
    h.Add(4 * w);
    struct Hit {
      double errorMm;
      double barFromMm;  ///< in units of w
    } hits[] = {
        {0.0, -0.5},
        {-w / 2, -0.5},
        {w / 2, 0.5},
        {std::nextafter(w / 2, 0.0), -0.5},
        {std::nextafter(-w / 2, -w), -1.5},
        {w, 0.5},
        {-w, -1.5},
    };
    for (const Hit& hit : hits) {
      batch::ErrorHistogram one = h;
      one.Add(hit.errorMm);
      const auto bars = one.Bars(8);
      ASSERT_EQ(bars.size(), 9u) << w;
      EXPECT_NEAR(bars.at(4).FromMm, -w / 2, 1e-12) << w;
      EXPECT_NEAR(bars.at(4).ToMm, w / 2, 1e-12) << w;
      for (const auto& b : bars) {
        const bool here = std::fabs(b.FromMm - hit.barFromMm * w) < 1e-9 * w;
        const bool end = std::fabs(b.FromMm + 4.5 * w) < 1e-9 * w || std::fabs(b.FromMm - 3.5 * w) < 1e-9 * w;
        EXPECT_EQ(b.Count, (here ? 1u : 0u) + (end ? 1u : 0u)) << "w " << w << ", error " << hit.errorMm
                                                                << ", bar from " << b.FromMm;
      }
    }
  }
}
