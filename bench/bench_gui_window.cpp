/// The window under the offscreen platform: one tick as the timer runs it (the
/// handler's tick and labels, then the repaint of the 992 x 89 simulation
/// panel), start-up until the panel's first paint, and the resident memory
/// over a simulated day at the highest time ratio.

#include <benchmark/benchmark.h>

#include <QAction>
#include <QApplication>
#include <QtCharts/QLineSeries>
#include <QEvent>
#include <QLineEdit>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "analysis/line_file.h"
#include "motion/Unt_motion.h"
#include "text/num_text.h"
#include "ui/live_run.h"
#include "ui/panel_widget.h"
#include "ui/speed_chart_window.h"
#include "ui/stats_window.h"
#include "ui/unt_MainForm.h"
#include "ui/unt_Monitor.h"

namespace {

/// Simulated time before measuring: enough for the line to fill and settle.
constexpr double kWarmUpMs = 120000;

QWidget* Panel(TMainForm& form) { return form.findChild<QWidget*>(QStringLiteral("pnlSim")); }

/// A window shown, started and run into its steady state. The real timer is
/// stopped again: the benchmark calls its handler itself, once per iteration.
std::unique_ptr<TMainForm> RunningWindow(const char* numRolls, const char* varD) {
  auto form = std::make_unique<TMainForm>();
  form->show();
  QApplication::processEvents();
  auto setField = [&](const char* name, const char* text) {
    form->findChild<QLineEdit*>(QLatin1String(name))->setText(QLatin1String(text));
  };
  setField("edtNumRolls", numRolls);
  form->edtNumRollsExit();
  setField("edtVarD", varD);
  form->edtVarDExit();
  form->actStartSimExecute();
  form->Timer()->stop();
  form->Sim().Seed(20240601);
  while (form->Sim().SimTime < kWarmUpMs) form->tmrSimTimer();
  QApplication::processEvents();
  return form;
}

void TickAndRepaint(benchmark::State& state, const char* numRolls, const char* varD) {
  auto form = RunningWindow(numRolls, varD);
  QWidget* panel = Panel(*form);
  for (auto _ : state) {
    form->tmrSimTimer();
    panel->repaint();
  }
  state.counters["items_on_line"] = static_cast<double>(form->Sim().SimItems->Items.size());
  state.counters["panel_w"] = panel->width();
  state.counters["panel_h"] = panel->height();
  QApplication::processEvents();
}

/// The handler and a synchronous paint of the panel.
void BM_WindowTick_Default(benchmark::State& state) { TickAndRepaint(state, "3", "100"); }
BENCHMARK(BM_WindowTick_Default)->Unit(benchmark::kMicrosecond);

void BM_WindowTick_NineRollsWidestVariation(benchmark::State& state) { TickAndRepaint(state, "9", "299"); }
BENCHMARK(BM_WindowTick_NineRollsWidestVariation)->Unit(benchmark::kMicrosecond);

/// The handler, then one pass of the event loop as the timer's own tick ends:
/// the panel and every label that changed are painted and the backing store flushed.
void BM_WindowTick_EventLoop(benchmark::State& state) {
  auto form = RunningWindow("3", "100");
  for (auto _ : state) {
    form->tmrSimTimer();
    QApplication::processEvents();
  }
}
BENCHMARK(BM_WindowTick_EventLoop)->Unit(benchmark::kMicrosecond);

/// The same with the speed chart and the statistics window open: their
/// refresh timers fire in the event loop at their own pace (a few times a
/// second of real time), so their cost spreads over the ticks as it does in use.
void BM_WindowTick_EventLoop_LiveWindows(benchmark::State& state) {
  auto form = RunningWindow("3", "100");
  form->findChild<QAction*>(QStringLiteral("mnuMonitorV"))->trigger();
  form->findChild<QAction*>(QStringLiteral("mnuMonitorS"))->trigger();
  QApplication::processEvents();
  for (auto _ : state) {
    form->tmrSimTimer();
    QApplication::processEvents();
  }
  state.counters["chart_points"] =
      form->SpeedWindow ? static_cast<double>(form->SpeedWindow->SpeedSeries().at(0)->count()) : 0.0;
}
BENCHMARK(BM_WindowTick_EventLoop_LiveWindows)->Unit(benchmark::kMicrosecond);

/// One refresh of the live windows after a tick, and its repaint: what one of
/// their timer events costs, at a full minute of speeds and the items of
/// `hours` of simulated time in the statistics; both windows, or one alone.
enum class Refreshed { Both, Chart, Stats };
void LiveRefresh(benchmark::State& state, double hours, Refreshed which) {
  auto form = RunningWindow("3", "100");
  form->findChild<QAction*>(QStringLiteral("mnuMonitorV"))->trigger();
  form->findChild<QAction*>(QStringLiteral("mnuMonitorS"))->trigger();
  while (form->Sim().SimTime < hours * 3600e3) form->tmrSimTimer();
  QApplication::processEvents();
  const bool chart = which != Refreshed::Stats, stats = which != Refreshed::Chart;
  for (auto _ : state) {
    form->tmrSimTimer();
    if (chart) {
      form->SpeedWindow->Refresh();
      form->SpeedWindow->repaint();
    }
    if (stats) {
      form->StatisticsWindow->Refresh();
      form->StatisticsWindow->repaint();
    }
  }
  state.counters["items_measured"] = static_cast<double>(form->Live().Figures().Output.Count);
}
void BM_LiveWindowsRefresh_TwoMinutes(benchmark::State& state) { LiveRefresh(state, 0.0, Refreshed::Both); }
BENCHMARK(BM_LiveWindowsRefresh_TwoMinutes)->Unit(benchmark::kMicrosecond);
void BM_LiveWindowsRefresh_OneHour(benchmark::State& state) { LiveRefresh(state, 1.0, Refreshed::Both); }
BENCHMARK(BM_LiveWindowsRefresh_OneHour)->Unit(benchmark::kMicrosecond);
void BM_SpeedChartRefresh_OneHour(benchmark::State& state) { LiveRefresh(state, 1.0, Refreshed::Chart); }
BENCHMARK(BM_SpeedChartRefresh_OneHour)->Unit(benchmark::kMicrosecond);
void BM_StatsRefresh_OneHour(benchmark::State& state) { LiveRefresh(state, 1.0, Refreshed::Stats); }
BENCHMARK(BM_StatsRefresh_OneHour)->Unit(benchmark::kMicrosecond);

/// Resident memory now, MB.
double ResidentMb() {
  std::ifstream statm("/proc/self/statm");
  double pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1e6;
}

/// A simulated day at the start-up settings with the speed chart and the
/// statistics window open (and the distance monitor, or not), refreshed every
/// 1000 ticks (their timers refresh every 5 ticks at the 50 ms timer; for the
/// memory, 1000 is enough): the resident size at 1, 6, 12 and 24 hours, and
/// what one refresh of the statistics (the summary and the histogram) takes
/// then. Each takes minutes: run them with --benchmark_filter=SimulatedDay.
void SimulatedDay(benchmark::State& state, bool monitor) {
  for (auto _ : state) {
    auto form = RunningWindow("3", "100");
    std::vector<const char*> windows{"mnuMonitorV", "mnuMonitorS"};
    if (monitor) windows.push_back("actMonitorD");
    for (const char* a : windows) form->findChild<QAction*>(QLatin1String(a))->trigger();
    QApplication::processEvents();
    state.counters["rss_start_mb"] = ResidentMb();
    std::uint64_t ticks = 0;
    for (const int hours : {1, 6, 12, 24}) {
      while (form->Sim().SimTime < hours * 3600e3) {
        form->tmrSimTimer();
        if (++ticks % 1000 == 0) {
          form->SpeedWindow->Refresh();
          form->StatisticsWindow->Refresh();
          QApplication::processEvents();
        }
      }
      QApplication::processEvents();
      state.counters["rss_" + std::to_string(hours) + "h_mb"] = ResidentMb();
      form->tmrSimTimer();
      const auto t0 = std::chrono::steady_clock::now();
      form->StatisticsWindow->Refresh();
      const auto t1 = std::chrono::steady_clock::now();
      state.counters["stats_refresh_" + std::to_string(hours) + "h_ms"] =
          std::chrono::duration<double, std::milli>(t1 - t0).count();
    }
    state.counters["items_measured"] = static_cast<double>(form->Live().Figures().Output.Count);
  }
}
void BM_WindowSimulatedDay_LiveWindows(benchmark::State& state) { SimulatedDay(state, false); }
BENCHMARK(BM_WindowSimulatedDay_LiveWindows)->Iterations(1)->Unit(benchmark::kSecond);
void BM_WindowSimulatedDay_LiveWindowsAndMonitor(benchmark::State& state) { SimulatedDay(state, true); }
BENCHMARK(BM_WindowSimulatedDay_LiveWindowsAndMonitor)->Iterations(1)->Unit(benchmark::kSecond);

/// The panel's paint alone, at the default steady state.
void BM_PanelRepaint_Default(benchmark::State& state) {
  auto form = RunningWindow("3", "100");
  QWidget* panel = Panel(*form);
  for (auto _ : state) panel->repaint();
}
BENCHMARK(BM_PanelRepaint_Default)->Unit(benchmark::kMicrosecond);

/// BM_WindowTick_Default on a line file: the start-up line with 400 mm rolls
/// and its 25 ms cycle (one cycle a timer tick at the start-up time ratio),
/// drawn fitted to the panel.
void BM_WindowTick_LineFile(benchmark::State& state) {
  const std::string path = "/tmp/bench-gui-window-line-" + std::to_string(::getpid()) + ".json";
  LineDescription line;
  line.RollLengthsMm = {400, 400, 400};
  std::ofstream(path) << LineToJson(line);
  auto form = std::make_unique<TMainForm>();
  form->show();
  QApplication::processEvents();
  form->OpenLine(QString::fromStdString(path));
  std::remove(path.c_str());
  form->actStartSimExecute();
  form->Timer()->stop();
  form->Sim().Seed(20240601);
  while (form->Sim().SimTime < kWarmUpMs) form->tmrSimTimer();
  QApplication::processEvents();
  QWidget* panel = Panel(*form);
  for (auto _ : state) {
    form->tmrSimTimer();
    panel->repaint();
  }
  state.counters["items_on_line"] = static_cast<double>(form->Sim().SimItems->Items.size());
  QApplication::processEvents();
}
BENCHMARK(BM_WindowTick_LineFile)->Unit(benchmark::kMicrosecond);

/// The window at the highest time ratio, as the timer runs it (the handler,
/// then one pass of the event loop): every tick brings an arrival and most a
/// departure. With the distance monitor open, its lists already full (at their
/// line cap), both lists take a line at nearly every tick.
void HighRatioTicks(benchmark::State& state, bool monitor) {
  auto form = RunningWindow("3", "100");
  form->findChild<QLineEdit*>(QStringLiteral("edtTimeRatio"))->setText(QStringLiteral("99999"));
  form->edtTimeRatioExit();
  if (monitor) {
    form->actMonitorDExecute();
    for (int i = 0; i < TfrmMonitor::kMaxLines; ++i) {
      form->MonitorWindow->AppendInput(300 + i % 7);
      form->MonitorWindow->AppendOutput(200 + i % 5);
    }
    form->MonitorWindow->Flush();
  }
  QApplication::processEvents();
  for (auto _ : state) {
    form->tmrSimTimer();
    QApplication::processEvents();
  }
}

void BM_WindowTick_TimeRatio99999(benchmark::State& state) { HighRatioTicks(state, false); }
BENCHMARK(BM_WindowTick_TimeRatio99999)->Unit(benchmark::kMicrosecond);

void BM_WindowTick_MonitorFull_TimeRatio99999(benchmark::State& state) { HighRatioTicks(state, true); }
BENCHMARK(BM_WindowTick_MonitorFull_TimeRatio99999)->Unit(benchmark::kMicrosecond);

/// A simulated day of the window at the highest time ratio with the distance
/// monitor open, as the timer runs it; the resident memory after the first
/// simulated hour and at 6, 12 and 24 hours. The monitor's lists grow until
/// they hold their line cap (a day brings about 17 600 lines, below it); with
/// the lists already at the cap every line in trims one, and nothing else
/// kept grows with the length of the run, so the memory stays flat.
void WindowDay(benchmark::State& state, bool monitor, bool monitorFull) {
  for (auto _ : state) {
    auto form = RunningWindow("3", "100");
    form->findChild<QLineEdit*>(QStringLiteral("edtTimeRatio"))->setText(QStringLiteral("99999"));
    form->edtTimeRatioExit();
    if (monitor) form->actMonitorDExecute();
    if (monitor && monitorFull) {
      for (int i = 0; i < TfrmMonitor::kMaxLines; ++i) {
        form->MonitorWindow->AppendInput(300 + i % 7);
        form->MonitorWindow->AppendOutput(200 + i % 5);
      }
      form->MonitorWindow->Flush();
    }
    QApplication::processEvents();
    state.counters["rss_start_mb"] = ResidentMb();
    const double start = form->Sim().SimTime;
    for (const double hours : {1.0, 6.0, 12.0, 24.0}) {
      while (form->Sim().SimTime - start < hours * 3600000.0) {
        form->tmrSimTimer();
        QApplication::processEvents();
      }
      state.counters["rss_" + std::to_string(static_cast<int>(hours)) + "h_mb"] = ResidentMb();
    }
    state.counters["items_entered"] = static_cast<double>(form->Sim().ItemsEntered);
  }
}

void BM_WindowDay_TimeRatio99999(benchmark::State& state) { WindowDay(state, false, false); }
BENCHMARK(BM_WindowDay_TimeRatio99999)->Unit(benchmark::kSecond)->Iterations(1);

void BM_WindowDay_MonitorOpen_TimeRatio99999(benchmark::State& state) { WindowDay(state, true, false); }
BENCHMARK(BM_WindowDay_MonitorOpen_TimeRatio99999)->Unit(benchmark::kSecond)->Iterations(1);

void BM_WindowDay_MonitorFull_TimeRatio99999(benchmark::State& state) { WindowDay(state, true, true); }
BENCHMARK(BM_WindowDay_MonitorFull_TimeRatio99999)->Unit(benchmark::kSecond)->Iterations(1);

/// Notes the simulation panel's first paint.
class PaintSpy : public QObject {
 public:
  bool Painted = false;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) Painted = true;
    return QObject::eventFilter(watched, event);
  }
};

/// Construction (design, line, plan), show, and the event loop until the
/// simulation panel has been painted once; the window's destruction is not timed.
void BM_WindowStartUpToFirstPaint(benchmark::State& state) {
  for (auto _ : state) {
    auto form = std::make_unique<TMainForm>();
    PaintSpy spy;
    Panel(*form)->installEventFilter(&spy);
    form->show();
    while (!spy.Painted) QApplication::processEvents();
    // The filter saw the paint arrive; let it finish before the clock stops.
    QApplication::processEvents();
    state.PauseTiming();
    Panel(*form)->removeEventFilter(&spy);
    form.reset();
    QApplication::processEvents();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_WindowStartUpToFirstPaint)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // As the program sets itself up before its window.
  numtext::SetDecimalSeparator(".");
  PanelWidget::InstallTextMeasurer();
  cls_motion::SetMessageHook([](const std::string&) {});
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
