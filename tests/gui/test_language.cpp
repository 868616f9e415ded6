// The English interface: every caption of the window and its views comes from
// the translation, none is left Italian, and a change of language at run time
// gives what a start in that language gives.

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QDialogButtonBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLibraryInfo>
#include <QLineSeries>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QValueAxis>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>

#include "ui/language.h"
#include "ui/speed_chart_window.h"
#include "ui/stats_window.h"
#include "ui/unt_MainForm.h"
#include "ui/unt_Monitor.h"

namespace {

/// Where a caption is (object path and property) and what it says.
using Captions = std::map<std::string, QString>;

std::string PathOf(const QObject* o) {
  std::string path;
  for (; o; o = o->parent()) {
    std::string step = o->objectName().toStdString();
    if (step.empty()) {
      const QObject* parent = o->parent();
      int index = 0;
      if (parent)
        for (const QObject* sibling : parent->children()) {
          if (sibling == o) break;
          if (std::string(sibling->metaObject()->className()) == o->metaObject()->className()) ++index;
        }
      step = std::string(o->metaObject()->className()) + "#" + std::to_string(index);
    }
    path = step + (path.empty() ? "" : "/") + path;
  }
  return path;
}

/// Every caption the window and its open views show: titles, texts, hints,
/// accessible names, the menus and their entries, the chart's axes and band.
Captions CaptionsOf(TMainForm& form) {
  Captions c;
  auto put = [&c](const QObject* o, const char* what, const QString& text) {
    if (!text.isEmpty()) c[PathOf(o) + "." + what] = text;
  };
  QList<QWidget*> widgets = form.findChildren<QWidget*>();
  widgets.prepend(&form);
  for (QWidget* w : widgets) {
    if (w->isWindow()) put(w, "windowTitle", w->windowTitle());
    put(w, "toolTip", w->toolTip());
    put(w, "statusTip", w->statusTip());
    put(w, "accessibleName", w->accessibleName());
    if (auto* l = qobject_cast<QLabel*>(w)) put(w, "text", l->text());
    if (auto* b = qobject_cast<QAbstractButton*>(w)) put(w, "text", b->text());
    if (auto* g = qobject_cast<QGroupBox*>(w)) put(w, "title", g->title());
    if (auto* m = qobject_cast<QMenu*>(w)) put(w, "title", m->title());
  }
  for (QAction* a : form.findChildren<QAction*>()) {
    put(a, "text", a->text());
    put(a, "toolTip", a->toolTip());
  }
  if (form.SpeedWindow) {
    QChart* chart = form.SpeedWindow->View()->chart();
    for (QAbstractAxis* axis : chart->axes()) put(axis, "title", axis->titleText());
    if (!form.SpeedWindow->EnvelopeSeries().empty())
      put(form.SpeedWindow, "band", form.SpeedWindow->EnvelopeSeries().front()->name());
  }
  c["help"] = TMainForm::HelpText();
  return c;
}

/// The window with the monitor, the speed chart and the statistics open.
std::unique_ptr<TMainForm> OpenWindow() {
  auto form = std::make_unique<TMainForm>();
  // One seed for every window, or the statistics' seed line would follow the clock.
  form->ChooseSeed(5);
  form->actResetSimExecute();
  form->show();
  form->actMonitorDExecute();
  form->actMonitorVExecute();
  form->mnuMonitorSClick();
  form->SpeedWindow->Refresh();
  form->StatisticsWindow->Refresh();
  return form;
}

/// The lines of the translation whose English is its Italian (the captions
/// the design wrote in English, the units); `unfinished` counts the messages
/// without a translation.
std::set<QString> SameInBothLanguages(int& unfinished) {
  QFile file(QStringLiteral(QUILLMERE_SOURCE_DIR "/ui/translations/quillmere_en.ts"));
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << "quillmere_en.ts not found";
  QXmlStreamReader xml(&file);
  std::set<QString> same;
  QString source;
  unfinished = 0;
  while (!xml.atEnd()) {
    if (xml.readNext() != QXmlStreamReader::StartElement) continue;
    if (xml.name() == QLatin1String("source")) {
      source = xml.readElementText();
    } else if (xml.name() == QLatin1String("translation")) {
      if (xml.attributes().value(QLatin1String("type")) == QLatin1String("unfinished")) ++unfinished;
      const QString english = xml.readElementText();
      if (english.isEmpty()) ++unfinished;
      if (english == source)
        for (const QString& line : source.split(QLatin1Char('\n'))) same.insert(line);
    }
  }
  EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
  return same;
}

/// Puts the language back to the designed Italian, whatever a test did.
class LanguageTest : public ::testing::Test {
 protected:
  void TearDown() override {
    SetUiLanguage(UiLanguage::Italian);
    QApplication::processEvents();
  }
  static void Switch(UiLanguage lang) {
    ASSERT_TRUE(SetUiLanguage(lang));
    QApplication::processEvents();  // the language change events
  }
};

TEST_F(LanguageTest, TheEnglishWindowShowsNoItalianCaption) {
  int unfinished = 0;
  const std::set<QString> same = SameInBothLanguages(unfinished);
  EXPECT_EQ(unfinished, 0) << "messages of quillmere_en.ts without a translation";
  // Each language menu entry names its language in that language; the
  // program's name, the monitor's column heads, the clock's unit and the speed
  // limit's band (a symbol and a number) are the same in both.
  const std::set<QString> neutral = {QStringLiteral("Italiano"),      QStringLiteral("English"),
                                     QStringLiteral("Quillmere 0.3"), QStringLiteral("Din [mm]"),
                                     QStringLiteral("Dout [mm]"),     QStringLiteral("s"),
                                     QStringLiteral("Vmax \u00b1150")};
  // A menu's hint is its title without the access key.
  auto plain = [](QString line) { return line.remove(QRegularExpression(QStringLiteral("&(?!&)"))).trimmed(); };
  std::set<QString> samePlain;
  for (const QString& line : same) samePlain.insert(plain(line));

  std::set<QString> italian;
  {
    auto form = OpenWindow();
    for (const auto& [where, text] : CaptionsOf(*form))
      for (const QString& line : text.split(QLatin1Char('\n'))) italian.insert(line);
  }
  ASSERT_TRUE(italian.count(QStringLiteral("Velocità rulli")));  // the views were open

  Switch(UiLanguage::English);
  auto form = OpenWindow();
  const QRegularExpression letter(QStringLiteral("\\p{L}"));
  for (const auto& [where, text] : CaptionsOf(*form))
    for (const QString& line : text.split(QLatin1Char('\n'))) {
      if (!line.contains(letter) || samePlain.count(plain(line)) || neutral.count(plain(line))) continue;
      EXPECT_EQ(italian.count(line), 0u) << where << " is Italian in the English window: " << line.toStdString();
    }
}

// A change of language at run time gives every caption that a window opened in
// that language shows, and the way back gives the designed Italian again.
TEST_F(LanguageTest, TheLanguageMenuGivesWhatAStartInThatLanguageGives) {
  const Captions italian = CaptionsOf(*OpenWindow());
  Switch(UiLanguage::English);
  const Captions english = CaptionsOf(*OpenWindow());
  Switch(UiLanguage::Italian);

  auto form = OpenWindow();
  QAction* toEnglish = form->findChild<QAction*>(QStringLiteral("mnuLangEn"));
  QAction* toItalian = form->findChild<QAction*>(QStringLiteral("mnuLangIt"));
  ASSERT_TRUE(toEnglish && toItalian);
  EXPECT_TRUE(toItalian->isChecked());
  const QString fieldsBefore = form->findChild<QLineEdit*>(QStringLiteral("edtMaxVel"))->text();

  toEnglish->trigger();
  QApplication::processEvents();
  EXPECT_EQ(CurrentUiLanguage(), UiLanguage::English);
  Captions now = CaptionsOf(*form);
  for (const auto& [where, text] : english) EXPECT_EQ(now[where].toStdString(), text.toStdString()) << where;
  EXPECT_EQ(form->findChild<QLineEdit*>(QStringLiteral("edtMaxVel"))->text().toStdString(), fieldsBefore.toStdString());

  toItalian->trigger();
  QApplication::processEvents();
  now = CaptionsOf(*form);
  for (const auto& [where, text] : italian) EXPECT_EQ(now[where].toStdString(), text.toStdString()) << where;
}

// Qt's own dialogs speak the window's language: Italian from Qt's translations
// installed on the system, English as Qt is built.
TEST_F(LanguageTest, QtsOwnButtonsFollowTheWindowsLanguage) {
  if (!QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QStringLiteral("/qtbase_it.qm")))
    GTEST_SKIP() << "Qt's Italian translation is not installed (Debian package qt6-translations-l10n)";
  auto cancelText = [] {
    QDialogButtonBox box(QDialogButtonBox::Cancel);
    return box.button(QDialogButtonBox::Cancel)->text();
  };
  Switch(UiLanguage::Italian);
  EXPECT_EQ(cancelText().toStdString(), "Annulla");
  Switch(UiLanguage::English);
  EXPECT_EQ(cancelText().toStdString(), "Cancel");
}

TEST(LanguageNames, OnlyTheTwoLanguagesAreKnown) {
  EXPECT_EQ(UiLanguageFromName("it"), UiLanguage::Italian);
  EXPECT_EQ(UiLanguageFromName("en"), UiLanguage::English);
  for (const char* other : {"", "EN", "de", "english", "it_IT"}) EXPECT_FALSE(UiLanguageFromName(other)) << other;
}

}  // namespace
