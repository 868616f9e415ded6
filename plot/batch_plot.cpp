#include "plot/batch_plot.h"
#include "plot/palette.h"
#include "plot/picture_bytes.h"

#include "analysis/histogram.h"

#include <QtCharts/QAreaSeries>
#include <QtCharts/QChart>
#include <QtCharts/QLegend>
#include <QtCharts/QLegendMarker>
#include <QtCharts/QLineSeries>
#include <QtCharts/QLogValueAxis>
#include <QtCharts/QScatterSeries>
#include <QtCharts/QValueAxis>
#include <QGraphicsLayout>
#include <QGraphicsScene>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <vector>

namespace batchplot {

namespace {

constexpr int kPictureWidth = 1400;
constexpr int kHeaderHeight = 70;
constexpr int kChartHeight = 470;
/// A run's picture: its header and three charts, and on a physical line a fourth, its drives' accelerations.
bool HasDrives(const batch::RunPicture& run) { return !run.DriveMaxAccMMinS.empty(); }
int AccelerationHeight(const batch::RunPicture& run);
int PictureHeight(const batch::RunPicture& run) {
  return kHeaderHeight + 3 * kChartHeight + (HasDrives(run) ? AccelerationHeight(run) : 0);
}

/// An error or a distance with the digits it needs: three significant ones, at most three decimals.
QString Mm(double v) {
  if (!std::isfinite(v)) return QStringLiteral("\u2013");
  const double a = std::fabs(v);
  // A size below the last decimal shown is said so, not written as an exact 0.
  // (Chart titles are rich text, so no "<" here.)
  if (a > 0 && a < 0.0005) return QString(v < 0 ? "just under 0" : "under 0.001");
  return Trimmed(v, a == 0 ? 0 : std::clamp(2 - static_cast<int>(std::floor(std::log10(a))), 0, 3));
}

/// Round ticks over lo..hi, about `wanted` of them, labelled with the decimals their step needs.
void RoundTicks(QValueAxis* axis, double lo, double hi, int wanted) {
  if (!std::isfinite(lo) || !std::isfinite(hi) || !(hi > lo)) {
    lo = std::isfinite(lo) ? lo - 1 : 0;
    hi = lo + 2;
  }
  const double step = batch::RoundStep((hi - lo) / wanted);
  axis->setRange(lo, hi);
  axis->setTickType(QValueAxis::TicksDynamic);
  axis->setTickAnchor(std::ceil(lo / step) * step);
  axis->setTickInterval(step);
  axis->setLabelFormat(QString("%.%1f").arg(batch::StepDecimals(step)));
}

/// Beyond this many items a line through them is a solid block: they are drawn as points.
constexpr std::size_t kItemsAsLine = 300;

QValueAxis* Axis(const QString& title) {
  auto* a = new QValueAxis;
  a->setTitleText(title);
  QFont f = a->titleFont();
  f.setPointSizeF(10);
  a->setTitleFont(f);
  a->setGridLineColor(QColor(225, 225, 225));
  return a;
}

std::unique_ptr<QChart> NewChart(const QString& title) {
  auto chart = std::make_unique<QChart>();
  chart->setTitle(title);
  QFont f = chart->titleFont();
  f.setPointSizeF(12);
  f.setBold(true);
  chart->setTitleFont(f);
  chart->setAnimationOptions(QChart::NoAnimation);
  chart->setBackgroundRoundness(0);
  chart->legend()->setAlignment(Qt::AlignRight);
  // Lines show as lines, so a dashed target or tolerance is told from a solid curve.
  chart->legend()->setMarkerShape(QLegend::MarkerShapeFromSeries);
  return chart;
}

void Attach(QChart& chart, QAbstractSeries* s, QAbstractAxis* x, QAbstractAxis* y) {
  chart.addSeries(s);
  s->attachAxis(x);
  s->attachAxis(y);
}

/// A little headroom so that no curve runs along the frame, out to round ticks.
void Pad(QValueAxis* axis, double lo, double hi) {
  if (!std::isfinite(lo) || !std::isfinite(hi)) {
    lo = 0;
    hi = 1;
  }
  const double span = hi - lo;
  const double pad = span > 0 ? span * 0.05 : std::max(1.0, std::fabs(hi) * 0.05);
  const double step = batch::RoundStep((span + 2 * pad) / 6);
  RoundTicks(axis, std::floor((lo - pad) / step) * step, std::ceil((hi + pad) / step) * step, 6);
}

/// A range of values that charts of compared runs share, so that the eye can
/// compare them: the widest of the runs' own ranges.
struct Span {
  double Lo = INFINITY, Hi = -INFINITY;
  void Add(const Span& o) {
    Lo = std::min(Lo, o.Lo);
    Hi = std::max(Hi, o.Hi);
  }
};

/// Whole-number ticks for counts: a round step of at least 1 from 0 up past `hi`.
void IntegerTicks(QValueAxis* axis, double hi) {
  const double step = batch::RoundStep(std::max(1.0, hi / 6));
  axis->setRange(0, std::max(step, std::ceil(hi / step) * step));
  axis->setTickType(QValueAxis::TicksDynamic);
  axis->setTickAnchor(0);
  axis->setTickInterval(step);
  axis->setLabelFormat("%d");
}

/// Points per roll in the speed chart: beyond this a long run is averaged into
/// spans, so that its curves stay lines rather than a blur.
constexpr std::size_t kSpeedPoints = 400;

/// The chart's own range of values goes to `own` when given; `shared`, when
/// given, is drawn instead of it (the same holds for the two charts below).
std::unique_ptr<QChart> SpeedChart(const batch::RunPicture& run, const Span* shared = nullptr, Span* own = nullptr) {
  const std::vector<batch::SpeedEnvelope::Bucket>& buckets = run.SpeedBuckets;
  const std::vector<std::string>& rolls = run.RollNames;
  // Neighbouring buckets in groups, so that at most kSpeedPoints remain.
  const std::size_t group = std::max<std::size_t>(1, (buckets.size() + kSpeedPoints - 1) / kSpeedPoints);
  const std::size_t ticks = run.TicksPerBucket * group;
  const bool thinned = ticks > 1;
  double spanS = 0;
  if (thinned && !buckets.empty())
    spanS = (buckets.back().EndMs - buckets.front().StartMs) / 1000.0 /
            std::max<double>(1.0, std::ceil(static_cast<double>(buckets.size()) / static_cast<double>(group)));
  auto chart = NewChart(thinned ? "Roll speeds over time (line: mean over each " + Mm(spanS) +
                                      " s; band: lowest to highest)"
                                : "Roll speeds over time");
  auto* x = Axis("Simulated time (s)");
  auto* y = Axis("Speed (m/min)");
  chart->addAxis(x, Qt::AlignBottom);
  chart->addAxis(y, Qt::AlignLeft);
  double lo = INFINITY, hi = -INFINITY;
  for (std::size_t r = 0; r < rolls.size(); ++r) {
    const QColor c = PaletteColour(r);
    auto* mean = new QLineSeries;
    auto* upper = thinned ? new QLineSeries : nullptr;
    auto* lower = thinned ? new QLineSeries : nullptr;
    for (std::size_t g = 0; g < buckets.size(); g += group) {
      double sum = 0, mn = INFINITY, mx = -INFINITY;
      std::size_t n = 0;
      const std::size_t end = std::min(buckets.size(), g + group);
      for (std::size_t i = g; i < end; ++i) {
        const auto& b = buckets[i];
        if (r >= b.Min.size() || r >= b.Sum.size()) continue;
        sum += b.Sum[r];
        n += b.Ticks;
        mn = std::min(mn, b.Min[r]);
        mx = std::max(mx, b.Max[r]);
      }
      if (n == 0) continue;
      const double t = (buckets[g].StartMs + buckets[end - 1].EndMs) / 2000.0;
      mean->append(t, sum / static_cast<double>(n));
      if (upper) {
        upper->append(t, mx);
        lower->append(t, mn);
      }
      lo = std::min(lo, mn);
      hi = std::max(hi, mx);
    }
    if (upper) {
      auto* band = new QAreaSeries(upper, lower);
      QColor fill = c;
      fill.setAlpha(40);
      band->setBrush(fill);
      band->setPen(Qt::NoPen);
      Attach(*chart, band, x, y);
      for (QLegendMarker* m : chart->legend()->markers(band)) m->setVisible(false);
    }
    QPen pen(c);
    pen.setWidthF(1.6);
    pen.setStyle(PaletteDash(r));
    mean->setPen(pen);
    mean->setName(QString::fromStdString(rolls[r]));
    Attach(*chart, mean, x, y);
  }
  if (!buckets.empty()) RoundTicks(x, buckets.front().StartMs / 1000.0, buckets.back().EndMs / 1000.0, 10);
  if (own) *own = {lo, hi};
  if (shared) {
    lo = shared->Lo;
    hi = shared->Hi;
  }
  Pad(y, lo, hi);
  return chart;
}

/// "±300 m/min per s" for a limit of 300.
QString PlusMinus(double v) { return QString::fromUtf8("\u00b1") + Trimmed(v, 1) + " m/min per s"; }

/// The drives' accelerations: a strip a drive under the panel's title, each as
/// high as kAccStripHeight, the last with the time axis under it.
constexpr int kAccStripHeight = 86;
constexpr int kAccTitleHeight = 58;
constexpr int kAccAxisHeight = 46;
int AccelerationHeight(const batch::RunPicture& run) {
  return std::max(kChartHeight, kAccTitleHeight + static_cast<int>(run.DriveMaxAccMMinS.size()) * kAccStripHeight +
                                    kAccAxisHeight);
}

/// Each drive's acceleration in groups of buckets: the lowest and highest of
/// each group (a pixel's worth of ticks keeps its extremes, so no peak of an
/// hour's run is lost).
struct AccelerationBands {
  std::vector<std::vector<QPointF>> Upper, Lower;  ///< per drive
  double SpanS = 0;  ///< the time a group covers; 0: a point a tick
};
AccelerationBands BandsOf(const batch::RunPicture& run) {
  const std::vector<batch::AccelerationBucket>& buckets = run.AccBuckets;
  const std::size_t drives = run.DriveMaxAccMMinS.size();
  const std::size_t group = std::max<std::size_t>(1, (buckets.size() + kSpeedPoints - 1) / kSpeedPoints);
  AccelerationBands bands;
  bands.Upper.resize(drives);
  bands.Lower.resize(drives);
  if (run.TicksPerAccBucket * group > 1 && !buckets.empty())
    bands.SpanS = (buckets.back().EndMs - buckets.front().StartMs) / 1000.0 /
                  std::max<double>(1.0, std::ceil(static_cast<double>(buckets.size()) / static_cast<double>(group)));
  for (std::size_t g = 0; g < buckets.size(); g += group) {
    const std::size_t end = std::min(buckets.size(), g + group);
    const double t = (buckets[g].StartMs + buckets[end - 1].EndMs) / 2000.0;
    for (std::size_t r = 0; r < drives; ++r) {
      double mn = INFINITY, mx = -INFINITY;
      for (std::size_t i = g; i < end; ++i) {
        mn = std::min(mn, buckets[i].Min.at(r));
        mx = std::max(mx, buckets[i].Max.at(r));
      }
      // A value no drive gives (from a damaged description) is left out.
      if (!(mn <= mx) || !std::isfinite(mn) || !std::isfinite(mx) || !std::isfinite(t)) continue;
      bands.Upper[r].emplace_back(t, mx);
      bands.Lower[r].emplace_back(t, mn);
    }
  }
  return bands;
}

/// A limit is drawn when it lies within this many times the largest
/// acceleration; beyond, it would flatten them to a line, and is only named.
constexpr double kLimitReach = 4;

/// Each strip's half-height: the drive's largest acceleration and its limits
/// within reach of it. A strip a scale: one drive's jump from standstill at the
/// start would flatten every other's.
std::vector<double> AccelerationTops(const batch::RunPicture& run, const AccelerationBands& bands) {
  std::vector<double> tops;
  for (std::size_t r = 0; r < run.DriveMaxAccMMinS.size(); ++r) {
    double peak = 0;
    for (const QPointF& q : bands.Upper[r]) peak = std::max(peak, std::fabs(q.y()));
    for (const QPointF& q : bands.Lower[r]) peak = std::max(peak, std::fabs(q.y()));
    double top = peak;
    const double reach = std::max(peak, 1.0) * kLimitReach;
    for (double v : {run.DriveMaxAccMMinS[r], run.GripAccMMinS})
      if (std::isfinite(v) && v <= reach) top = std::max(top, v);
    tops.push_back(top > 0 ? top : 1.0);
  }
  return tops;
}

/// A physical line's drives, `height` px from `top`: under the title and the
/// key, a strip a drive on a symmetric scale of its own (`sharedTops`, when
/// given, are their half-heights), each drive's band in its colour against
/// its acceleration limit (dashed) and the grip's (dotted), its plot from
/// `plotLeft` to `plotRight` like the speed chart's above.
void PaintAccelerations(QPainter& p, const batch::RunPicture& run, int top, double plotLeft, double plotRight,
                        const std::vector<double>* sharedTops) {
  const AccelerationBands bands = BandsOf(run);
  const std::vector<double> tops = sharedTops ? *sharedTops : AccelerationTops(run, bands);
  const std::vector<double>& limits = run.DriveMaxAccMMinS;
  const std::size_t drives = limits.size();

  QFont titleFont = p.font();
  titleFont.setPointSizeF(12);
  titleFont.setBold(true);
  p.setFont(titleFont);
  p.setPen(QColor(60, 60, 60));
  p.drawText(QRect(0, top + 8, kPictureWidth, 24), Qt::AlignHCenter | Qt::AlignVCenter,
             bands.SpanS > 0 ? "Drive accelerations over time against their limits (band: lowest to highest over each " +
                                   Mm(bands.SpanS) + " s)"
                             : QString("Drive accelerations over time against their limits"));
  // The key: what the dashed and the dotted lines are.
  const bool alike = std::all_of(limits.begin(), limits.end(), [&](double v) { return v == limits.front(); });
  QStringList key;
  if (alike && std::isfinite(limits.front()))
    key << "dashed: the drive limit, " + PlusMinus(limits.front());
  else if (alike)
    key << "no drive limit";
  else
    key << "dashed: each drive's limit";
  if (std::isfinite(run.GripAccMMinS))
    key << "dotted: the grip, " + PlusMinus(run.GripAccMMinS) + " (faster, an item slips)";
  else
    key << "no grip limit";
  QFont body = p.font();
  body.setPointSizeF(9.5);
  body.setBold(false);
  p.setFont(body);
  key << "a limit far beyond a drive's accelerations is left off its strip";
  p.drawText(QRect(0, top + 32, kPictureWidth, 20), Qt::AlignHCenter | Qt::AlignVCenter, key.join("; "));

  double t0 = run.AccBuckets.empty() ? 0 : run.AccBuckets.front().StartMs / 1000.0;
  double t1 = run.AccBuckets.empty() ? 1 : run.AccBuckets.back().EndMs / 1000.0;
  if (!std::isfinite(t0) || !std::isfinite(t1) || !std::isfinite(t1 - t0) || !(t1 > t0)) {
    t0 = std::isfinite(t0) && std::fabs(t0) < 1e300 ? t0 : 0;
    t1 = t0 + 1;
  }
  const auto xOf = [&](double t) { return plotLeft + (t - t0) / (t1 - t0) * (plotRight - plotLeft); };
  QFont labels = body;
  labels.setPointSizeF(8.5);
  const QFontMetrics fm(labels);
  const double xStep = batch::RoundStep((t1 - t0) / 10);
  for (std::size_t r = 0; r < drives; ++r) {
    const double half = r < tops.size() ? tops[r] : 1.0;
    const double yTop = std::isfinite(half * 1.15) ? half * 1.15 : 1.0;
    const double yStep = batch::RoundStep(yTop / 3);
    // Within the strip's scale, or left off (the key says so).
    const double reach = yTop;
    const double stripTop = top + kAccTitleHeight + static_cast<double>(r) * kAccStripHeight;
    const QRectF plot(plotLeft, stripTop + 5, plotRight - plotLeft, kAccStripHeight - 10);
    const auto yOf = [&](double v) { return plot.center().y() - v / yTop * plot.height() / 2; };
    p.setFont(labels);
    // The grid and the value labels, round values on the common scale.
    // Round values a step apart, a few of them: the step is a third of the scale.
    for (int k = -static_cast<int>(std::floor(yTop / yStep)); k * yStep <= yTop + 1e-9 && k <= 10; ++k) {
      const double v = k * yStep;
      p.setPen(QPen(QColor(225, 225, 225), 1));
      p.drawLine(QPointF(plot.left(), yOf(v)), QPointF(plot.right(), yOf(v)));
      p.setPen(QColor(60, 60, 60));
      p.drawText(QRectF(plot.left() - 60, yOf(v) - fm.height() / 2.0, 54, fm.height()), Qt::AlignRight | Qt::AlignVCenter,
                 Trimmed(v, batch::StepDecimals(yStep)));
    }
    for (int k = 0; k <= 20; ++k) {
      const double t = (std::ceil(t0 / xStep) + k) * xStep;
      if (t > t1 + 1e-9) break;
      p.setPen(QPen(QColor(225, 225, 225), 1));
      p.drawLine(QPointF(xOf(t), plot.top()), QPointF(xOf(t), plot.bottom()));
    }
    p.save();
    p.setClipRect(plot);
    const QColor c = PaletteColour(r);
    QPolygonF band;
    for (const QPointF& q : bands.Upper[r]) band << QPointF(xOf(q.x()), yOf(q.y()));
    for (auto it = bands.Lower[r].rbegin(); it != bands.Lower[r].rend(); ++it) band << QPointF(xOf(it->x()), yOf(it->y()));
    QColor fill = c;
    fill.setAlpha(110);
    p.setBrush(fill);
    p.setPen(QPen(c, 1.0));
    p.drawPolygon(band);
    p.setBrush(Qt::NoBrush);
    const auto line = [&](double v, Qt::PenStyle style) {
      if (!std::isfinite(v) || v > reach) return;
      p.setPen(QPen(QColor(0, 0, 0), 1.4, style));
      for (int sign : {1, -1}) p.drawLine(QPointF(plot.left(), yOf(sign * v)), QPointF(plot.right(), yOf(sign * v)));
    };
    line(limits[r], Qt::DashLine);
    line(run.GripAccMMinS, Qt::DotLine);
    p.restore();
    p.setPen(QPen(QColor(120, 120, 120), 1));
    p.drawRect(plot);
    // The drive's name across the left margin, as an axis title.
    p.save();
    p.setPen(QColor(0, 0, 0));
    QFont name = body;
    name.setPointSizeF(10);
    p.setFont(name);
    p.translate(plot.left() - 66, plot.center().y());
    p.rotate(-90);
    p.drawText(QRectF(-plot.height() / 2 - 20, -16, plot.height() + 40, 18), Qt::AlignCenter,
               QString::fromStdString(run.RollNames.at(r)));
    p.restore();
    if (!alike && std::isfinite(limits[r])) {
      // Each drive its own limit: written at the strip's right end.
      p.setFont(body);
      p.setPen(QColor(0, 0, 0));
      p.drawText(QRectF(plot.right() + 8, plot.top(), kPictureWidth - plot.right() - 10, plot.height()),
                 Qt::AlignLeft | Qt::AlignVCenter,
                 "limit\n" + QString::fromUtf8("\u00b1") + Trimmed(limits[r], 1) + (limits[r] > reach ? " (off)" : ""));
    }
  }
  // The time axis under the last strip.
  const double axisTop = top + kAccTitleHeight + static_cast<double>(drives) * kAccStripHeight;
  p.setFont(labels);
  p.setPen(QColor(60, 60, 60));
  for (int k = 0; k <= 20; ++k) {
    const double t = (std::ceil(t0 / xStep) + k) * xStep;
    if (t > t1 + 1e-9) break;
    p.drawText(QRectF(xOf(t) - 40, axisTop, 80, fm.height()), Qt::AlignHCenter | Qt::AlignTop,
               Trimmed(t, batch::StepDecimals(xStep)));
  }
  QFont axisTitle = body;
  axisTitle.setPointSizeF(10);
  p.setFont(axisTitle);
  p.drawText(QRectF(plotLeft, axisTop + fm.height() + 2, plotRight - plotLeft, 20), Qt::AlignHCenter | Qt::AlignTop,
             "Simulated time (s); acceleration (m/min per s)");
}

std::unique_ptr<QChart> DistanceChart(const batch::RunPicture& run, const Span* shared = nullptr,
                                      Span* own = nullptr) {
  const double target = run.OutDistMm;
  auto chart = NewChart("Distance to the following item, per item");
  auto* x = Axis("Item (order of entry)");
  auto* y = Axis("Distance (mm)");
  chart->addAxis(x, Qt::AlignBottom);
  chart->addAxis(y, Qt::AlignLeft);

  // Few items read best as a line from one to the next, many as points.
  const bool points = run.Items.InputMm.size() > kItemsAsLine;
  const auto series = [points](const QString& name, const QColor& colour, double width) -> QXYSeries* {
    if (points) {
      auto* s = new QScatterSeries;
      s->setMarkerShape(QScatterSeries::MarkerShapeCircle);
      s->setMarkerSize(width * 2.2);
      s->setColor(colour);
      s->setBorderColor(colour);
      s->setName(name);
      return s;
    }
    auto* s = new QLineSeries;
    QPen pen(colour);
    pen.setWidthF(width);
    s->setPen(pen);
    s->setName(name);
    return s;
  };
  QXYSeries* in = series(points ? "input (one point per item)" : "input", QColor(150, 150, 150), 1.2);
  QXYSeries* out = series(points ? "output (one point per item)" : "output", PaletteColour(5), 1.6);

  double lo = target, hi = target;
  double firstMeasured = NAN;
  // The items come every Stride-th from the first: item i is number i * stride + 1.
  const batch::PictureItems& items = run.Items;
  const double stride = static_cast<double>(std::max<std::uint64_t>(1, items.Stride));
  for (std::size_t i = 0; i < items.InputMm.size(); ++i) {
    const double inputMm = items.InputMm[i], outputMm = items.OutputMm[i];
    const double n = static_cast<double>(i) * stride + 1;
    if (std::isfinite(inputMm)) {
      in->append(n, inputMm);
      lo = std::min(lo, inputMm);
      hi = std::max(hi, inputMm);
    }
    if (std::isfinite(outputMm)) {
      out->append(n, outputMm);
      lo = std::min(lo, outputMm);
      hi = std::max(hi, outputMm);
    }
    if (items.Measured[i] && std::isnan(firstMeasured)) firstMeasured = n;
  }
  const double last = std::max<double>(1.0, static_cast<double>(run.ItemsEntered));
  auto* tgt = new QLineSeries;
  tgt->setName("target " + QString::number(target) + " mm");
  QPen tPen(PaletteColour(4));
  tPen.setWidthF(1.4);
  tPen.setStyle(Qt::DashLine);
  tgt->setPen(tPen);
  tgt->append(1, target);
  tgt->append(last, target);

  // The target goes on top, dashed: on a good line the output lies on it and
  // would hide it.
  Attach(*chart, in, x, y);
  Attach(*chart, out, x, y);
  Attach(*chart, tgt, x, y);
  if (own) *own = {lo, hi};
  if (shared) {
    lo = shared->Lo;
    hi = shared->Hi;
  }
  Pad(y, lo, hi);
  IntegerTicks(x, last);
  x->setRange(1, last);
  if (std::isfinite(firstMeasured) && firstMeasured > 1) {
    auto* warm = new QLineSeries;
    warm->setName("end of warm-up");
    QPen wPen(QColor(0, 0, 0));
    wPen.setStyle(Qt::DotLine);
    wPen.setWidthF(1.2);
    warm->setPen(wPen);
    warm->append(firstMeasured, y->min());
    warm->append(firstMeasured, y->max());
    Attach(*chart, warm, x, y);
  }
  return chart;
}

/// The output errors of the measured items, mm.
std::vector<double> Errors(const batch::RunPicture& run) {
  std::vector<double> err;
  const batch::PictureItems& items = run.Items;
  for (std::size_t i = 0; i < items.OutputMm.size(); ++i)
    if (items.Measured[i]) err.push_back(items.OutputMm[i] - run.OutDistMm);
  return err;
}

std::vector<double> Tolerances(const batch::RunPicture& run) {
  std::vector<double> t;
  for (const batch::ToleranceShare& w : run.ErrorWithin) t.push_back(w.ToleranceMm);
  return t;
}

/// The bins and the highest count that compared runs' histograms share.
struct SharedBins {
  batch::Histogram Bins;
  double MostCount = 1;
};

/// With `shared`, the histogram counts in its bins and its count axis reaches its highest count.
std::unique_ptr<QChart> ErrorChart(const batch::RunPicture& run, const SharedBins* shared = nullptr,
                                   double* mostCount = nullptr) {
  const double target = run.OutDistMm;
  const std::vector<double> err = Errors(run);
  // Each item drawn stands for Stride items of the run.
  const int weight = static_cast<int>(std::max<std::uint64_t>(1, run.Items.Stride));

  auto chart = NewChart("Output error against " + QString::number(target) + " mm: " + QString::number(run.ItemsMeasured) +
                        " items, RMS " + Mm(run.ErrorRmsMm) + " mm, 95 % within " +
                        // Rounded up, a bound still holds: within 0.001 mm, not "within under 0.001".
                        (run.ErrorP95Mm > 0 && run.ErrorP95Mm < 0.0005 ? QString("0.001") : Mm(run.ErrorP95Mm)) +
                        " mm");
  auto* x = Axis("Output distance minus target (mm)");
  // Counts on a logarithmic axis: the few worst items stand out beside the thousands near 0.
  auto* y = new QLogValueAxis;
  y->setTitleText("Items (logarithmic)");
  {
    QFont f = y->titleFont();
    f.setPointSizeF(10);
    y->setTitleFont(f);
  }
  y->setGridLineColor(QColor(225, 225, 225));
  y->setBase(10);
  y->setLabelFormat("%.0f");
  y->setMinorTickCount(8);
  y->setMinorGridLineColor(QColor(242, 242, 242));
  chart->addAxis(x, Qt::AlignBottom);
  chart->addAxis(y, Qt::AlignLeft);

  const batch::Histogram hist = shared ? batch::BinLike(err, shared->Bins) : batch::PictureHistogram(err, Tolerances(run));
  const double width = hist.Width;
  const long long kLo = hist.First, kHi = hist.First + static_cast<long long>(hist.Counts.size()) - 1;
  std::vector<int> counts = hist.Counts;
  for (int& c : counts) c *= weight;
  const std::size_t below = hist.Below * static_cast<std::size_t>(weight),
                    above = hist.Above * static_cast<std::size_t>(weight);
  // Bars stand on a floor under 1, where a log axis has room: an empty bin shows no bar, a single item does.
  constexpr double kFloor = 0.6;
  const auto bars = [&](const std::vector<std::pair<double, int>>& at, const QColor& colour, const QString& name) {
    auto* upper = new QLineSeries;
    auto* lower = new QLineSeries;
    for (const auto& [x0, c] : at) {
      const double h = c > 0 ? c : kFloor;
      upper->append(x0, kFloor);
      upper->append(x0, h);
      upper->append(x0 + width, h);
      upper->append(x0 + width, kFloor);
      lower->append(x0, kFloor);
      lower->append(x0 + width, kFloor);
    }
    auto* area = new QAreaSeries(upper, lower);
    area->setName(name);
    QColor fill = colour;
    fill.setAlpha(170);
    area->setBrush(fill);
    QPen pen(colour);
    pen.setWidthF(1.0);
    area->setPen(pen);
    Attach(*chart, area, x, y);
    for (QLegendMarker* m : chart->legend()->markers(area)) m->setShape(QLegend::MarkerShapeRectangle);
  };
  int most = 1;
  std::vector<std::pair<double, int>> inside;
  for (long long k = kLo; k <= kHi; ++k) {
    const int c = counts.at(static_cast<std::size_t>(k - kLo));
    most = std::max(most, c);
    inside.emplace_back((static_cast<double>(k) - 0.5) * width, c);
  }
  bars(inside, PaletteColour(5), "items per " + Mm(width) + " mm");
  // What lies beyond the bins, as one bar at each end a bin apart, with its count and reach.
  const double lowEdge = hist.Low(), highEdge = hist.High();
  if (below + above > 0) {
    const auto [minIt, maxIt] = std::minmax_element(err.begin(), err.end());
    QStringList parts;
    std::vector<std::pair<double, int>> ends;
    if (below > 0) {
      ends.emplace_back(lowEdge - 2 * width, static_cast<int>(below));
      parts << QString("%1 below %2 mm, down to %3 mm").arg(below).arg(Mm(lowEdge), Mm(*minIt));
    }
    if (above > 0) {
      ends.emplace_back(highEdge + width, static_cast<int>(above));
      parts << QString("%1 above %2 mm, up to %3 mm").arg(above).arg(Mm(highEdge), Mm(*maxIt));
    }
    for (const auto& e : ends) most = std::max(most, e.second);
    bars(ends, PaletteColour(4), "beyond the axis, drawn at its ends: " + parts.join("; "));
  }
  if (mostCount) *mostCount = most;
  const double top = shared ? shared->MostCount : most;
  y->setRange(kFloor, std::max(2.0, top * 2));

  double xLo = lowEdge - 3 * width, xHi = highEdge + 3 * width;
  RoundTicks(x, xLo, xHi, 10);

  // The tolerances inside the plotted range, each pair in its own colour and
  // dash, and the legend shows them as lines.
  // Below the chart, where the longer entries leave the plot its width.
  chart->legend()->setAlignment(Qt::AlignBottom);
  const Qt::PenStyle styles[] = {Qt::DashLine, Qt::DotLine, Qt::DashDotLine};
  const QColor colours[] = {PaletteColour(0), PaletteColour(6), PaletteColour(1)};
  std::size_t k = 0;
  for (const auto& [tol, share] : run.ErrorWithin) {
    if (tol > std::max(std::fabs(x->min()), std::fabs(x->max()))) continue;
    QPen p(colours[k % std::size(colours)]);
    p.setStyle(styles[k % std::size(styles)]);
    ++k;
    p.setWidthF(1.6);
    for (int sign : {-1, 1}) {
      auto* l = new QLineSeries;
      l->setPen(p);
      l->append(sign * tol, y->min());
      l->append(sign * tol, y->max());
      Attach(*chart, l, x, y);
      if (sign < 0)
        chart->legend()->markers(l).value(0)->setVisible(false);
      else
        l->setName(QString::fromUtf8("\u00b1") + QString::number(tol) + " mm: " + Percent(share) + " %");
    }
  }
  return chart;
}

QString Header(const batch::RunPicture& run) {
  const QString vel = run.MaxVelMMin == 0 ? QString("0 m/min (no correction)") : QString("%1 m/min").arg(run.MaxVelMMin);
  const QString acc =
      run.MaxAccMMinS == 0 ? QString("no acceleration limit") : QString("%1 m/min per s").arg(run.MaxAccMMinS);
  QString h = QString("%1 driven rolls; input %2 \u00b1 %3 mm at %4 m/min; output %5 mm at %6 m/min; "
                      "limits %7, %8; step %9 ms")
                  .arg(run.Rolls)
                  .arg(run.MeanDistMm)
                  .arg(run.VarDistMm)
                  .arg(run.InSpeedMMin)
                  .arg(run.OutDistMm)
                  .arg(run.OutSpeedMMin)
                  .arg(vel)
                  .arg(acc)
                  .arg(QString::number(run.StepMs, 'g', 6));
  QString line2 = QString("%1 s simulated, warm-up to %2 s; %3 items entered, %4 measured; ")
                      .arg(Trimmed(run.SimTimeS, 1), Trimmed(run.WarmupEndS, 1))
                      .arg(run.ItemsEntered)
                      .arg(run.ItemsMeasured);
  line2 += run.TraceDistances ? QString("recorded trace of %1 distances").arg(*run.TraceDistances)
                              : QString("random input, seed %1").arg(run.Seed);
  return h + "\n" + line2;
}

/// The ranges that compared runs' charts share: speeds, distances, and the
/// errors' bins and counts.
struct SharedSpans {
  Span Speed, Distance;
  SharedBins Error;
  std::vector<double> AccelerationTops;  ///< each strip's half-height; empty: no run has drives
};

SharedSpans SpansOf(const std::vector<batch::RunPicture>& runs) {
  SharedSpans all;
  std::vector<double> errors, tolerances;
  for (const batch::RunPicture& run : runs) {
    Span s, d;
    SpeedChart(run, nullptr, &s);
    DistanceChart(run, nullptr, &d);
    all.Speed.Add(s);
    all.Distance.Add(d);
    if (HasDrives(run)) {
      const std::vector<double> tops = AccelerationTops(run, BandsOf(run));
      all.AccelerationTops.resize(std::max(all.AccelerationTops.size(), tops.size()), 0.0);
      for (std::size_t r = 0; r < tops.size(); ++r) all.AccelerationTops[r] = std::max(all.AccelerationTops[r], tops[r]);
    }
    for (double e : Errors(run)) errors.push_back(e);
    for (double t : Tolerances(run)) tolerances.push_back(t);
  }
  // The bins of all the runs' errors together, so that a bar of one stands beside the same bar of another.
  all.Error.Bins = batch::PictureHistogram(errors, tolerances);
  for (const batch::RunPicture& run : runs) {
    double most = 1;
    ErrorChart(run, &all.Error, &most);
    all.Error.MostCount = std::max(all.Error.MostCount, most);
  }
  return all;
}

/// One run's picture with its top edge at `top`, headed by `title`; with
/// `shared`, its charts span those ranges.
void Paint(QPainter& p, const batch::RunPicture& run, int top, const QString& title,
           const SharedSpans* shared = nullptr) {
  p.fillRect(QRect(0, top, kPictureWidth, PictureHeight(run)), Qt::white);

  QFont titleFont = p.font();
  titleFont.setPointSizeF(14);
  titleFont.setBold(true);
  p.setFont(titleFont);
  p.setPen(Qt::black);
  p.drawText(QRect(20, top + 8, kPictureWidth - 40, 28), Qt::AlignLeft | Qt::AlignVCenter, title);
  QFont body = p.font();
  body.setPointSizeF(9.5);
  body.setBold(false);
  p.setFont(body);
  p.drawText(QRect(20, top + 34, kPictureWidth - 40, kHeaderHeight - 34), Qt::AlignLeft | Qt::AlignTop, Header(run));

  std::unique_ptr<QChart> charts[] = {SpeedChart(run, shared ? &shared->Speed : nullptr),
                                      DistanceChart(run, shared ? &shared->Distance : nullptr),
                                      ErrorChart(run, shared ? &shared->Error : nullptr)};
  int y = top + kHeaderHeight;
  for (int i = 0; i < 3; ++i) {
    // The scene owns the chart while it is drawn and gives it back before it goes.
    QGraphicsScene scene;
    QChart* chart = charts[i].get();
    scene.addItem(chart);
    chart->resize(kPictureWidth, kChartHeight);
    chart->layout()->activate();
    const QRectF target(0, y, kPictureWidth, kChartHeight);
    scene.render(&p, target, QRectF(0, 0, kPictureWidth, kChartHeight));
    const QRectF plot = chart->plotArea();
    scene.removeItem(chart);
    y += kChartHeight;
    // The drives' accelerations under the speeds they come from, on the same time axis.
    if (i == 0 && HasDrives(run)) {
      PaintAccelerations(p, run, y, plot.left(), plot.right(), shared ? &shared->AccelerationTops : nullptr);
      y += AccelerationHeight(run);
    }
  }
}

/// Draws run pictures `height` px high in all, one below the other, with
/// `paint` and returns the file's bytes.
template <class PaintFn>
std::string Draw(const std::string& format, int height, const QString& description, PaintFn paint) {
  const QSize size(kPictureWidth, height);
  return PictureBytes(
      format, size, "Quillmere batch run", description,
      [&paint](QPainter& p) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        paint(p);
      },
      "--plot");
}

}  // namespace

