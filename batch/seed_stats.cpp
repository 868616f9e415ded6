/*
 * Reduces a figure repeated over seeds to its mean, deviation and 95 % interval, leaving
 * non-finite values out. The plain OverSeeds does the arithmetic; the overload with a range starts
 * from its result and reshapes only Low and High. Paired feeds per-seed differences through the
 * plain one. Fewer than two finite values leave the interval NaN, and the later steps test for
 * that.
 */
#include "batch/seed_stats.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace batch {

double StudentT95(std::size_t dof) {
  // t(0.975; dof) for 1 to 30 degrees of freedom.
  static constexpr std::array<double, 30> kTable{
      12.706204736, 4.302652730, 3.182446305, 2.776445105, 2.570581836, 2.446911851, 2.364624252, 2.306004135,
      2.262157163,  2.228138852, 2.200985160, 2.178812830, 2.160368656, 2.144786688, 2.131449546, 2.119905299,
      2.109815578,  2.100922040, 2.093024054, 2.085963447, 2.079613845, 2.073873068, 2.068657610, 2.063898562,
      2.059538553,  2.055529439, 2.051830516, 2.048407142, 2.045229642, 2.042272456};
  if (dof == 0) return std::numeric_limits<double>::quiet_NaN();
  if (dof <= kTable.size()) return kTable.at(dof - 1);
  // Beyond the table the Cornish-Fisher expansion around the normal quantile
  // is good to better than 1e-7, and it tends to that quantile.
  constexpr double z = 1.959963984540054;
  const double v = static_cast<double>(dof);
  const double z2 = z * z, z3 = z2 * z, z5 = z3 * z2, z7 = z5 * z2, z9 = z7 * z2;
  return z + (z3 + z) / (4 * v) + (5 * z5 + 16 * z3 + 3 * z) / (96 * v * v) +
         (3 * z7 + 19 * z5 + 17 * z3 - 15 * z) / (384 * v * v * v) +
         (79 * z9 + 776 * z7 + 1482 * z5 - 1920 * z3 - 945 * z) / (92160 * v * v * v * v);
}

SeedInterval OverSeeds(const std::vector<double>& values) {
  SeedInterval r;
  double sum = 0;
  for (double v : values)
    if (std::isfinite(v)) {
      sum += v;
      ++r.Count;
    }
  if (r.Count == 0) return r;
  const auto n = static_cast<double>(r.Count);
  r.Mean = sum / n;
  // With one value n - 1 is 0, so Std, Low and High stay NaN while Mean is set.
  if (r.Count < 2) return r;
  // Deviations from the mean, not raw squares: a large mean must not swallow a small spread.
  double sq = 0;
  for (double v : values)
    if (std::isfinite(v)) sq += (v - r.Mean) * (v - r.Mean);
  r.Std = std::sqrt(sq / (n - 1));
  // Values 1, 2, 3: mean 2, Std 1, t(2) = 4.303, so half is 2.484 and the interval -0.484 to
  // 4.484.
  const double half = StudentT95(r.Count - 1) * r.Std / std::sqrt(n);
  r.Low = r.Mean - half;
  r.High = r.Mean + half;
  return r;
}

SeedInterval OverSeeds(const std::vector<double>& values, FigureRange range) {
  SeedInterval r = OverSeeds(values);
  if (range == FigureRange::Any || !std::isfinite(r.Low)) return r;
  const double n = static_cast<double>(r.Count);
  const double tse = StudentT95(r.Count - 1) * r.Std / std::sqrt(n);
  if (range == FigureRange::NonNegative) {
    // Zero would be the divisor in tse / r.Mean below.
    if (!(r.Mean > 0)) {
      r.Low = r.High = std::max(0.0, r.Mean);
      return r;
    }
    // Mean 2 and tse 1 give k = e^0.5 = 1.649, so 1.213 to 3.297: above zero, but not symmetric.
    const double k = std::exp(tse / r.Mean);
    r.Low = r.Mean / k;
    r.High = r.Mean * k;
    return r;
  }
  if (!(r.Mean > 0 && r.Mean < 1)) {
    r.Low = r.High = std::clamp(r.Mean, 0.0, 1.0);
    return r;
  }
  const double centre = std::log(r.Mean / (1 - r.Mean));
  // The slope of the logit at the mean is 1 / (mean (1 - mean)). Mean 0.9 and tse 0.09 give half 1
  // around 2.197, so 0.768 to 0.961.
  const double half = tse / (r.Mean * (1 - r.Mean));
  const auto expit = [](double x) { return 1 / (1 + std::exp(-x)); };
  r.Low = expit(centre - half);
  r.High = expit(centre + half);
  return r;
}

PairedDifference Paired(const std::vector<double>& first, const std::vector<double>& second, FigureRange range,
                        int better) {
  PairedDifference p;
  std::vector<double> diff;
  for (std::size_t i = 0; i < std::min(first.size(), second.size()); ++i) {
    // A seed missing on either side drops out whole, so the pairing by index holds.
    if (!std::isfinite(first[i]) || !std::isfinite(second[i])) continue;
    diff.push_back(second[i] - first[i]);
    if (better == 0) continue;
    // With better -1, first 5 and second 3, the difference -2 becomes 2: second wins.
    const double d = diff.back() * better;
    (d > 0 ? p.SecondBetter : d < 0 ? p.FirstBetter : p.Ties) += 1;
  }
  const SeedInterval r = OverSeeds(diff);
  p.Count = r.Count;
  p.Mean = r.Mean;
  p.Low = r.Low;
  p.High = r.High;
  // Two shares differ by at most 1 either way.
  if (range == FigureRange::Share && std::isfinite(p.Low)) {
    p.Low = std::max(p.Low, -1.0);
    p.High = std::min(p.High, 1.0);
  }
  return p;
}

}  // namespace batch
