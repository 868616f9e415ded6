#pragma once
/// The batch tool's side of the report picture: the drawing program
/// (quillmere-batch-plot, installed beside quillmere-batch) is found next to the
/// running program and run once per picture, so the batch tool itself neither
/// links nor loads a toolkit.

#include <functional>
#include <ostream>
#include <string>

#include "batch/cli.h"

namespace batch {

/// The drawing program's file name.
inline constexpr const char* kPlotProgram = "quillmere-batch-plot";

/// Where the drawing program would be: beside the running executable (as the
/// kernel names it), else beside `argv0`, else just its name.
std::string PlotProgramPath(const char* argv0);

/// The longest a picture may take to draw, s; a drawing program that takes
/// longer is stopped and the picture is an error.
inline constexpr double kPlotTimeLimitS = 600;

/// Has `write` put the picture's data into a temporary file, runs `program`
/// on it to draw picture `kind` ("run" or "sweep") as `format` into a second
/// one, and returns the picture's bytes; both files are removed, and the
/// program ended, also when a signal ends this one. The program's messages go
/// to standard error as they come. Throws std::runtime_error when the program
/// cannot be run, fails, or takes more than `timeLimitS`.
std::string RunPlotProgram(const std::string& program, const std::string& kind, const std::string& format,
                           const std::function<void(std::ostream&)>& write, double timeLimitS = kPlotTimeLimitS);

/// Throws std::runtime_error unless `bytes` are a whole picture of `format`:
/// a PNG from its signature to its end chunk, an SVG from its XML start to its
/// closing tag. `program` names the drawing program in the message.
void CheckPicture(const std::string& format, const std::string& bytes, const std::string& program);

/// The folder the picture's data goes to (TMPDIR, else /tmp), checked before
/// the run: it must exist, take a new file and have room. Throws UsageError
/// naming the folder and the cause.
void CheckTemporaryFolder();

}  // namespace batch
