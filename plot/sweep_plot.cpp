#include "plot/batch_plot.h"
#include "plot/picture_bytes.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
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

QString ValueText(const batch::SweepPicture& pic, double v) {
  if (!std::isfinite(v)) return QString();
  const double s = Shown(pic, v);
  if (IsShare(pic.Metric)) return QString::number(s, 'f', 1);
  const double a = std::fabs(s);
  return QString::number(s, 'f', a >= 100 ? 0 : a >= 10 ? 1 : a >= 1 ? 2 : 3);
}

QString MetricTitle(const batch::SweepPicture& pic) {
  QString t = QString::fromStdString(pic.Metric);
  if (IsShare(pic.Metric)) t += " (%)";
  if (pic.Seeds > 1) t = "mean " + t;
  return t;
}

/// Round ticks (1, 2 or 5 times a power of ten) from below `lo` to above `hi`.
std::vector<double> NiceTicks(double lo, double hi, int wanted) {
  if (!(hi > lo)) {
    const double pad = std::max(1.0, std::fabs(lo) * 0.1);
    lo -= pad;
    hi += pad;
  }
  const double raw = (hi - lo) / wanted;
  const double mag = std::pow(10.0, std::floor(std::log10(raw)));
  const double step = raw <= mag ? mag : raw <= 2 * mag ? 2 * mag : raw <= 5 * mag ? 5 * mag : 10 * mag;
  std::vector<double> t;
  for (double v = std::floor(lo / step) * step; v <= std::ceil(hi / step) * step + step * 1e-9; v += step)
    t.push_back(std::fabs(v) < step * 1e-9 ? 0.0 : v);
  return t;
}

QString TickText(double v) { return QString::number(v, 'g', 6); }

void Header(QPainter& p, const batch::SweepPicture& pic, const QString& what) {
  QFont title = p.font();
  title.setPointSizeF(15);
  title.setBold(true);
  p.setFont(title);
  p.setPen(Qt::black);
  p.drawText(QRect(24, 12, kWidth - 48, 32), Qt::AlignLeft | Qt::AlignVCenter, what);
  QFont body = p.font();
  body.setPointSizeF(9.5);
  body.setBold(false);
  p.setFont(body);
  QString sub = QString::fromStdString(pic.Subtitle);
  if (pic.Seeds > 1)
    sub += QString("; band: 95 % confidence interval of the mean over %1 seeds").arg(pic.Seeds) +
           (IsShare(pic.Metric) ? ", drawn within 0 to 100 %" : "");
  p.drawText(QRect(24, 46, kWidth - 48, 40), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, sub);
}

