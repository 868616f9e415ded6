#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "motion/Unt_motion.h"
#include "text/num_text.h"
#include "ui/frm_About.h"
#include "ui/stats_window.h"
#include "ui/unt_MainForm.h"
#include "ui/unt_Monitor.h"
#include "ui_unt_MainForm.h"
#include "tests/support/window_hooks.h"

namespace {

/// Counts the items that entered and left since the reset, from the line
/// itself rather than from the monitor.
struct Counter {
  const Simulation& sim;
  int Arrivals() const { return static_cast<int>(sim.ItemsEntered); }
  int Departures() const { return static_cast<int>(sim.ItemsEntered - sim.SimItems->Count()); }
};

/// A freshly started main window with its boxes recorded instead of shown and a
/// fixed seed, so runs repeat.
class MainFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    form = std::make_unique<TMainForm>();
    form->Sim().Seed(4242);
  }
  void TearDown() override { form.reset(); }

  /// Focus changes need an active window.
  void ShowActive() {
    form->show();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  }
  template <class W = QWidget>
  W* Find(const char* name) {
    W* w = form->findChild<W*>(QLatin1String(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  QLineEdit* Edit(const char* name) { return Find<QLineEdit>(name); }
  std::string EditText(const char* name) { return Edit(name)->text().toStdString(); }
  std::string LabelText(const char* name) { return Find<QLabel>(name)->text().toStdString(); }
  QAction* Action(const char* name) { return Find<QAction>(name); }

  /// Replaces the field's text by typing, as a user would.
  void Type(QLineEdit* e, const QString& text) {
    e->setFocus(Qt::MouseFocusReason);
    e->selectAll();
    if (text.isEmpty())
      QTest::keyClick(e, Qt::Key_Delete);
    else
      QTest::keyClicks(e, text);
  }
  void Ticks(int n) {
    for (int i = 0; i < n; ++i) form->tmrSimTimer();
  }
  /// Ticks until `n` items have entered since the last reset.
  void TicksUntilEntered(std::uint32_t n) {
    for (int guard = 0; form->Sim().ItemsEntered < n && guard < 10000; ++guard) form->tmrSimTimer();
    ASSERT_GE(form->Sim().ItemsEntered, n);
  }
  bool TimerActive() { return form->Timer()->isActive(); }
  /// Waits until `n` intervals of the window's timer have gone by on a timer
  /// of its own, so that a tick the window still had to give would have come.
  bool TimerIntervalsPass(int n) {
    QTimer probe;
    int fired = 0;
    QObject::connect(&probe, &QTimer::timeout, [&] { ++fired; });
    probe.start(form->Timer()->interval());
    return QTest::qWaitFor([&] { return fired >= n; }, 5000);
  }
  cls_motion& Motion() { return *form->Sim().SimMotion; }
  std::size_t ItemCount() { return form->Sim().SimItems->Items.size(); }
  int LinesOf(QPlainTextEdit* list) { return list->document()->blockCount(); }

  std::vector<QString> errors, infoTitles, infoTexts;
  std::vector<std::string> messages;
  testhooks::Separator separator;
  testhooks::Messages messageHook{[this](const std::string& text) { messages.push_back(text); }};
  testhooks::WindowBoxes boxes{[this](const QString& text) { errors.push_back(text); },
                               [this](const QString& title, const QString& text) {
                                 infoTitles.push_back(title);
                                 infoTexts.push_back(text);
                               }};
  std::unique_ptr<TMainForm> form;
};

TEST_F(MainFormTest, StartsWithTheDesignedSettingsApplied) {
  EXPECT_EQ(form->windowTitle().toStdString(), "Simulatore equispaziatura con rulli v.0.3");
  EXPECT_FALSE(form->StartingUp);

  const struct {
    const char* field;
    const char* text;
  } fields[] = {{"edtTimeRatio", "500"}, {"edtSpaceRatio", "200"}, {"edtNumRolls", "3"},
                {"edtMeanD", "300"},     {"edtVarD", "100"},       {"edtInVel", "45"},
                {"edtOutDist", "200"},   {"edtOutVel", "30"},      {"edtMaxVel", "150"},
                {"edtMaxAcc", "90"}};
  for (const auto& f : fields) EXPECT_EQ(EditText(f.field), f.text) << f.field;

  Simulation& sim = form->Sim();
  EXPECT_EQ(sim.SimTimeStep, 25);
  EXPECT_EQ(sim.SimSpaceRatio, 200);
  ASSERT_EQ(sim.SimRolls->Count(), 5u);
  EXPECT_EQ(sim.SimRolls->At(0)->Name, "First");
  EXPECT_EQ(sim.SimRolls->At(3)->Name, "Roll 3");
  EXPECT_EQ(sim.SimRolls->At(4)->Name, "Last");
  EXPECT_EQ(Motion().MeanD, 300);
  EXPECT_EQ(Motion().VarD, 100);
  EXPECT_EQ(Motion().GetInVel(), 45);
  EXPECT_EQ(Motion().GetOutDist(), 200);
  EXPECT_EQ(Motion().GetOutVel(), 30);
  EXPECT_EQ(Motion().Profile, 0);
  for (const cls_RollData& r : Motion().RollData) {
    EXPECT_EQ(r.MaxVel, 150);
    EXPECT_EQ(r.MaxAcc, 90 * 60);
  }
  EXPECT_TRUE(sim.Panel.DoubleBuffered);

  EXPECT_TRUE(Find<QRadioButton>("rdbLinear")->isChecked());
  EXPECT_EQ(LabelText("lblInRate"), "150");
  EXPECT_EQ(LabelText("lblOutRate"), "150");
  EXPECT_EQ(EditText("edtCorrTimeFirst"), "266.667");
  EXPECT_EQ(EditText("edtCorrTimeLast"), "266.667");
  EXPECT_EQ(LabelText("lblSimTime"), "0.00");
  EXPECT_EQ(LabelText("lblTotItems"), "0");
  EXPECT_EQ(LabelText("lblPassingItems"), "0");
  EXPECT_EQ(LabelText("lblInRateC"), "0 / 0");

  EXPECT_FALSE(TimerActive());
  EXPECT_EQ(form->Timer()->interval(), 50);
  EXPECT_EQ(form->Timer()->timerType(), Qt::PreciseTimer);
  EXPECT_TRUE(errors.empty());
  EXPECT_TRUE(messages.empty());
}

// The field table that the handlers, the batch tool and the tests read against
// the designed form: each field's length, and the initial text of each field the
// design fills in (the start-up fills in the others from the table).
TEST(FieldTable, TheDesignedFormMatchesTheTable) {
  QMainWindow host;
  Ui::MainForm design;
  design.setupUi(&host);
  int designedTexts = 0;
  for (const EntryField& f : kFields) {
    const auto* e = host.findChild<QLineEdit*>(QLatin1String(f.Name));
    ASSERT_NE(e, nullptr) << f.Name;
    EXPECT_EQ(e->maxLength(), f.MaxLength) << f.Name;
    if (e->text().isEmpty()) continue;
    ++designedTexts;
    EXPECT_EQ(e->text().toStdString(), numtext::IntToText(f.Initial)) << f.Name;
  }
  EXPECT_EQ(designedTexts, 5);
  // The largest number a field takes is its upper bound.
  for (const EntryField& f : kFields) {
    if (f.Id == FieldId::VarD) continue;  // below the mean, which is 4 digits too
    EXPECT_EQ(numtext::IntToText(f.Bounds.Max).size(), static_cast<std::size_t>(f.MaxLength)) << f.Name;
  }
}

TEST_F(MainFormTest, ClientGeometryFollowsTheDesign) {
  ShowActive();
  QWidget* central = form->centralWidget();
  EXPECT_EQ(form->width(), 992);
  EXPECT_EQ(central->height(), 217 + 89);
  EXPECT_EQ(Find("pnlControls")->geometry(), QRect(0, 0, 992, 217));
  EXPECT_EQ(Find("pnlSim")->geometry(), QRect(0, 217, 992, 89));
  EXPECT_EQ(form->Sim().Panel.Width(), 992);
  EXPECT_EQ(form->Sim().Panel.Height(), 89);
  EXPECT_EQ(form->minimumHeight(), form->maximumHeight());
  EXPECT_EQ(form->minimumWidth(), 792);

  const struct {
    const char* name;
    QRect rect;
    int maxLength;
  } edits[] = {{"edtTimeRatio", {10, 26, 43, 21}, 5}, {"edtSpaceRatio", {10, 57, 43, 21}, 4},
               {"edtMaxVel", {115, 21, 41, 21}, 5},   {"edtMaxAcc", {115, 50, 41, 21}, 5},
               {"edtMeanD", {8, 34, 43, 21}, 4},      {"edtVarD", {63, 34, 43, 21}, 4},
               {"edtInVel", {135, 34, 41, 21}, 4},    {"edtOutDist", {10, 34, 41, 21}, 4},
               {"edtOutVel", {126, 34, 41, 21}, 4},   {"edtNumRolls", {441, 44, 24, 32}, 1}};
  for (const auto& e : edits) {
    EXPECT_EQ(Edit(e.name)->geometry(), e.rect) << e.name;
    EXPECT_EQ(Edit(e.name)->maxLength(), e.maxLength) << e.name;
    EXPECT_FALSE(Edit(e.name)->toolTip().isEmpty()) << e.name;
  }
  const QFont rolls = Edit("edtNumRolls")->font();
  EXPECT_EQ(rolls.pointSize(), 14);
  EXPECT_TRUE(rolls.bold());
  const QFont caption = Find("grpSettings")->font();
  EXPECT_EQ(caption.family().toStdString(), "Georgia");
  EXPECT_TRUE(caption.italic());
  // The children of a caption in italics are upright.
  EXPECT_FALSE(Find<QLabel>("lblHeaderNRolls")->font().italic());
  EXPECT_EQ(LabelText("lblpm"), "±");
  EXPECT_EQ(Edit("edtTimeRatio")->palette().color(QPalette::Base), QColor(220, 237, 250));
  EXPECT_EQ(Edit("edtMaxVel")->palette().color(QPalette::Base), QColor(248, 248, 255));
  EXPECT_EQ(Edit("edtMeanD")->palette().color(QPalette::Base),
            QApplication::palette().color(QPalette::ToolTipBase));
  EXPECT_EQ(Find("pnlControls")->palette().color(QPalette::Window), QColor(183, 202, 219));

  for (const char* name : {"btnStart", "btnPause", "btnStop"}) {
    auto* b = Find<QToolButton>(name);
    EXPECT_EQ(b->size(), QSize(36, 39)) << name;
    EXPECT_EQ(b->iconSize(), QSize(32, 32)) << name;
    EXPECT_FALSE(b->icon().isNull()) << name;
    EXPECT_TRUE(b->text().isEmpty()) << name;
  }
  EXPECT_EQ(Find<QToolButton>("btnMonitorD")->text().toStdString(), "Distanze");
  EXPECT_TRUE(Find<QToolButton>("btnMonitorD")->toolTip().isEmpty()) << "the design gives it no hint";
}

TEST_F(MainFormTest, TabWalksTheFieldsInTheDesignedOrder) {
  ShowActive();
  Edit("edtSpaceRatio")->setFocus(Qt::TabFocusReason);
  const char* expected[] = {"edtTimeRatio", "btnStart", "btnPause", "btnStop",  "edtMaxVel",
                            "edtMaxAcc",    "rdbLinear", "edtMeanD", "edtVarD",  "edtInVel",
                            "edtOutDist",   "edtOutVel", "edtNumRolls", "edtSpaceRatio"};
  for (const char* name : expected) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(QApplication::focusWidget()->objectName().toStdString(), name);
  }
  EXPECT_TRUE(errors.empty());
}

TEST_F(MainFormTest, MenuCarriesTheDesignedEntries) {
  QMenuBar* bar = form->menuBar();
  EXPECT_EQ(bar->objectName().toStdString(), "mnuMain");
  std::vector<std::string> menus;
  for (QAction* a : bar->actions()) menus.push_back(a->text().toStdString());
  // The designed menus, and the language before "?".
  EXPECT_EQ(menus, (std::vector<std::string>{"&File", "&Azione", "&Visualizza", "&Lingua", "&?"}));

  const auto entries = [&](const char* menu) {
    std::vector<std::string> out;
    for (QAction* a : Find<QMenu>(menu)->actions()) {
      std::string entry = (a->isSeparator() ? a->objectName() : a->text()).toStdString();
      if (a->isSeparator()) entry.insert(0, 1, '-');
      out.push_back(std::move(entry));
    }
    return out;
  };
  // The line files before "Esci", which stays the last entry.
  EXPECT_EQ(entries("mnuFIle"), (std::vector<std::string>{"&Apri linea...", "&Salva linea...", "&Chiudi linea",
                                                           "-mnuN5", "&Esci"}));
  // The designed entries first; the seed, the batch command and the choice of
  // the corrector come after them.
  EXPECT_EQ(entries("mnuAction"),
            (std::vector<std::string>{"&Inizia simulazione", "&Pausa simulazione", "&Stop simulazione", "-mnuN2",
                                      "&Reimposta tutto", "-mnuN3", "Imposta s&eme...", "&Copia comando batch",
                                      "-mnuN4", "Correzione: &bozza", "Correzione: i&nseguimento"}));
  EXPECT_EQ(entries("mnuView"), (std::vector<std::string>{"Vedi &distanze", "Vedi velocità", "Vedi &statistiche"}));
  EXPECT_EQ(entries("mnuHelp"), (std::vector<std::string>{"Aiuto", "-mnuN1", "&About"}));
  EXPECT_EQ(entries("mnuLanguage"), (std::vector<std::string>{"Italiano", "English"}));
}

// Every key reaches its command from the window, and none stands for two
// commands (Qt would run neither).
TEST_F(MainFormTest, ShortcutsRunTheirCommandsAndAreShownInTheMenus) {
  const struct {
    const char* action;
    QKeySequence keys;
  } table[] = {
      {"mnuStartSim", Qt::Key_F5},           {"mnuPauseSim", Qt::Key_F6},
      {"mnuStopSim", Qt::SHIFT | Qt::Key_F5}, {"mnuResetAll", Qt::CTRL | Qt::Key_R},
      {"mnuMonitorD", Qt::CTRL | Qt::Key_1}, {"mnuMonitorV", Qt::CTRL | Qt::Key_2},
      {"mnuMonitorS", Qt::CTRL | Qt::Key_3}, {"mnuCopyBatch", Qt::CTRL | Qt::SHIFT | Qt::Key_C},
      {"mnuExit", Qt::CTRL | Qt::Key_Q},     {"mnuNote", Qt::Key_F1},
      {"mnuOpenLine", Qt::CTRL | Qt::Key_O},
  };
  for (const auto& row : table) EXPECT_EQ(Action(row.action)->shortcut(), row.keys) << row.action;
  std::map<QString, QString> owner;
  for (QAction* a : form->findChildren<QAction*>())
    for (const QKeySequence& k : a->shortcuts()) {
      const auto [at, fresh] = owner.emplace(k.toString(), a->objectName());
      EXPECT_TRUE(fresh) << k.toString().toStdString() << ": " << at->second.toStdString() << " and "
                         << a->objectName().toStdString();
    }

  ShowActive();
  QTest::keyClick(form.get(), Qt::Key_F5);
  EXPECT_TRUE(form->Sim().Running);
  Ticks(2);
  QTest::keyClick(form.get(), Qt::Key_F6);
  EXPECT_FALSE(form->Sim().Running);
  EXPECT_EQ(form->Sim().SimTime, 50);
  QTest::keyClick(form.get(), Qt::Key_F5, Qt::ShiftModifier);
  EXPECT_EQ(form->Sim().SimTime, 0);
  QTest::keyClick(form.get(), Qt::Key_1, Qt::ControlModifier);
  EXPECT_TRUE(form->MonitorWindow && form->MonitorWindow->isVisible());
  // From the monitor, a window of its own, the keys still reach the commands.
  QTest::keyClick(form->MonitorWindow.data(), Qt::Key_F5);
  EXPECT_TRUE(form->Sim().Running);
  QTest::keyClick(form.get(), Qt::Key_3, Qt::ControlModifier);
  EXPECT_TRUE(form->StatisticsWindow && form->StatisticsWindow->isVisible());
}

// The second nominal profile, chosen in the window, is the planner's triangular
// plan: at the start-up values First 45, then the corner two steps of -3.75
// m/min back up at 52.5, then down the slope of (30 - 52.5) / 3 to Last's 30;
// the distances are speed x 1000 / 150 items a minute. Linear gives it back.
TEST_F(MainFormTest, TheTriangularProfileIsTheSecondNominalPlan) {
  ShowActive();
  auto speeds = [this] {
    std::vector<double> v;
    for (const cls_RollData& r : form->Sim().SimMotion->RollData) v.push_back(r.NomVel);
    return v;
  };
  const std::vector<double> linear = speeds();
  QTest::mouseClick(Find<QRadioButton>("rdbTriangular"), Qt::LeftButton);
  EXPECT_EQ(form->Sim().SimMotion->Profile, 1);
  EXPECT_EQ(speeds(), (std::vector<double>{45, 52.5, 45, 37.5, 30}));
  std::vector<double> dist;
  for (const cls_RollData& r : form->Sim().SimMotion->RollData) dist.push_back(r.NomDist);
  EXPECT_EQ(dist, (std::vector<double>{300, 350, 300, 250, 200}));
  // The profile stays through a reset, and the fields re-plan with it.
  Action("mnuResetAll")->trigger();
  EXPECT_EQ(form->Sim().SimMotion->Profile, 1);
  EXPECT_TRUE(Find<QRadioButton>("rdbTriangular")->isChecked());
  QTest::mouseClick(Find<QRadioButton>("rdbLinear"), Qt::LeftButton);
  EXPECT_EQ(form->Sim().SimMotion->Profile, 0);
  EXPECT_EQ(speeds(), linear);
}

TEST_F(MainFormTest, ButtonsAndMenuEntriesRunTheirCommands) {
  ShowActive();
  QTest::mouseClick(Find<QToolButton>("btnStart"), Qt::LeftButton);
  EXPECT_TRUE(form->Sim().Running);
  EXPECT_TRUE(TimerActive());
  Ticks(3);
  QTest::mouseClick(Find<QToolButton>("btnPause"), Qt::LeftButton);
  EXPECT_FALSE(TimerActive());
  EXPECT_EQ(form->Sim().SimTime, 75);
  Action("mnuStartSim")->trigger();
  EXPECT_TRUE(TimerActive());
  Action("mnuPauseSim")->trigger();
  EXPECT_FALSE(TimerActive());
  Action("mnuStartSim")->trigger();
  Action("mnuStopSim")->trigger();
  EXPECT_FALSE(TimerActive());
  EXPECT_EQ(form->Sim().SimTime, 0);
  QTest::mouseClick(Find<QToolButton>("btnStart"), Qt::LeftButton);
  QTest::mouseClick(Find<QToolButton>("btnStop"), Qt::LeftButton);
  EXPECT_FALSE(TimerActive());

  Action("mnuNote")->trigger();
  ASSERT_EQ(infoTexts.size(), 1u);
  EXPECT_EQ(infoTitles[0].toStdString(), "Quillmere");
  EXPECT_EQ(infoTexts[0].toStdString(),
            "        Quillmere 0.3\nL'algoritmo implementato è solo una bozza!\n\n"
            "Soffermandosi col cursore sui rulli\nviene visualizzata la loro lunghezza;\n"
            "sugli oggetti si ottiene la loro posizione\ne la distanza dal precedente.");

  // The controls that the design disables stay disabled through all of it; the
  // speed chart's button and entry are enabled, since the chart now exists, and
  // the triangular profile, which the planner has.
  for (const char* name : {"edtCorrTimeFirst", "edtCorrTimeLast"})
    EXPECT_FALSE(Find(name)->isEnabled()) << name;
  EXPECT_TRUE(Find("rdbTriangular")->isEnabled());
  EXPECT_TRUE(Find("btnMonitorV")->isEnabled());
  EXPECT_TRUE(Action("mnuMonitorV")->isEnabled());
  EXPECT_TRUE(errors.empty());
}

// --- Fields -----------------------------------------------------------------------

/// One field typed in and applied: what it shows afterwards and the value in force.
struct FieldCase {
  const char* field;
  const char* typed;
  bool byEnter;  ///< Enter, else Tab
  const char* shown;
  double (*inForce)(Simulation&);
  double expected;
};

void PrintTo(const FieldCase& c, std::ostream* os) { *os << c.field << " <- \"" << c.typed << '"'; }

double MeanD(Simulation& s) { return s.SimMotion->MeanD; }
double VarD(Simulation& s) { return s.SimMotion->VarD; }
double InVel(Simulation& s) { return s.SimMotion->GetInVel(); }
double OutDist(Simulation& s) { return s.SimMotion->GetOutDist(); }
double OutVel(Simulation& s) { return s.SimMotion->GetOutVel(); }
double Step(Simulation& s) { return s.SimTimeStep; }
double Space(Simulation& s) { return s.SimSpaceRatio; }
double Rolls(Simulation& s) { return static_cast<double>(s.SimRolls->Count()); }

class FieldEntryTest : public MainFormTest, public ::testing::WithParamInterface<FieldCase> {};

TEST_P(FieldEntryTest, ShowsTheValueInForce) {
  const FieldCase& c = GetParam();
  ShowActive();
  QLineEdit* e = Edit(c.field);
  Type(e, QString::fromUtf8(c.typed));
  QTest::keyClick(e, c.byEnter ? Qt::Key_Return : Qt::Key_Tab);
  EXPECT_EQ(e->text().toStdString(), c.shown);
  EXPECT_EQ(c.inForce(form->Sim()), c.expected);
  EXPECT_TRUE(errors.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Fields, FieldEntryTest,
    ::testing::Values(
        // Leading zeros vanish; letters and an empty field give the fallback.
        FieldCase{"edtMeanD", "0300", false, "300", MeanD, 300}, FieldCase{"edtMeanD", "abc", true, "300", MeanD, 300},
        FieldCase{"edtMeanD", "120", true, "120", MeanD, 120},
        FieldCase{"edtTimeRatio", "", true, "1000", Step, 50}, FieldCase{"edtTimeRatio", "0", false, "0", Step, 0},
        FieldCase{"edtTimeRatio", "2000", true, "2000", Step, 100},
        FieldCase{"edtSpaceRatio", "0", true, "1", Space, 1}, FieldCase{"edtSpaceRatio", "x", false, "200", Space, 200},
        // The bounds: the nearest one is applied and shown.
        FieldCase{"edtVarD", "5000", true, "299", VarD, 299}, FieldCase{"edtVarD", "-1", false, "0", VarD, 0},
        FieldCase{"edtInVel", "-5", true, "0", InVel, 0}, FieldCase{"edtOutDist", "0", true, "1", OutDist, 1},
        FieldCase{"edtOutVel", "x1", false, "30", OutVel, 30}, FieldCase{"edtOutVel", "99", true, "99", OutVel, 99},
        FieldCase{"edtNumRolls", "0", true, "1", Rolls, 3}, FieldCase{"edtNumRolls", "9", false, "9", Rolls, 11},
        FieldCase{"edtNumRolls", "-", true, "1", Rolls, 3}));

TEST_F(MainFormTest, AZeroOutputSpeedShowsTheSpeedInForce) {
  ShowActive();
  QLineEdit* e = Edit("edtOutVel");
  Type(e, QStringLiteral("0"));
  QTest::keyClick(e, Qt::Key_Return);
  // The field, the rate and Last all tell the same speed.
  EXPECT_EQ(EditText("edtOutVel"), "1");
  EXPECT_EQ(Motion().GetOutVel(), 1);
  EXPECT_EQ(LabelText("lblOutRate"), "5");  // 1 m/min at 200 mm: 5 items/min
  const cls_rolls& rolls = *form->Sim().SimRolls;
  EXPECT_EQ(rolls.At(rolls.Count() - 1)->GetSpeed(), 1);
}

TEST_F(MainFormTest, AFieldIsAppliedEvenWhenItsTextDidNotChange) {
  ShowActive();
  QLineEdit* e = Edit("edtMeanD");
  QSignalSpy returns(e, &QLineEdit::returnPressed);
  e->setFocus(Qt::MouseFocusReason);
  Motion().MeanD = 500;  // out of step with the field, which still shows 300
  QTest::keyClick(e, Qt::Key_Tab);
  EXPECT_EQ(Motion().MeanD, 300);

  e->setFocus(Qt::MouseFocusReason);
  Motion().MeanD = 500;
  QTest::keyClick(e, Qt::Key_Enter);
  EXPECT_EQ(Motion().MeanD, 300);
  // The key still reaches the field.
  EXPECT_EQ(returns.count(), 1);
  EXPECT_EQ(QApplication::focusWidget(), e);
}

TEST_F(MainFormTest, LeavingTheWindowOrOpeningAMenuAppliesNothing) {
  ShowActive();
  QLineEdit* e = Edit("edtMeanD");
  Type(e, QStringLiteral("0300"));

  QWidget other;
  other.show();
  other.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
  EXPECT_EQ(e->text().toStdString(), "0300");

  // A menu opened with the mouse, and one reached from the keyboard (Alt, or an
  // access key, first hands the focus to the menu bar).
  for (Qt::FocusReason reason : {Qt::PopupFocusReason, Qt::MenuBarFocusReason}) {
    QFocusEvent menu(QEvent::FocusOut, reason);
    QApplication::sendEvent(e, &menu);
    EXPECT_EQ(e->text().toStdString(), "0300") << "focus reason " << reason;
  }

  // The same route with a move to another control does apply.
  QFocusEvent moved(QEvent::FocusOut, Qt::OtherFocusReason);
  QApplication::sendEvent(e, &moved);
  EXPECT_EQ(e->text().toStdString(), "300");
}

TEST_F(MainFormTest, LimitFieldsKeepTextThatIsNoNumber) {
  ShowActive();
  Type(Edit("edtMaxVel"), QStringLiteral("abc"));
  QTest::keyClick(Edit("edtMaxVel"), Qt::Key_Tab);
  EXPECT_EQ(EditText("edtMaxVel"), "abc");
  for (const cls_RollData& r : Motion().RollData) {
    EXPECT_EQ(r.MaxVel, 0);
    EXPECT_EQ(r.MaxAcc, 90 * 60);
  }
  // A number below the bound shows the bound; one within it stays as typed.
  Type(Edit("edtMaxAcc"), QStringLiteral("-7"));
  QTest::keyClick(Edit("edtMaxAcc"), Qt::Key_Return);
  EXPECT_EQ(EditText("edtMaxAcc"), "0");
  Type(Edit("edtMaxVel"), QStringLiteral("0050"));
  QTest::keyClick(Edit("edtMaxVel"), Qt::Key_Return);
  EXPECT_EQ(EditText("edtMaxVel"), "0050");
  for (const cls_RollData& r : Motion().RollData) {
    EXPECT_EQ(r.MaxVel, 50);
    EXPECT_EQ(r.MaxAcc, 0);
  }
  // The reset reads the two fields the same way.
  Type(Edit("edtMaxVel"), QStringLiteral("zz"));
  Action("actStopSim")->trigger();
  EXPECT_EQ(EditText("edtMaxVel"), "zz");
  for (const cls_RollData& r : Motion().RollData) EXPECT_EQ(r.MaxVel, 0);
}

TEST_F(MainFormTest, ScreenReadersTellTheRunButtonsAndTheMonitorListsApart) {
  // What an assistive tool reads is the accessible interface's name.
  auto name = [](QObject* o) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(o);
    return a ? a->text(QAccessible::Name) : QStringLiteral("<no interface>");
  };
  EXPECT_EQ(name(Find<QWidget>("btnStart")), "Inizia simulazione");
  EXPECT_EQ(name(Find<QWidget>("btnPause")), "Pausa simulazione");
  EXPECT_EQ(name(Find<QWidget>("btnStop")), "Stop simulazione");
  Action("actMonitorD")->trigger();
  ASSERT_TRUE(form->MonitorWindow);
  EXPECT_EQ(name(form->MonitorWindow->memDin), "Din [mm]");
  EXPECT_EQ(name(form->MonitorWindow->memDout), "Dout [mm]");
}

TEST_F(MainFormTest, LimitHintsSayWhat0Means) {
  // The designed hint first, then what 0 (or text that is no number) does.
  const struct {
    const char* widget;
    const char* hint;
    const char* zero;
  } cases[] = {
      {"edtMaxVel", "Velocità massima di correzione, relativa tra i rulli", "nessuna correzione"},
      {"lblVmaxLabel", "Velocità massima di correzione, relativa tra i rulli", "nessuna correzione"},
      {"edtMaxAcc", "Accelerazione massima di correzione, relativa tra i rulli", "senza limite di accelerazione"},
      {"lblAmaxLabel", "Accelerazione massima di correzione, relativa tra i rulli", "senza limite di accelerazione"},
  };
  for (const auto& c : cases) {
    const QStringList lines = Find<QWidget>(c.widget)->toolTip().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 2) << c.widget;
    EXPECT_EQ(lines.at(0), QString::fromUtf8(c.hint)) << c.widget;
    EXPECT_TRUE(lines.at(1).startsWith(QStringLiteral("0 "))) << c.widget;
    EXPECT_TRUE(lines.at(1).contains(QString::fromUtf8(c.zero))) << c.widget;
  }
}

