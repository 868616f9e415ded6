#pragma once
/// The output errors binned finely in a fixed range, for a live picture of
/// their spread: bounded memory whatever the count, and regrouped into a few
/// bars over the range the errors really cover.

#include <cstdint>
#include <vector>

namespace batch {

class ErrorHistogram {
 public:
  static constexpr double kBinMm = 0.1;      ///< width of one fine bin
  static constexpr double kRangeMm = 500.0;  ///< errors beyond +-this go to the outer bins

  ErrorHistogram();
  void Add(double errorMm);
  void Clear();
  std::uint64_t Count() const { return count_; }
  /// Smallest and largest error added (NaN before the first).
  double Min() const { return min_; }
  double Max() const { return max_; }

  struct Bar {
    double FromMm, ToMm;
    std::uint64_t Count;
  };
  /// At most `bars` bars of equal, round width (1, 2 or 5 times a power of
  /// ten, at least one fine bin) on multiples of the width, from the smallest
  /// error to the largest; the outer bars take what lies beyond the range.
  std::vector<Bar> Bars(int bars) const;

 private:
  std::vector<std::uint64_t> bins_;  ///< bin 0 and the last one also hold what lies beyond
  std::uint64_t count_ = 0;
  double min_, max_;
};

}  // namespace batch
