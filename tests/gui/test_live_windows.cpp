#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QtCharts/QLineSeries>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "batch/options.h"
#include "batch/run.h"

#include "motion/Unt_motion.h"
#include "text/num_text.h"
#include "ui/seed_dialog.h"
#include "ui/speed_chart_window.h"
#include "ui/unt_Monitor.h"
#include "ui/unt_MainForm.h"
#include "tests/support/window_hooks.h"

namespace {

/// A main window with a fixed seed and its boxes recorded, driven through its
/// own buttons and menu entries; ticks run through the timer's handler.
class LiveWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    form = std::make_unique<TMainForm>();
    form->Sim().Seed(4242);
    form->show();
  }
  void TearDown() override { form.reset(); }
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

  std::vector<std::string> errors;
  testhooks::Separator separator;
  testhooks::Messages messageHook{[](const std::string&) {}};
  testhooks::WindowBoxes boxes{[this](const QString& text) { errors.push_back(text.toStdString()); }, nullptr};
  std::unique_ptr<TMainForm> form;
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

namespace {

/// Records every departure for the test and passes it on to the window's own observer.
struct Departures : SimListener {
  explicit Departures(SimListener* next) : next(next) {}
  void ItemArrived(double t, std::int32_t s) override {
    if (next) next->ItemArrived(t, s);
  }
  void ItemLeft(double t, double mm) override {
    distances.push_back(mm);
    if (next) next->ItemLeft(t, mm);
  }
  void RollCorrected(double t, const CorrectionOutcome& c) override {
    if (next) next->RollCorrected(t, c);
  }
  SimListener* next;
  std::vector<double> distances;
};

/// Types `seed` into the seed box once it is up and presses Enter.
void AnswerSeedBox(const QString& seed) {
  QTimer::singleShot(0, [seed] {
    auto* box = qobject_cast<SeedDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    box->edtSeed->selectAll();
    QTest::keyClicks(box->edtSeed, seed);
    QTest::keyClick(box->edtSeed, Qt::Key_Return);
  });
}

std::vector<std::string> Words(const QString& line) {
  std::vector<std::string> w;
  for (const QString& p : line.split(QLatin1Char(' '), Qt::SkipEmptyParts)) w.push_back(p.toStdString());
  return w;
}

}  // namespace

// The seed box's seed, applied by Stop, and the command copied to the
// clipboard repeat the window's run in the batch driver, bit for bit, also
// after fields changed before the reset.
TEST_F(LiveWindowTest, CopiedBatchCommandRepeatsTheRun) {
  AnswerSeedBox(QStringLiteral("987654321"));
  Trigger("mnuSeed");
  EXPECT_EQ(form->ChosenSeed(), std::optional<std::uint32_t>(987654321u));
  // Settings away from the start-up ones, typed into the fields.
  for (auto [name, text] : {std::pair{"edtNumRolls", "4"}, {"edtMeanD", "280"}, {"edtVarD", "120"},
                            {"edtMaxAcc", "60"}, {"edtTimeRatio", "700"}}) {
    QLineEdit* e = Find<QLineEdit>(name);
    e->selectAll();
    QTest::keyClicks(e, QLatin1String(text));
    QTest::keyClick(e, Qt::Key_Return);
  }
  Run(50);  // drawn from the seed in force before: not what the command repeats
  Click("btnStop");
  EXPECT_EQ(form->Sim().SeedInForce(), 987654321u);
  EXPECT_TRUE(form->RunRepeatable());

  Departures seen(form->Sim().Observer);
  form->Sim().Observer = &seen;
  Run(3000);
  form->Sim().Observer = seen.next;

  Trigger("mnuCopyBatch");
  const QString line = QGuiApplication::clipboard()->text();
  EXPECT_EQ(line, form->BatchCommand());
  std::vector<std::string> args = Words(line);
  ASSERT_FALSE(args.empty());
  EXPECT_EQ(args.front(), "quillmere-batch");
  args.erase(args.begin());
  for (const char* opt : {"--rolls", "--mean-dist", "--var-dist", "--max-acc", "--time-ratio", "--seed", "--duration"})
    EXPECT_NE(std::find(args.begin(), args.end(), opt), args.end()) << opt;
  batch::CliOptions cli = batch::ParseArgs(args);
  EXPECT_EQ(cli.Run.Seed, 987654321u);
  EXPECT_EQ(cli.Run.Settings.NumRolls, 4);
  const batch::RunResult r = batch::Run(cli.Run);

  ASSERT_GT(seen.distances.size(), 100u);
  ASSERT_EQ(r.Sum.ItemsLeft, seen.distances.size());
  for (std::size_t i = 0; i < seen.distances.size(); ++i)
    ASSERT_EQ(r.Items.at(i).OutputMm, seen.distances[i]) << "item " << i + 1;

  // A reset repeats the seed: the next run is the same run again.
  Click("btnStop");
  Departures again(form->Sim().Observer);
  form->Sim().Observer = &again;
  Run(3000);
  form->Sim().Observer = again.next;
  EXPECT_EQ(again.distances, seen.distances);
  EXPECT_TRUE(errors.empty());
}

// Without a chosen seed the window keeps its designed generator: a reset goes
// on with the sequence, and the window says that its seed no longer repeats it.
TEST_F(LiveWindowTest, WithoutAChosenSeedAResetContinuesTheSequence) {
  EXPECT_TRUE(form->RunRepeatable());
  EXPECT_EQ(form->Sim().SeedInForce(), 4242u);
  Run(200);
  Click("btnStop");
  EXPECT_FALSE(form->RunRepeatable());
  // A box left with Annulla changes nothing.
  QTimer::singleShot(0, [] {
    auto* box = qobject_cast<SeedDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    QTest::keyClick(box, Qt::Key_Escape);
  });
  Trigger("mnuSeed");
  EXPECT_FALSE(form->ChosenSeed());
  // Text that is no seed leaves OK disabled.
  QTimer::singleShot(0, [] {
    auto* box = qobject_cast<SeedDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    box->edtSeed->setText(QStringLiteral("4294967296"));
    EXPECT_FALSE(box->btnOk->isEnabled());
    box->edtSeed->setText(QStringLiteral("4294967295"));
    EXPECT_TRUE(box->btnOk->isEnabled());
    QTest::keyClick(box->edtSeed, Qt::Key_Return);
  });
  Trigger("mnuSeed");
  EXPECT_EQ(form->ChosenSeed(), std::optional<std::uint32_t>(4294967295u));
  EXPECT_FALSE(form->RunRepeatable());  // until the next reset
  Click("btnStop");
  EXPECT_TRUE(form->RunRepeatable());
  EXPECT_TRUE(errors.empty());
}
