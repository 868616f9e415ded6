#include "plot/batch_plot.h"

#include <stdexcept>

namespace batchplot {

void DrawSweepPlot(const std::string&, const std::string&, const batch::SweepPicture&) {
  throw std::runtime_error("--sweep-plot: this build cannot draw the sweep picture yet");
}

}  // namespace batchplot
