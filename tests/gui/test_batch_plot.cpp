#include <gtest/gtest.h>

#include <QImage>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <limits>
#include <fstream>
#include <sstream>

#include "batch/plot_data.h"
#include "batch/runner.h"
#include "plot/batch_plot.h"
#include "plot/palette.h"

namespace {

/// A short run with a speed envelope, as the tool feeds the picture.
struct ShortRun {
  batch::RunOptions opt;
  batch::SpeedEnvelope speeds;
  batch::RunResult result;
  std::uint64_t stride = 1;
  explicit ShortRun(double seconds, std::size_t buckets = 1500) : speeds(buckets) {
    opt.DurationS = seconds;
    // Short of the default warm-up: measured from 5 s on, so there are errors to draw.
    opt.WarmupS = std::min(5.0, seconds / 2);
    opt.Settings.MaxAcc = 20;
    opt.KeepItems = true;
    result = batch::Run(opt, [this](double t, const std::vector<double>& v, const std::vector<std::string>&) {
      speeds.Add(t, v);
    });
  }
  /// Keeps every `k`-th item only, as the tool thins a long run's items.
  void Thin(std::uint64_t k) {
    std::vector<batch::ItemRecord> kept;
    for (std::size_t i = 0; i < result.Items.size(); i += k) kept.push_back(result.Items[i]);
    result.Items = kept;
    stride = k;
  }
  batch::RunPicture Picture() const { return batch::PictureOf(batch::PlotRequest{opt, result, speeds, stride}); }
};

void Save(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

}  // namespace

TEST(BatchPlot, DrawsAPngAndAnSvgOffscreen) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // Long enough for the speeds to be thinned into bands.
  const ShortRun run(60, 500);
  ASSERT_GT(run.speeds.TicksPerBucket, 1u);

  const std::string png = dir.filePath("run.png").toStdString();
  Save(png, batchplot::DrawPlot("png", run.Picture()));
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
  Save(svg, batchplot::DrawPlot("svg", run.Picture()));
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
  Save(png, batchplot::DrawPlot("png", run.Picture()));
  EXPECT_FALSE(QImage(QString::fromStdString(png)).isNull());
}

TEST(BatchPlot, TheSvgIsWholeAndAThinnedRunDrawsToo) {
  // Drawn into memory and handed over whole: it ends as an SVG document ends.
  ShortRun run(60);
  const std::string svg = batchplot::DrawPlot("svg", run.Picture());
  ASSERT_GT(svg.size(), 1000u);
  const auto end = svg.find_last_not_of(" \n\r\t");
  ASSERT_NE(end, std::string::npos);
  EXPECT_EQ(svg.substr(end - 5, 6), "</svg>");
  // Every fourth item, each standing for four: the picture still covers the run.
  run.Thin(4);
  const std::string thinned = batchplot::DrawPlot("svg", run.Picture());
  EXPECT_NE(thinned.find("Distance to the following item"), std::string::npos);
}

namespace {

/// A sweep over `sizes` values per axis with a value in every cell but one.
batch::SweepPicture Sweep(std::vector<std::size_t> sizes, std::size_t seeds) {
  batch::SweepPicture pic;
  pic.Metric = "within_1_mm_share";
  pic.Seeds = seeds;
  pic.Subtitle = "a made-up sweep";
  std::size_t cells = 1;
  for (std::size_t a = 0; a < sizes.size(); ++a) {
    pic.Axes.push_back(a == 0 ? "max_acc_m_min_s" : "var_dist_mm");
    std::vector<double> v;
    for (std::size_t i = 0; i < sizes[a]; ++i) v.push_back(10.0 * static_cast<double>(i + 1));
    pic.AxisValues.push_back(v);
    cells *= sizes[a];
  }
  for (std::size_t i = 0; i < cells; ++i) {
    const double v = i == 2 ? NAN : 0.4 + 0.5 * static_cast<double>(i) / static_cast<double>(cells);
    pic.Value.push_back(v);
    pic.Low.push_back(seeds > 1 ? v - 0.05 : NAN);
    pic.High.push_back(seeds > 1 ? v + 0.05 : NAN);
  }
  return pic;
}

}  // namespace

