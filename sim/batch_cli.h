#pragma once
/// The command line of quillmere-batch without any toolkit: the options, the
/// trace file, the sweep grid on several threads, the progress bar and the
/// output files, which appear only complete (written beside their final name
/// and renamed at the end). The program's main adds only the plotting.

#include <cstdint>
#include <functional>
#include <istream>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim/batch_run.h"

namespace batch {

/// A mistake in the command line or in an input file. The text names the
/// option, or the file and line; the program exits with status 2.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// Exit statuses of the program.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;  ///< the run or writing its results failed
inline constexpr int kExitUsage = 2;    ///< bad option, bad trace line, unwritable output

/// One --sweep NAME=FROM:TO:STEP; the values FROM, FROM + STEP, ... up to TO.
struct SweepAxis {
  std::string Name;  ///< an option name without the dashes, e.g. "max-acc"
  std::int64_t From = 0, To = 0, Step = 1;
  std::vector<std::int64_t> Values() const;
};

struct CliOptions {
  RunOptions Run;
  std::string InputDistances;  ///< trace file; "" for random input
  bool Json = false;
  bool Quiet = false;
  bool Help = false;
  std::string ItemsCsv, SpeedsCsv, Plot, SweepCsv;  ///< "" when not asked for
  double SampleMs = 0;                              ///< 0: a speeds row every tick
  std::vector<SweepAxis> Sweeps;
  unsigned Jobs = 0;  ///< 0: one per hardware thread
};

/// Reads the arguments after the program name. Throws UsageError. Does not read
/// the trace file.
CliOptions ParseArgs(const std::vector<std::string>& args);

/// One distance in whole mm per line; blank lines and a first line that is not
/// a number (a header) are skipped. `name` is the file's name in the messages.
/// Throws UsageError "NAME:LINE: ..." at the first bad line.
std::vector<std::int32_t> ReadTrace(std::istream& in, const std::string& name);

std::string UsageText();

/// Every combination of the sweep axes as full run options, the first axis
/// varying slowest. Throws UsageError for a combination outside the bounds
/// (a variation not below the mean).
std::vector<RunOptions> SweepGrid(const CliOptions& cli);

/// Runs every option set on up to `jobs` threads, each run on its own
/// simulation; the summaries come back in the order of `runs`. `done` is called
/// on the calling thread now and then with the number of finished runs.
std::vector<Summary> RunSweep(const std::vector<RunOptions>& runs, unsigned jobs,
                              const std::function<void(std::size_t finished)>& done = {});

/// What the picture is drawn from.
struct PlotRequest {
  const RunOptions& Opt;
  const RunResult& Result;
  const SpeedEnvelope& Speeds;
};
/// Draws the picture into the file `path` in `format` ("svg" or "png"); throws
/// std::runtime_error when it cannot.
using PlotFn = std::function<void(const std::string& path, const std::string& format, const PlotRequest& req)>;

/// Where the program talks to and what the toolkit adds.
struct CliEnv {
  std::ostream& Out;
  std::ostream& Err;
  bool ErrIsTerminal = false;  ///< the progress bar shows only on a terminal
  PlotFn Plot;                 ///< empty: this build cannot plot
  /// Called once when --plot is given, after the options are read and before
  /// the run, so a toolkit that cannot start fails before anything is written.
  std::function<void()> PlotSetup;
};

/// The whole program; returns the exit status. Never throws.
int Main(const std::vector<std::string>& args, const CliEnv& env);

}  // namespace batch
