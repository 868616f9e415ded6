/*
 * Counts output errors in fixed fine bins as they arrive and regroups those counts into a few bars
 * on request. Add and Clear keep the bins, the count and the extremes in step, and Bars takes its
 * span from the extremes and its counts from the bins, so its cost does not grow with the number
 * of errors added.
 */
#include "batch/error_histogram.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace batch {

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr auto kBins = static_cast<std::size_t>(2 * ErrorHistogram::kRangeMm / ErrorHistogram::kBinMm + 0.5);

std::size_t BinOf(double e) {
  const double b = std::floor((e + ErrorHistogram::kRangeMm) / ErrorHistogram::kBinMm);
  // Both ends are settled on the double, before the cast, since converting a negative, NaN or too
  // large double to an integer is undefined.
  if (!(b > 0)) return 0;  // NaN too
  if (b >= static_cast<double>(kBins - 1)) return kBins - 1;
  return static_cast<std::size_t>(b);
}
}  // namespace

ErrorHistogram::ErrorHistogram() : bins_(kBins, 0), min_(kNaN), max_(kNaN) {}

void ErrorHistogram::Add(double e) {
  if (std::isnan(e)) return;
  ++bins_.at(BinOf(e));
  ++count_;
  // std::min and std::max would hold on to a NaN first argument, so the first error replaces it.
  min_ = count_ == 1 ? e : std::min(min_, e);
  max_ = count_ == 1 ? e : std::max(max_, e);
}

void ErrorHistogram::Clear() {
  std::fill(bins_.begin(), bins_.end(), 0);
  count_ = 0;
  min_ = max_ = kNaN;
}

std::vector<ErrorHistogram::Bar> ErrorHistogram::Bars(int bars) const {
  std::vector<Bar> out;
  if (count_ == 0 || bars < 1) return out;
  const double lo = std::clamp(min_, -kRangeMm, kRangeMm), hi = std::clamp(max_, -kRangeMm, kRangeMm);
  const double raw = std::max((hi - lo) / bars, kBinMm);
  // Errors from -1.2 to 3.4 in 10 bars: raw 0.46, mag 0.1, width 0.5, first -1.5, and n = 10 bars
  // up to 3.5.
  const double mag = std::pow(10.0, std::floor(std::log10(raw)));
  double width = raw <= mag ? mag : raw <= 2 * mag ? 2 * mag : raw <= 5 * mag ? 5 * mag : 10 * mag;
  // Whole fine bins per bar, so each fine bin falls in exactly one bar.
  const auto per = static_cast<std::size_t>(std::max(1.0, std::round(width / kBinMm)));
  width = static_cast<double>(per) * kBinMm;
  const double first = std::floor(lo / width) * width;
  auto n = static_cast<std::size_t>(std::floor((hi - first) / width)) + 1;
  out.reserve(n);
  for (std::size_t b = 0; b < n; ++b) out.push_back({first + static_cast<double>(b) * width,
                                                     first + static_cast<double>(b + 1) * width, 0});
  for (std::size_t i = 0; i < bins_.size(); ++i) {
    if (bins_[i] == 0) continue;
    const double centre = -kRangeMm + (static_cast<double>(i) + 0.5) * kBinMm;
    const double b = std::floor((centre - first) / width);
    const std::size_t k = b < 0 ? 0 : std::min(n - 1, static_cast<std::size_t>(b));
    out.at(k).Count += bins_[i];
  }
  return out;
}

}  // namespace batch