TEST_F(MainFormTest, LoweringTheMeanTakesTheVariationAlong) {
  ShowActive();
  Type(Edit("edtMeanD"), QStringLiteral("50"));
  QTest::keyClick(Edit("edtMeanD"), Qt::Key_Return);
  EXPECT_EQ(Motion().MeanD, 50);
  EXPECT_EQ(Motion().VarD, 49);
  EXPECT_EQ(EditText("edtVarD"), "49");
  EXPECT_EQ(LabelText("lblInRate"), "900");
  // Raising it again leaves the variation where it is.
  Type(Edit("edtMeanD"), QStringLiteral("400"));
  QTest::keyClick(Edit("edtMeanD"), Qt::Key_Return);
  EXPECT_EQ(Motion().VarD, 49);
  EXPECT_EQ(EditText("edtVarD"), "49");
  EXPECT_EQ(LabelText("lblInRate"), "113");  // 112.5 rounds up
  EXPECT_EQ(EditText("edtCorrTimeFirst"), form->Sim().Derived().CorrTime);
}

TEST_F(MainFormTest, TabbingOutOfTheRollCountRestartsFromScratch) {
  ShowActive();
  Action("actStartSim")->trigger();
  TicksUntilEntered(3);
  ASSERT_GT(ItemCount(), 0u);
  QLineEdit* e = Edit("edtNumRolls");
  e->setFocus(Qt::MouseFocusReason);
  QTest::keyClick(e, Qt::Key_Tab);

  EXPECT_FALSE(TimerActive());
  EXPECT_FALSE(form->Sim().Running);
  EXPECT_EQ(form->Sim().SimTime, 0);
  EXPECT_EQ(ItemCount(), 0u);
  EXPECT_EQ(form->Sim().SimRolls->Count(), 5u);
  EXPECT_EQ(LabelText("lblSimTime"), "0.00");
  EXPECT_EQ(LabelText("lblTotItems"), "0");
  EXPECT_EQ(LabelText("lblPassingItems"), "0");
  EXPECT_EQ(LabelText("lblInRateC"), "0 / 0");
}

