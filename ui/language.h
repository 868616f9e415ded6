#pragma once
/// The window's language. Italian is the designed one and the default in every
/// locale; English comes from the translation built into the program. The
/// choice also sets the language of Qt's own dialogs (file box, message box
/// buttons), from the Qt translations installed on the system.

#include <optional>
#include <string_view>

enum class UiLanguage { Italian, English };

/// "it" or "en"; nothing for any other name.
std::optional<UiLanguage> UiLanguageFromName(std::string_view name);

/// Puts the translators of `lang` on the application in place of the ones
/// before; every widget then gets a language change event. A missing Qt
/// translation leaves Qt's dialogs in their built-in English. False when the
/// window's own English translation could not be loaded: the window stays Italian.
bool SetUiLanguage(UiLanguage lang);

/// The language last set (Italian until one is).
UiLanguage CurrentUiLanguage();
