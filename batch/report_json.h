#pragma once
/// The summary as JSON, under the same figure names as the table and the
/// sweep columns.

#include <ostream>
#include <vector>

#include "analysis/run.h"

namespace batch {

/// {"settings": {...}, "figures": {...}, "rolls": [...]} for one run.
void WriteJson(std::ostream& out, const RunOptions& opt, const Summary& s);
/// Over consecutive seeds from opt.Seed on: "figures" holds every figure's
/// mean_, std_, ci95_low_ and ci95_high_, and "per_seed" each seed's own
/// figures and rolls. One summary is the single run's object.
void WriteJson(std::ostream& out, const RunOptions& opt, const std::vector<Summary>& perSeed);
/// Several correctors on the identical input: {"settings": {...}, "compare":
/// [{"corrector": ..., "figures": {...}, "rolls": [...]}, ...]}, the settings
/// naming the correctors compared.
void WriteCompareJson(std::ostream& out, const std::vector<RunOptions>& runs, const std::vector<Summary>& sums);
/// Over the same seeds (perSeed[corrector][seed]): "compare" holds each
/// corrector's figures over the seeds, "paired" every later corrector's
/// difference against the first, figure by figure.
void WriteCompareJson(std::ostream& out, const std::vector<RunOptions>& runs,
                      const std::vector<std::vector<Summary>>& perSeed);

}  // namespace batch
