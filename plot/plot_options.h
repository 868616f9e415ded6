#pragma once
/// The command line of quillmere-batch-plot beside the drawing itself: its
/// options, declared once with CLI11, and the usage, manual page and
/// completion made from them.

#include <string>
#include <vector>

#include "text/command_help.h"

inline constexpr const char* kPlotProgram = "quillmere-batch-plot";

/// What the arguments ask for; Request::None for anything that is no option of
/// the program's own (the caller then shows the usage and exits with 2).
command::Request ParsePlotArgs(const std::vector<std::string>& args);

/// The usage, manual page and completion of the drawing program.
command::Texts PlotTexts();