TEST(BatchPlot, DrawsTheSweepAsALineOrAHeatMap) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  struct Case {
    const char* what;
    batch::SweepPicture pic;
    const char* title;
  };
  const Case cases[] = {{"line with band", Sweep({8}, 5), "mean within_1_mm_share (%) over max_acc_m_min_s"},
                        {"line of one seed", Sweep({3}, 1), "within_1_mm_share (%) over max_acc_m_min_s"},
                        {"heat map", Sweep({4, 6}, 1), "over max_acc_m_min_s and var_dist_mm"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string png = dir.filePath("sweep.png").toStdString();
    Save(png, batchplot::DrawSweepPlot("png", c.pic));
    const QImage img(QString::fromStdString(png));
    ASSERT_FALSE(img.isNull());
    int inked = 0;
    for (int y = 100; y < img.height() - 100; y += 3)
      for (int x = 120; x < img.width() - 160; x += 3) inked += img.pixel(x, y) != qRgb(255, 255, 255);
    EXPECT_GT(inked, 250);
    const std::string svg = dir.filePath("sweep.svg").toStdString();
    Save(svg, batchplot::DrawSweepPlot("svg", c.pic));
    std::stringstream text;
    text << std::ifstream(svg).rdbuf();
    EXPECT_NE(text.str().find(c.title), std::string::npos);
  }
  batch::SweepPicture torn = Sweep({4, 6}, 1);
  torn.Value.pop_back();
  EXPECT_THROW(batchplot::DrawSweepPlot("png", torn), std::runtime_error);
}

// A heat map of many rows cannot hold a value per cell: it leaves them out
// and says so, rather than draw a speck of text in every cell.
TEST(BatchPlot, AHeatMapTooFineForItsValuesSaysSo) {
  struct Case {
    std::vector<std::size_t> sizes;
    bool labelled;
  };
  const Case cases[] = {{{4, 6}, true}, {{400, 3}, false}, {{3, 400}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.sizes[0]) + " x " + std::to_string(c.sizes[1]));
    const std::string svg = batchplot::DrawSweepPlot("svg", Sweep(c.sizes, 1));
    std::size_t texts = 0;
    for (std::size_t at = svg.find("<text"); at != std::string::npos; at = svg.find("<text", at + 1)) ++texts;
    const std::size_t cells = c.sizes[0] * c.sizes[1];
    if (c.labelled) {
      EXPECT_GE(texts, cells);
      EXPECT_EQ(svg.find("too small to hold their values"), std::string::npos);
    } else {
      EXPECT_LT(texts, 200u) << "a label in every cell";
      EXPECT_NE(svg.find("too small to hold their values"), std::string::npos);
    }
  }
}

// --compare --plot: each corrector's picture, headed by its name, one below
// the other; the single run's picture stays as it was above them.
TEST(BatchPlot, ComparedCorrectorsStandOneBelowTheOther) {
  ShortRun draft(30), tracking(30);
  tracking.opt.Settings.Corrector = CorrectorKind::Tracking;
  tracking.result = batch::Run(tracking.opt);
  const QImage one = QImage::fromData(QByteArray::fromStdString(batchplot::DrawPlot("png", draft.Picture())));
  const QImage both = QImage::fromData(
      QByteArray::fromStdString(batchplot::DrawComparePlot("png", {draft.Picture(), tracking.Picture()})));
  ASSERT_FALSE(one.isNull());
  ASSERT_FALSE(both.isNull());
  EXPECT_EQ(both.width(), one.width());
  EXPECT_EQ(both.height(), 2 * one.height());
  // Ink in every one of the six panels.
  for (int panel = 0; panel < 6; ++panel) {
    const int y0 = one.height() / 20 + panel * one.height() / 3;
    int inked = 0;
    for (int y = y0; y < y0 + one.height() / 4; y += 3)
      for (int x = 0; x < both.width(); x += 3) inked += both.pixel(x, y) != qRgb(255, 255, 255);
    EXPECT_GT(inked, 1000) << "panel " << panel;
  }
  const std::string svg = batchplot::DrawComparePlot("svg", {draft.Picture(), tracking.Picture()});
  EXPECT_NE(svg.find("draft corrector (1 of 2)"), std::string::npos);
  EXPECT_NE(svg.find("tracking corrector (2 of 2)"), std::string::npos);

  // The two histograms count on the same edges, however different their errors, so a bar
  // of one stands beside the same bar of the other; alone, the tracking run's would be finer.
  const std::vector<batch::Histogram> bins = batchplot::ComparedErrorBins({draft.Picture(), tracking.Picture()});
  ASSERT_EQ(bins.size(), 2u);
  EXPECT_EQ(bins[0].Width, bins[1].Width);
  EXPECT_EQ(bins[0].Low(), bins[1].Low());
  EXPECT_EQ(bins[0].High(), bins[1].High());
}

