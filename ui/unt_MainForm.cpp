#include "ui/unt_MainForm.h"

#include <QActionGroup>
#include <QClipboard>
#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QLinearGradient>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpressionValidator>
#include <QSaveFile>
#include <QScreen>
#include <QTimer>
#include <cmath>
#include <ctime>
#include <algorithm>
#include <exception>
#include <stdexcept>
#include <tuple>

#include <sstream>
#include <streambuf>

#include "analysis/command_line.h"
#include "analysis/line_file.h"
#include "analysis/report_csv.h"
#include "text/num_text.h"
#include "ui/frm_About.h"
#include "ui/language.h"
#include "ui/live_run.h"
#include "ui/seed_dialog.h"
#include "ui/speed_chart_window.h"
#include "ui/stats_window.h"
#include "ui/unt_Monitor.h"
#include "ui_unt_MainForm.h"

std::function<void(const QString&)> TMainForm::ErrorHook;
std::function<void(const QString&, const QString&)> TMainForm::InfoHook;
std::function<QString()> TMainForm::SavePathHook;
std::function<QString()> TMainForm::OpenPathHook;

namespace {

constexpr const char* kAppTitle = "Quillmere";
/// px within grpSim: lblSimTime grows to the left from here.
constexpr int kSimTimeRight = 209;
/// px from the right edge of GroupBox2 to the left edge of grpLimits, and of
/// grpSettings to grpOut, as designed.
constexpr int kLimitsFromRight = 531 - 362;
constexpr int kOutFromRight = 978 - 648;
constexpr int kGroupBox2DesignWidth = 531;
constexpr int kSettingsDesignWidth = 978;
/// The key code that applies a field.
constexpr int kKeyEnter = 13;
/// Cycles of a physical line one timer tick runs at most: a pace the machine
/// cannot keep is slowed down rather than let the window fall behind.
constexpr int kMaxLineTicksPerTimer = 2000;
/// px from the panel's left and bottom edges to the line file's label.
constexpr int kLineLabelMargin = 3;

/// A field that takes no edit: the window's own grey behind its text.
QPalette ReadOnlyLook(QPalette p) {
  p.setColor(QPalette::Base, p.color(QPalette::Window));
  return p;
}

/// A file name as the system's calls take it.
std::string LocalPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

QString FromStd(const std::string& s) { return QString::fromStdString(s); }

/// A stream buffer writing to a Qt device; the first failed write is kept
/// and the rest dropped, so a short file is told apart before it is committed.
class DeviceStreamBuf final : public std::streambuf {
 public:
  explicit DeviceStreamBuf(QIODevice& device) : device_(device) { setp(buf_, buf_ + sizeof buf_); }
  /// Writes out what is buffered; false once any write failed.
  bool Flush() {
    const std::ptrdiff_t n = pptr() - pbase();
    if (n > 0 && ok_) ok_ = device_.write(pbase(), n) == n;
    setp(buf_, buf_ + sizeof buf_);
    return ok_;
  }

 protected:
  int_type overflow(int_type ch) override {
    if (!Flush()) return traits_type::eof();
    if (!traits_type::eq_int_type(ch, traits_type::eof())) sputc(traits_type::to_char_type(ch));
    return traits_type::not_eof(ch);
  }
  int sync() override { return Flush() ? 0 : -1; }

 private:
  QIODevice& device_;
  char buf_[1 << 16];
  bool ok_ = true;
};

enum class Picture { Start, Pause, Stop };

/// The run buttons' 32 x 32 pictures: a figure shaded from pale to deep blue with a dark rim.
QIcon ButtonPicture(Picture kind) {
  QPixmap pix(32, 32);
  pix.fill(Qt::transparent);
  QPainter p(&pix);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  switch (kind) {
    case Picture::Start:
      path.moveTo(7, 4);
      path.lineTo(28, 16);
      path.lineTo(7, 28);
      path.closeSubpath();
      break;
    case Picture::Pause:
      path.addRoundedRect(QRectF(7, 5, 7, 22), 1.5, 1.5);
      path.addRoundedRect(QRectF(18, 5, 7, 22), 1.5, 1.5);
      break;
    case Picture::Stop:
      path.addRoundedRect(QRectF(6, 6, 20, 20), 2, 2);
      break;
  }
  QLinearGradient shade(0, 4, 0, 28);
  shade.setColorAt(0.0, QColor(178, 214, 255));
  shade.setColorAt(0.45, QColor(64, 128, 224));
  shade.setColorAt(1.0, QColor(16, 52, 140));
  p.setPen(QPen(QColor(10, 36, 100), 1.2));
  p.setBrush(shade);
  p.drawPath(path);
  p.end();
  QIcon icon(pix);
  // The disabled look of a missing picture would be grey; these buttons are never disabled.
  return icon;
}

/// The key code a key handler receives: Enter for either Return key, else Qt's code.
int KeyCode(const QKeyEvent* e) {
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) return kKeyEnter;
  return e->key();
}

}  // namespace

TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent), ui_(std::make_unique<Ui::MainForm>()) {
  // 1. The design, then the simulation state, made on the panel's design size.
  ui_->setupUi(this);
  limitPalettes_[0] = ui_->edtMaxVel->palette();
  limitPalettes_[1] = ui_->edtMaxAcc->palette();
  BuildDesignExtras();
  sim_ = std::make_unique<Simulation>(ui_->pnlSim->width(), ui_->pnlSim->height());
  live_ = std::make_unique<LiveRun>(*sim_);
  ui_->pnlSim->SetSurface(&sim_->Panel);
  try {
    // 2.
    setWindowTitle(tr("Simulatore equispaziatura con rulli v.") + QLatin1String(VersionText));
    // 3.
    sim_->Panel.DoubleBuffered = true;
    // 4.
    sim_->Seed(static_cast<std::uint32_t>(std::time(nullptr)));
    // 5.
    for (FieldId f : {FieldId::OutDist, FieldId::OutVel, FieldId::InVel, FieldId::MeanD, FieldId::VarD})
      WriteField(Edit(f), FieldOf(f).Initial);
    // 6. No line and no stream yet: only the ratios are set.
    edtTimeRatioExit();
    edtSpaceRatioExit();
    // 7. Line, stream, planner, in that order.
    sim_->CreateSimObjects();
    // 8 to 11: each handler reads what the previous ones left.
    edtNumRollsExit();
    actUpdateAllExecute();
    actUpdateInterfaceExecute();
    rdbLinearClick();
  } catch (...) {
    // The widgets outlive the members being unwound: detach them from the simulation first.
    destroying_ = true;
    tmrSim->stop();
    ui_->pnlSim->SetSurface(nullptr);
    throw;
  }
  // 12.
  StartingUp = false;
}

