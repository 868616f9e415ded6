#pragma once
/// The live speed chart: a tool window charting every roll's speed over the
/// last minute of simulated time, one point per tick while each has a pixel,
/// else per pixel the mean as a line and lowest to highest as a band under
/// it, with the band the speed limit leaves each driven roll around the roll
/// after it.

#include <QPointer>
#include <QWidget>
#include <vector>

class LiveRun;
class Simulation;
class QChart;
class QChartView;
class QAreaSeries;
class QLineSeries;
class QTimer;
class QValueAxis;

class SpeedChartWindow : public QWidget {
  Q_OBJECT
 public:
  /// Redraws at most this often while shown, ms of real time.
  static constexpr int kRefreshMs = 250;

  /// `owner` (the main window) owns it through Qt's parent tree; `run` and
  /// `sim` are not owned and must outlive it.
  SpeedChartWindow(QWidget* owner, const LiveRun& run, const Simulation& sim);

  /// Brings the chart up to the run now (the timer does it while shown).
  void Refresh();
  /// Puts the window under `owner`, left edges aligned (outer frames).
  void PlaceUnder(QWidget* owner);

  /// The speed series, First to Last, and the envelope, two per driven roll
  /// (lower, upper), in the chart's order.
  const std::vector<QLineSeries*>& SpeedSeries() const { return speeds_; }
  /// Per roll, its speeds' lowest to highest per pixel; empty while unthinned.
  const std::vector<QAreaSeries*>& SpeedBands() const { return bands_; }
  const std::vector<QLineSeries*>& EnvelopeSeries() const { return envelope_; }
  QChartView* View() const { return view_; }

 protected:
  void showEvent(class QShowEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  /// The captions, in the language in force.
  void Retranslate();
  /// Refresh from the timer: nothing escapes into Qt's event loop.
  void TimedRefresh();
  /// One series per roll and two per driven roll, named after the rolls.
  void Rebuild(const std::vector<std::string>& names);

  const LiveRun& run_;
  const Simulation& sim_;
  QChartView* view_;
  QChart* chart_;
  QValueAxis* axisX_;
  QValueAxis* axisY_;
  QTimer* refresh_;
  std::vector<QAreaSeries*> bands_;
  std::vector<QLineSeries*> speeds_;
  std::vector<QLineSeries*> envelope_;
  unsigned long long seenVersion_ = ~0ULL;
  bool shownOnce_ = false;
  QPoint placedAt_;
};
