#pragma once
/// Figures repeated over seeds: the mean, the sample standard deviation and a
/// 95 % confidence interval of the mean from Student's t distribution, kept
/// within the range the figure can take; the paired difference of two
/// correctors' figures over the same seeds.

#include <cstddef>
#include <limits>
#include <vector>

namespace batch {

/// The two-sided 95 % critical value of Student's t for `dof` degrees of
/// freedom (the 97.5th percentile); NaN for 0. Exact to the printed digits up
/// to 30 (nine decimals), within 1e-7 beyond.
double StudentT95(std::size_t dof);

/// One figure over the seeds. Seeds without the figure (NaN, e.g. no item was
/// measured) are left out and not counted. Std and the interval need two values.
struct SeedInterval {
  std::size_t Count = 0;  ///< seeds that had the figure
  double Mean = std::numeric_limits<double>::quiet_NaN();
  double Std = std::numeric_limits<double>::quiet_NaN();  ///< sample deviation, n - 1
  double Low = std::numeric_limits<double>::quiet_NaN();  ///< mean - t * std / sqrt(n)
  double High = std::numeric_limits<double>::quiet_NaN();
};
SeedInterval OverSeeds(const std::vector<double>& values);

/// The values a figure can take, which its interval keeps to.
enum class FigureRange {
  Any,          ///< any real number: mean +- t * std / sqrt(n)
  NonNegative,  ///< [0, inf): the interval on the log scale, mean * exp(+-t * se / mean)
  Share,        ///< [0, 1]: the interval on the logit scale, t * se / (mean (1 - mean)) around logit(mean)
};
/// As above, with the interval within `range` (the delta method around the mean;
/// std and the mean are unchanged). A mean on the range's edge has no spread
/// (every seed on that edge) and an interval of that one point.
SeedInterval OverSeeds(const std::vector<double>& values, FigureRange range);

/// One figure of two correctors over the same seeds: `second` - `first` per seed.
struct PairedDifference {
  std::size_t Count = 0;  ///< seeds on which both had the figure
  double Mean = std::numeric_limits<double>::quiet_NaN();
  double Low = std::numeric_limits<double>::quiet_NaN();   ///< Student's t on the differences, clamped
  double High = std::numeric_limits<double>::quiet_NaN();  ///< to the differences the range allows
  std::size_t FirstBetter = 0, SecondBetter = 0, Ties = 0;  ///< seeds; all 0 when `better` is 0
};
/// `better` +1: the higher value wins a seed, -1: the lower, 0: no figure wins.
PairedDifference Paired(const std::vector<double>& first, const std::vector<double>& second, FigureRange range,
                        int better);

}  // namespace batch
