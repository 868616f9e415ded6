#pragma once
/// The quillmere-batch command line that repeats a run: what the window hands
/// over when its run is to be repeated or taken further headless.

#include <string>
#include <vector>

#include "analysis/run.h"

namespace batch {

/// The batch tool's program name, which the command line starts with.
inline constexpr const char* kProgram = "quillmere-batch";

/// The program's name, then every whole-number setting of `o` (the option
/// table's names, all of them, so a later change of a default does not change
/// the run), then the length of the run and the report choices that differ
/// from the defaults. A recorded trace is not part of it: it lives in a file.
std::vector<std::string> CommandArgs(const RunOptions& o);

/// The arguments as one line for a POSIX shell, each quoted where it needs it.
std::string ShellLine(const std::vector<std::string>& args);

/// The shortest decimal text that reads back as exactly `v`.
std::string ExactNumber(double v);

}  // namespace batch