TMainForm::~TMainForm() {
  destroying_ = true;
  tmrSim->stop();
  for (const FieldBinding& f : fields_) f.Edit->removeEventFilter(this);
  // The live views read the simulation; they go before it.
  delete SpeedWindow.data();
  delete StatisticsWindow.data();
  live_.reset();
  ui_->pnlSim->SetSurface(nullptr);
  // Planner, stream (every item), line (every roll); the widgets, the monitor
  // among them, go with the window afterwards.
  sim_.reset();
}

void TMainForm::BuildDesignExtras() {
  tmrSim = new QTimer(this);
  tmrSim->setObjectName(QStringLiteral("tmrSim"));
  tmrSim->setInterval(static_cast<int>(Simulation::kTimerInterval));
  tmrSim->setTimerType(Qt::PreciseTimer);
  connect(tmrSim, &QTimer::timeout, this, [this] {
    // A tick that comes while a handler is under way (a message box's own loop
    // delivers it) would walk the line mid-change; like a late tick it is dropped.
    if (busy_ > 0 || destroying_) return;
    Guard([this] { tmrSimTimer(); });
  });

  // The info colour is the system's tooltip background, known only at run time.
  const QColor info = QGuiApplication::palette().color(QPalette::ToolTipBase);
  for (QLineEdit* e : {ui_->edtMeanD, ui_->edtVarD, ui_->edtInVel, ui_->edtOutDist, ui_->edtOutVel}) {
    QPalette pal = e->palette();
    pal.setColor(QPalette::Base, info);
    e->setPalette(pal);
  }
  // Qt's maxLength also cuts text that the program writes, and "266.667" is
  // longer than the five characters these display fields accept from the keyboard.
  for (QLineEdit* e : {ui_->edtCorrTimeFirst, ui_->edtCorrTimeLast}) {
    e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral(".{0,5}")), e));
    // Qt's inner margins are wider than the design's; seven characters fit in 41 pixels without them.
    e->setTextMargins(-2, 0, -2, 0);
  }

  ui_->btnStart->setIcon(ButtonPicture(Picture::Start));
  ui_->btnPause->setIcon(ButtonPicture(Picture::Pause));
  ui_->btnStop->setIcon(ButtonPicture(Picture::Stop));
  // The flat button takes its caption from its action.
  ui_->btnMonitorD->setDefaultAction(ui_->actMonitorD);
  for (QAction* a : ui_->mnuAction->actions())
    if (a->isSeparator()) a->setObjectName(QStringLiteral("mnuN2"));
  for (QAction* a : ui_->mnuHelp->actions())
    if (a->isSeparator()) a->setObjectName(QStringLiteral("mnuN1"));

  auto bind = [this](QAction* a, void (TMainForm::*handler)(), bool holdsTicks = true) {
    connect(a, &QAction::triggered, this, [this, handler, holdsTicks] { Guard([this, handler] { (this->*handler)(); }, holdsTicks); });
  };
  bind(ui_->actStartSim, &TMainForm::actStartSimExecute);
  bind(ui_->actPauseSim, &TMainForm::actPauseSimExecute);
  bind(ui_->actStopSim, &TMainForm::actStopSimExecute);
  bind(ui_->actResetSim, &TMainForm::actResetSimExecute);
  bind(ui_->actUpdateAll, &TMainForm::actUpdateAllExecute);
  bind(ui_->actUpdateInterface, &TMainForm::actUpdateInterfaceExecute);
  bind(ui_->actMonitorD, &TMainForm::actMonitorDExecute);
  // The speed chart's button and entry keep their designed captions, so they
  // share the handler rather than one action.
  ui_->btnMonitorV->setEnabled(true);
  ui_->mnuMonitorV->setEnabled(true);
  bind(ui_->mnuMonitorV, &TMainForm::actMonitorVExecute);
  connect(ui_->btnMonitorV, &QToolButton::clicked, this, [this] { Guard([this] { actMonitorVExecute(); }); });
  BuildMenuExtras();
  BuildShortcuts();
  RetranslateExtras();
  bind(ui_->mnuResetAll, &TMainForm::mnuResetAllClick);
  bind(ui_->mnuExit, &TMainForm::mnuExitClick);
  // The simulation goes on behind the help and about boxes.
  bind(ui_->actHelp, &TMainForm::actHelpExecute, false);
  bind(ui_->mnuAbout, &TMainForm::mnuAboutClick, false);
  connect(ui_->rdbLinear, &QRadioButton::clicked, this, [this] { Guard([this] { rdbLinearClick(); }); });
  connect(ui_->rdbTriangular, &QRadioButton::clicked, this, [this] { Guard([this] { rdbTriangularClick(); }); });
  // The planner has the triangular profile: the second nominal plan to choose.
  ui_->rdbTriangular->setEnabled(true);

  fields_ = {
      {FieldId::TimeRatio, ui_->edtTimeRatio, &TMainForm::edtTimeRatioExit, &TMainForm::edtTimeRatioKeyDown},
      {FieldId::SpaceRatio, ui_->edtSpaceRatio, &TMainForm::edtSpaceRatioExit, &TMainForm::edtSpaceRatioKeyDown},
      {FieldId::NumRolls, ui_->edtNumRolls, &TMainForm::edtNumRollsExit, &TMainForm::edtNumRollsKeyDown},
      {FieldId::MeanD, ui_->edtMeanD, &TMainForm::edtMeanDExit, &TMainForm::edtMeanDKeyDown},
      {FieldId::VarD, ui_->edtVarD, &TMainForm::edtVarDExit, &TMainForm::edtVarDKeyDown},
      {FieldId::InVel, ui_->edtInVel, &TMainForm::edtInVelExit, &TMainForm::edtInVelKeyDown},
      {FieldId::OutDist, ui_->edtOutDist, &TMainForm::edtOutDistExit, &TMainForm::edtOutDistKeyDown},
      {FieldId::OutVel, ui_->edtOutVel, &TMainForm::edtOutVelExit, &TMainForm::edtOutVelKeyDown},
      {FieldId::MaxVel, ui_->edtMaxVel, &TMainForm::edtMaxVelExit, &TMainForm::edtMaxVelKeyDown},
      {FieldId::MaxAcc, ui_->edtMaxAcc, &TMainForm::edtMaxVelExit, &TMainForm::edtMaxVelKeyDown},
  };
  for (const FieldBinding& f : fields_) f.Edit->installEventFilter(this);
  for (const FieldBinding& f : fields_) fieldPalettes_.at(Index(f.Field)) = f.Edit->palette();

  lblLine_ = new QLabel(ui_->pnlSim);
  lblLine_->setObjectName(QStringLiteral("lblLine"));
  lblLine_->hide();

  // Labels take the size of their text; lblSimTime keeps its right edge.
  for (QLabel* l : ui_->pnlControls->findChildren<QLabel*>()) l->adjustSize();
  ui_->lblSimTime->move(kSimTimeRight - ui_->lblSimTime->width(), ui_->lblSimTime->y());

  // Client geometry: the menu bar over the two panels; only the width changes.
  const int height = ui_->mnuMain->sizeHint().height() + kControlsHeight + kSimHeight;
  setFixedHeight(height);
  setMinimumWidth(kMinClientWidth);
  resize(kDesignWidth, height);
  if (const QScreen* s = screen()) {
    const QRect area = s->availableGeometry();
    move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height) / 2);
  }
}

