#pragma once
/// The main window: the controls of the roll spacer, the field handlers, the run
/// commands and the window commands. The simulation itself is Simulation;
/// the window reads its fields into it, runs its commands and writes its texts
/// back, and keeps tmrSim running exactly while the simulation runs.

#include <QMainWindow>
#include <QPalette>
#include <QPointer>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "analysis/run.h"
#include "sim/simulation.h"
#include "ui/panel_widget.h"

class QLabel;
class QAction;
class QLineEdit;
class QMenu;
class QTimer;
class LiveRun;
class SpeedChartWindow;
class StatsWindow;
class TfrmMonitor;

namespace Ui {
class MainForm;
}

/// The simulation panel as the window's design creates it (with its parent
/// only); the window hands it the simulation's surface right after.
class SimPanelWidget : public PanelWidget {
 public:
  explicit SimPanelWidget(QWidget* parent) : PanelWidget(nullptr, parent) {}
};

class TMainForm : public QMainWindow {
  Q_OBJECT
 public:
  /// Shown in the caption, the help message and the about box.
  static constexpr const char* VersionText = "0.3";
  static constexpr int kDesignWidth = 992;     ///< px, client width at start
  static constexpr int kMinClientWidth = 792;  ///< px
  static constexpr int kControlsHeight = 217;  ///< px, pnlControls
  static constexpr int kSimHeight = 89;        ///< px, pnlSim

  explicit TMainForm(QWidget* parent = nullptr);
  /// Stops the timer, then releases the simulation (planner, items, rolls), then the widgets.
  ~TMainForm() override;

  /// Stands in for the standard error box when set (tests record the text).
  static std::function<void(const QString& text)> ErrorHook;
  /// Stands in for the help message box when set.
  static std::function<void(const QString& title, const QString& text)> InfoHook;
  /// The help message's text.
  static QString HelpText();

  Simulation& Sim() { return *sim_; }
  QTimer* Timer() const { return tmrSim; }

  /// The distance monitor while it exists (owned by this window through Qt's parent tree).
  QPointer<TfrmMonitor> MonitorWindow;
  /// The speed chart while it exists (owned the same way).
  QPointer<SpeedChartWindow> SpeedWindow;
  /// The statistics window while it exists (owned the same way).
  QPointer<StatsWindow> StatisticsWindow;
  /// Stands in for the file box of "Salva CSV..." and "Salva linea..." when
  /// set (tests give the path); an empty path is a cancelled box.
  static std::function<QString()> SavePathHook;
  /// Stands in for the file box of "Apri linea..." the same way.
  static std::function<QString()> OpenPathHook;
  /// What the live views draw from: the run since the last reset.
  const LiveRun& Live() const { return *live_; }
  /// True until the constructor has finished; the process fields then skip the derived displays.
  bool StartingUp = true;

  // Handlers. The window runs them through a guard that reports errors and keeps
  // the timer in step; called directly (by tests, by each other) they throw.
  void edtTimeRatioExit();
  void edtSpaceRatioExit();
  void edtNumRollsExit();
  void edtMeanDExit();
  void edtVarDExit();
  void edtInVelExit();
  void edtOutDistExit();
  void edtOutVelExit();
  /// Both limit fields.
  void edtMaxVelExit();
  /// `key` is a virtual key code; 13 (Enter) applies the field.
  void edtTimeRatioKeyDown(int key);
  void edtSpaceRatioKeyDown(int key);
  void edtNumRollsKeyDown(int key);
  void edtMeanDKeyDown(int key);
  void edtVarDKeyDown(int key);
  void edtInVelKeyDown(int key);
  void edtOutDistKeyDown(int key);
  void edtOutVelKeyDown(int key);
  void edtMaxVelKeyDown(int key);

  void actUpdateAllExecute();
  void actUpdateInterfaceExecute();
  void actResetSimExecute();
  void actStartSimExecute();
  void actPauseSimExecute();
  void actStopSimExecute();
  void rdbLinearClick();
  void rdbTriangularClick();
  void tmrSimTimer();
  void mnuResetAllClick();
  void mnuExitClick();
  void actHelpExecute();
  void actMonitorDExecute();
  /// Opens or closes the speed chart, as actMonitorDExecute the monitor.
  void actMonitorVExecute();
  /// Opens or closes the statistics window, the same way.
  void mnuMonitorSClick();
  /// Saves the records of the items since the reset as the batch tool's items CSV.
  void mnuSaveCsvClick();
  /// The monitor's "Salva CSV...": the same file over the items the monitor
  /// lists in this run (since it opened or the reset, whichever came later,
  /// and no older than its kMaxLines newest output lines).
  void actMonitorSaveCsvExecute();
  /// The seed box; the seed chosen there is applied by every reset from the next on.
  void mnuSeedClick();
  /// Puts BatchCommand() on the clipboard.
  void mnuCopyBatchClick();
  /// "Apri linea...": asks for a line file (OpenPathHook in tests) and opens it.
  void mnuOpenLineClick();
  /// "Salva linea...": asks for a file name and writes the line in force.
  void mnuSaveLineClick();
  /// "Chiudi linea": back to the designed line.
  void mnuCloseLineClick();
  /// Runs the line file at `path` from now on, read as the batch tool's --line
  /// reads it: the fields it gives show its values and take no edit, the panel
  /// draws it to scale, and the run starts over. A file that does not give a
  /// line throws with a message naming the file and the key, and changes nothing.
  void OpenLine(const QString& path);
  /// Writes the line in force to `path` as a line file, whole or not at all:
  /// the physical line, or the line the designed run is (DesignedLine, as the
  /// batch tool's --save-line writes it).
  void SaveLine(const QString& path) const;
  /// Back to the designed line with the values the fields show, the ratios
  /// and the corrector as they are; the run starts over. Nothing on the designed line.
  void CloseLine();
  /// The line file in force, as an absolute path; none on the designed line.
  const std::optional<QString>& LineFile() const { return lineFile_; }
  /// Whether the line in force gives field `f`'s value, so the field takes no
  /// edit: every field but the time ratio while a line file is in force (the
  /// space ratio too, since the line is drawn scaled to fit).
  bool LineGoverns(FieldId f) const;

