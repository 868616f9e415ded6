#include "plot/batch_plot.h"
#include "plot/palette.h"
#include "plot/picture_bytes.h"

#include "analysis/histogram.h"

#include <QImage>
#include <QPainter>
#include <QFontMetricsF>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace batchplot {

namespace {

constexpr int kWidth = 1200;
constexpr int kHeight = 760;
// The plotting area inside the page.
constexpr int kLeft = 110, kTop = 96, kRight = 150, kBottom = 90;

bool IsShare(const std::string& name) { return name.size() > 6 && name.compare(name.size() - 6, 6, "_share") == 0; }

/// A share as a percentage, anything else as it is.
double Shown(const batch::SweepPicture& pic, double v) { return IsShare(pic.Metric) ? v * 100 : v; }

/// An end of the seeds' band as drawn: an interval around a share can pass 0 or
/// 100 %, which no share can; the files keep the interval as computed.
double BandEnd(const batch::SweepPicture& pic, double v) {
  const double s = Shown(pic, v);
  return IsShare(pic.Metric) ? std::clamp(s, 0.0, 100.0) : s;
}

QString MetricTitle(const batch::SweepPicture& pic) {
  if (!pic.MetricTitle.empty()) return QString::fromStdString(pic.MetricTitle);
  QString t = QString::fromStdString(pic.Metric);
  if (IsShare(pic.Metric)) t += " (%)";
  if (pic.Seeds > 1) t = "mean " + t;
  return t;
}

QString AxisTitle(const batch::SweepPicture& pic, std::size_t axis) {
  return QString::fromStdString(axis < pic.AxisTitles.size() ? pic.AxisTitles[axis] : pic.Axes.at(axis));
}

/// A title inside a sentence: "over correction acceleration limit", but "RMS" stays.
QString InSentence(QString t) {
  if (t.size() > 1 && t[0].isUpper() && !t[1].isUpper()) t[0] = t[0].toLower();
  return t;
}

/// The target as the reader checks it: "at least 99 %".
QString TargetText(const batch::SweepPicture& pic) {
  const double t = Shown(pic, pic.Target);
  return QString(pic.TargetAtLeast ? "at least " : "at most ") + Trimmed(t, 4) + (IsShare(pic.Metric) ? " %" : "");
}

/// How a point is judged against the target, for the note under the picture.
QString JudgedBy(const batch::SweepPicture& pic) {
  if (pic.Seeds > 1)
    return QString("by the %1 end of its 95 % interval over %2 seeds").arg(pic.TargetAtLeast ? "lower" : "upper").arg(pic.Seeds);
  return "by its value";
}

/// Round ticks (1, 2 or 5 times a power of ten) from below `lo` to above `hi`.
std::vector<double> NiceTicks(double lo, double hi, int wanted) {
  if (!(hi > lo)) {
    const double pad = std::max(1.0, std::fabs(lo) * 0.1);
    lo -= pad;
    hi += pad;
  }
  const double step = batch::RoundStep((hi - lo) / wanted);
  std::vector<double> t;
  for (double v = std::floor(lo / step) * step; v <= std::ceil(hi / step) * step + step * 1e-9; v += step)
    t.push_back(std::fabs(v) < step * 1e-9 ? 0.0 : v);
  return t;
}

QString TickText(double v) { return QString::number(v, 'g', 6); }

/// The note under the picture: what the marks and the "±" mean.
void Footer(QPainter& p, const QStringList& lines) {
  if (lines.isEmpty()) return;
  QFont f = p.font();
  f.setPointSizeF(9.5);
  f.setBold(false);
  p.setFont(f);
  p.setPen(Qt::black);
  p.drawText(QRect(24, kHeight - 44, kWidth - 48, 42), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap,
             lines.join("; "));
}

void Header(QPainter& p, const batch::SweepPicture& pic, const QString& what) {
  QFont title = p.font();
  title.setPointSizeF(15);
  title.setBold(true);
  // A long title in a smaller type rather than cut at the page's edge.
  while (title.pointSizeF() > 10 && QFontMetricsF(title).horizontalAdvance(what) > kWidth - 48)
    title.setPointSizeF(title.pointSizeF() - 0.5);
  p.setFont(title);
  p.setPen(Qt::black);
  p.drawText(QRect(24, 12, kWidth - 48, 32), Qt::AlignLeft | Qt::AlignVCenter, what);
  QFont body = p.font();
  body.setPointSizeF(9.5);
  body.setBold(false);
  p.setFont(body);
  QString sub = QString::fromStdString(pic.Subtitle);
  p.drawText(QRect(24, 46, kWidth - 48, 40), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, sub);
}

/// The line picture's x setting and, with a series, the setting per line.
struct LineAxes {
  std::size_t X = 0;
  std::optional<std::size_t> Series;
  std::size_t Lines(const batch::SweepPicture& pic) const { return Series ? pic.AxisValues[*Series].size() : 1; }
  /// The combination of x value `i` on line `l`, the first axis varying slowest.
  std::size_t Cell(const batch::SweepPicture& pic, std::size_t i, std::size_t l) const {
    if (!Series) return i;
    return X == 0 ? i * pic.AxisValues[1].size() + l : l * pic.AxisValues[1].size() + i;
  }
};

LineAxes LineAxesOf(const batch::SweepPicture& pic) {
  LineAxes a;
  if (pic.Series) {
    a.Series = *pic.Series;
    a.X = 1 - *pic.Series;
  }
  return a;
}

/// The figure's axis: round ticks about every value, band and target.
std::vector<double> ValueTicks(const batch::SweepPicture& pic) {
  double lo = INFINITY, hi = -INFINITY;
  const auto take = [&](double v) {
    if (!std::isfinite(v)) return;
    lo = std::min(lo, BandEnd(pic, v));
    hi = std::max(hi, BandEnd(pic, v));
  };
  for (std::size_t i = 0; i < pic.Value.size(); ++i)
    for (double v : {pic.Value[i], pic.Low[i], pic.High[i]}) take(v);
  take(pic.Target);
  take(pic.SpanLow);
  take(pic.SpanHigh);
  if (!std::isfinite(lo)) lo = hi = 0;
  std::vector<double> t = NiceTicks(lo, hi, 6);
  // A share's axis ends at 100 % (or 0 %), where its values end.
  if (IsShare(pic.Metric)) {
    while (t.size() > 2 && t.back() > 100 + 1e-9 && t[t.size() - 2] >= hi - 1e-9) t.pop_back();
    while (t.size() > 2 && t.front() < -1e-9 && t[1] <= lo + 1e-9) t.erase(t.begin());
  }
  return t;
}

/// One swept setting, or two with one of them as a line per value: the figure
/// as lines with their points, the seeds' bands, and the target.
void DrawLine(QPainter& p, const batch::SweepPicture& pic) {
  const LineAxes axes = LineAxesOf(pic);
  const std::vector<double>& xs = pic.AxisValues.at(axes.X);
  QString what = MetricTitle(pic) + " over " + InSentence(AxisTitle(pic, axes.X));
  if (axes.Series) what += ", per " + InSentence(AxisTitle(pic, *axes.Series));
  Header(p, pic, what);
  const bool legend = axes.Series.has_value();
  const QRectF area(kLeft, kTop, kWidth - kLeft - (legend ? kRight + 40 : 40), kHeight - kTop - kBottom - 10);

  const std::vector<double> yt = ValueTicks(pic);
  const double y0 = yt.front(), y1 = yt.back();
  const double x0 = xs.front(), x1 = xs.size() > 1 ? xs.back() : xs.front() + 1;
  const double xPad = (x1 - x0) * 0.04;
  auto X = [&](double x) { return area.left() + (x - (x0 - xPad)) / (x1 - x0 + 2 * xPad) * area.width(); };
  auto Y = [&](double y) { return area.bottom() - (y - y0) / (y1 - y0) * area.height(); };

  QFont small = p.font();
  small.setPointSizeF(9);
  p.setFont(small);
  // Grid and ticks.
  const int yDecimals = yt.size() > 1 ? batch::StepDecimals(yt[1] - yt[0]) : 0;
  for (double t : yt) {
    p.setPen(QPen(QColor(225, 225, 225), 1));
    p.drawLine(QPointF(area.left(), Y(t)), QPointF(area.right(), Y(t)));
    p.setPen(Qt::black);
    p.drawText(QRectF(area.left() - 80, Y(t) - 10, 72, 20), Qt::AlignRight | Qt::AlignVCenter, Trimmed(t, yDecimals));
  }
  const std::vector<double> xt = xs.size() <= 16 ? xs : NiceTicks(x0, x1, 8);
  for (double t : xt) {
    if (t < x0 - xPad || t > x1 + xPad) continue;
    p.setPen(QPen(QColor(235, 235, 235), 1));
    p.drawLine(QPointF(X(t), area.top()), QPointF(X(t), area.bottom()));
    p.setPen(Qt::black);
    p.drawText(QRectF(X(t) - 50, area.bottom() + 6, 100, 20), Qt::AlignHCenter | Qt::AlignTop, TickText(t));
  }
  p.setPen(QPen(Qt::black, 1));
  p.drawRect(area);
  QFont label = p.font();
  label.setPointSizeF(10.5);
  p.setFont(label);
  p.drawText(QRectF(area.left(), area.bottom() + 30, area.width(), 24), Qt::AlignHCenter, AxisTitle(pic, axes.X));
  p.save();
  p.translate(28, area.center().y());
  p.rotate(-90);
  p.drawText(QRectF(-area.height() / 2, -12, area.height(), 24), Qt::AlignCenter, MetricTitle(pic));
  p.restore();

  const bool target = !std::isnan(pic.Target);
  p.setRenderHint(QPainter::Antialiasing);
  if (target) {
    QPen tp(PaletteColour(4), 1.8);
    tp.setStyle(Qt::DashLine);
    p.setPen(tp);
    const double y = Y(Shown(pic, pic.Target));
    p.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
    p.setFont(small);
    // Above the line, or below it where the frame's top is too near.
    const QRectF box = y - 22 < area.top() ? QRectF(area.left() + 8, y + 3, area.width() - 16, 18)
                                           : QRectF(area.left() + 8, y - 21, area.width() - 16, 18);
    p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, "target: " + TargetText(pic));
  }
  bool anySkipped = false;
  for (std::size_t l = 0; l < axes.Lines(pic); ++l) {
    // The first palette colour is black, kept for the frame and the text.
    const QColor colour = axes.Series ? PaletteColour(l + 1) : PaletteColour(5);
    QColor bandColour = colour;
    bandColour.setAlpha(axes.Series ? 40 : 60);
    // Runs of neighbouring points with a value; a skipped combination breaks the line.
    std::vector<std::vector<std::size_t>> runs(1);
    for (std::size_t i = 0; i < xs.size(); ++i) {
      if (std::isfinite(pic.Value.at(axes.Cell(pic, i, l))))
        runs.back().push_back(i);
      else if (!runs.back().empty())
        runs.emplace_back();
    }
    for (const auto& run : runs) {
      if (run.empty()) continue;
      if (pic.Seeds > 1) {
        QPainterPath band;
        bool started = false;
        for (std::size_t i : run) {
          const double h = pic.High[axes.Cell(pic, i, l)];
          if (!std::isfinite(h)) continue;
          const QPointF pt(X(xs[i]), Y(BandEnd(pic, h)));
          if (!started) band.moveTo(pt); else band.lineTo(pt);
          started = true;
        }
        for (auto it = run.rbegin(); it != run.rend(); ++it) {
          const double lo = pic.Low[axes.Cell(pic, *it, l)];
          if (std::isfinite(lo)) band.lineTo(QPointF(X(xs[*it]), Y(BandEnd(pic, lo))));
        }
        band.closeSubpath();
        p.fillPath(band, bandColour);
      }
      QPainterPath line;
      const auto at = [&](std::size_t i) { return QPointF(X(xs[i]), Y(Shown(pic, pic.Value[axes.Cell(pic, i, l)]))); };
      line.moveTo(at(run.front()));
      for (std::size_t i : run) line.lineTo(at(i));
      p.setPen(QPen(colour, 2.2));
      p.setBrush(Qt::NoBrush);
      p.drawPath(line);
      // A filled point meets the target, a hollow one does not.
      for (std::size_t i : run) {
        const std::optional<bool> meets = batch::MeetsTarget(pic, axes.Cell(pic, i, l));
        p.setPen(QPen(colour, 2));
        p.setBrush(meets && !*meets ? QBrush(Qt::white) : QBrush(colour));
        p.drawEllipse(at(i), meets ? 5.5 : 4.5, meets ? 5.5 : 4.5);
      }
    }
    // Skipped combinations as crosses on the axis, so a gap is not read as no data asked for.
    p.setPen(QPen(colour, 2));
    for (std::size_t i = 0; i < xs.size(); ++i)
      if (!std::isfinite(pic.Value.at(axes.Cell(pic, i, l)))) {
        anySkipped = true;
        const QPointF c(X(xs[i]), area.bottom() - 10 - 14 * static_cast<double>(l));
        p.drawLine(c + QPointF(-6, -6), c + QPointF(6, 6));
        p.drawLine(c + QPointF(-6, 6), c + QPointF(6, -6));
      }
    if (legend) {
      const double y = area.top() + 50 + 24 * static_cast<double>(l);
      p.setPen(QPen(colour, 2.2));
      p.drawLine(QPointF(area.right() + 16, y), QPointF(area.right() + 44, y));
      p.setBrush(colour);
      p.drawEllipse(QPointF(area.right() + 30, y), 4.5, 4.5);
      p.setFont(small);
      p.setPen(Qt::black);
      p.drawText(QRectF(area.right() + 50, y - 10, kWidth - area.right() - 54, 20), Qt::AlignLeft | Qt::AlignVCenter,
                 QString::fromStdString(pic.Axes[*axes.Series]) + " " + TickText(pic.AxisValues[*axes.Series][l]));
    }
  }
  if (legend) {
    p.setFont(small);
    p.setPen(Qt::black);
    p.drawText(QRectF(area.right() + 16, area.top(), kWidth - area.right() - 20, 36),
               Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, AxisTitle(pic, *axes.Series));
  }
  p.setFont(small);
  p.setPen(Qt::black);
  if (anySkipped)
    p.drawText(QRectF(area.left() + 8, area.top() + 6, area.width() - 16, 20), Qt::AlignRight,
               pic.MissingText.empty() ? QString("x: no figure for the combination (its row says why)")
                                       : "x: " + QString::fromStdString(pic.MissingText));
  QStringList notes;
  if (target) notes << "filled point: meets the target " + TargetText(pic) + " " + JudgedBy(pic) + "; hollow: does not";
  if (pic.Seeds > 1) notes << "band: 95 % confidence interval of the mean";
  if (!pic.Note.empty()) notes << QString::fromStdString(pic.Note);
  Footer(p, notes);
}

