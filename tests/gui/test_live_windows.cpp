#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QLabel>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTextDocument>
#include <QRadioButton>
#include <QScrollBar>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QtCharts/QAreaSeries>
#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <cstddef>
#include <type_traits>
#include <vector>

#include "analysis/drive_meter.h"
#include "analysis/report_csv.h"
#include "batch/cli.h"
#include "batch/options.h"
#include "batch/runner.h"

#include "motion/Unt_motion.h"
#include "text/num_text.h"
#include "ui/language.h"
#include "ui/seed_dialog.h"
#include "ui/live_run.h"
#include "ui/speed_chart_window.h"
#include "ui/stats_window.h"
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
  /// The window's timer `ticks` times; `seen` reads what each tick did.
  template <class Reader = std::nullptr_t>
  void Run(int ticks, Reader* seen = nullptr) {
    if (!form->Sim().Running) Click("btnStart");
    form->Timer()->stop();
    for (int i = 0; i < ticks; ++i) {
      form->tmrSimTimer();
      if constexpr (!std::is_same_v<Reader, std::nullptr_t>) seen->Read(form->Sim().Events());
    }
  }

  std::vector<std::string> errors;
  testhooks::Separator separator;
  testhooks::Messages messageHook{[](const std::string&) {}};
  testhooks::WindowBoxes boxes{[this](const QString& text) { errors.push_back(text.toStdString()); }, nullptr};
  std::unique_ptr<TMainForm> form;
};

}  // namespace

// One point per tick of the last minute for every roll while each tick has a
// pixel, the newest being the speeds the rolls run at now; beyond that a point
// per pixel, the mean with the lowest to highest as a band, still ending at the
// speed now; and the envelope around each driven roll.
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
    ASSERT_EQ(chart.SpeedBands().size(), 5u);
    const int pixels = static_cast<int>(chart.View()->chart()->plotArea().width());
    const bool thinned = st.held > std::max(50, pixels);
    for (std::size_t r = 0; r < series.size(); ++r) {
      const QLineSeries* upper = chart.SpeedBands()[r]->upperSeries();
      const QLineSeries* lower = chart.SpeedBands()[r]->lowerSeries();
      const QPointF last = series[r]->at(series[r]->count() - 1);
      const double now = form->Sim().SimRolls->At(r)->GetSpeed();
      EXPECT_EQ(last.x(), form->Sim().SimTime / 1000.0);
      if (!thinned) {
        ASSERT_EQ(series[r]->count(), st.held) << r;
        EXPECT_EQ(upper->count(), 0);
        EXPECT_EQ(last.y(), now) << r;
        EXPECT_EQ(series[r]->at(0).x(), (form->Sim().SimTime - (st.held - 1) * 25.0) / 1000.0);
        continue;
      }
      ASSERT_LT(series[r]->count(), st.held) << r;
      EXPECT_GE(series[r]->count(), pixels / 2) << r;
      ASSERT_EQ(upper->count(), series[r]->count());
      ASSERT_EQ(lower->count(), series[r]->count());
      // The newest column holds the speed now, its mean between its ends.
      const qsizetype end = series[r]->count() - 1;
      EXPECT_LE(lower->at(end).y(), now);
      EXPECT_GE(upper->at(end).y(), now);
      EXPECT_LE(lower->at(end).y(), last.y());
      EXPECT_GE(upper->at(end).y(), last.y());
    }
    ASSERT_EQ(chart.EnvelopeSeries().size(), 6u);
    for (const QLineSeries* e : chart.EnvelopeSeries()) EXPECT_EQ(e->count(), series[0]->count());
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
  // The statistics window from its menu entry, the same way.
  Trigger("mnuMonitorS");
  QPointer<StatsWindow> stats = form->StatisticsWindow;
  ASSERT_TRUE(stats);
  EXPECT_EQ(stats->windowTitle().toStdString(), "Statistiche");
  stats->close();
  Trigger("mnuMonitorS");
  EXPECT_TRUE(stats && stats->isVisible());
  Trigger("mnuMonitorS");
  EXPECT_FALSE(stats);
  // All three run side by side.
  Trigger("actMonitorD");
  Trigger("mnuMonitorS");
  EXPECT_TRUE(form->MonitorWindow && form->SpeedWindow && form->StatisticsWindow);
  Run(20);
  EXPECT_TRUE(errors.empty());
}

namespace {

/// Records every output distance of the ticks read.
struct Departures {
  void Read(const StepEvents& e) {
    for (const StepEvents::Departure& d : e.Departures()) distances.push_back(d.DistPrevMm);
  }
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

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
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
// The triangular plan chosen in the window is in the copied command, which
// repeats the run with it; the linear plan's command names no profile, as
// before the profile could be chosen.
TEST_F(LiveWindowTest, CopiedCommandCarriesTheTriangularProfile) {
  EXPECT_EQ(form->BatchCommand().indexOf(QLatin1String("--profile")), -1);
  AnswerSeedBox(QStringLiteral("4711"));
  Trigger("mnuSeed");
  QTest::mouseClick(Find<QRadioButton>("rdbTriangular"), Qt::LeftButton);
  Click("btnStop");
  Departures seen;
  Run(4000, &seen);

  std::vector<std::string> args = Words(form->BatchCommand());
  args.erase(args.begin());
  const auto at = std::find(args.begin(), args.end(), "--profile");
  ASSERT_NE(at, args.end());
  ASSERT_NE(at + 1, args.end());
  EXPECT_EQ(*(at + 1), "triangular");
  batch::CliOptions cli = batch::ParseArgs(args);
  EXPECT_EQ(cli.Run.Settings.Profile, 1);
  cli.Run.KeepItems = true;
  const batch::RunResult r = batch::Run(cli.Run);
  ASSERT_GT(seen.distances.size(), 100u);
  ASSERT_EQ(r.Sum.ItemsLeft, seen.distances.size());
  for (std::size_t i = 0; i < seen.distances.size(); ++i)
    ASSERT_EQ(r.Items.at(i).OutputMm, seen.distances[i]) << "item " << i + 1;
}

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

