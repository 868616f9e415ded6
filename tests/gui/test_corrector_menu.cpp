#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "batch/options.h"
#include "batch/runner.h"
#include "motion/Unt_motion.h"
#include "ui/unt_MainForm.h"
#include "tests/support/window_hooks.h"

namespace {

/// The main window, driven through its own menu; ticks run through the timer's handler.
class CorrectorMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    form = std::make_unique<TMainForm>();
    form->Sim().Seed(77);
    form->show();
  }
  void TearDown() override { form.reset(); }
  QAction* Action(const char* name) {
    QAction* a = form->findChild<QAction*>(QLatin1String(name));
    EXPECT_NE(a, nullptr) << name;
    return a;
  }
  void Click(const char* button) {
    QToolButton* b = form->findChild<QToolButton*>(QLatin1String(button));
    ASSERT_NE(b, nullptr) << button;
    QTest::mouseClick(b, Qt::LeftButton);
  }
  void Run(int ticks) {
    if (!form->Sim().Running) Click("btnStart");
    form->Timer()->stop();
    for (int i = 0; i < ticks; ++i) form->tmrSimTimer();
  }
  /// The largest change of any driven roll's offset from one tick to the next,
  /// m/min, from the speeds the start command gives the standing rolls on.
  double LargestOffsetStep(int ticks) {
    if (!form->Sim().Running) Click("btnStart");
    const Simulation& sim = form->Sim();
    const std::size_t n = sim.SimRolls->Count();
    auto offsets = [&] {
      std::vector<double> o(n, 0.0);
      for (std::size_t i = 1; i + 1 < n; ++i)
        o[i] = sim.SimRolls->At(i)->GetSpeed() - sim.SimRolls->At(i + 1)->GetSpeed() + sim.SimMotion->VelStep;
      return o;
    };
    std::vector<double> before = offsets();
    double largest = 0;
    for (int t = 0; t < ticks; ++t) {
      Run(1);
      const std::vector<double> now = offsets();
      for (std::size_t i = 1; i + 1 < n; ++i) largest = std::max(largest, std::fabs(now[i] - before[i]));
      before = now;
    }
    return largest;
  }

  testhooks::Separator separator;
  testhooks::Messages messageHook{[](const std::string&) {}};
  testhooks::WindowBoxes boxes{[](const QString&) {}, nullptr};
  std::unique_ptr<TMainForm> form;
};

}  // namespace

// Two exclusive entries at the end of the Azione menu, the draft checked at
// start; the tracking corrector takes over from the next step, keeps within
// the acceleration limit the draft breaks, stays chosen through stop, reset
// and a new roll count, and reaches the copied batch command.
TEST_F(CorrectorMenuTest, ChoosesTheCorrectorForTheRunsThatFollow) {
  QMenu* menu = form->findChild<QMenu*>(QStringLiteral("mnuAction"));
  ASSERT_NE(menu, nullptr);
  QAction* draft = Action("mnuCorrDraft");
  QAction* tracking = Action("mnuCorrTracking");
  ASSERT_TRUE(draft && tracking);
  EXPECT_EQ(menu->actions().back(), tracking);
  EXPECT_EQ(draft->text(), QStringLiteral("Correzione: &bozza"));
  EXPECT_EQ(tracking->text(), QStringLiteral("Correzione: i&nseguimento"));
  EXPECT_TRUE(draft->isCheckable() && tracking->isCheckable());
  EXPECT_TRUE(draft->isChecked());
  EXPECT_FALSE(tracking->isChecked());
  EXPECT_EQ(form->Sim().GetCorrector(), CorrectorKind::Draft);

  // 90 m/min per s at 25 ms steps allows 2.25 m/min per step.
  const double allowed = 90.0 * 25 / 1000;
  EXPECT_GT(LargestOffsetStep(2000), allowed) << "the draft breaks its acceleration limit";

  tracking->trigger();
  EXPECT_TRUE(tracking->isChecked());
  EXPECT_FALSE(draft->isChecked());
  EXPECT_EQ(form->Sim().GetCorrector(), CorrectorKind::Tracking);
  // The first step after the switch starts from the offsets the draft left.
  Run(1);
  EXPECT_LE(LargestOffsetStep(3000), allowed + 1e-9);

  Click("btnStop");
  EXPECT_EQ(form->Sim().GetCorrector(), CorrectorKind::Tracking);
  Action("mnuResetAll")->trigger();
  EXPECT_EQ(form->Sim().GetCorrector(), CorrectorKind::Tracking);
  QLineEdit* rolls = form->findChild<QLineEdit*>(QStringLiteral("edtNumRolls"));
  ASSERT_NE(rolls, nullptr);
  rolls->selectAll();
  QTest::keyClicks(rolls, QStringLiteral("5"));
  QTest::keyClick(rolls, Qt::Key_Return);
  EXPECT_EQ(form->Sim().GetCorrector(), CorrectorKind::Tracking);
  EXPECT_TRUE(tracking->isChecked());
  EXPECT_LE(LargestOffsetStep(3000), allowed + 1e-9);

  form->findChild<QAction*>(QStringLiteral("mnuCopyBatch"))->trigger();
  const batch::CliOptions cli = batch::ParseArgs([] {
    std::vector<std::string> w;
    for (const QString& p : QGuiApplication::clipboard()->text().split(QLatin1Char(' '), Qt::SkipEmptyParts))
      w.push_back(p.toStdString());
    w.erase(w.begin());
    return w;
  }());
  EXPECT_EQ(cli.Run.Settings.Corrector, CorrectorKind::Tracking);

  draft->trigger();
  EXPECT_EQ(form->Sim().GetCorrector(), CorrectorKind::Draft);
  EXPECT_TRUE(draft->isChecked());
  EXPECT_FALSE(tracking->isChecked());
}
