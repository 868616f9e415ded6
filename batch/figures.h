#pragma once
/// The one list of named figures behind every report: the table, the JSON
/// object, the sweep rows. A figure's name is snake_case with its unit as the
/// suffix (err_p50_mm, max_acc_m_min_s); over seeds the statistic goes in
/// front (mean_err_p50_mm, ci95_low_err_p50_mm). docs/formats.md lists them.

#include <cstddef>
#include <limits>
#include <string>
#include <vector>

#include "analysis/run.h"
#include "batch/seed_stats.h"

namespace batch {

enum class FigureKind {
  Real,   ///< rounded to the file resolution in files
  Count,  ///< a whole number
  Flag,   ///< 0 or 1 (false or true in JSON)
  Text,
};

struct Figure {
  std::string Name;
  FigureKind Kind = FigureKind::Real;
  double Value = std::numeric_limits<double>::quiet_NaN();  ///< NaN: no value (an empty field, null)
  std::string Text;                                        ///< Text only
  const char* Section = "";                                ///< the table's heading
};

/// Every setting of a run: the window's fields, the panel, the input, the
/// length of the run. `seeds` is how many consecutive seeds from opt.Seed on
/// the figures cover.
std::vector<Figure> SettingFigures(const RunOptions& opt, std::size_t seeds = 1);
/// The settings of runs that differ only in their corrector: the first run's,
/// the corrector named as the list "draft,tracking". `runs` not empty.
std::vector<Figure> CompareSettingFigures(const std::vector<RunOptions>& runs, std::size_t seeds = 1);

/// The figures of one run's summary, in the order of the reports; the same
/// names whatever the summary holds, for the tolerances of `opt`.
std::vector<Figure> RunFigures(const RunOptions& opt, const Summary& s);

/// "within_1_mm_share"; a decimal point is written p: 0.5 mm is within_0p5_mm_share.
std::string WithinName(double tolMm);
/// The verdict's estimate of that share: "estimate_within_1_mm_share".
std::string EstimateName(double tolMm);
/// The measured share less the estimate: "vs_estimate_within_1_mm".
std::string VsEstimateName(double tolMm);

/// The statistics over seeds, in this order, as the prefixes of their names.
inline constexpr const char* kSeedStats[] = {"mean", "std", "ci95_low", "ci95_high"};

/// The values figure `f` can take: a share [0, 1]; a driven roll's speed and
/// an output distance (an item passed by its follower has one below 0) any
/// real number; every other number [0, inf).
FigureRange RangeOf(const Figure& f);
/// +1 when a higher value of `f` is the better line, -1 when a lower one, 0
/// when neither (a setting-like figure such as a throughput).
int BetterOf(const Figure& f);

/// The name over seeds of a yes/no figure: how many seeds it held on.
std::string SeedCountName(const std::string& flag);

/// `perSeed` holds RunFigures of the same settings over several seeds. Every
/// number becomes four figures (kSeedStats), the interval kept within RangeOf;
/// a flag becomes the count of seeds it held on (SeedCountName); a text stays
/// when all seeds agree and is "mixed" otherwise. Seeds without a value are
/// left out of its statistics.
std::vector<Figure> OverSeedFigures(const std::vector<std::vector<Figure>>& perSeed);

/// A figure as it goes into a CSV field: FileNum for reals, digits for counts,
/// 0/1 for flags, the text; "" for no value.
std::string FileText(const Figure& f);
/// The same for JSON: null for no value, true/false, a quoted string.
std::string JsonText(const Figure& f);

/// A JSON string literal.
std::string JsonString(const std::string& text);

}  // namespace batch