TEST_F(MainFormTest, ASpaceRatioChangeRescalesTheItemsOnTheLine) {
  ShowActive();
  Action("actStartSim")->trigger();
  TicksUntilEntered(3);
  const auto& items = form->Sim().SimItems->Items;
  std::vector<double> pos;
  for (const auto& it : items) {
    EXPECT_EQ(it->Width(), 14);  // 200 pix/m x 0.07 m
    pos.push_back(it->GetPos());
  }
  QLineEdit* e = Edit("edtSpaceRatio");
  Type(e, QStringLiteral("100"));
  QTest::keyClick(e, Qt::Key_Return);
  for (std::size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(items[i]->Width(), 7);
    EXPECT_EQ(items[i]->GetPos(), pos[i]);  // positions are metres and stay
  }
  const cls_roll& roll1 = *form->Sim().SimRolls->At(1);
  EXPECT_EQ(roll1.Shape->Hint(), cls_roll::LengthText(roll1.GetWidth(), 100));

  const std::uint32_t before = form->Sim().ItemsEntered;
  TicksUntilEntered(before + 1);
  for (const auto& it : items) {
    EXPECT_EQ(it->Width(), 7);
    EXPECT_EQ(it->Left(), static_cast<int>(std::floor(it->GetPos() * 100 + 0.5)));
  }
}