// --- Plumbing -----------------------------------------------------------------

void TMainForm::Guard(const std::function<void()>& handler, bool holdsTicks) {
  if (holdsTicks) ++busy_;
  try {
    handler();
  } catch (const std::exception& e) {
    ShowError(QString::fromUtf8(e.what()));
  } catch (...) {
    ShowError(tr("Errore sconosciuto"));
  }
  if (holdsTicks) --busy_;
  SyncTimer();
}

void TMainForm::ShowError(const QString& text) {
  if (showingError_) return;  // one box at a time; the same fault would only stack them
  showingError_ = true;
  if (ErrorHook)
    ErrorHook(text);
  else
    QMessageBox::critical(this, QLatin1String(kAppTitle), text);
  showingError_ = false;
}

void TMainForm::SyncTimer() {
  if (destroying_ || !sim_) return;
  if (sim_->Running && !tmrSim->isActive())
    tmrSim->start();
  else if (!sim_->Running && tmrSim->isActive())
    tmrSim->stop();
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (!destroying_ && (type == QEvent::FocusOut || type == QEvent::KeyPress)) {
    for (const FieldBinding& f : fields_) {
      if (f.Edit != watched) continue;
      if (type == QEvent::FocusOut) {
        // Another window taking over, or a menu opening, is not a move to another control.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason &&
            reason != Qt::MenuBarFocusReason)
          Guard([this, exit = f.Exit] { (this->*exit)(); });
      } else {
        const int key = KeyCode(static_cast<QKeyEvent*>(event));
        Guard([this, handler = f.KeyDown, key] { (this->*handler)(key); });
      }
      break;  // the key goes on to the field
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

void TMainForm::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  Relayout(width());
}

void TMainForm::closeEvent(QCloseEvent* event) {
  tmrSim->stop();
  if (sim_) sim_->Pause();
  QMainWindow::closeEvent(event);
}

void TMainForm::Relayout(int clientWidth) {
  const int dw = clientWidth - kDesignWidth;
  ui_->pnlControls->resize(clientWidth, kControlsHeight);
  ui_->GroupBox2->resize(kGroupBox2DesignWidth + dw, ui_->GroupBox2->height());
  ui_->grpLimits->move(ui_->GroupBox2->width() - kLimitsFromRight, ui_->grpLimits->y());
  ui_->grpSettings->resize(kSettingsDesignWidth + dw, ui_->grpSettings->height());
  ui_->grpOut->move(ui_->grpSettings->width() - kOutFromRight, ui_->grpOut->y());
  // The panel widget passes its size on to the surface, whose anchors move the rolls.
  ui_->pnlSim->setGeometry(0, kControlsHeight, clientWidth, kSimHeight);
}

void TMainForm::SetLabelText(QLabel* label, const std::string& text) {
  // Every tick writes the counters, which mostly stay the same; re-laying out
  // an unchanged text is most of what a tick costs the window.
  const QString q = FromStd(text);
  if (label->text() == q) return;
  label->setText(q);
  label->adjustSize();
  if (label == ui_->lblSimTime) label->move(kSimTimeRight - label->width(), label->y());
}

void TMainForm::WriteLabels() {
  const SimLabels l = sim_->Labels();
  SetLabelText(ui_->lblSimTime, l.SimTime);
  SetLabelText(ui_->lblTotItems, l.TotItems);
  SetLabelText(ui_->lblPassingItems, l.PassingItems);
  SetLabelText(ui_->lblInRateC, l.InRateC);
}

QLineEdit* TMainForm::Edit(FieldId f) const {
  for (const FieldBinding& b : fields_)
    if (b.Field == f) return b.Edit;
  throw std::out_of_range("no such field");
}

FieldTexts TMainForm::Texts() const {
  FieldTexts t;
  for (const FieldBinding& b : fields_) t.at(Index(b.Field)) = b.Edit->text().toStdString();
  return t;
}

void TMainForm::WriteField(QLineEdit* edit, std::int32_t value) { edit->setText(FromStd(numtext::IntToText(value))); }

void TMainForm::ApplyFieldText(FieldId f) {
  if (LineGoverns(f)) return;  // the field shows the line's value, which no text changes
  const bool begun = live_->Begun();
  const batch::RunOptions before = RunInForce();
  for (const FieldShows& s : ApplyField(*sim_, f, Texts(), StartingUp)) WriteField(Edit(s.Field), s.Value);
  live_->SettingsApplied();
  UpdateLimitHints();
  // A physical line's run does not depend on the time ratio, the only field left to it.
  if (!begun || sim_->Line()) return;
  // A run's command has one value per setting, so a change under way is noted.
  const batch::RunOptions after = RunInForce();
  for (const EntryField& e : kFields) {
    const std::int32_t was = Value(before.Settings, e.Id), is = Value(after.Settings, e.Id);
    if (was != is)
      changes_.append(tr("--%1 cambiato durante la corsa da %2 a %3, a %4 s")
                          .arg(QLatin1String(e.Option))
                          .arg(was)
                          .arg(is)
                          .arg(sim_->SimTime / 1000.0, 0, 'f', 3));
  }
}

void TMainForm::UpdateLimitHints() {
  QLineEdit* const edits[2] = {ui_->edtMaxVel, ui_->edtMaxAcc};
  const QString said[2] = {tr("non è un numero intero: 0 = nessuna correzione"),
                           tr("non è un numero intero: 0 = nessun limite")};
  for (int i = 0; i < 2; ++i) {
    const bool whole = numtext::IsIntText(edits[i]->text().toStdString());
    QString hint = whole ? limitHints_[i] : said[i] + QLatin1Char('\n') + limitHints_[i];
    const bool governed = LineGoverns(i == 0 ? FieldId::MaxVel : FieldId::MaxAcc);
    if (governed) hint = LineHint() + QLatin1Char('\n') + hint;
    if (edits[i]->toolTip() != hint) edits[i]->setToolTip(hint);
    QPalette palette = limitPalettes_[i];
    if (!whole) palette.setColor(QPalette::Base, QColor(255, 214, 153));
    if (governed) palette = ReadOnlyLook(palette);
    if (edits[i]->palette() != palette) edits[i]->setPalette(palette);
  }
}

// --- Fields ---------------------------------------------------------------------

void TMainForm::edtTimeRatioExit() { ApplyFieldText(FieldId::TimeRatio); }

void TMainForm::edtSpaceRatioExit() {
  ApplyFieldText(FieldId::SpaceRatio);
  ui_->pnlSim->update();
}

void TMainForm::edtNumRollsExit() {
  if (LineGoverns(FieldId::NumRolls)) return;  // the line's rolls stay, and so does its run
  tmrSim->stop();  // before any roll or item is destroyed
  ApplyFieldText(FieldId::NumRolls);
  StartRecord();
  WriteLabels();
  ui_->pnlSim->update();
  SyncTimer();
}

void TMainForm::edtMeanDExit() {
  ApplyFieldText(FieldId::MeanD);
  if (!StartingUp) actUpdateInterfaceExecute();
}

void TMainForm::edtVarDExit() {
  ApplyFieldText(FieldId::VarD);
  if (!StartingUp) actUpdateInterfaceExecute();
}

void TMainForm::edtInVelExit() {
  ApplyFieldText(FieldId::InVel);
  if (!StartingUp) actUpdateInterfaceExecute();
}

void TMainForm::edtOutDistExit() {
  ApplyFieldText(FieldId::OutDist);
  if (!StartingUp) actUpdateInterfaceExecute();
}

void TMainForm::edtOutVelExit() {
  ApplyFieldText(FieldId::OutVel);
  if (!StartingUp) actUpdateInterfaceExecute();
}

void TMainForm::edtMaxVelExit() { ApplyFieldText(FieldId::MaxVel); }

void TMainForm::edtTimeRatioKeyDown(int key) {
  if (key == kKeyEnter) edtTimeRatioExit();
}
void TMainForm::edtSpaceRatioKeyDown(int key) {
  if (key == kKeyEnter) edtSpaceRatioExit();
}
void TMainForm::edtNumRollsKeyDown(int key) {
  if (key == kKeyEnter) edtNumRollsExit();
}
void TMainForm::edtMeanDKeyDown(int key) {
  if (key == kKeyEnter) edtMeanDExit();
}
void TMainForm::edtVarDKeyDown(int key) {
  if (key == kKeyEnter) edtVarDExit();
}
void TMainForm::edtInVelKeyDown(int key) {
  if (key == kKeyEnter) edtInVelExit();
}
void TMainForm::edtOutDistKeyDown(int key) {
  if (key == kKeyEnter) edtOutDistExit();
}
void TMainForm::edtOutVelKeyDown(int key) {
  if (key == kKeyEnter) edtOutVelExit();
}
void TMainForm::edtMaxVelKeyDown(int key) {
  if (key == kKeyEnter) edtMaxVelExit();
}

void TMainForm::actUpdateAllExecute() {
  edtMeanDExit();
  edtVarDExit();
  edtOutDistExit();
  edtOutVelExit();
  edtInVelExit();
  edtMaxVelExit();
  ui_->pnlSim->update();  // First's and Last's speeds follow the plan
}

void TMainForm::rdbLinearClick() {
  if (sim_->Line()) return ShowLineValues();  // the line's profile stays
  sim_->SetProfile(0);
  live_->SettingsApplied();
  ui_->pnlSim->update();
}

void TMainForm::rdbTriangularClick() {
  if (sim_->Line()) return ShowLineValues();
  sim_->SetProfile(1);
  live_->SettingsApplied();
  ui_->pnlSim->update();
}

// --- Clock ----------------------------------------------------------------------

void TMainForm::actUpdateInterfaceExecute() {
  const DerivedTexts d = sim_->Derived();
  ui_->edtCorrTimeFirst->setText(FromStd(d.CorrTime));
  ui_->edtCorrTimeLast->setText(ui_->edtCorrTimeFirst->text());
  // A text wider than the field shows its beginning.
  ui_->edtCorrTimeFirst->setCursorPosition(0);
  ui_->edtCorrTimeLast->setCursorPosition(0);
  SetLabelText(ui_->lblInRate, d.InRate);
  SetLabelText(ui_->lblOutRate, d.OutRate);
}

void TMainForm::actResetSimExecute() {
  Limits l{};
  if (const LineDescription* line = sim_->Line())
    l = {static_cast<std::int32_t>(line->MaxVelMMin), static_cast<std::int32_t>(line->MaxAccMMinS)};
  else
    l = ReadLimits(Texts());
  lineBudgetMs_ = 0;
  sim_->ResetSim(l.MaxVel, l.MaxAccPerS);
  StartRecord();
  WriteLabels();
  ui_->pnlSim->update();
  SyncTimer();
}

void TMainForm::actStartSimExecute() {
  actUpdateInterfaceExecute();
  sim_->Start();
  live_->LineStarted();
  SyncTimer();
  ui_->pnlSim->update();
}

void TMainForm::actPauseSimExecute() {
  sim_->Pause();
  SyncTimer();
}

void TMainForm::actStopSimExecute() {
  actPauseSimExecute();
  actResetSimExecute();
}

void TMainForm::FeedMonitor() {
  if (!MonitorWindow) return;
  const StepEvents& events = sim_->Events();
  for (const StepEvents::Departure& d : events.Departures()) MonitorWindow->AppendOutput(d.DistPrevMm);
  // The first item on the line has no distance before it to show.
  for (const StepEvents::Arrival& a : events.Arrivals())
    if (!std::isnan(a.InputMm)) MonitorWindow->AppendInput(a.InputMm);
}

void TMainForm::tmrSimTimer() {
  int ticks = 1;
  if (const LineDescription* line = sim_->Line()) {
    // A physical line steps by its own cycle; the time ratio says how many
    // cycles a timer tick runs, the fraction left over going to the next one.
    lineBudgetMs_ += Simulation::kTimerInterval * sim_->SimTimeRatio;
    const double due = std::floor(lineBudgetMs_ / line->CycleMs);
    ticks = static_cast<int>(std::min(due, static_cast<double>(kMaxLineTicksPerTimer)));
    lineBudgetMs_ = due > kMaxLineTicksPerTimer ? 0 : lineBudgetMs_ - ticks * line->CycleMs;
  }
  for (int i = 0; i < ticks; ++i) {
    try {
      sim_->Tick();
    } catch (...) {
      // The clock moved before the part that failed; show it as the tick would
      // have, and the lines of what the tick did before it.
      SetLabelText(ui_->lblSimTime, sim_->Labels().SimTime);
      FeedMonitor();
      ui_->pnlSim->update();
      throw;
    }
    FeedMonitor();
    live_->AfterTick();
  }
  WriteLabels();
  ui_->pnlSim->update();
}

// --- Window commands ----------------------------------------------------------

void TMainForm::mnuResetAllClick() {
  actResetSimExecute();
  actUpdateAllExecute();
}

void TMainForm::mnuExitClick() { close(); }

QString TMainForm::HelpText() {
  return QStringLiteral("        Quillmere ") + QLatin1String(VersionText) +
         tr("\nL'algoritmo implementato è solo una bozza!\n\nSoffermandosi col cursore sui rulli\n"
            "viene visualizzata la loro lunghezza;\nsugli oggetti si ottiene la loro posizione\n"
            "e la distanza dal precedente.");
}

void TMainForm::actHelpExecute() {
  if (InfoHook)
    InfoHook(QLatin1String(kAppTitle), HelpText());
  else
    QMessageBox::information(this, QLatin1String(kAppTitle), HelpText());
}

void TMainForm::actMonitorDExecute() {
  if (MonitorWindow) {
    if (MonitorWindow->isHidden()) {
      // Hidden by its own close box: it kept its lines, so show them again.
      MonitorWindow->show();
      MonitorWindow->raise();
      return;
    }
    MonitorWindow->close();
    delete MonitorWindow.data();
    MonitorWindow = nullptr;
    return;
  }
  MonitorWindow = new TfrmMonitor(this, [this] { Guard([this] { actMonitorSaveCsvExecute(); }, true); });
  // Its lists start with the next line: the items on the line now and after.
  monitorFrom_ = live_->ItemsLeft() + 1;
  MonitorWindow->show();
}

void TMainForm::actMonitorVExecute() {
  if (SpeedWindow) {
    if (SpeedWindow->isHidden()) {
      SpeedWindow->show();
      SpeedWindow->raise();
      return;
    }
    SpeedWindow->close();
    delete SpeedWindow.data();
    SpeedWindow = nullptr;
    return;
  }
  SpeedWindow = new SpeedChartWindow(this, *live_, *sim_);
  SpeedWindow->show();
}

void TMainForm::mnuMonitorSClick() {
  if (StatisticsWindow) {
    if (StatisticsWindow->isHidden()) {
      StatisticsWindow->show();
      StatisticsWindow->raise();
      return;
    }
    StatisticsWindow->close();
    delete StatisticsWindow.data();
    StatisticsWindow = nullptr;
    return;
  }
  StatisticsWindow = new StatsWindow(this, *live_, [this] { Guard([this] { mnuSaveCsvClick(); }, true); });
  // Beside the monitor: its right edge where the monitor's left edge is, or would be.
  const int monitorWidth = TfrmMonitor::kOuterWidth + (frameGeometry().width() - width());
  const int right = MonitorWindow && MonitorWindow->isVisible() ? MonitorWindow->frameGeometry().left()
                                                                 : frameGeometry().left() + frameGeometry().width() -
                                                                       monitorWidth;
  StatisticsWindow->PlaceUnder(this, right);
  StatisticsWindow->show();
}

void TMainForm::SaveItemsCsv(std::uint64_t from, const QString& suggestedName) {
  const QString path = SavePathHook ? SavePathHook()
                                    : QFileDialog::getSaveFileName(this, tr("Salva CSV"), suggestedName,
                                                                   QStringLiteral("CSV (*.csv)"));
  if (path.isEmpty()) return;
  // The batch tool's items file, written whole under a temporary name and
  // renamed over the chosen one only when every byte went out, so a failure
  // leaves what was there; the handler's guard says what went wrong.
  try {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
      throw std::runtime_error(path.toStdString() + ": " + file.errorString().toStdString());
    DeviceStreamBuf buf(file);
    std::ostream out(&buf);
    live_->WriteItemsCsv(out, from);
    if (!buf.Flush() || !file.commit())
      throw std::runtime_error(path.toStdString() + ": " + file.errorString().toStdString());
  } catch (const std::exception& e) {
    // The window's language; the reason below it is the system's own.
    throw std::runtime_error(tr("Il file CSV non è stato salvato.\n").toStdString() + e.what());
  }
}

void TMainForm::mnuSaveCsvClick() { SaveItemsCsv(1, QStringLiteral("quillmere-items.csv")); }

void TMainForm::actMonitorSaveCsvExecute() {
  const std::uint64_t left = live_->ItemsLeft();
  const std::uint64_t newest = left > static_cast<std::uint64_t>(TfrmMonitor::kMaxLines)
                                   ? left - static_cast<std::uint64_t>(TfrmMonitor::kMaxLines) + 1
                                   : 1;
  SaveItemsCsv(std::max(monitorFrom_, newest), QStringLiteral("quillmere-monitor.csv"));
}

void TMainForm::BuildShortcuts() {
  // The desktops' standard quit and help keys (written out: Qt's
  // QKeySequence::Quit is empty on some platforms); the run commands take the
  // function keys that debuggers give run and stop, the views the digits. They
  // work from the live views too, which are windows of their own.
  const struct {
    const char* name;
    QKeySequence keys;
  } shortcuts[] = {
      {"mnuStartSim", QKeySequence(Qt::Key_F5)},
      {"mnuPauseSim", QKeySequence(Qt::Key_F6)},
      {"mnuStopSim", QKeySequence(Qt::SHIFT | Qt::Key_F5)},
      {"mnuResetAll", QKeySequence(Qt::CTRL | Qt::Key_R)},
      {"mnuMonitorD", QKeySequence(Qt::CTRL | Qt::Key_1)},
      {"mnuMonitorV", QKeySequence(Qt::CTRL | Qt::Key_2)},
      {"mnuMonitorS", QKeySequence(Qt::CTRL | Qt::Key_3)},
      {"mnuCopyBatch", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C)},
      {"mnuOpenLine", QKeySequence(Qt::CTRL | Qt::Key_O)},
      {"mnuExit", QKeySequence(Qt::CTRL | Qt::Key_Q)},
      {"mnuNote", QKeySequence(Qt::Key_F1)},
  };
  for (const auto& s : shortcuts)
    if (auto* a = findChild<QAction*>(QLatin1String(s.name))) {
      a->setShortcut(s.keys);
      a->setShortcutContext(Qt::ApplicationShortcut);
    }
}

