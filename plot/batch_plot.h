#pragma once
/// The batch tool's report picture: roll speeds over time, input and output
/// distance per item against the target, and the histogram of the output
/// error, stacked in one SVG or PNG. Needs a QApplication (offscreen is enough).

#include <string>

#include "batch/cli.h"

namespace batchplot {

/// Draws the picture into `path` as `format` ("svg" or "png"); throws
/// std::runtime_error when the file cannot be written.
void DrawPlot(const std::string& path, const std::string& format, const batch::PlotRequest& req);

}  // namespace batchplot

namespace batchplot {

/// Draws the sweep picture into `path` as `format`: a line over the one swept
/// setting (with the seeds' 95 % band), or a heat map over two; throws
/// std::runtime_error when the file cannot be written.
void DrawSweepPlot(const std::string& path, const std::string& format, const batch::SweepPicture& pic);

}  // namespace batchplot
