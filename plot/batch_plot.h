#pragma once
/// The batch tool's report picture: roll speeds over time, input and output
/// distance per item against the target, and the histogram of the output
/// error, stacked in one SVG or PNG. Needs a QApplication (offscreen is enough).

#include <string>
#include <utility>
#include <vector>

#include "analysis/histogram.h"
#include "analysis/picture.h"

namespace batchplot {

/// Draws the picture as `format` ("svg" or "png") and returns the file's
/// bytes; throws std::runtime_error when it cannot be drawn (CheckDescription).
std::string DrawPlot(const std::string& format, const batch::RunPicture& run);

/// The pictures of runs on the identical input (--compare), each headed by its
/// corrector, one below the other in one SVG or PNG.
std::string DrawComparePlot(const std::string& format, const std::vector<batch::RunPicture>& runs);

/// The bins each compared run's error histogram counts in: the same edges for all.
std::vector<batch::Histogram> ComparedErrorBins(const std::vector<batch::RunPicture>& runs);

}  // namespace batchplot

namespace batchplot {

/// Draws the sweep picture as `format` and returns the file's bytes: a line
/// over the one swept setting (with the seeds' 95 % band), or a heat map over
/// two; throws std::runtime_error when it cannot be drawn.
std::string DrawSweepPlot(const std::string& format, const batch::SweepPicture& pic);

/// The span of the figure's axis in a line picture, as drawn (a share in %).
std::pair<double, double> SweepValueRange(const batch::SweepPicture& pic);

}  // namespace batchplot
