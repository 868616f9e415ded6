#include "ui/speed_chart_window.h"

#include <QtCharts/QAreaSeries>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLegend>
#include <QtCharts/QLegendMarker>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <exception>
#include <string>

#include "analysis/histogram.h"
#include "ui/live_run.h"

namespace {

constexpr int kWidth = 520;   // px, client area
constexpr int kHeight = 300;  // px

/// First and Last in greys, the driven rolls in colours that stay apart.
QColor RollColour(std::size_t i, std::size_t count) {
  static const QColor driven[] = {QColor(31, 119, 180), QColor(255, 127, 14), QColor(44, 160, 44),
                                  QColor(214, 39, 40),  QColor(148, 103, 189), QColor(140, 86, 75),
                                  QColor(227, 119, 194), QColor(188, 189, 34), QColor(23, 190, 207)};
  if (i == 0) return QColor(120, 120, 120);
  if (i + 1 == count) return QColor(0, 0, 0);
  return driven[(i - 1) % std::size(driven)];
}

}  // namespace

SpeedChartWindow::SpeedChartWindow(QWidget* owner, const LiveRun& run, const Simulation& sim)
    : QWidget(owner, Qt::Tool), run_(run), sim_(sim) {
  setObjectName(QStringLiteral("frmSpeeds"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);

  chart_ = new QChart;
  chart_->setMargins(QMargins(4, 4, 4, 4));
  chart_->legend()->setAlignment(Qt::AlignRight);
  chart_->legend()->setFont(QFont(QStringLiteral("Tahoma"), 7));
  axisX_ = new QValueAxis;
  axisX_->setLabelFormat(QStringLiteral("%.0f"));
  axisY_ = new QValueAxis;
  axisY_->setLabelFormat(QStringLiteral("%.0f"));
  for (QValueAxis* a : {axisX_, axisY_}) {
    a->setLabelsFont(QFont(QStringLiteral("Tahoma"), 7));
    a->setTitleFont(QFont(QStringLiteral("Tahoma"), 7));
  }
  Retranslate();
  chart_->addAxis(axisX_, Qt::AlignBottom);
  chart_->addAxis(axisY_, Qt::AlignLeft);

  view_ = new QChartView(chart_, this);
  view_->setObjectName(QStringLiteral("chtSpeeds"));
  view_->setRenderHint(QPainter::Antialiasing, false);
  layout->addWidget(view_);

  refresh_ = new QTimer(this);
  refresh_->setInterval(kRefreshMs);
  connect(refresh_, &QTimer::timeout, this, [this] {
    if (isVisible()) TimedRefresh();
  });
  refresh_->start();

  resize(kWidth, kHeight);
  PlaceUnder(owner);
  placedAt_ = pos();
  Refresh();
}

void SpeedChartWindow::TimedRefresh() {
  try {
    Refresh();
    if (!chart_->title().isEmpty()) chart_->setTitle(QString());
  } catch (const std::exception& e) {
    // The chart stays as it was, and says why.
    chart_->setTitle(tr("Grafico non aggiornato: ") + QString::fromUtf8(e.what()));
  } catch (...) {
    chart_->setTitle(tr("Grafico non aggiornato"));
  }
}

void SpeedChartWindow::showEvent(QShowEvent* event) {
  if (!shownOnce_) {
    shownOnce_ = true;
    if (pos() == placedAt_) PlaceUnder(parentWidget());
  }
  QWidget::showEvent(event);
}

void SpeedChartWindow::PlaceUnder(QWidget* owner) {
  if (!owner) return;
  const QRect o = owner->isWindow() ? owner->frameGeometry()
                                    : QRect(owner->mapToGlobal(QPoint(0, 0)), owner->size());
  move(o.left(), o.top() + o.height());
}

void SpeedChartWindow::Rebuild(const std::vector<std::string>& names) {
  for (QAreaSeries* s : bands_) chart_->removeSeries(s), delete s;
  for (QLineSeries* s : speeds_) chart_->removeSeries(s), delete s;
  for (QLineSeries* s : envelope_) chart_->removeSeries(s), delete s;
  bands_.clear();
  speeds_.clear();
  envelope_.clear();
  const std::size_t n = names.size();
  auto add = [this](QAbstractSeries* s) {
    chart_->addSeries(s);
    s->attachAxis(axisX_);
    s->attachAxis(axisY_);
  };
  // Under each roll's line, the band of its lowest to highest speed per pixel,
  // empty while every tick has a pixel of its own.
  for (std::size_t i = 0; i < n; ++i) {
    auto* band = new QAreaSeries;
    band->setUpperSeries(new QLineSeries(band));
    band->setLowerSeries(new QLineSeries(band));
    QColor fill = RollColour(i, n);
    fill.setAlpha(70);
    band->setBrush(fill);
    band->setPen(Qt::NoPen);
    add(band);
    for (QLegendMarker* m : chart_->legend()->markers(band)) m->setVisible(false);
    bands_.push_back(band);
  }
  for (std::size_t i = 0; i < n; ++i) {
    auto* s = new QLineSeries;
    s->setName(QString::fromStdString(names[i]));
    s->setPen(QPen(RollColour(i, n), 1.5));
    add(s);
    speeds_.push_back(s);
  }
  // The envelope goes on top, thin and dashed; the legend names it once.
  for (std::size_t i = 1; i + 1 < n; ++i) {
    for (int side = 0; side < 2; ++side) {
      auto* s = new QLineSeries;
      QPen pen(RollColour(i, n), 1, Qt::DashLine);
      s->setPen(pen);
      s->setName(QStringLiteral("Vmax"));
      add(s);
      envelope_.push_back(s);
      const bool named = i == 1 && side == 0;
      for (QLegendMarker* m : chart_->legend()->markers(s)) m->setVisible(named);
    }
  }
}

void SpeedChartWindow::Refresh() {
  if (run_.Version() == seenVersion_) return;
  seenVersion_ = run_.Version();
  const batch::SpeedHistory& h = run_.Speeds();
  const std::vector<std::string>& names = run_.RollNames();
  if (speeds_.size() != names.size() ||
      !std::equal(names.begin(), names.end(), speeds_.begin(),
                  [](const std::string& n, const QLineSeries* s) { return s->name().toStdString() == n; }))
    Rebuild(names);

  const std::size_t ticks = h.Rolls() == speeds_.size() ? h.Size() : 0;
  const double velStep = sim_.SimMotion ? sim_.SimMotion->VelStep : 0.0;
  const double maxVel =
      sim_.SimMotion && !sim_.SimMotion->RollData.empty() ? sim_.SimMotion->RollData.front().MaxVel : 0.0;
  const bool bands = maxVel > 0;  // Max Vel 0: no correction, so no band
  // More ticks than pixels across would draw each roll as a solid blot: then
  // each pixel's column gets the mean as the line and lowest to highest as a band.
  const double plotWidth = chart_->plotArea().width();
  const std::size_t columns = static_cast<std::size_t>(std::max(50.0, plotWidth > 0 ? plotWidth : kWidth - 60.0));
  const bool thinned = ticks > columns;
  const std::size_t points = thinned ? columns : ticks;
  // Column c holds ticks [first(c), first(c + 1)); the newest tick ends the last.
  const auto first = [&](std::size_t c) { return thinned ? c * ticks / columns : c; };
  double lo = 0, hi = 1;
  bool any = false;
  QList<QPointF> pts(static_cast<qsizetype>(points)), low, high;
  if (thinned) {
    low.resize(static_cast<qsizetype>(points));
    high.resize(static_cast<qsizetype>(points));
  }
  for (std::size_t r = 0; r < speeds_.size(); ++r) {
    for (std::size_t c = 0; c < points; ++c) {
      const std::size_t k0 = first(c), k1 = first(c + 1);
      double sum = 0, mn = INFINITY, mx = -INFINITY;
      std::size_t n = 0;
      for (std::size_t k = k0; k < k1; ++k) {
        const double v = h.Speed(k, r);
        if (!std::isfinite(v)) continue;
        sum += v;
        mn = std::min(mn, v);
        mx = std::max(mx, v);
        ++n;
      }
      // A column is placed at its newest tick, so the line ends at the speed now.
      const double t = h.TimeMs(k1 - 1) / 1000.0;
      const double mean = n > 0 ? sum / static_cast<double>(n) : NAN;
      pts[static_cast<qsizetype>(c)] = QPointF(t, thinned ? mean : h.Speed(k0, r));
      if (thinned) {
        low[static_cast<qsizetype>(c)] = QPointF(t, n > 0 ? mn : NAN);
        high[static_cast<qsizetype>(c)] = QPointF(t, n > 0 ? mx : NAN);
      }
      if (n == 0) continue;
      lo = any ? std::min(lo, mn) : mn;
      hi = any ? std::max(hi, mx) : mx;
      any = true;
    }
    speeds_[r]->replace(pts);
    bands_[r]->lowerSeries()->replace(thinned ? low : QList<QPointF>());
    bands_[r]->upperSeries()->replace(thinned ? high : QList<QPointF>());
  }
  // Roll i may run at most Max Vel away from the speed the plan hangs it from
  // the roll after it (that roll's speed less one speed step), at each column's newest tick.
  for (std::size_t e = 0; e < envelope_.size(); ++e) {
    const std::size_t roll = 1 + e / 2;
    const double sign = e % 2 == 0 ? -1.0 : 1.0;
    if (!bands || roll + 1 >= speeds_.size()) {
      envelope_[e]->clear();
      continue;
    }
    for (std::size_t c = 0; c < points; ++c) {
      const std::size_t k = first(c + 1) - 1;
      pts[static_cast<qsizetype>(c)] = QPointF(h.TimeMs(k) / 1000.0, h.Speed(k, roll + 1) - velStep + sign * maxVel);
    }
    envelope_[e]->replace(pts);
  }

  // The axes follow the speeds, on round ticks; a wide band runs off the chart
  // rather than squeezing them.
  const double margin = std::max(1.0, (hi - lo) * 0.1);
  const double step = batch::RoundStep((hi - lo + 2 * margin) / 5);
  const double yLo = std::floor((lo - margin) / step) * step, yHi = std::ceil((hi + margin) / step) * step;
  axisY_->setRange(yLo, yHi);
  axisY_->setTickType(QValueAxis::TicksDynamic);
  axisY_->setTickAnchor(0);
  axisY_->setTickInterval(step);
  axisY_->setLabelFormat(QString("%.%1f").arg(batch::StepDecimals(step)));
  if (!envelope_.empty()) {
    bool inside = false;
    for (const QLineSeries* e : envelope_)
      for (qsizetype k = 0; k < e->count() && !inside; ++k) inside = e->at(k).y() >= yLo && e->at(k).y() <= yHi;
    const QString name = bands ? QStringLiteral("Vmax ±") + QString::number(maxVel) : tr("Nessuna correzione");
    if (envelope_.front()->name() != name) envelope_.front()->setName(name);
    // The legend names the band only while some of it is drawn.
    for (QLegendMarker* m : chart_->legend()->markers(envelope_.front())) {
      m->setVisible(bands && inside);
      m->setBrush(QColor(150, 150, 150));  // the band of every roll, not Roll 1's alone
    }
  }
  const double end = ticks > 0 ? h.TimeMs(ticks - 1) / 1000.0 : 0.0;
  const double span = h.SpanMs() / 1000.0;
  axisX_->setRange(std::max(0.0, end - span), std::max(span, end));
  const double xStep = batch::RoundStep(std::max(span, 1.0) / 6);
  axisX_->setTickType(QValueAxis::TicksDynamic);
  axisX_->setTickAnchor(0);
  axisX_->setTickInterval(xStep);
  axisX_->setLabelFormat(QString("%.%1f").arg(batch::StepDecimals(xStep)));
}

void SpeedChartWindow::Retranslate() {
  setWindowTitle(tr("Velocità rulli"));
  axisX_->setTitleText(tr("Tempo [s]"));
  axisY_->setTitleText(tr("Velocità [m/min]"));
}

void SpeedChartWindow::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) {
    Retranslate();
    seenVersion_ = ~0ULL;  // the band's legend entry is named again
    TimedRefresh();
  }
  QWidget::changeEvent(event);
}
