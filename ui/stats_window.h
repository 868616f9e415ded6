#pragma once
/// The statistics window: a tool window with the batch tool's figures over the
/// items that have left since the last reset, refreshed a few times a second,
/// the seed in force, and the error histogram under them; on a physical line
/// its items as bodies (contacts instead of the designed touches, their
/// lengths, the input model, the flights when it has them) and beneath them a
/// table of its drives, the batch table's "Every drive".

#include <QWidget>
#include <cstdint>
#include <functional>
#include <vector>

#include "analysis/error_histogram.h"
#include "analysis/run.h"
#include "sim/input_model.h"

class LiveRun;
class QLabel;
class QPushButton;
class QTableWidget;
class QTimer;

/// The error histogram as bars, their heights by the square root of the
/// count, with the ±1 mm and ±5 mm marks.
class HistogramWidget : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kBars = 40;
  explicit HistogramWidget(QWidget* parent);
  void SetBars(std::vector<batch::ErrorHistogram::Bar> bars);
  const std::vector<batch::ErrorHistogram::Bar>& Bars() const { return bars_; }

 protected:
  void paintEvent(class QPaintEvent* event) override;

 private:
  std::vector<batch::ErrorHistogram::Bar> bars_;
};

class StatsWindow : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kRefreshMs = 250;  ///< ms of real time between refreshes while shown
  /// A refresh that costs more than a tenth of kRefreshMs (the summary's exact
  /// percentiles over days of items) waits ten times its cost, up to this, ms.
  static constexpr int kSlowestRefreshMs = 2000;

  /// `owner` (the main window) owns it through Qt's parent tree; `run` is not
  /// owned and must outlive it. `save` runs the "Salva CSV..." button (the
  /// owner's guarded handler).
  StatsWindow(QWidget* owner, const LiveRun& run, std::function<void()> save);

  /// Writes the figures of the run now (the timer does it while shown).
  void Refresh();
  /// Puts the window under `owner`, its right edge at `rightEdge` (screen px, outer frames).
  void PlaceUnder(QWidget* owner, int rightEdge);

  /// The value label of a figure by its object name (lblStatCount, ...), for tests.
  QLabel* Value(const char* name) const;
  HistogramWidget* Histogram() const { return histogram_; }
  /// The drives' table: a row a drive, then the whole line's, a column a
  /// figure of batch::DriveFigureFields; hidden on the designed line.
  QTableWidget* Drives() const { return drives_; }
  QPushButton* btnSaveCsv;

 protected:
  void showEvent(class QShowEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  /// Which runs show a row.
  enum class Shown : std::uint8_t {
    Always,
    Points,    ///< items that are points (the designed line): the touches
    Bodies,    ///< items that are bodies (a physical line): its contacts
    Physical,  ///< a physical line: the items' lengths and what arrives
    Flights,   ///< a run with flights on Last
  };
  struct Row {
    const char* Name;
    QLabel* Value;
    QLabel* Caption;
    const char* Source;  ///< the caption before translation
    Shown When;
    const char* Figure;  ///< the batch tool's name of a figure added beside the designed ones, or null
  };
  /// The captions, in the language in force.
  void Retranslate();
  /// Refresh from the timer or a show: paced by its cost, and nothing escapes into Qt's event loop.
  void TimedRefresh();
  /// Each row shown or hidden for the run `s` is; true when any changed.
  bool ShowRows(const batch::Summary& s);
  /// The drives' table of `s`, shown only when it has drives; the window widens to hold it.
  void ShowDrives(const batch::Summary& s);
  /// The drives' table as large as its cells, and the window around it.
  void FitDrives();
  /// The input model and the items' lengths as the window shows them;
  /// `lineMm` the line's item length, for LengthKind::Line.
  static QString InputText(const InputModel& m);
  static QString LengthsText(const LengthModel& m, double lineMm);

  const LiveRun& run_;
  std::vector<Row> rows_;
  class QHBoxLayout* figureColumns_;  ///< the designed figures' grid, then bodies_
  class QGridLayout* grid_;
  /// A physical line's figures of its items as bodies, beside the designed ones; hidden on the designed line.
  QWidget* bodies_;
  QLabel* lblSeed_;
  HistogramWidget* histogram_;
  QLabel* lblDrives_;
  QTableWidget* drives_;
  QTimer* refresh_;
  unsigned long long seenVersion_ = ~0ULL;
};
