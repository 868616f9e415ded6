#pragma once
/// The whole batch program behind main(): reads the options, runs one
/// simulation or a sweep, and writes the reports. The toolkit adds only the
/// picture, through CliEnv.

#include <cstdint>
#include <functional>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "analysis/picture.h"
#include "analysis/run.h"
#include "analysis/speed_envelope.h"

namespace batch {

/// What the picture is drawn from.
struct PlotRequest {
  const RunOptions& Opt;
  /// The summary, and the items the picture shows: every ItemStride-th one,
  /// from the first on, so a long run's picture keeps a bounded number.
  const RunResult& Result;
  const SpeedEnvelope& Speeds;
  std::uint64_t ItemStride = 1;
  /// On a physical line each drive's acceleration over time (m/min per s), thinned like the speeds.
  const SpeedEnvelope* Accelerations = nullptr;
};
/// Draws the picture as `format` ("svg" or "png") and returns the file's bytes,
/// which the caller writes like any other output; throws std::runtime_error
/// when it cannot draw.
using PlotFn = std::function<std::string(const std::string& format, const PlotRequest& req)>;

/// The report pictures of several runs on the identical input (--compare), one
/// below the other in one picture; like PlotFn otherwise.
using ComparePlotFn = std::function<std::string(const std::string& format, const std::vector<PlotRequest>& runs)>;
/// Like PlotFn: the file's bytes, written by the caller (SweepPicture: analysis/picture.h).
using SweepPlotFn = std::function<std::string(const std::string& format, const SweepPicture& pic)>;

/// The largest shard file --merge reads (1 GiB).
inline constexpr std::uint64_t kMergeMaxBytes = std::uint64_t{1} << 30;

/// Where the program talks to and what the toolkit adds.
struct CliEnv {
  std::ostream& Out;
  std::ostream& Err;
  /// Width of the terminal that Err writes to; 0 when it is none, and then no
  /// progress bar is drawn.
  int ErrColumns = 0;
  PlotFn Plot;  ///< empty: this build cannot plot
  /// Called once when --plot or --sweep-plot is given, after the options are
  /// read and before the run, so a toolkit that cannot start fails before
  /// anything is written.
  std::function<void()> PlotSetup;
  SweepPlotFn SweepPlot;  ///< empty: this build cannot plot
  /// The descriptor behind Out (-1: none), so that an output naming the file
  /// standard output already writes to is told apart.
  int OutFd = -1;
  ComparePlotFn ComparePlot = {};  ///< empty: this build cannot plot
  /// Where a trace named "-" is read from; null: std::cin.
  std::istream* In = nullptr;
  /// Largest file --merge reads, so a wrong name cannot take all the memory.
  std::uint64_t MergeMaxBytes = kMergeMaxBytes;
};

/// The whole program; returns the exit status. Never throws.
int Main(const std::vector<std::string>& args, const CliEnv& env);

/// Fills env.Plot and env.PlotSetup with the drawing program beside the
/// running executable (batch/plot_program.h); PlotSetup refuses --plot when it
/// is missing.
void InstallPlot(CliEnv& env, const char* argv0);

}  // namespace batch
