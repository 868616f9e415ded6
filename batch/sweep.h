#pragma once
/// Sweeps: the grid of option sets, the runs on several threads and the rows.

#include <cstddef>
#include <functional>
#include <ostream>
#include <vector>

#include "batch/options.h"
#include "batch/run.h"

namespace batch {

/// Every combination of the sweep axes as full run options, the first axis
/// varying slowest. Throws UsageError for a combination outside the bounds
/// (a variation not below the mean).
std::vector<RunOptions> SweepGrid(const CliOptions& cli);

/// Runs every option set on up to `jobs` threads, each run on its own
/// simulation; the summaries come back in the order of `runs`. `done` is called
/// on the calling thread now and then with the number of finished runs.
std::vector<Summary> RunSweep(const std::vector<RunOptions>& runs, unsigned jobs,
                              const std::function<void(std::size_t finished)>& done = {});

/// The header and one CSV row per combination: the swept values, then the summary.
void WriteSweepCsv(std::ostream& out, const CliOptions& cli, const std::vector<Summary>& rows);

}  // namespace batch
