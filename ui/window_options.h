#pragma once
/// The window program's command line, declared once with CLI11: its options,
/// and the usage, manual page and completion made from them. Qt's own options
/// (-platform, -style, ...) are left for Qt.

#include <string>
#include <vector>

#include "text/command_help.h"
#include "ui/language.h"

struct WindowOptions {
  UiLanguage Language = UiLanguage::Italian;  ///< the designed one, whatever the locale
  /// A line file to open at start, as "File > Apri linea..." opens it; empty: the designed line.
  std::string LineFile;
  command::Request Request = command::Request::None;
};

/// Reads the arguments after the program's name. Throws std::runtime_error
/// with the message for an option it refuses.
WindowOptions ParseWindowArgs(const std::vector<std::string>& args);

/// The usage, manual page and completion of the window program.
command::Texts WindowTexts();

inline constexpr const char* kWindowProgram = "quillmere";
