#pragma once
/// The smallest (or largest) value of one setting that meets a target, for
/// every combination of other settings: a coarse scan of the range, then
/// bisection between the last value that misses and the first that meets.
/// With seeds a value meets the target by its 95 % bound (the lower one for
/// >=, the upper for <=), else by the single run's figure.

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "batch/options.h"
#include "batch/sweep.h"

namespace batch {

/// One value of the searched setting, run over the seeds.
struct FindPoint {
  std::int64_t Setting = 0;
  double Mean = 0;    ///< the figure (its mean over the seeds); NaN without it
  double Bound = 0;   ///< what is held to the target: the 95 % bound with seeds, else the figure
  double Half = std::numeric_limits<double>::quiet_NaN();  ///< half the interval's width; NaN without seeds
  bool Met = false;
  std::string Reason;  ///< not empty: this value could not run, and why
};

/// The search for one combination of the --for settings.
struct FindRow {
  Combination Point;                 ///< the --for settings; SkipReason when they break a bound
  std::vector<FindPoint> Evaluated;  ///< in the order of the setting
  std::optional<std::int64_t> Answer;
  /// The figure improves with the setting over every value run (the met values
  /// form one run at the range's end the search looks for, and no mean falls
  /// back by more than the two values' intervals); the answer assumes it.
  bool Rises = true;
  double Better = 1;              ///< +1: a higher figure is nearer the target (>=); -1 (<=)
  /// Not empty: a value the search ran gave no figure (it could not run, or it
  /// measured nothing), so no answer can rest on the values around it; why.
  std::string Gap;
  const FindPoint* Best() const;  ///< the point nearest the target; null when none ran
  const FindPoint* At(std::int64_t setting) const;  ///< null when that value was not run
};

/// Every row; `progress` gets the share of runs done so far (the search does
/// not know its number of steps in advance, so it counts those of the
/// bisection's worst case).
std::vector<FindRow> RunFind(const CliOptions& cli, unsigned jobs,
                             const std::function<void(double fraction)>& progress = {});


void WriteFindTable(std::ostream& out, const CliOptions& cli, const std::vector<FindRow>& rows);
/// {"settings": {...}, "find": {...}, "rows": [...]}: one row per combination of
/// --for, keyed by the settings' column names as in the sweep rows, the answer
/// under the searched setting's column name, null when not within the range.
void WriteFindJson(std::ostream& out, const CliOptions& cli, const std::vector<FindRow>& rows);

}  // namespace batch
