#pragma once
/// Figures repeated over seeds: the mean, the sample standard deviation and a
/// 95 % confidence interval of the mean from Student's t distribution.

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

}  // namespace batch
