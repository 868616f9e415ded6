// quillmere-batch: the simulation without a window. Everything but the picture
// lives in the core; Qt starts only when a picture is asked for.

#include <unistd.h>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "sim/batch_cli.h"

#if QUILLMERE_HAVE_CHARTS
#include <QApplication>

#include "app/batch_plot.h"

namespace {
QtMessageHandler previousHandler = nullptr;
}  // namespace
#endif

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  batch::CliEnv env{std::cout, std::cerr, ::isatty(STDERR_FILENO) != 0, {}, {}};
#if QUILLMERE_HAVE_CHARTS
  int qtArgc = 1;
  char* qtArgv[] = {argv[0], nullptr};
  std::unique_ptr<QApplication> app;
  env.PlotSetup = [&] {
    // No display is needed to draw into a file.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Outside a desktop session Qt complains about the runtime folder it never
    // uses here; the tool's standard error stays for the tool's own messages.
    previousHandler = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& ctx, const QString& msg) {
      if (msg.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR"))) return;
      if (previousHandler) previousHandler(type, ctx, msg);
    });
    app = std::make_unique<QApplication>(qtArgc, qtArgv);
  };
  env.Plot = [](const std::string& path, const std::string& format, const batch::PlotRequest& req) {
    batchplot::DrawPlot(path, format, req);
  };
#endif
  return batch::Main(args, env);
}