void TMainForm::RetranslateExtras() {
  // What a limit of 0 means is not in the designed hint; it goes on a line of its own under it.
  const QString noCorrection = tr("0 (o testo che non è un numero): nessuna correzione");
  const QString noAccLimit = tr("0 (o testo che non è un numero): correzioni a gradino, senza limite di accelerazione");
  for (QWidget* w : {static_cast<QWidget*>(ui_->edtMaxVel), static_cast<QWidget*>(ui_->lblVmaxLabel)})
    w->setToolTip(w->toolTip() + QLatin1Char('\n') + noCorrection);
  for (QWidget* w : {static_cast<QWidget*>(ui_->edtMaxAcc), static_cast<QWidget*>(ui_->lblAmaxLabel)})
    w->setToolTip(w->toolTip() + QLatin1Char('\n') + noAccLimit);
  limitHints_[0] = ui_->edtMaxVel->toolTip();
  limitHints_[1] = ui_->edtMaxAcc->toolTip();
  for (const EntryField& e : kFields)
    if (const auto* edit = findChild<QLineEdit*>(QLatin1String(e.Name))) fieldHints_.at(Index(e.Id)) = edit->toolTip();
  UpdateLimitHints();
  // The buttons carry only a picture, so a screen reader would name all three
  // after their group; they take the names of the menu entries they share a command with.
  ui_->btnStart->setAccessibleName(tr("Inizia simulazione"));
  ui_->btnPause->setAccessibleName(tr("Pausa simulazione"));
  ui_->btnStop->setAccessibleName(tr("Stop simulazione"));
  ui_->btnMonitorD->setToolTip(QString());  // the design gives it no hint; Qt would show the caption
  // The help entry takes its caption from its action.
  if (ui_->mnuNote->text().isEmpty()) ui_->mnuNote->setText(ui_->actHelp->text());
  // What the correction-time fields show, on them and on their captions.
  const QString corrTime =
      tr("Il periodo d'uscita (60000 / cadenza in uscita) ridotto nel rapporto tra la distanza minima in ingresso "
         "(media - variazione) e la media, in ms.\nSolo un'indicazione: ogni correzione dura un periodo d'uscita; "
         "primo e ultimo rullo mostrano lo stesso valore.");
  for (QWidget* w : {static_cast<QWidget*>(ui_->edtCorrTimeFirst), static_cast<QWidget*>(ui_->edtCorrTimeLast),
                     static_cast<QWidget*>(ui_->lblFirstRollLabel), static_cast<QWidget*>(ui_->lblLastRollLabel)})
    w->setToolTip(corrTime);
  const struct {
    const char* name;
    QString text;
  } extras[] = {
      {"mnuMonitorS", tr("Vedi &statistiche")},
      {"mnuSeed", tr("Imposta s&eme...")},
      {"mnuCopyBatch", tr("&Copia comando batch")},
      {"mnuCorrDraft", tr("Correzione: &bozza")},
      {"mnuCorrTracking", tr("Correzione: i&nseguimento")},
      {"mnuOpenLine", tr("&Apri linea...")},
      {"mnuSaveLine", tr("&Salva linea...")},
      {"mnuCloseLine", tr("&Chiudi linea")},
  };
  for (const auto& e : extras)
    if (auto* a = findChild<QAction*>(QLatin1String(e.name))) a->setText(e.text);
  if (languageMenu_) languageMenu_->setTitle(tr("&Lingua"));
  ShowLineState();
}

