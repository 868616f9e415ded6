#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "analysis/speed_history.h"

namespace {

/// Adds `ticks` ticks of `stepMs` from `fromMs` on; roll r runs at tick + r.
void Feed(batch::SpeedHistory& h, double fromMs, double stepMs, int ticks, std::size_t rolls) {
  for (int i = 1; i <= ticks; ++i) {
    std::vector<double> v(rolls);
    for (std::size_t r = 0; r < rolls; ++r) v[r] = i + static_cast<double>(r);
    h.Add(fromMs + i * stepMs, v);
  }
}

}  // namespace

// The ring holds exactly the ticks of the last span, oldest first, and its
// bound wins over the span when the ticks are dense.
TEST(SpeedHistory, KeepsTheTicksOfTheLastSpanInOrder) {
  struct Case {
    double stepMs;
    int ticks;
    std::size_t maxTicks;
    std::size_t held;
  } cases[] = {
      {25, 100, 24000, 100},         // less than a minute: everything
      {25, 10000, 24000, 2400},      // a minute of 25 ms ticks
      {5000, 100, 24000, 12},        // time ratio 99999: twelve ticks a minute
      {0.05, 30000, 24000, 24000},   // time ratio 1: the bound
      {25, 3000, 1000, 1000},
  };
  for (const Case& c : cases) {
    batch::SpeedHistory h(60000, c.maxTicks);
    Feed(h, 0, c.stepMs, c.ticks, 3);
    ASSERT_EQ(h.Size(), c.held) << c.stepMs << " ms x " << c.ticks;
    EXPECT_EQ(h.TimeMs(h.Size() - 1), c.ticks * c.stepMs);
    for (std::size_t k = 0; k < h.Size(); ++k) {
      const double tick = c.ticks - static_cast<double>(h.Size() - 1 - k);
      ASSERT_EQ(h.Speed(k, 0), tick);
      ASSERT_EQ(h.Speed(k, 2), tick + 2);
    }
  }
}

TEST(SpeedHistory, StartsAfreshAfterAResetOrANewLine) {
  batch::SpeedHistory h;
  Feed(h, 0, 25, 50, 3);
  Feed(h, 0, 25, 10, 3);  // the clock went back: a reset
  EXPECT_EQ(h.Size(), 10u);
  Feed(h, 250, 25, 5, 11);  // nine driven rolls now
  EXPECT_EQ(h.Size(), 5u);
  EXPECT_EQ(h.Rolls(), 11u);
  EXPECT_THROW(h.Speed(5, 0), std::out_of_range);
  EXPECT_THROW(h.Speed(0, 11), std::out_of_range);
  h.Clear();
  EXPECT_EQ(h.Size(), 0u);
  EXPECT_THROW(h.TimeMs(0), std::out_of_range);
}