TEST_F(MainFormTest, ResetAllReappliesTheProcessFieldsOnly) {
  Action("actStartSim")->trigger();
  TicksUntilEntered(2);
  // Texts written without applying them, as if typed with the focus still there.
  Edit("edtTimeRatio")->setText(QStringLiteral("700"));
  Edit("edtSpaceRatio")->setText(QStringLiteral("150"));
  Edit("edtNumRolls")->setText(QStringLiteral("5"));
  Edit("edtMeanD")->setText(QStringLiteral("400"));
  Edit("edtMaxVel")->setText(QStringLiteral("20"));
  Action("mnuResetAll")->trigger();

  Simulation& sim = form->Sim();
  EXPECT_FALSE(TimerActive());
  EXPECT_EQ(sim.SimTime, 0);
  EXPECT_EQ(ItemCount(), 0u);
  EXPECT_EQ(sim.SimTimeStep, 25);
  EXPECT_EQ(sim.SimSpaceRatio, 200);
  EXPECT_EQ(sim.SimRolls->Count(), 5u);
  EXPECT_EQ(EditText("edtTimeRatio"), "700");
  EXPECT_EQ(Motion().MeanD, 400);
  EXPECT_EQ(LabelText("lblInRate"), "113");
  for (const cls_RollData& r : Motion().RollData) EXPECT_EQ(r.MaxVel, 20);
  EXPECT_EQ(LabelText("lblSimTime"), "0.00");
  EXPECT_EQ(LabelText("lblInRateC"), "0 / 0");
}

