#pragma once
/// Sample statistics of the spacing: moments, percentiles and the output error.

#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace batch {

/// count/mean/standard deviation (n - 1)/min/max; the moments are NaN for no sample.
struct SampleStats {
  std::uint64_t Count = 0;
  double Mean = std::numeric_limits<double>::quiet_NaN();
  double Std = std::numeric_limits<double>::quiet_NaN();
  double Min = std::numeric_limits<double>::quiet_NaN();
  double Max = std::numeric_limits<double>::quiet_NaN();
};
SampleStats Describe(const std::vector<double>& values);

/// The p-th percentile (0..100) by linear interpolation between closest ranks;
/// `sorted` ascending. NaN for an empty sample.
double Percentile(const std::vector<double>& sorted, double p);

struct ErrorStats {
  double Rms = std::numeric_limits<double>::quiet_NaN();
  double MeanAbs = std::numeric_limits<double>::quiet_NaN();
  double P50 = std::numeric_limits<double>::quiet_NaN();  ///< of |error|
  double P95 = std::numeric_limits<double>::quiet_NaN();
  double P99 = std::numeric_limits<double>::quiet_NaN();
  /// Per tolerance (mm): the share (0..1) of items with |error| <= tolerance.
  std::vector<std::pair<double, double>> Within;
};
/// Errors are output distance minus target, mm.
ErrorStats DescribeErrors(const std::vector<double>& errors, const std::vector<double>& tolerancesMm);

}  // namespace batch