  /// What a batch run needs to repeat the run since the last reset: the values
  /// in force, the panel's size, the seed and the simulated time so far.
  batch::RunOptions RunInForce() const;
  /// RunInForce() as a quillmere-batch command line; when it cannot repeat
  /// the run, a shell comment line before it for each reason.
  QString BatchCommand() const;
  /// Why the copied command does not repeat the run since the last reset:
  /// settings changed while it ran, a time ratio of 0 (which the batch tool
  /// refuses). Empty when it does, or when only the seed does not (the
  /// statistics window says that).
  QStringList WhyNotRepeated() const;
  /// Whether the run since the last reset started from a freshly seeded
  /// generator, so that the seed alone repeats it.
  bool RunRepeatable() const { return runRepeatable_; }
  /// What the seed box does with a seed: every reset from the next on applies it.
  void ChooseSeed(std::uint32_t seed);
  /// The seed the seed box chose, applied at every reset; none until it is used.
  std::optional<std::uint32_t> ChosenSeed() const { return chosenSeed_; }
  void mnuAboutClick();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  /// A language change retranslates the design and the captions added to it.
  void changeEvent(QEvent* event) override;
  /// Stops the timer: a window closed while running sees no further tick.
  void closeEvent(QCloseEvent* event) override;

 private:
  /// The monitor's lists take the distances of the items the last tick let
  /// in and out, while the monitor exists.
  void FeedMonitor();
  struct FieldBinding {
    FieldId Field;
    QLineEdit* Edit;
    void (TMainForm::*Exit)();
    void (TMainForm::*KeyDown)(int);
  };

  void BuildDesignExtras();
  /// The entries added to the designed menus: the seed, the batch command, the statistics.
  void BuildMenuExtras();
  /// The keys of the run commands, the views and the standard entries, shown in the menus.
  void BuildShortcuts();
  /// The captions of what BuildDesignExtras and BuildMenuExtras added, in the
  /// language in force; after the design's own (retranslateUi), since the
  /// limits' hints add a line to the designed ones.
  void RetranslateExtras();
  /// After every reset: the chosen seed, and the live views start over.
  void StartRecord();
  /// Runs one handler the way an event runs it: errors go to the error box and
  /// the timer follows the run state afterwards, whatever happened. While a
  /// handler that `holdsTicks` is under way, ticks are dropped.
  void Guard(const std::function<void()>& handler, bool holdsTicks = true);
  void ShowError(const QString& text);
  void SyncTimer();
  /// Moves the controls that follow the width: stretching groups, right-anchored groups, pnlSim.
  void Relayout(int clientWidth);
  void WriteLabels();
  void SetLabelText(QLabel* label, const std::string& text);
  QLineEdit* Edit(FieldId f) const;
  /// Every field's text as it stands.
  FieldTexts Texts() const;
  void WriteField(QLineEdit* edit, std::int32_t value);
  /// Field `f`'s handler rule (ApplyField), and the texts it writes back.
  void ApplyFieldText(FieldId f);
  /// A limit field whose text is no whole number puts 0 in force: its hint
  /// says so first and its colour changes, until the text is a number again.
  void UpdateLimitHints();
  /// Asks for a file name (SavePathHook in tests) and writes LiveRun's items
  /// file from record `from` on, whole or not at all.
  void SaveItemsCsv(std::uint64_t from, const QString& suggestedName);
  /// Writes the line's values into the fields it gives, then ShowLineState.
  void ShowLineValues();
  /// What the line in force (or none) does to the window: the fields it
  /// gives read-only and grey with a hint naming the file, the profile's
  /// buttons, the file's label, the panel drawn to fit; all as designed on
  /// the designed line.
  void ShowLineState();
  /// The first line of the hint of a field the line file gives.
  QString LineHint() const;

  std::unique_ptr<Ui::MainForm> ui_;
  std::unique_ptr<Simulation> sim_;
  std::unique_ptr<LiveRun> live_;
  QTimer* tmrSim = nullptr;
  QMenu* languageMenu_ = nullptr;
  std::vector<FieldBinding> fields_;
  std::optional<std::uint32_t> chosenSeed_;
  bool runRepeatable_ = true;
  /// The settings changed since the run began, as WhyNotRepeated words them.
  QStringList changes_;
  /// The limit fields' designed hints and colours, for UpdateLimitHints.
  QString limitHints_[2];
  QPalette limitPalettes_[2];
  /// Every field's designed hint and colours, by Index(FieldId), for ShowLineState.
  std::array<QString, kFieldCount> fieldHints_;
  std::array<QPalette, kFieldCount> fieldPalettes_;
  /// The line file in force, absolute; none on the designed line.
  std::optional<QString> lineFile_;
  /// Names the line file under the line, while one is in force.
  QLabel* lblLine_ = nullptr;
  /// Simulated ms the time ratio has granted a physical line and its ticks
  /// have not yet used up: the line's cycle is its step, the ratio the pace.
  double lineBudgetMs_ = 0;
  /// The number of the first item of this run the monitor has listed (or will list).
  std::uint64_t monitorFrom_ = 1;
  int busy_ = 0;            ///< handlers under way; a tick arriving meanwhile is dropped
  bool showingError_ = false;
  bool destroying_ = false;
};