// --- Run commands ---------------------------------------------------------------

TEST_F(MainFormTest, StartTickPauseStop) {
  QLabel* time = Find<QLabel>("lblSimTime");
  const auto rightEdge = [&] { return time->x() + time->width(); };
  const int designRight = rightEdge();

  Action("actStartSim")->trigger();
  EXPECT_TRUE(TimerActive());
  Ticks(1);
  EXPECT_EQ(form->Sim().SimTime, 25);
  EXPECT_EQ(LabelText("lblSimTime"), "0.03");
  EXPECT_EQ(LabelText("lblTotItems"), "1");
  EXPECT_EQ(LabelText("lblPassingItems"), "1");
  EXPECT_EQ(LabelText("lblInRateC"), "0.0 / 0.0");
  Ticks(39);
  EXPECT_EQ(LabelText("lblSimTime"), "1.00");
  EXPECT_EQ(rightEdge(), designRight);
  EXPECT_EQ(LabelText("lblTotItems"), std::to_string(form->Sim().ItemsEntered));
  EXPECT_EQ(LabelText("lblPassingItems"), std::to_string(ItemCount()));
  EXPECT_EQ(LabelText("lblInRateC"), numtext::FormatFixed(form->Sim().InRateInst, 6, 1) + " / " +
                                         numtext::FormatFixed(form->Sim().InRateMean, 6, 1));

  const std::size_t items = ItemCount();
  const std::string rates = LabelText("lblInRateC");
  Action("actPauseSim")->trigger();
  EXPECT_FALSE(TimerActive());
  EXPECT_EQ(form->Sim().SimTime, 1000);
  EXPECT_EQ(ItemCount(), items);
  EXPECT_EQ(LabelText("lblSimTime"), "1.00");
  EXPECT_EQ(LabelText("lblInRateC"), rates);
  Action("actStartSim")->trigger();
  EXPECT_TRUE(TimerActive());
  Ticks(1);
  EXPECT_EQ(form->Sim().SimTime, 1025);  // continues from where it stood

  // The label grows to the left.
  Edit("edtTimeRatio")->setText(QStringLiteral("99999"));
  form->edtTimeRatioExit();
  Ticks(3);
  EXPECT_EQ(LabelText("lblSimTime"), "16.02");
  EXPECT_EQ(rightEdge(), designRight);
  EXPECT_GT(time->width(), 0);

  Action("actStopSim")->trigger();
  EXPECT_FALSE(TimerActive());
  EXPECT_EQ(form->Sim().SimTime, 0);
  EXPECT_EQ(ItemCount(), 0u);
  EXPECT_EQ(LabelText("lblSimTime"), "0.00");
  EXPECT_EQ(LabelText("lblTotItems"), "0");
  EXPECT_EQ(LabelText("lblPassingItems"), "0");
  EXPECT_EQ(LabelText("lblInRateC"), "0 / 0");
  EXPECT_EQ(rightEdge(), designRight);
}

