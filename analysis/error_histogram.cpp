#include "analysis/error_histogram.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace batch {

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr auto kHalfBins = static_cast<std::size_t>(ErrorHistogram::kRangeMm) * ErrorHistogram::kBinsPerMm;
constexpr std::size_t kBins = 2 * kHalfBins;

/// Fine bin i holds [(i - kHalfBins) / kBinsPerMm, (i + 1 - kHalfBins) / kBinsPerMm).
std::size_t BinOf(double e) {
  const double b = std::floor(e * ErrorHistogram::kBinsPerMm) + static_cast<double>(kHalfBins);
  if (!(b > 0)) return 0;  // NaN too
  if (b >= static_cast<double>(kBins - 1)) return kBins - 1;
  return static_cast<std::size_t>(b);
}

/// The bar of `mm` among bars `width` wide centred on 0: bar k holds [(k - 1/2) w, (k + 1/2) w).
double BarOf(double mm, double width) { return std::floor(mm / width + 0.5); }
}  // namespace

ErrorHistogram::ErrorHistogram() : bins_(kBins, 0), min_(kNaN), max_(kNaN) {}

void ErrorHistogram::Add(double e) {
  if (std::isnan(e)) return;
  ++bins_.at(BinOf(e));
  ++count_;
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
  const double raw = std::max((hi - lo) / bars, kMinBarMm);
  const double mag = std::pow(10.0, std::floor(std::log10(raw)));
  double width = raw <= mag ? mag : raw <= 2 * mag ? 2 * mag : raw <= 5 * mag ? 5 * mag : 10 * mag;
  // Half a bar a whole number of fine bins, so each fine bin falls in exactly
  // one bar (every round width from 0.1 mm is; this only settles the rounding).
  width = std::max(1.0, std::round(width * kBinsPerMm / 2)) * 2 / kBinsPerMm;
  const double first = BarOf(lo, width), last = BarOf(hi, width);
  const auto n = static_cast<std::size_t>(last - first) + 1;
  out.reserve(n);
  for (std::size_t b = 0; b < n; ++b) {
    const double k = first + static_cast<double>(b);
    out.push_back({(k - 0.5) * width, (k + 0.5) * width, 0});
  }
  for (std::size_t i = 0; i < bins_.size(); ++i) {
    if (bins_[i] == 0) continue;
    // The fine bin's centre lies half a fine bin off any bar edge.
    const double centre = (static_cast<double>(i) - static_cast<double>(kHalfBins) + 0.5) / kBinsPerMm;
    const double b = BarOf(centre, width) - first;
    const std::size_t k = b < 0 ? 0 : std::min(n - 1, static_cast<std::size_t>(b));
    out.at(k).Count += bins_[i];
  }
  return out;
}

}  // namespace batch