std::string DrawPlot(const std::string& format, const batch::RunPicture& run) {
  batch::CheckDescription(run);
  return Draw(format, PictureHeight(run),
              HasDrives(run) ? "Roll speeds, drive accelerations, distances per item and output error"
                             : "Roll speeds, distances per item and output error",
              [&run](QPainter& p) { Paint(p, run, 0, "Quillmere batch run"); });
}

std::vector<batch::Histogram> ComparedErrorBins(const std::vector<batch::RunPicture>& runs) {
  const SharedSpans shared = SpansOf(runs);
  std::vector<batch::Histogram> bins;
  for (const batch::RunPicture& run : runs) bins.push_back(batch::BinLike(Errors(run), shared.Error.Bins));
  return bins;
}

std::string DrawComparePlot(const std::string& format, const std::vector<batch::RunPicture>& runs) {
  int height = 0;
  for (const batch::RunPicture& run : runs) {
    batch::CheckDescription(run);
    height += PictureHeight(run);
  }
  return Draw(format, std::max(height, kHeaderHeight + 3 * kChartHeight),
              "Roll speeds, distances per item and output error of each corrector on the identical input",
              [&runs](QPainter& p) {
                // One scale for all: a curve that lies higher is a faster roll.
                const SharedSpans shared = SpansOf(runs);
                int top = 0;
                for (std::size_t i = 0; i < runs.size(); ++i) {
                  const batch::RunPicture& run = runs[i];
                  const QString title = QString("Quillmere batch run, %1 corrector (%2 of %3)")
                                            .arg(QString::fromStdString(run.Corrector))
                                            .arg(i + 1)
                                            .arg(runs.size());
                  Paint(p, run, top, title, &shared);
                  if (i > 0) {
                    // A rule between the runs, so the eye sees where one ends.
                    p.setPen(QPen(QColor(120, 120, 120), 2));
                    p.drawLine(0, top, kPictureWidth, top);
                  }
                  top += PictureHeight(run);
                }
              });
}

}  // namespace batchplot
