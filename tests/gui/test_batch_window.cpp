#include <QTimer>
#include <gtest/gtest.h>

#include <vector>

#include "batch/run.h"
#include "ui/unt_MainForm.h"

namespace {

struct Departures : SimListener {
  std::vector<double> distances, times;
  void ItemLeft(double t, double mm) override {
    times.push_back(t);
    distances.push_back(mm);
  }
};

}  // namespace

// The real window, started from its fields and ticked through its own timer
// handler, against the batch tool on the same seed and panel size.
TEST(BatchAgainstWindow, SameSeedSameOutputDistances) {
  TMainForm w;
  w.Sim().Seed(4242);  // the constructor seeded from the clock but drew nothing yet
  Departures seen;
  w.Sim().Observer = &seen;
  w.actStartSimExecute();
  w.Timer()->stop();  // only the ticks below
  constexpr int ticks = 4000;
  for (int i = 0; i < ticks; ++i) w.tmrSimTimer();
  w.Sim().Observer = nullptr;

  batch::RunOptions o;
  o.Seed = 4242;
  o.PanelWidth = w.Sim().Panel.Width();
  o.PanelHeight = w.Sim().Panel.Height();
  o.DurationS = ticks * w.Sim().SimTimeStep / 1000.0;
  const batch::RunResult r = batch::Run(o);

  ASSERT_GT(seen.distances.size(), 100u);
  ASSERT_EQ(r.Sum.ItemsLeft, seen.distances.size());
  for (std::size_t i = 0; i < seen.distances.size(); ++i) {
    ASSERT_EQ(r.Items.at(i).OutputMm, seen.distances[i]) << "item " << i + 1;
    ASSERT_EQ(r.Items.at(i).ExitMs, seen.times[i]) << "item " << i + 1;
  }
}
