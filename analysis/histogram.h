#pragma once
/// The bins of the report picture's error histogram, without the toolkit.

#include <cstddef>
#include <vector>

namespace batch {

/// Bins of a round width (1, 2 or 5 times a power of ten) centred on its
/// multiples: bin k holds the errors from (k - 1/2) x Width up to (k + 1/2) x
/// Width, so exact hits sit around 0 rather than on one side of it.
struct Histogram {
  double Width = 1;         ///< mm
  long long First = 0;      ///< k of Counts.front()
  std::vector<int> Counts;  ///< from bin First on
  /// Errors beyond the drawn bins: the bins cover the middle 99 % of the
  /// errors and every tolerance, so that a few strays do not squash the rest.
  std::size_t Below = 0, Above = 0;
  double Low() const { return (static_cast<double>(First) - 0.5) * Width; }  ///< edge of the first bin, mm
  double High() const { return Low() + static_cast<double>(Counts.size()) * Width; }
};

/// `errors` in mm, in any order; the tolerances (mm) the picture marks.
Histogram PictureHistogram(std::vector<double> errors, const std::vector<double>& tolerancesMm);
/// `errors` in the bins of `like` (its width, first bin and number of bins),
/// so that pictures side by side count on the same edges.
Histogram BinLike(const std::vector<double>& errors, const Histogram& like);

/// The round step (1, 2 or 5 times a power of ten) at or above `raw` > 0, and
/// the decimals its multiples need.
double RoundStep(double raw);
int StepDecimals(double step);

}  // namespace batch