/// Where a value sits on the colour scale. A share near 100 % is placed by
/// the share it misses, on a logarithmic scale, so that 99 and 99.9 % are as
/// far apart as 90 and 99 % and the top of a good grid is not one colour.
struct ColourScale {
  bool ByMisses = false;
  double Lo = 0, Hi = 1;  ///< as drawn (a share in %)
  static double Misses(double pc) { return -std::log10(std::max(100 - pc, 0.01) / 100); }
  double At(double v) const {
    const double a = ByMisses ? Misses(Lo) : Lo, b = ByMisses ? Misses(Hi) : Hi;
    const double x = ByMisses ? Misses(v) : v;
    return b > a ? (x - a) / (b - a) : 0.5;
  }
};

ColourScale ScaleOf(const batch::SweepPicture& pic) {
  ColourScale s;
  double lo = INFINITY, hi = -INFINITY;
  for (double v : pic.Value)
    if (std::isfinite(v)) {
      lo = std::min(lo, Shown(pic, v));
      hi = std::max(hi, Shown(pic, v));
    }
  if (!std::isfinite(lo)) lo = hi = 0;
  s.Lo = lo;
  s.Hi = hi;
  s.ByMisses = IsShare(pic.Metric) && hi >= 95 && hi > lo;
  return s;
}

