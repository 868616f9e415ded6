// A build without Qt Charts: --plot is refused by batch::Main with a message.

#include "batch/cli.h"

namespace batch {

std::unique_ptr<PlotSupport> InstallPlot(CliEnv& /*env*/, char* /*argv0*/) { return nullptr; }

}  // namespace batch
