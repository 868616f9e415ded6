/// The window under the offscreen platform: one tick as the timer runs it (the
/// handler's tick and labels, then the repaint of the 992 x 89 simulation
/// panel), and start-up until the panel's first paint.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QTimer>
#include <QWidget>
#include <memory>

#include "motion/Unt_motion.h"
#include "text/num_text.h"
#include "ui/panel_widget.h"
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

/// The panel's paint alone, at the default steady state.
void BM_PanelRepaint_Default(benchmark::State& state) {
  auto form = RunningWindow("3", "100");
  QWidget* panel = Panel(*form);
  for (auto _ : state) panel->repaint();
}
BENCHMARK(BM_PanelRepaint_Default)->Unit(benchmark::kMicrosecond);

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