  Trigger("mnuMonitorS");
  ASSERT_TRUE(form->StatisticsWindow);
  Departures seen;
  Run(3000, &seen);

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
  cli.Run.KeepItems = true;
  const batch::RunResult r = batch::Run(cli.Run);

  ASSERT_GT(seen.distances.size(), 100u);
  ASSERT_EQ(r.Sum.ItemsLeft, seen.distances.size());
  for (std::size_t i = 0; i < seen.distances.size(); ++i)
    ASSERT_EQ(r.Items.at(i).OutputMm, seen.distances[i]) << "item " << i + 1;

  // The statistics window shows the batch summary of that run, figure for figure.
  const batch::Summary live = form->Live().Figures();
  const batch::Summary& b = r.Sum;
  EXPECT_EQ(live.ItemsLeft, b.ItemsLeft);
  EXPECT_EQ(live.Output.Count, b.Output.Count);
  EXPECT_EQ(live.Output.Mean, b.Output.Mean);
  EXPECT_EQ(live.Output.Std, b.Output.Std);
  EXPECT_EQ(live.Error.Rms, b.Error.Rms);
  EXPECT_EQ(live.Error.Within, b.Error.Within);
  EXPECT_EQ(live.MinDistanceMm, b.MinDistanceMm);
  EXPECT_EQ(live.Touches, b.Touches);
  EXPECT_EQ(live.PitchWithin, b.PitchWithin);
  EXPECT_EQ(live.EmptySlots, b.EmptySlots);
  EXPECT_EQ(live.SpeedViolationTicks, b.SpeedViolationTicks);
  EXPECT_EQ(live.AccViolationTicks, b.AccViolationTicks);
  EXPECT_EQ(live.Overtakes, b.Overtakes);
  StatsWindow& stats = *form->StatisticsWindow;
  stats.Refresh();
  auto shown = [&](const char* name) { return stats.Value(name)->text().toStdString(); };
  EXPECT_EQ(shown("lblStatCount"), std::to_string(b.Output.Count));
  EXPECT_EQ(shown("lblStatMean"), numtext::FormatFixed(b.Output.Mean, 15, 3));
  EXPECT_EQ(shown("lblStatStd"), numtext::FormatFixed(b.Output.Std, 15, 3));
  EXPECT_EQ(shown("lblStatRms"), numtext::FormatFixed(b.Error.Rms, 15, 3));
  EXPECT_EQ(shown("lblStatWithin1"), numtext::FormatFixed(b.Error.Within.at(0).second * 100, 15, 1) + " %");
  EXPECT_EQ(shown("lblStatWithin5"), numtext::FormatFixed(b.Error.Within.at(1).second * 100, 15, 1) + " %");
  EXPECT_EQ(shown("lblStatMinDist"), numtext::FormatFixed(b.MinDistanceMm, 15, 1));
  EXPECT_EQ(shown("lblStatPitch1"), numtext::FormatFixed(b.PitchWithin.at(0).second * 100, 15, 1) + " %");
  EXPECT_EQ(shown("lblStatEmpty"), std::to_string(b.EmptySlots));
  EXPECT_EQ(shown("lblStatSpeedViol"), std::to_string(b.SpeedViolationTicks));
  EXPECT_EQ(shown("lblStatAccViol"), std::to_string(b.AccViolationTicks));
  EXPECT_EQ(shown("lblStatTouches"), std::to_string(b.Touches));
  EXPECT_EQ(shown("lblStatOvertakes"), std::to_string(b.Overtakes));
  EXPECT_GT(b.AccViolationTicks, 0u);  // the draft breaks its acceleration limit: the figure is not just 0
  EXPECT_EQ(stats.findChild<QLabel*>(QStringLiteral("lblStatSeed"))->text().toStdString(), "Seme: 987654321");
  // The histogram holds every measured item.
  std::uint64_t binned = 0;
  for (const auto& bar : stats.Histogram()->Bars()) binned += bar.Count;
  EXPECT_EQ(binned, b.Output.Count);

