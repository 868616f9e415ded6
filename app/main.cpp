#include <QApplication>
#include <QFile>
#include <QFont>
#include <QIcon>
#include <QLocale>
#include <QMessageBox>
#include <QTimer>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>

#include "motion/Unt_motion.h"
#include "text/num_text.h"
#include "ui/language.h"
#include "ui/panel_widget.h"
#include "ui/unt_MainForm.h"
#include "ui/window_options.h"

namespace {

constexpr const char* kAppTitle = "Quillmere";

void ShowFatal(const QString& text) { QMessageBox::critical(nullptr, QLatin1String(kAppTitle), text); }

}  // namespace

int main(int argc, char** argv) {
  // Read before Qt starts, so that --help, --version and a refused option need no display.
  WindowOptions options;
  try {
    options = ParseWindowArgs({argv + 1, argv + argc});
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", kWindowProgram, e.what(), kWindowProgram);
    return 2;
  }
  if (options.Request != command::Request::None) {
    const std::string text = command::Answer(options.Request, WindowTexts(), kWindowProgram);
    const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0;
    return written ? 0 : 1;
  }
  const UiLanguage language = options.Language;
  QApplication app(argc, argv);
  try {
    QApplication::setApplicationName(QLatin1String(kAppTitle));
    QGuiApplication::setDesktopFileName(QStringLiteral("quillmere"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("quillmere")));  // once installed
    // The designed faces are rarely installed off their home system; prefer
    // faces of similar width, so the labels keep clear of the fields beside them.
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               {QStringLiteral("Liberation Sans Narrow"), QStringLiteral("Arial"),
                                QStringLiteral("DejaVu Sans Condensed")});
    QFont::insertSubstitutions(QStringLiteral("Tahoma"),
                               {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans Condensed")});
    numtext::SetDecimalSeparator(QLocale::system().decimalPoint().toStdString());
    PanelWidget::InstallTextMeasurer();
    if (!SetUiLanguage(language)) std::fputs("quillmere: the English translation is missing; the window stays Italian\n", stderr);
    cls_motion::SetMessageHook([](const std::string& text) {
      QMessageBox::warning(QApplication::activeWindow(), QLatin1String(kAppTitle), QString::fromStdString(text));
    });

    TMainForm form;
    form.show();
    if (!options.LineFile.empty()) {
      // A file that gives no line says why, and the window goes on with the designed line.
      try {
        form.OpenLine(QFile::decodeName(options.LineFile.c_str()));
      } catch (const std::exception& e) {
        QMessageBox::warning(&form, QLatin1String(kAppTitle), QString::fromUtf8(e.what()));
      }
    }
    // Screenshots: QUILLMERE_DEMO=1 starts the run and opens the monitor once
    // the window is up; QUILLMERE_DEMO=2 also opens the speed chart and the
    // statistics. QUILLMERE_DEMO_SEED=N resets to that seed first, and
    // QUILLMERE_DEMO_TICKS=N runs that many ticks at once and pauses, so the
    // picture is the same whatever the machine's speed.
    if (const int demo = qEnvironmentVariableIntValue("QUILLMERE_DEMO"); demo == 1 || demo == 2) {
      bool seeded = false;
      const std::uint32_t seed = qEnvironmentVariable("QUILLMERE_DEMO_SEED").toUInt(&seeded);
      const int ticks = qEnvironmentVariableIntValue("QUILLMERE_DEMO_TICKS");
      if (ticks > 0) QApplication::setCursorFlashTime(0);  // a caret that blinks differs from picture to picture
      QTimer::singleShot(0, &form, [&form, demo, seeded, seed, ticks] {
        auto run = [&form](const char* name) {
          if (auto* a = form.findChild<QAction*>(QLatin1String(name))) a->trigger();
        };
        try {
          if (seeded) {
            form.ChooseSeed(seed);
            form.actResetSimExecute();
          }
          run("actStartSim");
          run("actMonitorD");
          if (demo == 2) {
            run("mnuMonitorV");
            run("mnuMonitorS");
          }
          if (ticks > 0) {
            for (int i = 0; i < ticks; ++i) form.tmrSimTimer();
            run("actPauseSim");
          }
        } catch (const std::exception& e) {
          ShowFatal(QString::fromUtf8(e.what()));
        }
      });
    }
    QApplication::exec();
  } catch (const std::exception& e) {
    ShowFatal(QString::fromUtf8(e.what()));
  } catch (...) {
    ShowFatal(QStringLiteral("Errore sconosciuto"));
  }
  return 0;
}