void TMainForm::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange && sim_ && !destroying_) {
    ui_->retranslateUi(this);
    setWindowTitle(tr("Simulatore equispaziatura con rulli v.") + QLatin1String(VersionText));
    RetranslateExtras();
  }
  QMainWindow::changeEvent(event);
}

void TMainForm::BuildMenuExtras() {
  // After the designed entries, so those keep their places and access keys.
  ui_->mnuAction->addSeparator()->setObjectName(QStringLiteral("mnuN3"));
  auto add = [this](QMenu* menu, const char* name, const QString& text, void (TMainForm::*handler)()) {
    QAction* a = menu->addAction(text);
    a->setObjectName(QLatin1String(name));
    connect(a, &QAction::triggered, this, [this, handler] { Guard([this, handler] { (this->*handler)(); }); });
    return a;
  };
  // The line files, before "Esci", which stays the last entry.
  for (const auto& [name, handler] : {std::pair{"mnuOpenLine", &TMainForm::mnuOpenLineClick},
                                      std::pair{"mnuSaveLine", &TMainForm::mnuSaveLineClick},
                                      std::pair{"mnuCloseLine", &TMainForm::mnuCloseLineClick}}) {
    QAction* a = add(ui_->mnuFIle, name, QString(), handler);
    ui_->mnuFIle->removeAction(a);
    ui_->mnuFIle->insertAction(ui_->mnuExit, a);
  }
  ui_->mnuFIle->insertSeparator(ui_->mnuExit)->setObjectName(QStringLiteral("mnuN5"));
  // Their captions come from RetranslateExtras.
  add(ui_->mnuView, "mnuMonitorS", QString(), &TMainForm::mnuMonitorSClick);
  add(ui_->mnuAction, "mnuSeed", QString(), &TMainForm::mnuSeedClick);
  add(ui_->mnuAction, "mnuCopyBatch", QString(), &TMainForm::mnuCopyBatchClick);

  // How the driven rolls are corrected: one of the two, the designed draft at
  // start. The choice is the planner's and outlives resets and stops.
  ui_->mnuAction->addSeparator()->setObjectName(QStringLiteral("mnuN4"));
  auto* correctors = new QActionGroup(this);
  correctors->setExclusive(true);
  struct Choice {
    const char* name;
    CorrectorKind kind;
  };
  for (const Choice& c : {Choice{"mnuCorrDraft", CorrectorKind::Draft}, Choice{"mnuCorrTracking", CorrectorKind::Tracking}}) {
    QAction* a = ui_->mnuAction->addAction(QString());
    a->setObjectName(QLatin1String(c.name));
    a->setCheckable(true);
    a->setChecked(c.kind == CorrectorKind::Draft);  // the planner starts with the draft
    correctors->addAction(a);
    const CorrectorKind kind = c.kind;
    connect(a, &QAction::triggered, this, [this, kind] {
      Guard([this, kind] {
        if (sim_) sim_->SetCorrector(kind);
      });
    });
  }

  // The language, a menu of its own before "?": each language under its own name.
  languageMenu_ = new QMenu(this);
  languageMenu_->setObjectName(QStringLiteral("mnuLanguage"));
  ui_->mnuMain->insertMenu(ui_->mnuHelp->menuAction(), languageMenu_);
  auto* languages = new QActionGroup(this);
  languages->setExclusive(true);
  for (const auto& [name, text, lang] : {std::tuple{"mnuLangIt", "Italiano", UiLanguage::Italian},
                                         std::tuple{"mnuLangEn", "English", UiLanguage::English}}) {
    QAction* a = languageMenu_->addAction(QString::fromUtf8(text));
    a->setObjectName(QLatin1String(name));
    a->setCheckable(true);
    a->setChecked(lang == CurrentUiLanguage());
    languages->addAction(a);
    connect(a, &QAction::triggered, this, [this, lang = lang] {
      Guard([this, lang] {
        if (!SetUiLanguage(lang)) ShowError(tr("Traduzione inglese non trovata nel programma"));
      }, false);
    });
  }
}

