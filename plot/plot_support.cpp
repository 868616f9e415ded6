// The toolkit behind quillmere-batch --plot: a QApplication on the offscreen
// platform, started only when a picture is asked for.

#include <QApplication>

#include <memory>

#include "batch/cli.h"
#include "plot/batch_plot.h"

namespace batch {

namespace {

QtMessageHandler previousHandler = nullptr;

class QtPlotSupport final : public PlotSupport {
 public:
  explicit QtPlotSupport(char* argv0) : argv_{argv0, nullptr} {}

  void Start() {
    // No display is needed to draw into a file.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Outside a desktop session Qt complains about the runtime folder it never
    // uses here; the tool's standard error stays for the tool's own messages.
    previousHandler = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& ctx, const QString& msg) {
      if (msg.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR"))) return;
      if (previousHandler) previousHandler(type, ctx, msg);
    });
    app_ = std::make_unique<QApplication>(argc_, argv_);
  }

 private:
  // QApplication keeps references to both for its lifetime.
  int argc_ = 1;
  char* argv_[2];
  std::unique_ptr<QApplication> app_;
};

}  // namespace

std::unique_ptr<PlotSupport> InstallPlot(CliEnv& env, char* argv0) {
  auto support = std::make_unique<QtPlotSupport>(argv0);
  QtPlotSupport* s = support.get();
  env.PlotSetup = [s] { s->Start(); };
  env.Plot = [](const std::string& path, const std::string& format, const PlotRequest& req) {
    batchplot::DrawPlot(path, format, req);
  };
  env.SweepPlot = [](const std::string& path, const std::string& format, const SweepPicture& pic) {
    batchplot::DrawSweepPlot(path, format, pic);
  };
  return support;
}

}  // namespace batch