// The colours every roll and series is drawn in: far apart from each other and
// from the white page, so that no two rolls look alike and none fades.
TEST(BatchPlot, ThePaletteKeepsEveryColourDistinct) {
  constexpr double kApart = 20;  // CIE76; about 2 is the least the eye tells apart
  for (std::size_t i = 0; i < batchplot::kPaletteSize; ++i) {
    EXPECT_GT(batchplot::ColourDistance(batchplot::PaletteColour(i), Qt::white), kApart) << i;
    for (std::size_t j = 0; j < i; ++j)
      EXPECT_GT(batchplot::ColourDistance(batchplot::PaletteColour(i), batchplot::PaletteColour(j)), kApart)
          << i << " and " << j;
  }
  // Past the palette's end a colour comes back, in another dash.
  EXPECT_NE(batchplot::PaletteDash(0), batchplot::PaletteDash(batchplot::kPaletteSize));
  // The sequential scale grows lighter all the way, so its order shows in grey too.
  double last = -1;
  for (int k = 0; k <= 20; ++k) {
    const QColor c = batchplot::SequentialColour(k / 20.0);
    const double luma = 0.299 * c.red() + 0.587 * c.green() + 0.114 * c.blue();
    EXPECT_GT(luma, last) << k;
    last = luma;
  }
}

