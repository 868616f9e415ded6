// quillmere-batch: the simulation without a window.

#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "batch/cli.h"
#include "batch/output_file.h"
#include "batch/progress_line.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  // An interrupted run leaves no temporary file behind.
  batch::InstallCleanupHandlers();
  // Standard output through a buffer that keeps the reason of a failed write,
  // so a full disk or a closed descriptor ends in a message and status 1.
  batch::FdStreamBuf outBuf(STDOUT_FILENO, true);
  std::ostream out(&outBuf);
  batch::CliEnv env{out, std::cerr, batch::TerminalColumns(STDERR_FILENO), {}, {}, {}, STDOUT_FILENO};
  batch::InstallPlot(env, argv[0]);
  return batch::Main(args, env);
}
