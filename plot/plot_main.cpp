// quillmere-batch-plot: draws the batch tool's pictures from the data
// quillmere-batch --plot and --sweep-plot hand it, so that only this program
// loads Qt.

#include <QApplication>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "analysis/picture.h"
#include "plot/batch_plot.h"
#include "plot/plot_options.h"

namespace {

QtMessageHandler previousHandler = nullptr;

std::string ReadAll(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(std::string("cannot read the picture's data ") + path);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string kind = argc == 5 ? argv[1] : "";
  if (kind != "run" && kind != "compare" && kind != "sweep") {
    const command::Request request = ParsePlotArgs({argv + 1, argv + argc});
    if (request == command::Request::None) {
      std::cerr << PlotTexts().Usage;
      return 2;
    }
    std::cout << command::Answer(request, PlotTexts(), kPlotProgram) << std::flush;
    return std::cout ? 0 : 1;
  }
  try {
    const std::string bytes = ReadAll(argv[2]);
    // Read before Qt starts, so bad data costs no start-up.
    std::optional<batch::RunPicture> run;
    std::vector<batch::RunPicture> compared;
    std::optional<batch::SweepPicture> sweep;
    if (kind == "run")
      run = batch::ReadRunPicture(bytes);
    else if (kind == "compare")
      compared = batch::ReadComparePicture(bytes);
    else
      sweep = batch::ReadSweepPicture(bytes);
    // The picture is drawn into memory: no display is needed, and a platform
    // named in the environment for the desktop (xcb without a display) would
    // only make Qt abort.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Outside a desktop session Qt complains about the runtime folder it never
    // uses here; standard error stays for the picture's own messages.
    previousHandler = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& ctx, const QString& msg) {
      if (msg.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR"))) return;
      if (previousHandler) previousHandler(type, ctx, msg);
    });
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QApplication app(qtArgc, qtArgv);
    std::string picture;
    if (run)
      picture = batchplot::DrawPlot(argv[4], *run);
    else if (sweep)
      picture = batchplot::DrawSweepPlot(argv[4], *sweep);
    else
      picture = batchplot::DrawComparePlot(argv[4], compared);
    // Every write and the close checked: a picture cut short is an error.
    std::FILE* f = std::fopen(argv[3], "wb");
    if (!f) throw std::runtime_error(std::string("cannot write ") + argv[3] + ": " + std::strerror(errno));
    const bool written = std::fwrite(picture.data(), 1, picture.size(), f) == picture.size() && std::fflush(f) == 0;
    const int err = errno;
    if (std::fclose(f) != 0 || !written)
      throw std::runtime_error(std::string("cannot write ") + argv[3] + ": " + std::strerror(written ? errno : err));
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "quillmere-batch-plot: " << e.what() << "\n";
    return 1;
  }
}
