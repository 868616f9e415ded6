#pragma once
/// The batch tool's report picture: roll speeds over time, input and output
/// distance per item against the target, and the histogram of the output
/// error, stacked in one SVG or PNG. Needs a QApplication (offscreen is enough).

#include <string>

#include "batch/cli.h"

namespace batchplot {

/// Draws the picture as `format` ("svg" or "png") and returns the file's
/// bytes; throws std::runtime_error when it cannot be drawn.
std::string DrawPlot(const std::string& format, const batch::PlotRequest& req);

}  // namespace batchplot

namespace batchplot {

/// Draws the sweep picture as `format` and returns the file's bytes: a line
/// over the one swept setting (with the seeds' 95 % band), or a heat map over
/// two; throws std::runtime_error when it cannot be drawn.
std::string DrawSweepPlot(const std::string& format, const batch::SweepPicture& pic);

}  // namespace batchplot
