#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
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

namespace {

/// Random texts typed into the real window's fields and applied with Enter, the
/// window's commands triggered between them, and the timer's handler ticking
/// the line: no error box, the value in force shown in each field that shows
/// it, the line consistent, and no NAN or INF in any label, field, roll text,
/// item hint or monitor line.
class WindowPropertyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    numtext::SetDecimalSeparator(".");
    TMainForm::ErrorHook = [this](const QString& text) { errors.push_back(text.toStdString()); };
    TMainForm::InfoHook = [](const QString&, const QString&) {};
    cls_motion::SetMessageHook([this](const std::string& text) { errors.push_back(text); });
    form = std::make_unique<TMainForm>();
    form->Sim().Seed(777);
    form->show();
    QApplication::processEvents();
  }
  void TearDown() override {
    form.reset();
    TMainForm::ErrorHook = nullptr;
    TMainForm::InfoHook = nullptr;
    cls_motion::SetMessageHook(nullptr);
  }

  QLineEdit* Edit(simdrive::Field f) { return form->findChild<QLineEdit*>(QLatin1String(simdrive::kFields[f].Name)); }
  void Trigger(const char* action) { form->findChild<QAction*>(QLatin1String(action))->trigger(); }

  std::string RandomText(simdrive::Field f) {
    switch (rng() % 4) {
      case 0: {
        std::int32_t limit = 9;
        for (int i = 1; i < simdrive::kFields[f].MaxChars; ++i) limit = limit * 10 + 9;
        return std::to_string(rng() % (static_cast<std::uint32_t>(limit) + 1));
      }
      case 1: return std::to_string(static_cast<int>(rng() % 21) - 10);
      case 2: {
        static const char* const odd[] = {"", "abc", "0300", "+7", "-0", "1e3", "2147483648", "99999", "0"};
        return odd[rng() % std::size(odd)];
      }
      default: return std::to_string(static_cast<std::int32_t>(rng()));
    }
  }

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

  std::unique_ptr<TMainForm> form;
  std::vector<std::string> errors;
  std::mt19937 rng{99};
};

TEST_F(WindowPropertyTest, RandomEntriesAndCommandsWhileTheTimerTicks) {
  Trigger("actMonitorD");
  ASSERT_NE(form->MonitorWindow, nullptr);
  Trigger("actStartSim");
  int ticks = 0;
  for (int step = 0; step < 600; ++step) {
    std::string after;
    const unsigned op = rng() % 12;
    if (op < 8) {
      const auto f = static_cast<simdrive::Field>(rng() % simdrive::kFieldCount);
      const std::string text = RandomText(f);
      after = std::string(simdrive::kFields[f].Name) + " \"" + text + "\"";
      QLineEdit* e = Edit(f);
      e->setText(QString::fromStdString(text));
      QTest::keyClick(e, Qt::Key_Return);
      if (f != simdrive::MaxVel && f != simdrive::MaxAcc) {
        // The field shows a plain integer, which reads back as itself.
        const std::string shown = e->text().toStdString();
        ASSERT_TRUE(numtext::IsIntText(shown)) << after << " shows \"" << shown << "\"";
        ASSERT_EQ(numtext::IntToText(numtext::TextToIntDef(shown, -1)), shown) << after;
      }
      if (f == simdrive::NumRolls) Trigger("actStartSim");
    } else if (op == 8) {
      after = "stop";
      Trigger("actStopSim");
      Trigger("actStartSim");
    } else if (op == 9) {
      after = "pause";
      Trigger("actPauseSim");
    } else if (op == 10) {
      after = "reset all";
      form->findChild<QAction*>(QStringLiteral("mnuResetAll"))->trigger();
      Trigger("actStartSim");
    } else {
      after = "start";
      Trigger("actStartSim");
    }
    const int n = static_cast<int>(rng() % 12);
    for (int i = 0; i < n && form->Sim().Running; ++i, ++ticks) {
      try {
        form->tmrSimTimer();
      } catch (const std::exception& ex) {
        FAIL() << "tick after " << after << ": " << ex.what();
      }
    }
    ASSERT_NO_FATAL_FAILURE(ExpectWindowTexts(after));
    ASSERT_EQ(form->Timer()->isActive(), form->Sim().Running) << after;
  }
  EXPECT_GT(ticks, 1000);
  for (QPlainTextEdit* list : {form->MonitorWindow->memDin, form->MonitorWindow->memDout})
    EXPECT_FALSE(simdrive::ShowsNonFinite(list->toPlainText().toStdString()));
}

}  // namespace
