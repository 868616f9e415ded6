#include <gtest/gtest.h>

#include <QImage>
#include <QTemporaryDir>

#include <fstream>
#include <sstream>

#include "plot/batch_plot.h"
#include "batch/run.h"

namespace {

/// A short run with a speed envelope, as the tool feeds the picture.
struct ShortRun {
  batch::RunOptions opt;
  batch::SpeedEnvelope speeds;
  batch::RunResult result;
  explicit ShortRun(double seconds, std::size_t buckets = 1500) : speeds(buckets) {
    opt.DurationS = seconds;
    opt.Settings.MaxAcc = 20;
    result = batch::Run(opt, [this](double t, const std::vector<double>& v, const std::vector<std::string>&) {
      speeds.Add(t, v);
    });
  }
  batch::PlotRequest Request() const { return batch::PlotRequest{opt, result, speeds}; }
};

}  // namespace

TEST(BatchPlot, DrawsAPngAndAnSvgOffscreen) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // Long enough for the speeds to be thinned into bands.
  const ShortRun run(60, 500);
  ASSERT_GT(run.speeds.TicksPerBucket, 1u);

  const std::string png = dir.filePath("run.png").toStdString();
  batchplot::DrawPlot(png, "png", run.Request());
  const QImage img(QString::fromStdString(png));
  ASSERT_FALSE(img.isNull());
  EXPECT_GE(img.width(), 1000);
  EXPECT_GE(img.height(), 1000);
  // Something besides the white page was drawn in each of the three panels.
  for (int panel = 0; panel < 3; ++panel) {
    const int y0 = img.height() / 20 + panel * img.height() / 3;
    int inked = 0;
    for (int y = y0; y < y0 + img.height() / 4; y += 3)
      for (int x = 0; x < img.width(); x += 3) inked += img.pixel(x, y) != qRgb(255, 255, 255);
    EXPECT_GT(inked, 1000) << "panel " << panel;
  }

  const std::string svg = dir.filePath("run.svg").toStdString();
  batchplot::DrawPlot(svg, "svg", run.Request());
  std::stringstream text;
  text << std::ifstream(svg).rdbuf();
  EXPECT_NE(text.str().find("<svg"), std::string::npos);
  EXPECT_NE(text.str().find("Roll speeds over time"), std::string::npos);
}

TEST(BatchPlot, AnEmptyRunStillDraws) {
  QTemporaryDir dir;
  // Nothing has left after half a second: no distances, no errors.
  const ShortRun run(0.5);
  ASSERT_EQ(run.result.Sum.ItemsLeft, 0u);
  const std::string png = dir.filePath("empty.png").toStdString();
  batchplot::DrawPlot(png, "png", run.Request());
  EXPECT_FALSE(QImage(QString::fromStdString(png)).isNull());
}

TEST(BatchPlot, AnUnwritablePathThrows) {
  const ShortRun run(1);
  EXPECT_THROW(batchplot::DrawPlot("/nonexistent/dir/run.png", "png", run.Request()), std::runtime_error);
}