TEST_F(MainFormTest, ClosingWhileRunningStopsTheTicks) {
  ShowActive();
  Action("actStartSim")->trigger();
  ASSERT_TRUE(QTest::qWaitFor([&] { return form->Sim().SimTime > 0; }, 5000));
  form->close();
  EXPECT_FALSE(TimerActive());
  const double t = form->Sim().SimTime;
  // Three of the window's timer intervals go by on a timer of its own.
  EXPECT_TRUE(TimerIntervalsPass(3));
  EXPECT_EQ(form->Sim().SimTime, t);
}

// A box runs an event loop of its own, which delivers the timer's ticks. Those
// that come while a handler's box is open are dropped: the line is mid-change.
// The help box leaves the run going behind it.
TEST_F(MainFormTest, TicksWaitWhileAHandlersBoxIsOpen) {
  Action("actStartSim")->trigger();
  ASSERT_TRUE(QTest::qWaitFor([&] { return form->Sim().SimTime > 0; }, 5000));

  double duringHelp = -1;
  TMainForm::InfoHook = [&](const QString&, const QString&) {
    const double opened = form->Sim().SimTime;
    ASSERT_TRUE(TimerIntervalsPass(4));
    duringHelp = form->Sim().SimTime - opened;
  };
  Action("actHelp")->trigger();
  EXPECT_GT(duringHelp, 0) << "the help box stops nothing";

  // The planner's message box, opened by a field handler (a profile the window
  // never sets makes the plan complain).
  double duringBox = -1;
  cls_motion::SetMessageHook([&](const std::string&) {
    const double opened = form->Sim().SimTime;
    ASSERT_TRUE(TimerIntervalsPass(4));
    duringBox = form->Sim().SimTime - opened;
  });
  Motion().Profile = 2;
  QTest::keyClick(Edit("edtMeanD"), Qt::Key_Return);
  ASSERT_GE(duringBox, 0) << "no box was opened";
  EXPECT_EQ(duringBox, 0) << "a tick ran while the handler's box was open";
  EXPECT_TRUE(TimerActive());
}