void TMainForm::StartRecord() {
  changes_.clear();
  if (chosenSeed_) sim_->Seed(*chosenSeed_);
  runRepeatable_ = sim_->DrawsSinceSeed() == 0;
  live_->Reset(runRepeatable_);
  monitorFrom_ = 1;
}

void TMainForm::mnuSeedClick() {
  QPointer<SeedDialog> box = new SeedDialog(this, chosenSeed_.value_or(sim_->SeedInForce()));
  const bool ok = box->exec() == QDialog::Accepted;
  if (box && ok) {
    if (const std::optional<std::uint32_t> seed = box->Seed())
      ChooseSeed(*seed);
    else
      live_->SetChosenSeed(chosenSeed_);
  }
  delete box.data();
}

void TMainForm::ChooseSeed(std::uint32_t seed) {
  chosenSeed_ = seed;
  live_->SetChosenSeed(chosenSeed_);
}

batch::RunOptions TMainForm::RunInForce() const {
  batch::RunOptions o;
  SimSettings& st = o.Settings;
  const Simulation& s = *sim_;
  st.TimeRatio = static_cast<std::int32_t>(std::lround(s.SimTimeRatio * 1000));
  st.SpaceRatio = static_cast<std::int32_t>(s.SimSpaceRatio);
  if (s.SimRolls) st.NumRolls = static_cast<std::int32_t>(s.SimRolls->Count()) - 2;
  if (s.SimMotion) {
    st.MeanD = s.SimMotion->MeanD;
    st.VarD = s.SimMotion->VarD;
    st.InVel = s.SimMotion->GetInVel();
    st.OutDist = s.SimMotion->GetOutDist();
    st.OutVel = s.SimMotion->GetOutVel();
    st.Profile = s.SimMotion->Profile;
    st.Corrector = s.GetCorrector();
  }
  // The limits the rolls run with. A limit typed but not yet applied (a menu
  // opened from the field does not apply it) is not in force, so it stays out.
  if (s.SimMotion && !s.SimMotion->RollData.empty()) {
    const auto& roll = s.SimMotion->RollData.front();
    st.MaxVel = static_cast<std::int32_t>(std::lround(roll.MaxVel));
    st.MaxAcc = static_cast<std::int32_t>(std::lround(roll.MaxAcc / 60.0));  // stored per minute
  } else {
    const Limits l = ReadLimits(Texts());
    st.MaxVel = FieldOf(FieldId::MaxVel).Bounds.Clamp(l.MaxVel);
    st.MaxAcc = FieldOf(FieldId::MaxAcc).Bounds.Clamp(l.MaxAccPerS);
  }
  o.PanelWidth = s.Panel.Width();
  o.PanelHeight = s.Panel.Height();
  if (const LineDescription* line = s.Line()) {
    // The line's own panel is in micrometres and its ratio a micrometre a
    // pixel: the window's panel and the ratio its field keeps stand for them.
    o.Line = *line;
    st.SpaceRatio = FieldOf(FieldId::SpaceRatio).Bounds.Clamp(
        ReadField(FieldId::SpaceRatio, ui_->edtSpaceRatio->text().toStdString()));
    o.PanelWidth = ui_->pnlSim->width();
    o.PanelHeight = ui_->pnlSim->height();
  }
  o.Seed = s.SeedInForce();
  if (s.SimTime > 0) o.DurationS = s.SimTime / 1000.0;
  const batch::RunOptions m = LiveRun::MeterOptions();
  o.WarmupS = m.WarmupS;
  o.TolerancesMm = m.TolerancesMm;
  return o;
}

