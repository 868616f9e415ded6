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

/// A sample fed one value at a time in bounded memory. Up to kExactSamples
/// values are kept and every figure is exactly what Describe and DescribeErrors
/// give. Past that the values are dropped: the moments are running ones
/// (Welford's), the shares within the tolerances are counted as the values
/// come, and the percentiles of |value| come from a histogram whose bins are
/// 0.001 mm wide below 1 mm and 0.1 % of the value above (kBinRelative), so a
/// percentile is off by at most one bin. The histogram takes 170 kB whatever
/// the count; keeping every error as a float would take 400 MB for a simulated
/// month at the highest input rate, and the exact values are kept for every
/// run short enough to need them (a million items is five days at the
/// start-up settings).
class StreamSample {
 public:
  static constexpr std::size_t kExactSamples = std::size_t{1} << 20;
  static constexpr double kBinAbsoluteMm = 0.001;  ///< below 1 mm
  static constexpr double kBinRelative = 0.001;    ///< from 1 mm up

  explicit StreamSample(std::vector<double> tolerancesMm = {}) : tolerances_(std::move(tolerancesMm)),
                                                                 within_(tolerances_.size(), 0) {}
  void Add(double v) {
    // While every value is kept the figures come from them; the running ones
    // are taken up only once the values go, from the kept ones in their order,
    // so they are the same bits as if run from the first value on.
    if (++n_ <= kExactSamples) {
      exact_.push_back(v);
      return;
    }
    AddPastExact(v);
  }
  std::uint64_t Count() const { return n_; }
  /// Whether the figures are still computed from every value.
  bool Exact() const { return n_ <= kExactSamples; }
  SampleStats Stats() const;
  /// The values taken as errors (output distance minus target, mm).
  ErrorStats Errors() const;

 private:
  /// Add for the values past the kept ones, n_ counted already.
  void AddPastExact(double v);
  static std::size_t Bin(double absValue);
  static double BinLow(std::size_t bin);
  /// The running figures take in `v`, the k-th value (from 1).
  void Run(double v, std::uint64_t k);
  /// The kept values into the running figures and the histogram, in their order.
  void ToHistogram();
  std::vector<double> tolerances_;
  std::vector<std::uint64_t> within_;  ///< per tolerance, |value| <= tolerance
  std::vector<double> exact_;
  std::vector<std::uint64_t> bins_;
  std::uint64_t n_ = 0;
  double mean_ = 0, m2_ = 0, sumSq_ = 0, sumAbs_ = 0;
  double min_ = std::numeric_limits<double>::quiet_NaN(), max_ = std::numeric_limits<double>::quiet_NaN();
};



}  // namespace batch