// The figure's axis of a line picture holds every value, its band and the
// target, and a share's axis stops at 100 %.
TEST(BatchPlot, TheSweepLineHoldsItsTargetInView) {
  struct Case {
    const char* what;
    std::size_t seeds;
    double target;
    bool atLeast;
  };
  const Case cases[] = {{"a share target above every value", 1, 0.99, true},
                        {"a share target below every value", 5, 0.05, true},
                        {"a share target amid the values", 5, 0.6, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    batch::SweepPicture pic = Sweep({8}, c.seeds);
    pic.Target = c.target;
    pic.TargetAtLeast = c.atLeast;
    const auto [lo, hi] = batchplot::SweepValueRange(pic);
    EXPECT_LE(lo, c.target * 100);
    EXPECT_GE(hi, c.target * 100);
    EXPECT_LE(hi, 100);
    for (std::size_t i = 0; i < pic.Value.size(); ++i)
      if (std::isfinite(pic.Value[i])) {
        EXPECT_LE(lo, pic.Value[i] * 100);
        EXPECT_GE(hi, pic.Value[i] * 100);
      }
    EXPECT_NO_THROW(batchplot::DrawSweepPlot("svg", pic));
  }
  // An error's ceiling above every value is in view too.
  batch::SweepPicture err = Sweep({5}, 1);
  err.Metric = "err_rms_mm";
  err.Target = 12;
  err.TargetAtLeast = false;
  EXPECT_GE(batchplot::SweepValueRange(err).second, 12);
}

// A heat-map cell just short of its target is not written as though it met it,
// a share short of 100 % is not written 100, and what the marks and "±" mean
// is said under the picture.
TEST(BatchPlot, HeatMapCellsTellAPassFromAFail) {
  batch::SweepPicture pic = Sweep({2, 2}, 1);
  pic.Value = {0.98969, 0.99, 0.999996, 0.5};
  pic.Target = 0.99;
  const std::string svg = batchplot::DrawSweepPlot("svg", pic);
  EXPECT_NE(svg.find("98.97"), std::string::npos);
  EXPECT_EQ(svg.find(">99.0<"), std::string::npos);
  EXPECT_NE(svg.find("99.9996"), std::string::npos);
  EXPECT_NE(svg.find("meets the target at least 99 %"), std::string::npos);

  batch::SweepPicture seeds = Sweep({2, 3}, 5);
  seeds.Target = 0.99;
  const std::string withSeeds = batchplot::DrawSweepPlot("svg", seeds);
  EXPECT_NE(withSeeds.find("half the width of the 95 % confidence interval"), std::string::npos);
  EXPECT_NE(withSeeds.find("by the lower end of its 95 % interval over 5 seeds"), std::string::npos);
}

// A physical line's picture adds its drives' accelerations under the speeds,
// a strip a drive named by it; it draws with accelerations or none, with a
// limit far beyond them, without a grip, with values no drive gives; the
// designed picture has no strip.
TEST(BatchPlot, APhysicalLinesPictureDrawsEachDrivesAccelerations) {
  const ShortRun run(20);
  const batch::RunPicture designed = run.Picture();
  const std::size_t drives = designed.RollNames.size();
  batch::RunPicture physical = designed;
  physical.DriveMaxAccMMinS.assign(drives, 300.0);
  physical.DriveMaxAccMMinS.at(1) = std::numeric_limits<double>::infinity();
  physical.GripAccMMinS = 176.58;
  for (int b = 0; b < 40; ++b) {
    batch::AccelerationBucket bucket{b * 500.0, (b + 1) * 500.0, {}, {}, {}, 20};
    for (std::size_t r = 0; r < drives; ++r) {
      const double a = 100.0 * std::sin(b * 0.3 + static_cast<double>(r));
      bucket.Min.push_back(a - 50);
      bucket.Max.push_back(a + 50);
      bucket.Sum.push_back(a * 20);
    }
    physical.AccBuckets.push_back(bucket);
  }
  physical.TicksPerAccBucket = 20;
  batch::RunPicture empty = physical;
  empty.AccBuckets.clear();
  batch::RunPicture farLimits = physical;
  farLimits.DriveMaxAccMMinS.assign(drives, 1e7);
  farLimits.GripAccMMinS = std::numeric_limits<double>::quiet_NaN();
  const auto height = [](const std::string& png) {
    QImage img;
    img.loadFromData(reinterpret_cast<const uchar*>(png.data()), static_cast<int>(png.size()), "PNG");
    return img.isNull() ? -1 : img.height();
  };
  const int plain = height(batchplot::DrawPlot("png", designed));
  ASSERT_GT(plain, 0);
  // Values no drive gives, as a damaged description may hold: drawn without them, in bounded time.
  batch::RunPicture damaged = physical;
  damaged.AccBuckets.back().EndMs = std::numeric_limits<double>::infinity();
  damaged.AccBuckets.front().Max.at(0) = std::numeric_limits<double>::infinity();
  damaged.AccBuckets.front().Min.at(1) = std::numeric_limits<double>::quiet_NaN();
  damaged.AccBuckets.at(1).Max.at(2) = 1e308;
  for (const batch::RunPicture* pic : {&physical, &empty, &farLimits, &damaged}) {
    EXPECT_GT(height(batchplot::DrawPlot("png", *pic)), plain);
    const std::string svg = batchplot::DrawPlot("svg", *pic);
    EXPECT_NE(svg.find("Drive accelerations over time"), std::string::npos);
    for (const std::string& name : pic->RollNames) EXPECT_NE(svg.find(">" + name + "<"), std::string::npos) << name;
  }
  EXPECT_EQ(batchplot::DrawPlot("svg", designed).find("Drive accelerations"), std::string::npos);
  // Compared runs on a physical line stand one below the other, each with its strips.
  const int two = height(batchplot::DrawComparePlot("png", {physical, physical}));
  EXPECT_EQ(two, 2 * height(batchplot::DrawPlot("png", physical)));
}
