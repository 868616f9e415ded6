#include <QAction>
#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QtCharts/QLineSeries>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "motion/Unt_motion.h"
#include "text/num_text.h"
#include "ui/speed_chart_window.h"
#include "ui/unt_Monitor.h"
#include "ui/unt_MainForm.h"

namespace {

/// A main window with a fixed seed and its boxes recorded, driven through its
/// own buttons and menu entries; ticks run through the timer's handler.
class LiveWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    numtext::SetDecimalSeparator(".");
    TMainForm::ErrorHook = [this](const QString& text) { errors.push_back(text.toStdString()); };
    cls_motion::SetMessageHook([](const std::string&) {});
    form = std::make_unique<TMainForm>();
    form->Sim().Seed(4242);
    form->show();
  }
  void TearDown() override {
    form.reset();
    TMainForm::ErrorHook = nullptr;
    cls_motion::SetMessageHook(nullptr);
  }
  template <class W>
  W* Find(const char* name) {
    W* w = form->findChild<W*>(QLatin1String(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  void Click(const char* button) { QTest::mouseClick(Find<QToolButton>(button), Qt::LeftButton); }
  void Trigger(const char* action) { Find<QAction>(action)->trigger(); }
  /// Starts through the Start button, then ticks by hand only.
  void Run(int ticks) {
    if (!form->Sim().Running) Click("btnStart");
    form->Timer()->stop();
    for (int i = 0; i < ticks; ++i) form->tmrSimTimer();
  }

  std::unique_ptr<TMainForm> form;
  std::vector<std::string> errors;
};

}  // namespace

// One point per tick of the last minute for every roll, the newest being the
// speeds the rolls run at now, and the envelope around each driven roll.
TEST_F(LiveWindowTest, SpeedChartHoldsEveryTickOfTheLastMinute) {
  Click("btnMonitorV");
  ASSERT_TRUE(form->SpeedWindow);
  SpeedChartWindow& chart = *form->SpeedWindow;
  EXPECT_TRUE(chart.isVisible());
  EXPECT_EQ(chart.windowTitle().toStdString(), "Velocità rulli");

  struct Stage {
    int ticks;
    int held;  ///< points per series afterwards: 25 ms ticks, 2400 to the minute
  } stages[] = {{100, 100}, {2300, 2400}, {1000, 2400}};
  for (const Stage& st : stages) {
    Run(st.ticks);
    chart.Refresh();
    const auto& series = chart.SpeedSeries();
    ASSERT_EQ(series.size(), 5u);  // First, three driven rolls, Last
    for (std::size_t r = 0; r < series.size(); ++r) {
      ASSERT_EQ(series[r]->count(), st.held) << r;
      const QPointF last = series[r]->at(series[r]->count() - 1);
      EXPECT_EQ(last.x(), form->Sim().SimTime / 1000.0);
      EXPECT_EQ(last.y(), form->Sim().SimRolls->At(r)->GetSpeed()) << r;
      EXPECT_EQ(series[r]->at(0).x(), (form->Sim().SimTime - (st.held - 1) * 25.0) / 1000.0);
    }
    ASSERT_EQ(chart.EnvelopeSeries().size(), 6u);
    for (const QLineSeries* e : chart.EnvelopeSeries()) EXPECT_EQ(e->count(), st.held);
  }
  // Roll 1 may run Max Vel either side of what Roll 2 leaves it.
  const Simulation& sim = form->Sim();
  const double hang = sim.SimRolls->At(2)->GetSpeed() - sim.SimMotion->VelStep;
  const QLineSeries* lower = chart.EnvelopeSeries()[0];
  const QLineSeries* upper = chart.EnvelopeSeries()[1];
  EXPECT_DOUBLE_EQ(lower->at(lower->count() - 1).y(), hang - 150);
  EXPECT_DOUBLE_EQ(upper->at(upper->count() - 1).y(), hang + 150);

  // A stop clears the chart; the next run starts it again.
  Click("btnStop");
  chart.Refresh();
  EXPECT_EQ(chart.SpeedSeries().at(0)->count(), 0);
  Run(10);
  chart.Refresh();
  EXPECT_EQ(chart.SpeedSeries().at(0)->count(), 10);
  EXPECT_TRUE(errors.empty());
}

// The button and the menu entry toggle the chart as the monitor's do: a chart
// hidden by its close box comes back, a shown one goes.
TEST_F(LiveWindowTest, SpeedChartTogglesLikeTheMonitor) {
  Run(40);
  Trigger("mnuMonitorV");
  ASSERT_TRUE(form->SpeedWindow);
  QPointer<SpeedChartWindow> first = form->SpeedWindow;
  first->Refresh();
  EXPECT_EQ(first->SpeedSeries().at(0)->count(), 40);  // the speeds before it opened are there
  first->close();
  EXPECT_TRUE(first);
  Click("btnMonitorV");
  EXPECT_TRUE(first && first->isVisible());
  Click("btnMonitorV");
  EXPECT_FALSE(first);
  EXPECT_FALSE(form->SpeedWindow);
  Trigger("mnuMonitorV");
  EXPECT_TRUE(form->SpeedWindow);
  // Both run beside the monitor.
  Trigger("actMonitorD");
  EXPECT_TRUE(form->MonitorWindow && form->SpeedWindow);
  EXPECT_TRUE(errors.empty());
}