TEST_F(MainFormTest, AFailingHandlerIsReportedAndTheRunGoesOn) {
  Action("actStartSim")->trigger();
  Motion().RollData.clear();  // every tick now fails when it asks for the speeds
  ASSERT_TRUE(QTest::qWaitFor([&] { return errors.size() >= 2; }, 5000));
  EXPECT_TRUE(TimerActive());
  EXPECT_TRUE(form->Sim().Running);
  EXPECT_GT(form->Sim().SimTime, 0);
  EXPECT_EQ(LabelText("lblSimTime"), form->Sim().Labels().SimTime);

  // A field handler that fails leaves what it stored, and the run, as they were.
  const std::size_t before = errors.size();
  Edit("edtMeanD")->setText(QStringLiteral("250"));
  QTest::keyClick(Edit("edtMeanD"), Qt::Key_Return);
  EXPECT_GE(errors.size(), before + 1);
  EXPECT_EQ(Motion().MeanD, 250);
  EXPECT_TRUE(TimerActive());

  // Stopping rebuilds the records, and the run works again.
  Action("actStopSim")->trigger();
  Action("actStartSim")->trigger();
  const std::size_t afterRepair = errors.size();
  Ticks(2);
  const double t = form->Sim().SimTime;
  ASSERT_TRUE(QTest::qWaitFor([&] { return form->Sim().SimTime >= t + 3 * form->Sim().SimTimeStep; }, 5000));
  EXPECT_EQ(errors.size(), afterRepair);
}

