/*
 * Computes moments, interpolated percentiles and the shares of errors within tolerances.
 * Percentile relies on ascending input and does not sort, so DescribeErrors sorts the absolute
 * errors once and uses that order for both percentiles and shares. Describe filters nothing: a NaN
 * among the values makes the mean NaN.
 */
#include "batch/stats.h"

#include <algorithm>
#include <cmath>

namespace batch {

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
}  // namespace

SampleStats Describe(const std::vector<double>& values) {
  SampleStats s;
  s.Count = values.size();
  if (values.empty()) return s;
  double sum = 0;
  s.Min = values.front();
  s.Max = values.front();
  for (double v : values) {
    sum += v;
    s.Min = std::min(s.Min, v);
    s.Max = std::max(s.Max, v);
  }
  s.Mean = sum / static_cast<double>(values.size());
  // Two passes: the squares of the deviations, not of the values, so a large
  // mean does not swallow a small spread.
  double sq = 0;
  for (double v : values) sq += (v - s.Mean) * (v - s.Mean);
  // A single value gets deviation 0 here, not NaN.
  s.Std = values.size() > 1 ? std::sqrt(sq / static_cast<double>(values.size() - 1)) : 0.0;
  return s;
}

double Percentile(const std::vector<double>& sorted, double p) {
  if (sorted.empty()) return kNaN;
  // Five values at p = 95 give rank 3.8: 80 % of the way from index 3 to index 4.
  const double rank = std::clamp(p, 0.0, 100.0) / 100.0 * static_cast<double>(sorted.size() - 1);
  const auto lo = static_cast<std::size_t>(std::floor(rank));
  // At p = 100 `lo` is already the last index.
  const std::size_t hi = std::min(lo + 1, sorted.size() - 1);
  const double frac = rank - static_cast<double>(lo);
  return sorted.at(lo) + (sorted.at(hi) - sorted.at(lo)) * frac;
}

ErrorStats DescribeErrors(const std::vector<double>& errors, const std::vector<double>& tolerancesMm) {
  ErrorStats e;
  // Filled before the empty check, so every tolerance has an entry even without errors.
  for (double tol : tolerancesMm) e.Within.emplace_back(tol, kNaN);
  if (errors.empty()) return e;
  std::vector<double> abs;
  abs.reserve(errors.size());
  double sq = 0, sumAbs = 0;
  for (double v : errors) {
    sq += v * v;
    sumAbs += std::fabs(v);
    abs.push_back(std::fabs(v));
  }
  const auto n = static_cast<double>(errors.size());
  e.Rms = std::sqrt(sq / n);
  e.MeanAbs = sumAbs / n;
  std::sort(abs.begin(), abs.end());
  e.P50 = Percentile(abs, 50);
  e.P95 = Percentile(abs, 95);
  e.P99 = Percentile(abs, 99);
  for (auto& [tol, share] : e.Within) {
    // upper_bound counts values equal to the tolerance as inside: 0.1, 0.2, 0.2, 0.5 at 0.2 give 3
    // of 4, or 0.75.
    const auto inside = std::upper_bound(abs.begin(), abs.end(), tol) - abs.begin();
    share = static_cast<double>(inside) / n;
  }
  return e;
}

}  // namespace batch
