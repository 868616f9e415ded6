/*
 * Switches the interface language by swapping two translators, one for the window's texts and one
 * for Qt's own, and remembers the language that took effect, which after a failed load is Italian.
 */
#include "ui/language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace {

UiLanguage current = UiLanguage::Italian;

// Live as long as the application may use them; installed at most once each.
QTranslator& WindowTranslator() {
  // Created at the first call with the application as parent, so the application object must exist
  // by then.
  static QTranslator* t = new QTranslator(QCoreApplication::instance());
  return *t;
}
QTranslator& QtTranslator() {
  static QTranslator* t = new QTranslator(QCoreApplication::instance());
  return *t;
}

}  // namespace

std::optional<UiLanguage> UiLanguageFromName(std::string_view name) {
  if (name == "it") return UiLanguage::Italian;
  if (name == "en") return UiLanguage::English;
  return std::nullopt;
}

bool SetUiLanguage(UiLanguage lang) {
  QCoreApplication::removeTranslator(&WindowTranslator());
  QCoreApplication::removeTranslator(&QtTranslator());
  bool ok = true;
  if (lang == UiLanguage::English) {
    ok = WindowTranslator().load(QStringLiteral(":/i18n/quillmere_en.qm"));
    if (ok) QCoreApplication::installTranslator(&WindowTranslator());
  }
  // Falls back before the Italian branch below, so that Qt's dialogs follow the window into
  // Italian.
  if (!ok) lang = UiLanguage::Italian;
  // Qt's own texts are English already; Italian needs Qt's translation.
  if (lang == UiLanguage::Italian &&
      QtTranslator().load(QStringLiteral("qtbase_it"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QCoreApplication::installTranslator(&QtTranslator());
  current = lang;
  return ok;
}

UiLanguage CurrentUiLanguage() { return current; }
