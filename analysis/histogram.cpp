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
  Histogram h;
  h.Width = RoundStep((hi - lo) / wanted);
  const auto binOf = [&h](double e) { return static_cast<long long>(std::floor(e / h.Width + 0.5)); };
  h.First = binOf(lo);
  h.Counts.assign(static_cast<std::size_t>(binOf(hi) - h.First + 1), 0);
  return BinLike(errors, h);
}

Histogram BinLike(const std::vector<double>& errors, const Histogram& like) {
  Histogram h;
  h.Width = like.Width;
  h.First = like.First;
  h.Counts.assign(like.Counts.size(), 0);
  const long long last = h.First + static_cast<long long>(h.Counts.size()) - 1;
  for (double e : errors) {
    const long long k = static_cast<long long>(std::floor(e / h.Width + 0.5));
    if (k < h.First)
      ++h.Below;
    else if (k > last)
      ++h.Above;
    else
      ++h.Counts.at(static_cast<std::size_t>(k - h.First));
  }
  return h;
}

double RoundStep(double raw) {
  if (!(raw > 0) || !std::isfinite(raw)) return 1;
  const double mag = std::pow(10.0, std::floor(std::log10(raw)));
  // A hair of slack, so that 0.2 from a division is not taken for a little more than 0.2.
  const double r = raw / mag * (1 - 1e-9);
  return (r <= 1 ? 1 : r <= 2 ? 2 : r <= 5 ? 5 : 10) * mag;
}

int StepDecimals(double step) {
  if (!(step > 0) || !std::isfinite(step)) return 0;
  return std::clamp(static_cast<int>(std::ceil(-std::log10(step) - 1e-9)), 0, 9);
}

}  // namespace batch
