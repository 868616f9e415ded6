#include "analysis/stats.h"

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
  s.Std = values.size() > 1 ? std::sqrt(sq / static_cast<double>(values.size() - 1)) : 0.0;
  return s;
}

double Percentile(const std::vector<double>& sorted, double p) {
  if (sorted.empty()) return kNaN;
  const double rank = std::clamp(p, 0.0, 100.0) / 100.0 * static_cast<double>(sorted.size() - 1);
  const auto lo = static_cast<std::size_t>(std::floor(rank));
  const std::size_t hi = std::min(lo + 1, sorted.size() - 1);
  const double frac = rank - static_cast<double>(lo);
  return sorted.at(lo) + (sorted.at(hi) - sorted.at(lo)) * frac;
}

ErrorStats DescribeErrors(const std::vector<double>& errors, const std::vector<double>& tolerancesMm) {
  ErrorStats e;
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
  // The shares count, and the percentiles need only the values at their
  // ranks, not the whole order: each rank is put in place on its own, the
  // lowest first, so each search runs over what lies above the one before.
  for (auto& [tol, share] : e.Within) {
    const auto inside = std::count_if(abs.begin(), abs.end(), [tol](double a) { return a <= tol; });
    share = static_cast<double>(inside) / n;
  }
  std::size_t placed = 0;  // abs[0, placed) holds no value above those at the ranks placed so far
  auto ranked = [&](double p) {
    // Percentile's ranks and interpolation, on the values that sorting would put there.
    const double rank = std::clamp(p, 0.0, 100.0) / 100.0 * static_cast<double>(abs.size() - 1);
    const auto lo = static_cast<std::size_t>(std::floor(rank));
    const std::size_t hi = std::min(lo + 1, abs.size() - 1);
    const double frac = rank - static_cast<double>(lo);
    const auto first = abs.begin() + static_cast<std::ptrdiff_t>(placed);
    std::nth_element(first, abs.begin() + static_cast<std::ptrdiff_t>(lo), abs.end());
    const double atLo = abs.at(lo);
    // Everything past lo is at least abs[lo]; the next in order is the smallest of it.
    const double atHi = hi == lo ? atLo : *std::min_element(abs.begin() + static_cast<std::ptrdiff_t>(hi), abs.end());
    placed = lo;
    return atLo + (atHi - atLo) * frac;
  };
  e.P50 = ranked(50);
  e.P95 = ranked(95);
  e.P99 = ranked(99);
  return e;
}

// --- StreamSample ---------------------------------------------------------------------

namespace {
/// |value| up to which the histogram has bins of its own; beyond it, the last bin.
constexpr double kHistogramTopMm = 1e9;
const double kLogStep = std::log1p(StreamSample::kBinRelative);
const std::size_t kLinearBins = static_cast<std::size_t>(1.0 / StreamSample::kBinAbsoluteMm + 0.5);
const std::size_t kBins = kLinearBins + static_cast<std::size_t>(std::log(kHistogramTopMm) / kLogStep) + 2;
}  // namespace

std::size_t StreamSample::Bin(double a) {
  if (!(a < 1.0)) {
    const double k = std::floor(std::log(a) / kLogStep);
    return std::min(kBins - 1, kLinearBins + static_cast<std::size_t>(std::max(0.0, k)));
  }
  return std::min(kLinearBins - 1, static_cast<std::size_t>(a / kBinAbsoluteMm));
}

double StreamSample::BinLow(std::size_t bin) {
  if (bin < kLinearBins) return static_cast<double>(bin) * kBinAbsoluteMm;
  return std::exp(static_cast<double>(bin - kLinearBins) * kLogStep);
}

void StreamSample::AddPastExact(double v) {
  if (!exact_.empty()) ToHistogram();
  Run(v, n_);
  ++bins_.at(Bin(std::fabs(v)));
}

void StreamSample::Run(double v, std::uint64_t k) {
  // Welford's update: no sum of squares of large values that swallows a small spread.
  const double d = v - mean_;
  mean_ += d / static_cast<double>(k);
  m2_ += d * (v - mean_);
  min_ = k == 1 ? v : std::min(min_, v);
  max_ = k == 1 ? v : std::max(max_, v);
  const double a = std::fabs(v);
  sumSq_ += v * v;
  sumAbs_ += a;
  for (std::size_t i = 0; i < tolerances_.size(); ++i)
    if (a <= tolerances_[i]) ++within_[i];
}

void StreamSample::ToHistogram() {
  bins_.assign(kBins, 0);
  std::uint64_t k = 0;
  for (double v : exact_) {
    Run(v, ++k);
    ++bins_.at(Bin(std::fabs(v)));
  }
  std::vector<double>().swap(exact_);
}

SampleStats StreamSample::Stats() const {
  if (Exact()) return Describe(exact_);
  SampleStats st;
  st.Count = n_;
  st.Mean = mean_;
  st.Std = std::sqrt(m2_ / static_cast<double>(n_ - 1));
  st.Min = min_;
  st.Max = max_;
  return st;
}

ErrorStats StreamSample::Errors() const {
  if (Exact()) return DescribeErrors(exact_, tolerances_);
  ErrorStats e;
  const auto n = static_cast<double>(n_);
  e.Rms = std::sqrt(sumSq_ / n);
  e.MeanAbs = sumAbs_ / n;
  const double lo = 0, hi = std::max(std::fabs(min_), std::fabs(max_));
  // The closest-ranks percentile, the rank placed evenly within its bin.
  auto percentile = [&](double p) {
    const double rank = p / 100.0 * (n - 1);
    double before = 0;
    for (std::size_t b = 0; b < bins_.size(); ++b) {
      const auto c = static_cast<double>(bins_[b]);
      if (c > 0 && rank < before + c) {
        const double low = BinLow(b), high = b + 1 < bins_.size() ? BinLow(b + 1) : hi;
        const double v = low + (high - low) * (rank - before + 0.5) / c;
        return std::clamp(v, lo, hi);
      }
      before += c;
    }
    return hi;
  };
  e.P50 = percentile(50);
  e.P95 = percentile(95);
  e.P99 = percentile(99);
  for (std::size_t i = 0; i < tolerances_.size(); ++i)
    e.Within.emplace_back(tolerances_[i], static_cast<double>(within_[i]) / n);
  return e;
}

}  // namespace batch