  // "Salva CSV..." writes what the copied command writes as its items file.
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString saved = dir.filePath(QStringLiteral("window.csv"));
  TMainForm::SavePathHook = [saved] { return saved; };
  QTest::mouseClick(stats.btnSaveCsv, Qt::LeftButton);
  TMainForm::SavePathHook = nullptr;
  const std::string batchCsv = dir.filePath(QStringLiteral("batch.csv")).toStdString();
  std::vector<std::string> withCsv = args;
  withCsv.insert(withCsv.end(), {"--items-csv", batchCsv, "--quiet"});
  std::ostringstream out, err;
  ASSERT_EQ(batch::Main(withCsv, batch::CliEnv{out, err, 0, {}, {}, {}}), 0) << err.str();
  const std::string windowText = ReadAll(saved.toStdString());
  EXPECT_EQ(windowText.substr(0, windowText.find('\n')),
            "item,entry_time_s,input_distance_mm,exit_time_s,output_distance_mm,error_mm,measured");
  EXPECT_EQ(windowText, ReadAll(batchCsv));
  EXPECT_GT(std::count(windowText.begin(), windowText.end(), '\n'), 100);
  // No temporary file is left beside it.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);

  // A reset repeats the seed: the next run is the same run again.
  Click("btnStop");
  Departures again;
  Run(3000, &again);
  EXPECT_EQ(again.distances, seen.distances);

  // The corrector in use goes into the command too.
  form->Sim().SetCorrector(CorrectorKind::Tracking);
  Click("btnStop");
  Departures tracked;
  Run(2000, &tracked);
  Trigger("mnuCopyBatch");
  std::vector<std::string> trackingArgs = Words(QGuiApplication::clipboard()->text());
  trackingArgs.erase(trackingArgs.begin());
  const auto at = std::find(trackingArgs.begin(), trackingArgs.end(), "--corrector");
  ASSERT_NE(at, trackingArgs.end());
  EXPECT_EQ(*std::next(at), "tracking");
  batch::RunOptions t = batch::ParseArgs(trackingArgs).Run;
  t.KeepItems = true;
  const batch::RunResult tr = batch::Run(t);
  ASSERT_EQ(tr.Sum.ItemsLeft, tracked.distances.size());
  for (std::size_t i = 0; i < tracked.distances.size(); ++i)
    ASSERT_EQ(tr.Items.at(i).OutputMm, tracked.distances[i]) << "item " << i + 1;
  EXPECT_NE(tracked.distances, std::vector<double>(seen.distances.begin(),
                                                   seen.distances.begin() + static_cast<std::ptrdiff_t>(
                                                       std::min(seen.distances.size(), tracked.distances.size()))));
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

namespace {

/// The lines of a text file, without their ends.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

/// The item number a row of the items file starts with.
std::uint64_t Number(const std::string& row) { return std::stoull(row.substr(0, row.find(','))); }

}  // namespace

// The monitor's "Salva CSV..." writes the batch tool's items file over the
// items the monitor lists: every item whose output line it shows, and those
// still on the line whose input line it shows; the rows are those of the
// statistics window's file from there on. A reset starts both at item 1.
TEST_F(LiveWindowTest, MonitorSavesTheItemsItListsWithTheBatchColumns) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  auto save = [&](const char* name, const std::function<void()>& how) {
    const QString path = dir.filePath(QLatin1String(name));
    TMainForm::SavePathHook = [path] { return path; };
    how();
    TMainForm::SavePathHook = nullptr;
    return Lines(ReadAll(path.toStdString()));
  };
  std::ostringstream header;
  batch::WriteItemsCsvHeader(header);

  Run(1200);  // items that left before the monitor opened are not its
  const std::uint64_t leftBefore = form->Live().ItemsLeft();
  ASSERT_GT(leftBefore, 10u);
  Trigger("actMonitorD");
  ASSERT_TRUE(form->MonitorWindow);
  TfrmMonitor& monitor = *form->MonitorWindow;
  EXPECT_EQ(monitor.actSaveCsv->text().toStdString(), "Salva CSV...");
  Run(2000);
  Trigger("mnuMonitorS");
  ASSERT_TRUE(form->StatisticsWindow);

  const std::vector<std::string> mine = save("monitor.csv", [&] { monitor.actSaveCsv->trigger(); });
  const std::vector<std::string> all =
      save("stats.csv", [&] { QTest::mouseClick(form->StatisticsWindow->btnSaveCsv, Qt::LeftButton); });
  ASSERT_GT(mine.size(), 2u);
  EXPECT_EQ(mine.front() + "\n", header.str());
  EXPECT_EQ(all.front() + "\n", header.str());
  EXPECT_EQ(Number(mine.at(1)), leftBefore + 1);
  EXPECT_EQ(std::vector<std::string>(mine.begin() + 1, mine.end()),
            std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(leftBefore) + 1, all.end()));
  // A row for each output line of the monitor, and one for each item on the line.
  const int outputLines = monitor.memDout->document()->blockCount() - 1;
  EXPECT_EQ(mine.size() - 1, static_cast<std::size_t>(outputLines) + form->Sim().SimItems->Items.size());

  Click("btnStop");
  Run(400);
  const std::vector<std::string> afterReset = save("again.csv", [&] { monitor.actSaveCsv->trigger(); });
  ASSERT_GT(afterReset.size(), 2u);
  EXPECT_EQ(Number(afterReset.at(1)), 1u);
  EXPECT_EQ(afterReset.size() - 1, form->Live().ItemsLeft() + form->Sim().SimItems->Items.size());
  EXPECT_TRUE(errors.empty());
}

