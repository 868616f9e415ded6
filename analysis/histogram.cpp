#include "analysis/histogram.h"

#include <algorithm>
#include <cmath>


namespace batch {

Histogram PictureHistogram(std::vector<double> errors, const std::vector<double>& tolerancesMm) {
  std::sort(errors.begin(), errors.end());
  double tolMax = 0;
  for (double t : tolerancesMm) tolMax = std::max(tolMax, t);
  double lo = -1.2 * tolMax, hi = 1.2 * tolMax;
  if (!errors.empty()) {
    // The ranks inside the middle 99 %: a single stray among fewer than 200
    // errors stays outside too.
    const double last = static_cast<double>(errors.size() - 1);
    lo = std::min(lo, errors.at(static_cast<std::size_t>(std::ceil(0.005 * last))));
    hi = std::max(hi, errors.at(static_cast<std::size_t>(std::floor(0.995 * last))));
  }
  // Rounding noise alone would get bins of 1e-13 mm; a micrometre spread is
  // shown as what it is, no error.
  if (hi - lo < 1e-3) {
    lo -= 0.5;
    hi += 0.5;
  }
  const int wanted = std::clamp(static_cast<int>(2 * std::sqrt(static_cast<double>(errors.size()))), 20, 80);
  const double raw = (hi - lo) / wanted;
  const double mag = std::pow(10.0, std::floor(std::log10(raw)));
  Histogram h;
  h.Width = raw <= mag ? mag : raw <= 2 * mag ? 2 * mag : raw <= 5 * mag ? 5 * mag : 10 * mag;
  const auto binOf = [&h](double e) { return static_cast<long long>(std::floor(e / h.Width + 0.5)); };
  h.First = binOf(lo);
  const long long last = binOf(hi);
  h.Counts.assign(static_cast<std::size_t>(last - h.First + 1), 0);
  for (double e : errors) {
    const long long k = binOf(e);
    if (k < h.First)
      ++h.Below;
    else if (k > last)
      ++h.Above;
    else
      ++h.Counts.at(static_cast<std::size_t>(k - h.First));
  }
  return h;
}

}  // namespace batch
