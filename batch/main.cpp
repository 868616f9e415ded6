// quillmere-batch: the simulation without a window.

#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "batch/cli.h"
#include "batch/progress_line.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  batch::CliEnv env{std::cout, std::cerr, batch::TerminalColumns(STDERR_FILENO), {}, {}, {}};
  batch::InstallPlot(env, argv[0]);
  return batch::Main(args, env);
}