// A save that cannot be made says so in the window's language, with the
// reason, and leaves what was there as it was.
TEST_F(LiveWindowTest, ASaveThatFailsSaysWhyAndLeavesNothing) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString folder = dir.filePath(QStringLiteral("a-folder.csv"));
  ASSERT_TRUE(QDir().mkdir(folder));
  Run(400);
  Trigger("mnuMonitorS");
  ASSERT_TRUE(form->StatisticsWindow);
  TMainForm::SavePathHook = [folder] { return folder; };
  QTest::mouseClick(form->StatisticsWindow->btnSaveCsv, Qt::LeftButton);
  TMainForm::SavePathHook = nullptr;
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors.front().rfind("Il file CSV non \u00e8 stato salvato.\n", 0), 0u) << errors.front();
  EXPECT_NE(errors.front().find("a-folder.csv"), std::string::npos) << errors.front();
  EXPECT_TRUE(QFileInfo(folder).isDir());
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size(), 1);
}

// A save through a link writes the file it points at, whole, and keeps that
// file's permissions: the link stays a link, and no temporary file is left.
TEST_F(LiveWindowTest, ASaveThroughALinkWritesItsTargetWithItsPermissions) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString target = dir.filePath(QStringLiteral("kept.csv"));
  const QString link = dir.filePath(QStringLiteral("link.csv"));
  std::ofstream(target.toStdString()) << "old\n";
  ASSERT_TRUE(QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup));
  ASSERT_TRUE(QFile::link(QStringLiteral("kept.csv"), link));
  Run(400);
  Trigger("mnuMonitorS");
  ASSERT_TRUE(form->StatisticsWindow);
  TMainForm::SavePathHook = [link] { return link; };
  QTest::mouseClick(form->StatisticsWindow->btnSaveCsv, Qt::LeftButton);
  TMainForm::SavePathHook = nullptr;
  EXPECT_TRUE(errors.empty());
  EXPECT_TRUE(QFileInfo(link).isSymLink());
  std::ostringstream header;
  batch::WriteItemsCsvHeader(header);
  std::ostringstream whole;
  form->Live().WriteItemsCsv(whole);
  EXPECT_EQ(ReadAll(target.toStdString()), whole.str());
  EXPECT_EQ(ReadAll(target.toStdString()).rfind(header.str(), 0), 0u);
  EXPECT_EQ(QFile::permissions(target), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                                            QFileDevice::WriteUser | QFileDevice::ReadGroup);
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size(), 2);
}

// A limit typed into its field but not applied (the menu taken straight from
// the field leaves it unapplied) is not what the rolls run with, so the copied
// command holds the limit in force until Enter applies the new one.
TEST_F(LiveWindowTest, CopiedCommandHoldsTheLimitsInForce) {
  const auto valueOf = [this](const std::string& option) {
    // The command is the last line; a change under way is said in comment lines above it.
    const QString copied = form->BatchCommand();
    const std::vector<std::string> args = Words(copied.mid(copied.lastIndexOf(QLatin1Char('\n')) + 1));
    const auto at = std::find(args.begin(), args.end(), option);
    return at != args.end() && at + 1 != args.end() ? *(at + 1) : std::string();
  };
  Run(40);
  for (auto [name, option, typed, inForce] : {std::tuple{"edtMaxAcc", "--max-acc", "60", "90"},
                                              std::tuple{"edtMaxVel", "--max-vel", "80", "150"}}) {
    SCOPED_TRACE(name);
    QLineEdit* e = Find<QLineEdit>(name);
    e->selectAll();
    QTest::keyClicks(e, QLatin1String(typed));
    EXPECT_EQ(valueOf(option), inForce);
    QTest::keyClick(e, Qt::Key_Return);
    EXPECT_EQ(valueOf(option), typed);
  }
  EXPECT_TRUE(errors.empty());
}

// The statistics measure from the output distance the run starts with, also
// when it was set after the meter was made: on the first run after start-up,
// and when the field is changed between a reset and the start. Each time the
// copied command's batch run gives the same errors.
TEST_F(LiveWindowTest, StatisticsMeasureFromTheTargetTheRunStartsWith) {
  struct Flow {
    const char* what;
    const char* outDist;  ///< typed after a reset, or nothing: the run from start-up
  } flows[] = {{"the first run after start-up", nullptr}, {"the output distance typed after a reset", "250"}};
  for (const Flow& f : flows) {
    SCOPED_TRACE(f.what);
    form = std::make_unique<TMainForm>();
    form->Sim().Seed(5151);
    form->show();
    if (f.outDist) {
      Click("btnStop");
      QLineEdit* e = Find<QLineEdit>("edtOutDist");
      e->selectAll();
      QTest::keyClicks(e, QLatin1String(f.outDist));
      QTest::keyClick(e, Qt::Key_Return);
    }
    Run(3000);
    const batch::Summary live = form->Live().Figures();
    std::vector<std::string> args = Words(form->BatchCommand());
    args.erase(args.begin());
    const batch::RunResult r = batch::Run(batch::ParseArgs(args).Run);
    ASSERT_GT(r.Sum.Output.Count, 100u);
    EXPECT_EQ(live.Output.Count, r.Sum.Output.Count);
    EXPECT_EQ(live.Error.Rms, r.Sum.Error.Rms);
    EXPECT_EQ(live.Error.Within, r.Sum.Error.Within);
    EXPECT_EQ(live.PitchWithin, r.Sum.PitchWithin);
    EXPECT_EQ(live.AccViolationTicks, r.Sum.AccViolationTicks);
  }
  EXPECT_TRUE(errors.empty());
}

