#include "plot/batch_plot.h"

namespace batchplot {

void DrawSweepPlot(const std::string&, const std::string&, const batch::SweepPicture&) {}

}  // namespace batchplot