/// A cell's value with the digits that keep it on its side of the target and
/// of 100 %: 98.96 % is not written 99.0 beside a target of 99 %.
QString CellText(const batch::SweepPicture& pic, double v, std::size_t cell, const ColourScale& scale) {
  if (!std::isfinite(v)) return QString();
  const double s = Shown(pic, v);
  const double a = std::max(std::fabs(scale.Lo), std::fabs(scale.Hi));
  // One number of decimals for the whole map, more only where a cell needs them.
  int d = IsShare(pic.Metric) ? (scale.Hi >= 90 ? 2 : 1) : a >= 100 ? 0 : a >= 10 ? 1 : a >= 1 ? 2 : 3;
  const std::optional<bool> meets = batch::MeetsTarget(pic, cell);
  const double t = Shown(pic, pic.Target);
  for (; d < 5; ++d) {
    const double r = QString::number(s, 'f', d).toDouble();
    const bool pastFull = IsShare(pic.Metric) && ((r >= 100 && s < 100) || (r <= 0 && s > 0));
    // Only the value itself can be read against the target; with seeds the bound decides and the mark says so.
    const bool crosses = meets && pic.Seeds <= 1 && ((pic.TargetAtLeast ? r >= t : r <= t) != *meets);
    if (!pastFull && !crosses) break;
  }
  return QString::number(s, 'f', d);
}