/// One swept setting: the figure as a line with its points, and the seeds' band.
void DrawLine(QPainter& p, const batch::SweepPicture& pic) {
  const std::vector<double>& xs = pic.AxisValues.at(0);
  Header(p, pic, MetricTitle(pic) + " over " + QString::fromStdString(pic.Axes.at(0)));
  const QRectF area(kLeft, kTop, kWidth - kLeft - kRight + 100, kHeight - kTop - kBottom);

  double lo = INFINITY, hi = -INFINITY;
  for (std::size_t i = 0; i < xs.size(); ++i)
    for (double v : {pic.Value.at(i), pic.Low.at(i), pic.High.at(i)})
      if (std::isfinite(v)) {
        lo = std::min(lo, BandEnd(pic, v));
        hi = std::max(hi, BandEnd(pic, v));
      }
  if (!std::isfinite(lo)) lo = hi = 0;
  const std::vector<double> yt = NiceTicks(lo, hi, 6);
  const double y0 = yt.front(), y1 = yt.back();
  const double x0 = xs.front(), x1 = xs.size() > 1 ? xs.back() : xs.front() + 1;
  const double xPad = (x1 - x0) * 0.04;
  auto X = [&](double x) { return area.left() + (x - (x0 - xPad)) / (x1 - x0 + 2 * xPad) * area.width(); };
  auto Y = [&](double y) { return area.bottom() - (y - y0) / (y1 - y0) * area.height(); };

  QFont small = p.font();
  small.setPointSizeF(9);
  p.setFont(small);
  // Grid and ticks.
  for (double t : yt) {
    p.setPen(QPen(QColor(225, 225, 225), 1));
    p.drawLine(QPointF(area.left(), Y(t)), QPointF(area.right(), Y(t)));
    p.setPen(Qt::black);
    p.drawText(QRectF(area.left() - 80, Y(t) - 10, 72, 20), Qt::AlignRight | Qt::AlignVCenter, TickText(t));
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
  p.drawText(QRectF(area.left(), area.bottom() + 34, area.width(), 24), Qt::AlignHCenter,
             QString::fromStdString(pic.Axes.at(0)));
  p.save();
  p.translate(28, area.center().y());
  p.rotate(-90);
  p.drawText(QRectF(-area.height() / 2, -12, area.height(), 24), Qt::AlignCenter, MetricTitle(pic));
  p.restore();

  // Runs of neighbouring points with a value; a skipped combination breaks the line.
  const QColor blue(31, 119, 180);
  std::vector<std::vector<std::size_t>> runs(1);
  for (std::size_t i = 0; i < xs.size(); ++i) {
    if (std::isfinite(pic.Value.at(i)))
      runs.back().push_back(i);
    else if (!runs.back().empty())
      runs.emplace_back();
  }
  p.setRenderHint(QPainter::Antialiasing);
  for (const auto& run : runs) {
    if (run.empty()) continue;
    if (pic.Seeds > 1) {
      QPainterPath band;
      bool started = false;
      for (std::size_t i : run) {
        const QPointF pt(X(xs[i]), Y(BandEnd(pic, pic.High[i])));
        if (!std::isfinite(pic.High[i])) continue;
        if (!started) band.moveTo(pt); else band.lineTo(pt);
        started = true;
      }
      for (auto it = run.rbegin(); it != run.rend(); ++it)
        if (std::isfinite(pic.Low[*it])) band.lineTo(QPointF(X(xs[*it]), Y(BandEnd(pic, pic.Low[*it]))));
      band.closeSubpath();
      p.fillPath(band, QColor(31, 119, 180, 60));
    }
    QPainterPath line;
    line.moveTo(X(xs[run.front()]), Y(Shown(pic, pic.Value[run.front()])));
    for (std::size_t i : run) line.lineTo(X(xs[i]), Y(Shown(pic, pic.Value[i])));
    p.setPen(QPen(blue, 2.2));
    p.setBrush(Qt::NoBrush);
    p.drawPath(line);
    p.setBrush(blue);
    for (std::size_t i : run) p.drawEllipse(QPointF(X(xs[i]), Y(Shown(pic, pic.Value[i]))), 4.5, 4.5);
  }
  // Skipped combinations as crosses on the axis, so a gap is not read as no data asked for.
  p.setPen(QPen(QColor(214, 39, 40), 2));
  bool anySkipped = false;
  for (std::size_t i = 0; i < xs.size(); ++i)
    if (!std::isfinite(pic.Value.at(i))) {
      anySkipped = true;
      const QPointF c(X(xs[i]), area.bottom() - 10);
      p.drawLine(c + QPointF(-6, -6), c + QPointF(6, 6));
      p.drawLine(c + QPointF(-6, 6), c + QPointF(6, -6));
    }
  p.setFont(small);
  p.setPen(Qt::black);
  if (anySkipped)
    p.drawText(QRectF(area.left() + 8, area.top() + 6, area.width() - 16, 20), Qt::AlignRight,
               "x: no figure for the combination (its row says why)");
}

/// A colour from dark blue through green to yellow, readable in grey too.
QColor Scale(double f) {
  static const QColor stops[] = {QColor(68, 1, 84), QColor(59, 82, 139), QColor(33, 145, 140), QColor(94, 201, 98),
                                 QColor(253, 231, 37)};
  f = std::clamp(std::isfinite(f) ? f : 0.0, 0.0, 1.0) * 4;
  const int i = std::min(3, static_cast<int>(f));
  const double t = f - i;
  const QColor& a = stops[i];
  const QColor& b = stops[i + 1];
  return QColor(static_cast<int>(a.red() + (b.red() - a.red()) * t), static_cast<int>(a.green() + (b.green() - a.green()) * t),
                static_cast<int>(a.blue() + (b.blue() - a.blue()) * t));
}

/// Two swept settings: a heat map with the first down the side and the second
/// along the bottom, the values in the cells and the colour scale beside.
void DrawHeatMap(QPainter& p, const batch::SweepPicture& pic) {
  const std::vector<double>& rows = pic.AxisValues.at(0);
  const std::vector<double>& cols = pic.AxisValues.at(1);
  Header(p, pic,
         MetricTitle(pic) + " over " + QString::fromStdString(pic.Axes.at(0)) + " and " +
             QString::fromStdString(pic.Axes.at(1)));
  const QRectF area(kLeft, kTop, kWidth - kLeft - kRight, kHeight - kTop - kBottom);
  const double cw = area.width() / static_cast<double>(cols.size());
  const double ch = area.height() / static_cast<double>(rows.size());

  double lo = INFINITY, hi = -INFINITY;
  for (double v : pic.Value)
    if (std::isfinite(v)) {
      lo = std::min(lo, Shown(pic, v));
      hi = std::max(hi, Shown(pic, v));
    }
  if (!std::isfinite(lo)) lo = hi = 0;
  const double span = hi > lo ? hi - lo : 1;

  QFont cell = p.font();
  cell.setPointSizeF(std::clamp(std::min(cw, ch) / 5.0, 6.0, 11.0));
  // A value in a cell too small for its text is a speck; the colour scale
  // and the file give it then.
  constexpr double kLabelWidth = 34, kLabelHeight = 12;
  const bool labelled = cw >= kLabelWidth && ch >= kLabelHeight;
  for (std::size_t r = 0; r < rows.size(); ++r)
    for (std::size_t c = 0; c < cols.size(); ++c) {
      const double v = pic.Value.at(r * cols.size() + c);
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
      const QColor col = Scale((Shown(pic, v) - lo) / span);
      p.fillRect(box, col);
      if (!labelled) continue;
      const double luma = 0.299 * col.red() + 0.587 * col.green() + 0.114 * col.blue();
      p.setPen(luma > 120 ? Qt::black : Qt::white);
      p.setFont(cell);
      QString text = ValueText(pic, v);
      if (pic.Seeds > 1 && std::isfinite(pic.Low.at(r * cols.size() + c)) && ch > 34)
        text += "\n\u00b1" + ValueText(pic, (pic.High[r * cols.size() + c] - pic.Low[r * cols.size() + c]) / 2);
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
  p.drawText(QRectF(area.left(), area.bottom() + 34, area.width(), 24), Qt::AlignHCenter,
             QString::fromStdString(pic.Axes.at(1)));
  p.save();
  p.translate(28, area.center().y());
  p.rotate(-90);
  p.drawText(QRectF(-area.height() / 2, -12, area.height(), 24), Qt::AlignCenter, QString::fromStdString(pic.Axes.at(0)));
  p.restore();

  if (!labelled)
    p.drawText(QRectF(area.left(), area.top() - 22, area.width(), 20), Qt::AlignRight,
               QString("%1 x %2 cells, too small to hold their values: read them on the colour scale; "
                       "grey: no figure (its row says why)")
                   .arg(rows.size())
                   .arg(cols.size()));
  // The colour scale.
  const QRectF bar(area.right() + 30, area.top(), 24, area.height());
  for (int i = 0; i < static_cast<int>(bar.height()); ++i)
    p.fillRect(QRectF(bar.left(), bar.bottom() - i - 1, bar.width(), 1), Scale(i / bar.height()));
  p.setPen(QPen(Qt::black, 1));
  p.drawRect(bar);
  p.setFont(small);
  for (double t : NiceTicks(lo, hi, 5)) {
    if (t < lo - span * 1e-9 || t > hi + span * 1e-9) continue;
    const double y = bar.bottom() - (t - lo) / span * bar.height();
    p.drawLine(QPointF(bar.right(), y), QPointF(bar.right() + 5, y));
    p.drawText(QRectF(bar.right() + 8, y - 10, 80, 20), Qt::AlignLeft | Qt::AlignVCenter, TickText(t));
  }
}

void Paint(QPainter& p, const batch::SweepPicture& pic) {
  p.setRenderHint(QPainter::TextAntialiasing);
  p.fillRect(QRect(0, 0, kWidth, kHeight), Qt::white);
  if (pic.Axes.size() == 1)
    DrawLine(p, pic);
  else
    DrawHeatMap(p, pic);
}

}  // namespace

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
