#pragma once
/// The summary as a table for people, under the same figure names as the
/// JSON object and the sweep columns.

#include <ostream>
#include <vector>

#include "analysis/run.h"

namespace batch {

/// The settings and the summary of one run: one figure per line.
void WriteTable(std::ostream& out, const RunOptions& opt, const Summary& s);
/// The same settings over consecutive seeds from opt.Seed on, one summary per
/// seed: every figure's mean, standard deviation and 95 % interval of the
/// mean. One summary is the single run's table.
void WriteTable(std::ostream& out, const RunOptions& opt, const std::vector<Summary>& perSeed);
/// Several correctors on the identical input: one column of figures each, in
/// the order of `runs` (whose options differ only in the corrector).
void WriteCompareTable(std::ostream& out, const std::vector<RunOptions>& runs, const std::vector<Summary>& sums);
/// Several correctors over the same seeds (perSeed[corrector][seed]): each
/// one's figures over the seeds, and every later one's paired difference
/// against the first with its interval and the seeds each wins.
void WriteCompareTable(std::ostream& out, const std::vector<RunOptions>& runs,
                       const std::vector<std::vector<Summary>>& perSeed);

}  // namespace batch