/// Two swept settings: a heat map with the first down the side and the second
/// along the bottom, the values in the cells and the colour scale beside.
void DrawHeatMap(QPainter& p, const batch::SweepPicture& pic) {
  const std::vector<double>& rows = pic.AxisValues.at(0);
  const std::vector<double>& cols = pic.AxisValues.at(1);
  Header(p, pic,
         MetricTitle(pic) + " over " + InSentence(AxisTitle(pic, 0)) + " and " + InSentence(AxisTitle(pic, 1)));
  const QRectF area(kLeft, kTop, kWidth - kLeft - kRight - 30, kHeight - kTop - kBottom - 10);
  const double cw = area.width() / static_cast<double>(cols.size());
  const double ch = area.height() / static_cast<double>(rows.size());
  const ColourScale scale = ScaleOf(pic);
  const bool target = !std::isnan(pic.Target);

  QFont cell = p.font();
  cell.setPointSizeF(std::clamp(std::min(cw, ch) / 5.0, 6.0, 11.0));
  // A value in a cell too small for its text is a speck; the colour scale
  // and the file give it then.
  constexpr double kLabelWidth = 34, kLabelHeight = 12;
  const bool labelled = cw >= kLabelWidth && ch >= kLabelHeight;
  bool anyBand = false;
  for (std::size_t r = 0; r < rows.size(); ++r)
    for (std::size_t c = 0; c < cols.size(); ++c) {
      const std::size_t i = r * cols.size() + c;
      const double v = pic.Value.at(i);
      // The first setting grows upwards, as on any y axis.
      const QRectF box(area.left() + static_cast<double>(c) * cw, area.bottom() - static_cast<double>(r + 1) * ch, cw,
                       ch);
      if (!std::isfinite(v)) {
        p.fillRect(box, QColor(235, 235, 235));
        if (!labelled) continue;
        p.setPen(QColor(150, 150, 150));
        p.setFont(cell);
        p.drawText(box, Qt::AlignCenter, "no figure");
        continue;
      }
      const QColor col = SequentialColour(scale.At(Shown(pic, v)));
      p.fillRect(box, col);
      const std::optional<bool> meets = batch::MeetsTarget(pic, i);
      if (meets && *meets) {
        // A frame that shows on dark and light cells alike.
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(Qt::black, 3));
        p.drawRect(box.adjusted(2.5, 2.5, -2.5, -2.5));
        p.setPen(QPen(Qt::white, 1));
        p.drawRect(box.adjusted(4.5, 4.5, -4.5, -4.5));
      }
      if (!labelled) continue;
      const double luma = 0.299 * col.red() + 0.587 * col.green() + 0.114 * col.blue();
      p.setPen(luma > 120 ? Qt::black : Qt::white);
      p.setFont(cell);
      QString text = CellText(pic, v, i, scale);
      if (meets && *meets) text += QString::fromUtf8(" \u2713");
      if (pic.Seeds > 1 && std::isfinite(pic.Low.at(i)) && std::isfinite(pic.High.at(i)) && ch > 34) {
        const double half = (BandEnd(pic, pic.High[i]) - BandEnd(pic, pic.Low[i])) / 2;
        text += "\n\u00b1" + QString::number(half, 'f', IsShare(pic.Metric) ? 2 : 3);
        anyBand = true;
      }
      p.drawText(box, Qt::AlignCenter, text);
    }
  p.setPen(QPen(Qt::white, 1));
  // Lines between cells only while they leave the cells visible.
  for (std::size_t c = 1; cw >= 4 && c < cols.size(); ++c)
    p.drawLine(QPointF(area.left() + static_cast<double>(c) * cw, area.top()),
               QPointF(area.left() + static_cast<double>(c) * cw, area.bottom()));
  for (std::size_t r = 1; ch >= 4 && r < rows.size(); ++r)
    p.drawLine(QPointF(area.left(), area.top() + static_cast<double>(r) * ch),
               QPointF(area.right(), area.top() + static_cast<double>(r) * ch));

  QFont small = p.font();
  small.setPointSizeF(9);
  p.setFont(small);
  p.setPen(Qt::black);
  // Label every cell while there is room, else every k-th.
  const std::size_t colEvery = std::max<std::size_t>(1, static_cast<std::size_t>(std::ceil(48.0 / cw)));
  const std::size_t rowEvery = std::max<std::size_t>(1, static_cast<std::size_t>(std::ceil(18.0 / ch)));
  for (std::size_t c = 0; c < cols.size(); c += colEvery)
    p.drawText(QRectF(area.left() + static_cast<double>(c) * cw, area.bottom() + 6, cw, 20), Qt::AlignHCenter,
               TickText(cols[c]));
  for (std::size_t r = 0; r < rows.size(); r += rowEvery)
    // A box of a text's height about the row's middle, however thin the row.
    p.drawText(QRectF(area.left() - 80, area.bottom() - (static_cast<double>(r) + 0.5) * ch - 9, 72, 18),
               Qt::AlignRight | Qt::AlignVCenter, TickText(rows[r]));
  QFont label = p.font();
  label.setPointSizeF(10.5);
  p.setFont(label);
  p.drawText(QRectF(area.left(), area.bottom() + 30, area.width(), 24), Qt::AlignHCenter, AxisTitle(pic, 1));
  p.save();
  p.translate(28, area.center().y());
  p.rotate(-90);
  p.drawText(QRectF(-area.height() / 2, -12, area.height(), 24), Qt::AlignCenter, AxisTitle(pic, 0));
  p.restore();

  if (!labelled)
    p.drawText(QRectF(area.left(), area.top() - 22, area.width(), 20), Qt::AlignRight,
               QString("%1 x %2 cells, too small to hold their values: read them on the colour scale; "
                       "grey: no figure (its row says why)")
                   .arg(rows.size())
                   .arg(cols.size()));
  // The colour scale, with its name and unit beside it.
  const QRectF bar(area.right() + 30, area.top(), 24, area.height());
  const double lo = scale.Lo, hi = scale.Hi;
  for (int i = 0; i < static_cast<int>(bar.height()); ++i) {
    // The scale's own value at this height, so the bar is the cells' colours.
    const double f = i / bar.height();
    double v = lo + (hi - lo) * f;
    if (scale.ByMisses) {
      const double a = ColourScale::Misses(lo), b = ColourScale::Misses(hi);
      v = 100 - 100 * std::pow(10.0, -(a + (b - a) * f));
    }
    p.fillRect(QRectF(bar.left(), bar.bottom() - i - 1, bar.width(), 1), SequentialColour(scale.At(v)));
  }
  p.setPen(QPen(Qt::black, 1));
  p.setBrush(Qt::NoBrush);
  p.drawRect(bar);
  p.setFont(small);
  std::vector<double> ticks;
  if (scale.ByMisses)
    ticks = {0, 50, 80, 90, 95, 98, 99, 99.5, 99.8, 99.9, 99.95, 99.98, 99.99};
  else
    ticks = NiceTicks(lo, hi, 5);
  const double span = hi > lo ? hi - lo : 1;
  double lastY = INFINITY;
  for (double t : ticks) {
    if (t < lo - span * 1e-9 || t > hi + span * 1e-9) continue;
    const double y = bar.bottom() - std::clamp(scale.At(t), 0.0, 1.0) * bar.height();
    if (lastY - y < 16) continue;
    lastY = y;
    p.drawLine(QPointF(bar.right(), y), QPointF(bar.right() + 5, y));
    p.drawText(QRectF(bar.right() + 8, y - 10, 60, 20), Qt::AlignLeft | Qt::AlignVCenter, Trimmed(t, 2));
  }
  if (target) {
    const double ts = Shown(pic, pic.Target);
    if (ts >= lo && ts <= hi) {
      const double y = bar.bottom() - std::clamp(scale.At(ts), 0.0, 1.0) * bar.height();
      p.setPen(QPen(PaletteColour(4), 3));
      p.drawLine(QPointF(bar.left() - 6, y), QPointF(bar.right() + 6, y));
    }
  }
  p.save();
  p.setPen(Qt::black);
  p.translate(bar.right() + 78, bar.center().y());
  p.rotate(-90);
  p.drawText(QRectF(-bar.height() / 2, -10, bar.height(), 20), Qt::AlignCenter,
             MetricTitle(pic) + (scale.ByMisses ? ", spaced by the share missed" : ""));
  p.restore();

  QStringList notes;
  if (target)
    notes << QString::fromUtf8("framed, \u2713: meets the target ") + TargetText(pic) + " " + JudgedBy(pic) +
                 QString::fromUtf8(" (red mark on the scale)");
  if (anyBand) notes << QString::fromUtf8("\u00b1: half the width of the 95 % confidence interval of the mean");
  Footer(p, notes);
}

void Paint(QPainter& p, const batch::SweepPicture& pic) {
  p.setRenderHint(QPainter::TextAntialiasing);
  p.fillRect(QRect(0, 0, kWidth, kHeight), Qt::white);
  if (pic.Axes.size() == 1 || pic.Series)
    DrawLine(p, pic);
  else
    DrawHeatMap(p, pic);
}

}  // namespace

std::pair<double, double> SweepValueRange(const batch::SweepPicture& pic) {
  const std::vector<double> t = ValueTicks(pic);
  return {t.front(), t.back()};
}

std::string DrawSweepPlot(const std::string& format, const batch::SweepPicture& pic) {
  try {
    batch::CheckDescription(pic);
  } catch (const std::runtime_error& e) {
    throw std::runtime_error(std::string("--sweep-plot: ") + e.what());
  }
  return PictureBytes(
      format, QSize(kWidth, kHeight), "Quillmere sweep", QString::fromStdString(pic.Metric),
      [&pic](QPainter& p) { Paint(p, pic); }, "--sweep-plot");
}

}  // namespace batchplot
