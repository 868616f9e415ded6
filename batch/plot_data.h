#pragma once
/// What the report pictures are drawn from, as bytes: quillmere-batch writes them
/// for the drawing program (quillmere-batch-plot), which reads them back. The
/// batch tool itself links no toolkit; only the drawing program does.
///
/// The bytes are exact (every double as its bits) and only meant for a drawing
/// program of the same build: they begin with a tag naming the layout, and a
/// reader of another layout refuses them.

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "analysis/run.h"
#include "batch/cli.h"
#include "batch/speed_envelope.h"

namespace batch {

/// The request's options, results and speed envelope, owned.
struct PlotData {
  RunOptions Opt;
  RunResult Result;
  SpeedEnvelope Speeds;
  std::uint64_t ItemStride = 1;
  PlotRequest Request() const { return PlotRequest{Opt, Result, Speeds, ItemStride}; }
};

/// Writes everything `req` holds. Throws std::runtime_error when `out` fails.
void WritePlotData(std::ostream& out, const PlotRequest& req);
/// Reads what WritePlotData wrote. Throws std::runtime_error for bytes of
/// another layout, cut short, or with anything after the end.
PlotData ReadPlotData(const std::string& bytes);

/// The same for the pictures of several runs side by side (--compare), in order.
void WriteComparePlotData(std::ostream& out, const std::vector<PlotRequest>& runs);
std::vector<PlotData> ReadComparePlotData(const std::string& bytes);

/// The same for the sweep picture.
void WriteSweepPictureData(std::ostream& out, const SweepPicture& pic);
SweepPicture ReadSweepPictureData(const std::string& bytes);

}  // namespace batch
