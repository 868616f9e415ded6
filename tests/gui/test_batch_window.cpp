#include <QLineEdit>
#include <QTimer>
#include <gtest/gtest.h>

#include <vector>

#include "batch/options.h"
#include "batch/runner.h"
#include "text/num_text.h"
#include "ui/unt_MainForm.h"

namespace {

/// The items that left in the ticks read.
struct Departures {
  std::vector<double> distances, times;
  void Read(const StepEvents& e) {
    for (const StepEvents::Departure& d : e.Departures()) {
      times.push_back(d.TimeMs);
      distances.push_back(d.DistPrevMm);
    }
  }
};

}  // namespace

// The real window, started from its fields and ticked through its own timer
// handler, against the batch tool on the same seed and panel size.
TEST(BatchAgainstWindow, SameSeedSameOutputDistances) {
  TMainForm w;
  w.Sim().Seed(4242);  // the constructor seeded from the clock but drew nothing yet
  Departures seen;
  w.actStartSimExecute();
  w.Timer()->stop();  // only the ticks below
  constexpr int ticks = 4000;
  for (int i = 0; i < ticks; ++i) {
    w.tmrSimTimer();
    seen.Read(w.Sim().Events());
  }

  batch::RunOptions o;
  o.Seed = 4242;
  o.PanelWidth = w.Sim().Panel.Width();
  o.PanelHeight = w.Sim().Panel.Height();
  o.DurationS = ticks * w.Sim().SimTimeStep / 1000.0;
  o.KeepItems = true;
  const batch::RunResult r = batch::Run(o);

  ASSERT_GT(seen.distances.size(), 100u);
  ASSERT_EQ(r.Sum.ItemsLeft, seen.distances.size());
  for (std::size_t i = 0; i < seen.distances.size(); ++i) {
    ASSERT_EQ(r.Items.at(i).OutputMm, seen.distances[i]) << "item " << i + 1;
    ASSERT_EQ(r.Items.at(i).ExitMs, seen.times[i]) << "item " << i + 1;
  }
}

// The batch tool's defaults are what the window shows once it has started.
TEST(BatchAgainstWindow, DefaultsAreTheWindowsStartUpTexts) {
  TMainForm w;
  const batch::CliOptions c = batch::ParseArgs({});
  for (const EntryField& f : kFields) {
    const auto* edit = w.findChild<QLineEdit*>(QLatin1String(f.Name));
    ASSERT_NE(edit, nullptr) << f.Name;
    EXPECT_EQ(numtext::IntToText(Value(c.Run.Settings, f.Id)), edit->text().toStdString()) << f.Name;
  }
  EXPECT_EQ(c.Run.PanelWidth, w.Sim().Panel.Width());
  EXPECT_EQ(c.Run.PanelHeight, w.Sim().Panel.Height());
}

// The window's start-up (its constructor running the field handlers) and the
// headless one (Simulation::StartUp, which the batch tool, the tests and the
// benchmarks use) leave the same state, and the same seed then gives the same line.
TEST(StartUp, TheWindowsAndTheHeadlessStartUpGiveTheSameState) {
  TMainForm w;
  Simulation& a = w.Sim();
  Simulation b(a.Panel.Width(), a.Panel.Height());
  b.StartUp(SimSettings{});

  auto expectSame = [&](const char* when) {
    SCOPED_TRACE(when);
    EXPECT_EQ(a.SimTimeStep, b.SimTimeStep);
    EXPECT_EQ(a.SimTimeRatio, b.SimTimeRatio);
    EXPECT_EQ(a.SimSpaceRatio, b.SimSpaceRatio);
    EXPECT_EQ(a.SimTime, b.SimTime);
    EXPECT_EQ(a.ItemsEntered, b.ItemsEntered);
    EXPECT_EQ(a.Running, b.Running);
    const cls_motion& ma = *a.SimMotion;
    const cls_motion& mb = *b.SimMotion;
    EXPECT_EQ(ma.MeanD, mb.MeanD);
    EXPECT_EQ(ma.VarD, mb.VarD);
    EXPECT_EQ(ma.GetInVel(), mb.GetInVel());
    EXPECT_EQ(ma.GetOutDist(), mb.GetOutDist());
    EXPECT_EQ(ma.GetOutVel(), mb.GetOutVel());
    EXPECT_EQ(ma.Profile, mb.Profile);
    EXPECT_EQ(ma.CorrTime, mb.CorrTime);
    EXPECT_EQ(ma.VelStep, mb.VelStep);
    ASSERT_EQ(ma.RollData.size(), mb.RollData.size());
    for (std::size_t i = 0; i < ma.RollData.size(); ++i) {
      const cls_RollData &x = ma.RollData[i], &y = mb.RollData[i];
      EXPECT_EQ(x.NomVel, y.NomVel) << "roll " << i;
      EXPECT_EQ(x.NomDist, y.NomDist) << "roll " << i;
      EXPECT_EQ(x.Period, y.Period) << "roll " << i;
      EXPECT_EQ(x.CorrStart, y.CorrStart) << "roll " << i;
      EXPECT_EQ(x.CorrVel, y.CorrVel) << "roll " << i;
      EXPECT_EQ(x.AccTime, y.AccTime) << "roll " << i;
      EXPECT_EQ(x.MaxVel, y.MaxVel) << "roll " << i;
      EXPECT_EQ(x.MaxAcc, y.MaxAcc) << "roll " << i;
    }
    ASSERT_EQ(a.SimRolls->Count(), b.SimRolls->Count());
    for (std::size_t i = 0; i < a.SimRolls->Count(); ++i) {
      const cls_roll &x = *a.SimRolls->At(i), &y = *b.SimRolls->At(i);
      EXPECT_EQ(x.GetLeft(), y.GetLeft()) << "roll " << i;
      EXPECT_EQ(x.GetWidth(), y.GetWidth()) << "roll " << i;
      EXPECT_EQ(x.GetSpeed(), y.GetSpeed()) << "roll " << i;
    }
    ASSERT_EQ(a.SimItems->Items.size(), b.SimItems->Items.size());
    for (std::size_t i = 0; i < a.SimItems->Items.size(); ++i) {
      EXPECT_EQ(a.SimItems->Items[i]->GetPos(), b.SimItems->Items[i]->GetPos()) << "item " << i;
      EXPECT_EQ(a.SimItems->Items[i]->GetDistPrev(), b.SimItems->Items[i]->GetDistPrev()) << "item " << i;
    }
    EXPECT_EQ(a.Labels().SimTime, b.Labels().SimTime);
    EXPECT_EQ(a.Derived().CorrTime, b.Derived().CorrTime);
    EXPECT_EQ(a.Derived().InRate, b.Derived().InRate);
  };
  expectSame("after the start-up");

  a.Seed(99);
  b.Seed(99);
  w.actStartSimExecute();
  w.Timer()->stop();  // only the ticks below
  b.Start();
  for (int i = 0; i < 3000; ++i) {
    w.tmrSimTimer();
    b.Tick();
  }
  expectSame("after 3000 ticks");
}