// The copied command has one value per setting: after a change under way, or
// with a time ratio the batch tool refuses, it says why it does not repeat
// the run, on the clipboard and in the window. A reset starts a run it repeats.
TEST_F(LiveWindowTest, TheCopiedCommandSaysWhyItCannotRepeatTheRun) {
  std::vector<QString> said;
  const testhooks::WindowBoxes box([this](const QString& text) { errors.push_back(text.toStdString()); },
                                   [&said](const QString&, const QString& text) { said.push_back(text); });
  const auto type = [this](const char* field, const char* text) {
    QLineEdit* e = Find<QLineEdit>(field);
    e->selectAll();
    QTest::keyClicks(e, QLatin1String(text));
    QTest::keyClick(e, Qt::Key_Return);
  };
  struct Case {
    const char* what;
    std::function<void()> act;
    const char* reason;  ///< "" when the command repeats the run
  };
  const Case cases[] = {
      {"nothing changed", [&] { Run(200); }, ""},
      {"a limit changed mid-run", [&] { Run(200); type("edtMaxAcc", "20"); Run(200); },
       "# non ripete la corsa: --max-acc cambiato durante la corsa da 90 a 20, a 5.000 s\n"},
      {"changed before the run", [&] { type("edtMaxAcc", "30"); Run(200); }, ""},
      {"a time ratio of 0", [&] { Run(200); type("edtTimeRatio", "0"); },
       "# non ripete la corsa: il rapporto di tempo in vigore è 0, che ferma l'orologio, e quillmere-batch non "
       "accetta --time-ratio 0\n# non ripete la corsa: --time-ratio cambiato durante la corsa da 500 a 0, a 5.000 s\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    type("edtTimeRatio", "500");
    type("edtMaxAcc", "90");
    Click("btnStop");
    said.clear();
    c.act();
    Trigger("mnuCopyBatch");
    const QString copied = QGuiApplication::clipboard()->text();
    const QString command = copied.mid(copied.lastIndexOf(QLatin1Char('\n')) + 1);
    EXPECT_TRUE(command.startsWith(QLatin1String("quillmere-batch "))) << command.toStdString();
    EXPECT_EQ(copied.left(copied.size() - command.size()).toStdString(), c.reason);
    if (*c.reason) {
      ASSERT_EQ(said.size(), 1u);
      EXPECT_TRUE(said.front().startsWith(QStringLiteral("Il comando copiato non ripete la corsa dall'ultimo reset:")));
      // Each reason of the clipboard's comment lines, in the box too.
      for (const QString& line : QString::fromUtf8(c.reason).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        EXPECT_NE(said.front().indexOf(QLatin1String("\n- ") + line.mid(line.indexOf(QLatin1String(": ")) + 2)), -1)
            << said.front().toStdString();
    } else {
      EXPECT_TRUE(said.empty());
    }
  }
  EXPECT_TRUE(errors.empty()) << errors.front();
}

// "12,5" in Max Acc is no whole number, so 0 (no limit) is in force: the
// field says so at once, by its hint and its colour, until it holds a number.
TEST_F(LiveWindowTest, ALimitFieldThatIsNoNumberSaysWhatIsInForce) {
  struct Case {
    const char* field;
    const char* text;
    bool number;
    const char* hint;
  };
  const Case cases[] = {
      {"edtMaxAcc", "12,5", false, "non è un numero intero: 0 = nessun limite\n"},
      {"edtMaxAcc", "12.5", false, "non è un numero intero: 0 = nessun limite\n"},
      {"edtMaxAcc", "12", true, ""},
      {"edtMaxVel", "abc", false, "non è un numero intero: 0 = nessuna correzione\n"},
      {"edtMaxVel", "150", true, ""},
  };
  QLineEdit* acc = Find<QLineEdit>("edtMaxAcc");
  QLineEdit* vel = Find<QLineEdit>("edtMaxVel");
  const QString designed[2] = {vel->toolTip(), acc->toolTip()};
  const QColor base[2] = {vel->palette().color(QPalette::Base), acc->palette().color(QPalette::Base)};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " " + c.text);
    QLineEdit* e = Find<QLineEdit>(c.field);
    const int i = e == vel ? 0 : 1;
    e->selectAll();
    QTest::keyClicks(e, QString::fromUtf8(c.text));
    QTest::keyClick(e, Qt::Key_Return);
    EXPECT_EQ(e->text().toStdString(), c.text) << "the field keeps what was typed";
    const batch::RunOptions o = form->RunInForce();
    EXPECT_EQ(i == 0 ? o.Settings.MaxVel : o.Settings.MaxAcc, c.number ? std::atoi(c.text) : 0);
    EXPECT_EQ(e->toolTip(), QString::fromUtf8(c.hint) + designed[i]);
    EXPECT_EQ(e->palette().color(QPalette::Base) == base[i], c.number);
  }
}