// --- Monitor and about box ----------------------------------------------------------

TEST_F(MainFormTest, MonitorToggleOpensHidesShowsAgainAndDestroys) {
  const Counter counter{form->Sim()};
  Action("actMonitorD")->trigger();
  QPointer<TfrmMonitor> monitor = form->MonitorWindow;
  ASSERT_TRUE(monitor);
  EXPECT_TRUE(monitor->isVisible());
  EXPECT_EQ(monitor->parent(), form.get());
  EXPECT_EQ(LinesOf(monitor->memDin), 1);
  EXPECT_EQ(LinesOf(monitor->memDout), 1);

  // From a reset: no line for the first arrival, one per arrival after it, one per item leaving.
  Action("actStartSim")->trigger();
  for (int guard = 0; counter.Departures() < 2 && guard < 5000; ++guard) form->tmrSimTimer();
  ASSERT_GE(counter.Departures(), 2);
  monitor->Flush();
  EXPECT_EQ(LinesOf(monitor->memDin), 1 + counter.Arrivals() - 1);
  EXPECT_EQ(LinesOf(monitor->memDout), 1 + counter.Departures());

  // Its own close box hides it; it keeps receiving lines.
  monitor->close();
  EXPECT_TRUE(monitor);
  EXPECT_TRUE(monitor->isHidden());
  TicksUntilEntered(form->Sim().ItemsEntered + 1);
  monitor->Flush();
  EXPECT_EQ(LinesOf(monitor->memDin), counter.Arrivals());

  // The command shows the same window again, with its lines.
  Action("mnuMonitorD")->trigger();
  EXPECT_EQ(form->MonitorWindow, monitor);
  EXPECT_TRUE(monitor->isVisible());
  EXPECT_EQ(LinesOf(monitor->memDin), counter.Arrivals());

  // Visible: the command closes and destroys it.
  QTest::mouseClick(Find<QToolButton>("btnMonitorD"), Qt::LeftButton);
  EXPECT_FALSE(monitor);
  EXPECT_FALSE(form->MonitorWindow);
  TicksUntilEntered(form->Sim().ItemsEntered + 1);  // nothing to feed, nothing breaks

  // The next one starts empty.
  Action("actMonitorD")->trigger();
  ASSERT_TRUE(form->MonitorWindow);
  EXPECT_EQ(LinesOf(form->MonitorWindow->memDin), 1);
  EXPECT_EQ(LinesOf(form->MonitorWindow->memDout), 1);
  EXPECT_TRUE(errors.empty());
}

TEST_F(MainFormTest, AboutBoxIsSizedFromTheWindowAndClosedByAClick) {
  form->show();
  // The box sizes itself from the outer frame, which is what has to be 1000 wide.
  form->resize(1000 - (form->frameGeometry().width() - form->width()), form->height());
  ASSERT_EQ(form->frameGeometry().width(), 1000);
  QSize size;
  QList<int> tops;
  bool found = false;
  QTimer::singleShot(0, form.get(), [&] {
    auto* about = form->findChild<TfrmAbout*>();
    if (!about) return;
    found = true;
    size = about->size();
    about->grab();  // one paint
    tops = about->LastLineTops;
    QTest::mouseClick(about, Qt::LeftButton, {}, QPoint(about->width() / 2, about->height() / 2));
    if (about->isVisible()) about->reject();  // never leave the modal loop running
  });
  Action("mnuAbout")->trigger();
  ASSERT_TRUE(found);
  EXPECT_EQ(size, QSize(500, 424));
  ASSERT_FALSE(tops.isEmpty());
  EXPECT_EQ(tops.first(), 42);
  EXPECT_EQ(form->findChild<TfrmAbout*>(), nullptr);  // destroyed once closed
}

TEST_F(MainFormTest, ResizingStretchesTheGroupsAndMovesTheRolls) {
  ShowActive();
  const int lastLeft = form->Sim().SimRolls->At(4)->GetLeft();
  const int height = form->height();
  form->resize(1200, height);
  EXPECT_EQ(form->width(), 1200);
  EXPECT_EQ(Find("GroupBox2")->width(), 531 + 208);
  EXPECT_EQ(Find("grpLimits")->x(), 362 + 208);
  EXPECT_EQ(Find("grpSettings")->width(), 978 + 208);
  EXPECT_EQ(Find("grpOut")->x(), 648 + 208);
  EXPECT_EQ(Find("grpSim")->x(), 8);
  EXPECT_EQ(Find("pnlSim")->width(), 1200);
  EXPECT_EQ(form->Sim().Panel.Width(), 1200);
  EXPECT_EQ(form->Sim().SimRolls->At(4)->GetLeft(), lastLeft + 208);

  form->resize(500, height + 100);
  EXPECT_EQ(form->width(), 792);
  EXPECT_EQ(form->height(), height);
  EXPECT_EQ(Find("grpOut")->x(), 648 - 200);
}

}  // namespace
