/*
 * A random walk drives a real main window through its line edits, radio buttons and actions, and
 * the window is checked after each step. The walk picks a step and calls WindowTarget, which finds
 * the widget or action by object name and operates it; the loop then ticks the running line by
 * hand and calls ExpectWindowTexts. Message hooks write into one shared error list, so a message
 * raised during a step shows up as a failed check after it. Fixed seeds make a failing walk
 * repeatable.
 */
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "motion/Unt_motion.h"
#include "text/num_text.h"
#include "tests/support/sim_driver.h"
#include "ui/unt_MainForm.h"
#include "ui/unt_Monitor.h"
#include "tests/support/window_hooks.h"

namespace {

/// Random texts typed into the real window's fields and applied with Enter, the
/// window's commands triggered between them, and the timer's handler ticking
/// the line: no error box, the value in force shown in each field that shows
/// it, the line consistent, and no NAN or INF in any label, field, roll text,
/// item hint or monitor line.
class WindowPropertyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    form = std::make_unique<TMainForm>();
    form->Sim().Seed(777);
    form->show();
    QApplication::processEvents();
  }
  void TearDown() override { form.reset(); }

  /// The walk carried out on the real window: texts typed and Enter pressed,
  /// the commands through their actions.
  class WindowTarget final : public simdrive::WalkTarget {
   public:
    explicit WindowTarget(TMainForm& form) : form_(form) {}
    // setText alone does not commit an entry, so the Return key follows it. The lookup result is
    // used unchecked: a field the walk can choose needs a QLineEdit whose object name equals the
    // Name in its table entry.
    void Enter(FieldId f, const std::string& text) override {
      QLineEdit* e = form_.findChild<QLineEdit*>(QLatin1String(FieldOf(f).Name));
      e->setText(QString::fromStdString(text));
      QTest::keyClick(e, Qt::Key_Return);
    }
    void Start() override { Trigger("actStartSim"); }
    void Pause() override { Trigger("actPauseSim"); }
    void Stop() override { Trigger("actStopSim"); }
    void Reset() override { Trigger("actResetSim"); }
    void ResetAll() override { Trigger("mnuResetAll"); }
    void Profile(std::uint8_t p) override {
      form_.findChild<QRadioButton*>(QLatin1String(p == 0 ? "rdbLinear" : "rdbTriangular"))->click();
    }
    void ToggleMonitor() override { Trigger("actMonitorD"); }
    // Calling the handler directly saves waiting for real timer intervals. The guard keeps a
    // stopped or paused line from being advanced.
    void Tick() override {
      if (form_.Sim().Running) form_.tmrSimTimer();
    }

   private:
    void Trigger(const char* action) { form_.findChild<QAction*>(QLatin1String(action))->trigger(); }
    TMainForm& form_;
  };

  // The ASSERT macros return from this helper alone, so the caller wraps it in
  // ASSERT_NO_FATAL_FAILURE to end the walk at the first bad state.
  void ExpectWindowTexts(const std::string& after) {
    for (const char* name : {"lblSimTime", "lblTotItems", "lblPassingItems", "lblInRateC", "lblInRate", "lblOutRate"}) {
      const std::string t = form->findChild<QLabel*>(QLatin1String(name))->text().toStdString();
      ASSERT_FALSE(simdrive::ShowsNonFinite(t)) << name << " \"" << t << "\" after " << after;
    }
    for (const char* name : {"edtCorrTimeFirst", "edtCorrTimeLast"}) {
      const std::string t = form->findChild<QLineEdit*>(QLatin1String(name))->text().toStdString();
      ASSERT_FALSE(simdrive::ShowsNonFinite(t)) << name << " \"" << t << "\" after " << after;
    }
    ASSERT_EQ(simdrive::CheckLine(form->Sim()), "") << after;
    ASSERT_EQ(simdrive::CheckTexts(form->Sim()), "") << after;
    ASSERT_TRUE(errors.empty()) << errors.front() << " after " << after;
  }

  // Declared before the hooks that append to it, so it is built before them and destroyed after
  // them.
  std::vector<std::string> errors;
  testhooks::Separator separator;
  testhooks::Messages messageHook{[this](const std::string& text) { errors.push_back(text); }};
  testhooks::WindowBoxes boxes{[this](const QString& text) { errors.push_back(text.toStdString()); },
                               [](const QString&, const QString&) {}};
  std::unique_ptr<TMainForm> form;
  simdrive::RngChooser choose{99};
};

TEST_F(WindowPropertyTest, RandomEntriesAndCommandsWhileTheTimerTicks) {
  WindowTarget window(*form);
  // The monitor is opened before the line starts, so its lists are in use from the first tick.
  window.ToggleMonitor();
  ASSERT_NE(form->MonitorWindow, nullptr);
  window.Start();
  int ticks = 0;
  for (int step = 0; step < 600; ++step) {
    simdrive::WalkStep s;
    try {
      s = simdrive::Step(choose, window);
    } catch (const std::exception& ex) {
      FAIL() << "step " << step << ": " << ex.what();
    }
    const std::string& after = s.What;
    if (s.Entered && FieldOf(s.Field).WritesBack) {
      // The field shows a plain integer, which reads back as itself.
      const std::string shown = form->findChild<QLineEdit*>(QLatin1String(FieldOf(s.Field).Name))->text().toStdString();
      ASSERT_TRUE(numtext::IsIntText(shown)) << after << " shows \"" << shown << "\"";
      // Converting the text to a number and back must reproduce it exactly, which also rules out
      // spellings that read as a number but print differently.
      ASSERT_EQ(numtext::IntToText(numtext::TextToIntDef(shown, -1)), shown) << after;
    }
    const int n = static_cast<int>(choose.Below(12));
    // Running is tested again before each tick, so the batch ends at once if a tick stops the
    // line.
    for (int i = 0; i < n && form->Sim().Running; ++i, ++ticks) {
      try {
        window.Tick();
      } catch (const std::exception& ex) {
        FAIL() << "tick after " << after << ": " << ex.what();
      }
    }
    ASSERT_NO_FATAL_FAILURE(ExpectWindowTexts(after));
    ASSERT_EQ(form->Timer()->isActive(), form->Sim().Running) << after;
  }
  // Over 600 steps this asks for an average of about 1.7 ticks per step, so a walk that left the
  // line mostly stopped cannot pass.
  EXPECT_GT(ticks, 1000);
  if (form->MonitorWindow) {
    // Lines may still be waiting in the monitor; flushing puts them into the lists before their
    // text is read.
    form->MonitorWindow->Flush();
    for (QPlainTextEdit* list : {form->MonitorWindow->memDin, form->MonitorWindow->memDout})
      EXPECT_FALSE(simdrive::ShowsNonFinite(list->toPlainText().toStdString()));
  }
}

}  // namespace