// On a physical line the statistics window has a table of its drives, the
// batch run's figures from the same meter, each column under its own caption
// in both languages; the designed line's window has none and keeps its width.
TEST(StatsWindowDrives, APhysicalLineShowsItsDrivesAndTheDesignedLineNone) {
  const struct {
    const char* what;
    std::vector<std::string> args;
  } cases[] = {
      {"designed line", {"--duration", "20"}},
      {"physical line",
       {"--duration", "20", "--cycle-ms", "25", "--grip", "0.3", "--roll-speed-range", "0:120", "--roll-max-acc", "300",
        "--roll-max-jerk", "6000"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const batch::RunOptions o = batch::ParseArgs(c.args).Run;
    const batch::Summary b = batch::Run(o).Sum;
    // The window's way: a reset, the start, then ticks, each told to the live run.
    Simulation sim(o.PanelWidth, o.PanelHeight);
    sim.Seed(o.Seed);
    batch::StartUpRun(sim, o);
    LiveRun live(sim);
    live.Reset(true);
    sim.Start();
    live.LineStarted();
    while (sim.SimTime < *o.DurationS * 1000.0 - 1e-6) {
      sim.Tick();
      live.AfterTick();
    }
    const batch::Summary s = live.Figures();
    ASSERT_EQ(s.Drives.size(), b.Drives.size());
    StatsWindow stats(nullptr, live, {});
    const int designedWidth = stats.width();
    stats.show();
    stats.Refresh();
    QApplication::processEvents();
    QTableWidget* table = stats.Drives();
    ASSERT_NE(table, nullptr);
    if (b.Drives.empty()) {
      EXPECT_TRUE(table->isHidden());
      EXPECT_TRUE(stats.findChild<QLabel*>(QStringLiteral("lblStatDrives"))->isHidden());
      EXPECT_EQ(stats.width(), designedWidth);
      continue;
    }
    EXPECT_FALSE(table->isHidden());
    const std::span<const batch::DriveFigureField> fields = batch::DriveFigureFields();
    ASSERT_EQ(table->rowCount(), static_cast<int>(b.Drives.size()) + 1);
    ASSERT_EQ(table->columnCount(), static_cast<int>(fields.size()));
    // The whole table in view, or as much as the screen holds and the rest a scroll away.
    EXPECT_TRUE(table->viewport()->width() >= table->horizontalHeader()->length() ||
                table->horizontalScrollBar()->maximum() > 0);
    EXPECT_LE(stats.frameGeometry().width(), stats.screen()->availableGeometry().width());
    EXPECT_GE(table->viewport()->height(), table->verticalHeader()->length());
    for (int r = 0; r < table->rowCount(); ++r) {
      const bool run = r + 1 == table->rowCount();
      const batch::DriveFigures& want = run ? b.DriveRun : b.Drives.at(static_cast<std::size_t>(r));
      const batch::DriveFigures& got = run ? s.DriveRun : s.Drives.at(static_cast<std::size_t>(r));
      EXPECT_EQ(table->verticalHeaderItem(r)->text().toStdString(), run ? "Linea intera" : want.Name);
      for (std::size_t k = 0; k < fields.size(); ++k) {
        SCOPED_TRACE(std::string(fields[k].Name) + " of " + want.Name);
        // The window's meter is the batch run's: the same figures to the bit.
        EXPECT_EQ(fields[k].Of(got), fields[k].Of(want));
        const QString text = table->item(r, static_cast<int>(k))->text();
        bool number = false;
        const double shown = text.toDouble(&number);
        ASSERT_TRUE(number) << text.toStdString();
        EXPECT_NEAR(shown, fields[k].Of(want), fields[k].Count ? 0.0 : 0.05 + 1e-9);
      }
    }
    // Every figure has a caption in each language, none the report's bare name.
    std::vector<QString> italian;
    for (int k = 0; k < table->columnCount(); ++k) {
      const QString caption = table->horizontalHeaderItem(k)->text();
      EXPECT_NE(caption, QString::fromLatin1(fields[static_cast<std::size_t>(k)].Name));
      EXPECT_EQ(table->horizontalHeaderItem(k)->toolTip(), QString::fromLatin1(fields[static_cast<std::size_t>(k)].Name));
      italian.push_back(caption);
    }
    ASSERT_TRUE(SetUiLanguage(UiLanguage::English));
    QApplication::processEvents();
    for (int k = 0; k < table->columnCount(); ++k) {
      const QString caption = table->horizontalHeaderItem(k)->text();
      EXPECT_NE(caption, italian[static_cast<std::size_t>(k)]) << fields[static_cast<std::size_t>(k)].Name;
      EXPECT_NE(caption, QString::fromLatin1(fields[static_cast<std::size_t>(k)].Name));
    }
    EXPECT_EQ(table->verticalHeaderItem(table->rowCount() - 1)->text().toStdString(), "Whole line");
    SetUiLanguage(UiLanguage::Italian);
    QApplication::processEvents();
  }
}

// On a physical line the statistics window shows its items as bodies, each
// figure as the batch tool's JSON of the same run has it: the contacts in
// place of the designed touches, the lengths and the input in force, the
// missing items, and the flights where the run has them. The designed line
// shows its own rows alone, with nothing in the room of the others.
TEST(StatsWindowBodies, APhysicalLineShowsTheBatchToolsFiguresOfItsItems) {
  const std::vector<std::string> busy = {"--cycle-ms", "25", "--duration", "60", "--warmup", "0", "--mean-dist",
                                         "120", "--var-dist", "60", "--out-dist", "60", "--missing-share", "0.05"};
  const auto with = [](std::vector<std::string> a, std::initializer_list<const char*> more) {
    a.insert(a.end(), more.begin(), more.end());
    return a;
  };
  const struct {
    const char* what;
    std::vector<std::string> args;
    const char* lengths;  ///< as shown; nullptr: the designed line
    const char* input;
    bool flights;
  } cases[] = {
      {"flights, uniform lengths, missing places", with(busy, {"--flight-pitch", "100", "--item-length", "50:80"}),
       "50.0 – 80.0", "mm interi", true},
      {"flights, normal lengths, bunched input, tracking",
       with(busy, {"--flight-pitch", "90", "--item-length", "50:80:10", "--input-model", "bunched", "--group-size",
                   "3", "--group-gap", "80", "--corrector", "tracking"}),
       "50.0 – 80.0, σ 10.0", "a gruppi di 3.0, a 80.0 mm", true},
      {"one length, normal input, no flights",
       {"--cycle-ms", "25", "--duration", "60", "--warmup", "0", "--var-dist", "250", "--input-model", "normal",
        "--input-sigma", "120", "--item-length", "90"},
       "90.0", "normale, σ 120.0 mm", false},
      {"designed line", {"--duration", "60", "--warmup", "0"}, nullptr, nullptr, false},
  };
  const std::vector<std::string> designedRows = {
      "lblStatLeft",      "lblStatCount",     "lblStatMean",     "lblStatStd",       "lblStatRms",
      "lblStatWithin1",   "lblStatWithin5",   "lblStatPitch1",   "lblStatEmpty",     "lblStatSpeedViol",
      "lblStatAccViol",   "lblStatMinDist",   "lblStatTouches",  "lblStatOvertakes"};
  const char* bodyRows[] = {"lblStatContacts", "lblStatContactTime", "lblStatItemsInContact",
                            "lblStatInputsAtContact", "lblStatLeftInContact", "lblStatItemLength",
                            "lblStatInputModel", "lblStatMissing"};
  const char* flightRows[] = {"lblStatInFlight", "lblStatEmptyFlights", "lblStatFlightMisses"};
  int designedGap = -1, physicalGap = -1;
  std::set<std::string> nonZero;  ///< figures above 0 in some case, so that comparing them says something
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string batchCsv = dir.filePath(QStringLiteral("items.csv")).toStdString();
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--json", "--quiet", "--items-csv", batchCsv});
    std::ostringstream out, err;
    ASSERT_EQ(batch::Main(args, batch::CliEnv{out, err, 0, {}, {}, {}}), 0) << err.str();
    const nlohmann::json report = nlohmann::json::parse(out.str());
    const nlohmann::json& fig = report.at("figures");
    const nlohmann::json& set = report.at("settings");

    // The window's way: a reset, the start, then ticks, each told to the live run.
    const batch::RunOptions o = batch::ParseArgs(c.args).Run;
    Simulation sim(o.PanelWidth, o.PanelHeight);
    sim.Seed(o.Seed);
    batch::StartUpRun(sim, o);
    LiveRun live(sim, o.Flights);
    live.Reset(true);
    sim.Start();
    live.LineStarted();
    while (sim.SimTime < *o.DurationS * 1000.0 - 1e-6) {
      sim.Tick();
      live.AfterTick();
    }
    // "Salva CSV..." writes the batch tool's items file, with its flights' columns where it has flights.
    std::ostringstream windowCsv;
    live.WriteItemsCsv(windowCsv);
    EXPECT_EQ(windowCsv.str(), ReadAll(batchCsv));
    EXPECT_EQ(windowCsv.str().substr(0, windowCsv.str().find('\n')).find(",in_flight") != std::string::npos, c.flights);
    StatsWindow stats(nullptr, live, {});
    stats.show();
    stats.Refresh();
    QApplication::processEvents();
    const auto shown = [&](const char* name) { return stats.Value(name)->text().toStdString(); };
    const auto visible = [&](const char* name) { return stats.Value(name)->isVisible(); };
    const QLabel* seed = stats.findChild<QLabel*>(QStringLiteral("lblStatSeed"));
    ASSERT_NE(seed, nullptr);

    if (!c.lengths) {
      std::vector<std::string> rows;
      for (QLabel* l : stats.findChildren<QLabel*>())
        if (l->objectName().startsWith(QLatin1String("lblStat")) && l != seed && l->isVisible() &&
            stats.Value(l->objectName().toLatin1().constData()))
          rows.push_back(l->objectName().toStdString());
      EXPECT_EQ(rows, designedRows);
      designedGap = seed->geometry().top() - stats.Value("lblStatOvertakes")->geometry().bottom();
      continue;
    }
    // Items as bodies meet instead of passing: no touches to show.
    EXPECT_FALSE(visible("lblStatTouches"));
    for (const char* name : bodyRows) EXPECT_TRUE(visible(name)) << name;
    for (const char* name : flightRows) EXPECT_EQ(visible(name), c.flights) << name;
    for (const char* name : {"contacts", "items_in_contact", "inputs_at_contact", "left_in_contact", "empty_places"})
      if (fig.value(name, std::uint64_t{0}) > 0) nonZero.insert(name);
    EXPECT_EQ(shown("lblStatContacts"), std::to_string(fig.at("contacts").get<std::uint64_t>()));
    EXPECT_EQ(shown("lblStatContactTime"), numtext::FormatFixed(fig.at("contact_time_s").get<double>(), 15, 3));
    EXPECT_EQ(shown("lblStatItemsInContact"), std::to_string(fig.at("items_in_contact").get<std::uint64_t>()));
    EXPECT_EQ(shown("lblStatInputsAtContact"), std::to_string(fig.at("inputs_at_contact").get<std::uint64_t>()));
    EXPECT_EQ(shown("lblStatLeftInContact"), std::to_string(fig.at("left_in_contact").get<std::uint64_t>()));
    EXPECT_EQ(shown("lblStatItemLength"), c.lengths);
    if (set.contains("item_length_min_mm")) {
      EXPECT_EQ(shown("lblStatItemLength").substr(0, 4), numtext::FormatFixed(set.at("item_length_min_mm").get<double>(), 15, 1));
      EXPECT_NE(shown("lblStatItemLength").find(numtext::FormatFixed(set.at("item_length_max_mm").get<double>(), 15, 1)),
                std::string::npos);
    }
    EXPECT_EQ(shown("lblStatInputModel"), c.input);
    EXPECT_EQ(set.contains("input_model") ? set.at("input_model").get<std::string>() : "whole-mm",
              kSpacingNames.at(static_cast<std::size_t>(o.Input.Spacing)));
    // The batch tool names the empty places only where the run can leave any.
    EXPECT_EQ(shown("lblStatMissing"), std::to_string(fig.value("empty_places", std::uint64_t{0})));
    EXPECT_EQ(fig.contains("in_flight_share"), c.flights);
    if (c.flights) {
      EXPECT_GT(fig.at("flight_misses").get<std::uint64_t>(), 0u);
      EXPECT_GT(fig.at("empty_flights").get<std::uint64_t>(), 0u);
      bool number = false;
      const double share = QString::fromStdString(shown("lblStatInFlight")).remove(QStringLiteral(" %")).toDouble(&number);
      ASSERT_TRUE(number) << shown("lblStatInFlight");
      EXPECT_NEAR(share, fig.at("in_flight_share").get<double>() * 100, 0.05 + 1e-9);
      EXPECT_EQ(shown("lblStatEmptyFlights"), std::to_string(fig.at("empty_flights").get<std::uint64_t>()));
      EXPECT_EQ(shown("lblStatFlightMisses"), std::to_string(fig.at("flight_misses").get<std::uint64_t>()));
    }
    // Each figure the batch tool's name in its hint.
    EXPECT_EQ(stats.Value("lblStatContactTime")->toolTip().toStdString(),
              "Nei rapporti di quillmere-batch: contact_time_s");
    // The items' own figures in a column beside the designed ones, which stay where they were.
    const QWidget* bodies = stats.findChild<QWidget*>(QStringLiteral("boxStatBodies"));
    ASSERT_NE(bodies, nullptr);
    EXPECT_EQ(stats.Value("lblStatContacts")->parentWidget(), bodies);
    EXPECT_GT(bodies->geometry().left(), stats.Value("lblStatOvertakes")->geometry().right());
    int lowest = 0;
    for (QLabel* l : stats.findChildren<QLabel*>())
      if (l->buddy() && l->buddy()->isVisible())
        lowest = std::max(lowest, l->buddy()->mapTo(&stats, QPoint(0, l->buddy()->height() - 1)).y());
    physicalGap = seed->geometry().top() - lowest;

    // In English every caption and text of the input is English.
    std::map<std::string, QString> captions;
    for (QLabel* l : stats.findChildren<QLabel*>())
      if (l->buddy() && l->isVisible()) captions[l->buddy()->objectName().toStdString()] = l->text();
    const QString inputItalian = QString::fromStdString(shown("lblStatInputModel"));
    ASSERT_TRUE(SetUiLanguage(UiLanguage::English));
    QApplication::processEvents();
    stats.Refresh();
    for (QLabel* l : stats.findChildren<QLabel*>()) {
      if (!l->buddy() || !l->isVisible()) continue;
      const std::string name = l->buddy()->objectName().toStdString();
      // The designed rows' captions that read the same in both languages stay as they are.
      if (std::find(designedRows.begin(), designedRows.end(), name) == designedRows.end()) {
        EXPECT_NE(l->text(), captions[name]) << name;
      }
    }
    EXPECT_NE(QString::fromStdString(shown("lblStatInputModel")), inputItalian);
    SetUiLanguage(UiLanguage::Italian);
    QApplication::processEvents();
  }
  EXPECT_EQ(nonZero.size(), 5u);
  // The rows a run does not show take no room: the seed follows the last one shown.
  EXPECT_GE(designedGap, 0);
  EXPECT_EQ(designedGap, physicalGap);
}
