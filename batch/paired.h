#pragma once
/// Correctors compared over the same seeds: each figure's difference seed by
/// seed against the first corrector, with its interval and the seeds each wins.

#include <string>
#include <vector>

#include "batch/figures.h"
#include "batch/seed_stats.h"

namespace batch {

struct PairedFigure {
  std::string Name;  ///< the figure's name in a single run
  int Better = 0;    ///< BetterOf the figure
  PairedDifference Diff;
};

/// `first` and `second` hold RunFigures of the same seeds in the same order,
/// for two correctors; one entry per number and flag (texts have no difference).
std::vector<PairedFigure> PairedFigures(const std::vector<std::vector<Figure>>& first,
                                        const std::vector<std::vector<Figure>>& second);

}  // namespace batch