QStringList TMainForm::WhyNotRepeated() const {
  QStringList why;
  if (RunInForce().Settings.TimeRatio == 0)
    why.append(tr("il rapporto di tempo in vigore è 0, che ferma l'orologio, e quillmere-batch non accetta "
                  "--time-ratio 0"));
  why.append(changes_);
  if (const LineDescription* line = sim_->Line(); line && lineFile_) {
    // The command names the file, so it repeats the run only while the file holds this line.
    bool same = false;
    try {
      same = ReadLineFile(LocalPath(*lineFile_)) == *line;
    } catch (const std::exception&) {
    }
    if (!same) why.append(tr("il file %1 non dà più la linea in uso").arg(*lineFile_));
  }
  // A generator that went on past the reset is said by the statistics window's seed.
  return why;
}

QString TMainForm::BatchCommand() const {
  std::vector<std::string> args = batch::CommandArgs(RunInForce());
  // The settings beside the file are the line's own values, so they override nothing.
  if (lineFile_) args.insert(args.begin() + 1, {"--line", LocalPath(*lineFile_)});
  const QString line = QString::fromStdString(batch::ShellLine(args));
  QString comments;
  for (const QString& reason : WhyNotRepeated()) comments += QLatin1String("# ") + tr("non ripete la corsa: ") + reason + QLatin1Char('\n');
  return comments + line;
}

