/*
 * Lines up two correctors' runs figure by figure. The first run of `first` fixes which figures are
 * compared and in what order; each one's values over the seeds become two columns, which Paired
 * turns into a difference.
 */
#include "batch/paired.h"

#include <limits>

namespace batch {

std::vector<PairedFigure> PairedFigures(const std::vector<std::vector<Figure>>& first,
                                        const std::vector<std::vector<Figure>>& second) {
  std::vector<PairedFigure> out;
  if (first.empty() || second.empty()) return out;
  const auto column = [](const std::vector<std::vector<Figure>>& seeds, std::size_t k) {
    std::vector<double> v;
    // A run without a figure k gives NaN instead of being left out, so entry i of both columns
    // still belongs to seed i.
    for (const auto& s : seeds) v.push_back(k < s.size() ? s[k].Value : std::numeric_limits<double>::quiet_NaN());
    return v;
  };
  for (std::size_t k = 0; k < first.front().size(); ++k) {
    const Figure& f = first.front()[k];
    if (f.Kind == FigureKind::Text) continue;
    const int better = BetterOf(f);
    // A flag's difference is that of the share of seeds it held on, signed.
    const FigureRange range = f.Kind == FigureKind::Flag ? FigureRange::Share : RangeOf(f);
    out.push_back({f.Name, better, Paired(column(first, k), column(second, k), range, better)});
  }
  return out;
}

}  // namespace batch
