#pragma once
/// The output errors binned finely in a fixed range, for a live picture of
/// their spread: bounded memory whatever the count, and regrouped into a few
/// bars over the range the errors really cover.

#include <cstdint>
#include <vector>

namespace batch {

class ErrorHistogram {
 public:
  /// Fine bins per mm: 0.05 mm wide, on multiples of 0.05 mm, so that every
  /// round bar width (0.1 mm up) centred on 0 is made of whole fine bins.
  static constexpr int kBinsPerMm = 20;
  static constexpr double kBinMm = 1.0 / kBinsPerMm;  ///< width of one fine bin
  static constexpr double kRangeMm = 500.0;  ///< errors beyond +-this go to the outer bins
  static constexpr double kMinBarMm = 0.1;   ///< narrowest bar

  ErrorHistogram();
  void Add(double errorMm);
  void Clear();
  std::uint64_t Count() const { return count_; }
  /// Smallest and largest error added (NaN before the first).
  double Min() const { return min_; }
  double Max() const { return max_; }

  struct Bar {
    double FromMm, ToMm;  ///< [FromMm, ToMm)
    std::uint64_t Count;
  };
  /// Bars of one round width w (1, 2 or 5 times a power of ten, at least
  /// kMinBarMm, about (largest - smallest error) / `bars`) centred on 0: an
  /// exact hit falls in [-w/2, w/2), and the bars run on by w from there to
  /// cover the smallest and the largest error (at most `bars` + 1 bars). The
  /// outer bars take what lies beyond the range.
  std::vector<Bar> Bars(int bars) const;

 private:
  std::vector<std::uint64_t> bins_;  ///< bin 0 and the last one also hold what lies beyond
  std::uint64_t count_ = 0;
  double min_, max_;
};

}  // namespace batch