void TMainForm::mnuCopyBatchClick() {
  QGuiApplication::clipboard()->setText(BatchCommand());
  const QStringList why = WhyNotRepeated();
  if (why.isEmpty()) return;
  const QString text = tr("Il comando copiato non ripete la corsa dall'ultimo reset:") + QLatin1String("\n- ") +
                       why.join(QLatin1String("\n- "));
  if (InfoHook)
    InfoHook(QLatin1String(kAppTitle), text);
  else
    QMessageBox::information(this, QLatin1String(kAppTitle), text);
}

void TMainForm::mnuAboutClick() {
  QPointer<TfrmAbout> about = new TfrmAbout(this, QLatin1String(VersionText));
  about->exec();
  delete about.data();
}

// --- Line files -------------------------------------------------------------------

bool TMainForm::LineGoverns(FieldId f) const { return lineFile_.has_value() && f != FieldId::TimeRatio; }

QString TMainForm::LineHint() const {
  return tr("Dalla linea %1: si cambia nel file").arg(lineFile_ ? QFileInfo(*lineFile_).fileName() : QString());
}

void TMainForm::mnuOpenLineClick() {
  const QString path = OpenPathHook ? OpenPathHook()
                                    : QFileDialog::getOpenFileName(this, tr("Apri linea"), QString(),
                                                                   tr("Linee (*.json);;Tutti i file (*)"));
  if (!path.isEmpty()) OpenLine(path);
}

void TMainForm::OpenLine(const QString& path) {
  // Read and checked whole before anything changes, so a bad file leaves the run as it was.
  LineDescription line;
  try {
    line = ReadLineFile(LocalPath(path));
    tmrSim->stop();  // before any roll or item is destroyed
    sim_->UseLine(line);
  } catch (const LineError& e) {
    throw std::runtime_error(tr("La linea non è stata aperta.\n").toStdString() + e.what());
  }
  lineFile_ = QFileInfo(path).absoluteFilePath();
  lineBudgetMs_ = 0;
  ShowLineValues();
  StartRecord();
  WriteLabels();
  actUpdateInterfaceExecute();
  ui_->pnlSim->update();
  SyncTimer();
}

void TMainForm::mnuSaveLineClick() {
  const QString suggested = lineFile_ ? *lineFile_ : QStringLiteral("quillmere-line.json");
  const QString path = SavePathHook ? SavePathHook()
                                    : QFileDialog::getSaveFileName(this, tr("Salva linea"), suggested,
                                                                   tr("Linee (*.json)"));
  if (!path.isEmpty()) SaveLine(path);
}

void TMainForm::SaveLine(const QString& path) const {
  try {
    const batch::RunOptions o = RunInForce();
    // The designed run's line is what --save-line writes for it, so --line repeats that run.
    const std::string text = LineToJson(o.Line ? *o.Line : DesignedLine(o.PanelWidth, o.PanelHeight, o.Settings));
    // Written whole under a temporary name and renamed over the chosen one
    // only when every byte went out, so a failure leaves what was there.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
      throw std::runtime_error(path.toStdString() + ": " + file.errorString().toStdString());
    const auto size = static_cast<qint64>(text.size());
    if (file.write(text.data(), size) != size || !file.commit())
      throw std::runtime_error(path.toStdString() + ": " + file.errorString().toStdString());
  } catch (const std::exception& e) {
    throw std::runtime_error(tr("La linea non è stata salvata.\n").toStdString() + e.what());
  }
}

void TMainForm::mnuCloseLineClick() { CloseLine(); }

void TMainForm::CloseLine() {
  if (!sim_->Line()) return;
  tmrSim->stop();  // before any roll or item is destroyed
  // The line's values stay in the fields as the designed run's settings.
  const SimSettings settings = RunInForce().Settings;
  sim_->UseDesignedLine(ui_->pnlSim->width(), ui_->pnlSim->height(), settings);
  lineFile_.reset();
  lineBudgetMs_ = 0;
  const SimSettings inForce = RunInForce().Settings;
  for (const FieldBinding& b : fields_) WriteField(b.Edit, Value(inForce, b.Field));
  ShowLineState();
  StartRecord();
  WriteLabels();
  actUpdateInterfaceExecute();
  ui_->pnlSim->update();
  SyncTimer();
}

void TMainForm::ShowLineValues() {
  if (const LineDescription* line = sim_->Line()) {
    WriteField(Edit(FieldId::NumRolls), static_cast<std::int32_t>(line->Rolls()));
    const std::pair<FieldId, double> values[] = {
        {FieldId::MeanD, line->MeanDistMm},   {FieldId::VarD, line->VarDistMm},
        {FieldId::InVel, line->InSpeedMMin},  {FieldId::OutDist, line->OutDistMm},
        {FieldId::OutVel, line->OutSpeedMMin}, {FieldId::MaxVel, line->MaxVelMMin},
        {FieldId::MaxAcc, line->MaxAccMMinS},
    };
    for (const auto& [field, value] : values) Edit(field)->setText(FromStd(numtext::FormatGeneral(value, 15, 4)));
    (line->Profile == 1 ? ui_->rdbTriangular : ui_->rdbLinear)->setChecked(true);
  }
  ShowLineState();
}

void TMainForm::ShowLineState() {
  const bool line = lineFile_.has_value();
  for (const FieldBinding& b : fields_) {
    const bool governed = LineGoverns(b.Field);
    b.Edit->setReadOnly(governed);
    if (b.Field == FieldId::MaxVel || b.Field == FieldId::MaxAcc) continue;  // UpdateLimitHints
    const std::size_t i = Index(b.Field);
    const QPalette palette = governed ? ReadOnlyLook(fieldPalettes_.at(i)) : fieldPalettes_.at(i);
    if (b.Edit->palette() != palette) b.Edit->setPalette(palette);
    const QString hint = governed ? LineHint() + QLatin1Char('\n') + fieldHints_.at(i) : fieldHints_.at(i);
    if (b.Edit->toolTip() != hint) b.Edit->setToolTip(hint);
  }
  UpdateLimitHints();
  ui_->rdbLinear->setEnabled(!line);
  ui_->rdbTriangular->setEnabled(!line);
  if (auto* close = findChild<QAction*>(QStringLiteral("mnuCloseLine"))) close->setEnabled(line);
  if (lblLine_) {
    if (line) {
      lblLine_->setText(tr("Linea: %1").arg(QFileInfo(*lineFile_).fileName()));
      lblLine_->setToolTip(*lineFile_);
      lblLine_->adjustSize();
      lblLine_->move(kLineLabelMargin, kSimHeight - lblLine_->height() - kLineLabelMargin);
    }
    lblLine_->setVisible(line);
  }
  if (sim_) ui_->pnlSim->SetFitToWidth(sim_->Line() != nullptr);
}
