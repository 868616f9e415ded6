/*
 * Turns a run's figures into labels, a histogram and a table of drives. The constructor creates
 * the label of each figure once, and later refreshes only rewrite texts and show or hide rows. A
 * timer, a show and a language change lead through TimedRefresh to Refresh, which returns at once
 * while the run's version equals seenVersion_. Otherwise it takes one summary and hands it to the
 * labels, then to ShowRows and ShowDrives, which also settle the window's size. Retranslate writes
 * the fixed captions and clears seenVersion_, so a Refresh has to follow it before the remaining
 * texts change language.
 */
#include "ui/stats_window.h"

#include <QElapsedTimer>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QScreen>
#include <QShowEvent>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <cmath>
#include <string>
#include <string_view>

#include "analysis/drive_meter.h"
#include "text/num_text.h"
#include "ui/live_run.h"

namespace {

// The window keeps this width while the drives' table is hidden; FitDrives also takes it as the
// least width beside a table.
constexpr int kWidth = 270;           // px, client area
constexpr int kHistogramHeight = 120; // px
const QColor kBack(211, 222, 233);    // the monitor's window colour
const QColor kValueBack(220, 237, 250);

/// A figure as the window's labels show numbers; no value is a dash.
QString Number(double v, int decimals) {
  if (!std::isfinite(v)) return QStringLiteral("—");
  return QString::fromStdString(numtext::FormatFixed(v, 15, decimals));
}
QString Count(std::uint64_t n) { return QString::fromStdString(numtext::IntToText(static_cast<std::int64_t>(n))); }
QString Share(double share) {
  // Tested before the sign is added, so a missing share is a bare dash. A share of 0.954 reads as
  // 95.4 followed by the percent sign.
  if (!std::isfinite(share)) return QStringLiteral("—");
  return Number(share * 100.0, 1) + QStringLiteral(" %");
}
/// The drives' columns' captions, by the figure's name in the reports; a
/// figure without one is headed by that name.
const struct {
  const char* Name;
  // Marked for translation in the StatsWindow context, the one Retranslate's tr() looks in; under
  // another context the caption would stay untranslated.
  const char* Caption;
} kDriveCaptions[] = {
    {"peak_acc_m_min_s", QT_TRANSLATE_NOOP("StatsWindow", "Acc. di picco\n[m/min/s]")},
    {"rms_acc_m_min_s", QT_TRANSLATE_NOOP("StatsWindow", "Acc. RMS\n[m/min/s]")},
    {"peak_jerk_m_min_s2", QT_TRANSLATE_NOOP("StatsWindow", "Jerk di picco\n[m/min/s²]")},
    {"min_speed_m_min", QT_TRANSLATE_NOOP("StatsWindow", "Vel. minima\n[m/min]")},
    {"max_speed_m_min", QT_TRANSLATE_NOOP("StatsWindow", "Vel. massima\n[m/min]")},
    {"clipped_ticks", QT_TRANSLATE_NOOP("StatsWindow", "Tick al\nlimite")},
    {"clipped_s", QT_TRANSLATE_NOOP("StatsWindow", "Al limite\n[s]")},
    {"slipping_ticks", QT_TRANSLATE_NOOP("StatsWindow", "Tick in\nslittamento")},
    {"slipping_s", QT_TRANSLATE_NOOP("StatsWindow", "Slittamento\n[s]")},
    {"sliding_ticks", QT_TRANSLATE_NOOP("StatsWindow", "Tick in\nscivolamento")},
    {"sliding_s", QT_TRANSLATE_NOOP("StatsWindow", "Scivolamento\n[s]")},
    {"over_speed_s", QT_TRANSLATE_NOOP("StatsWindow", "Oltre la\nvelocità [s]")},
    {"over_acc_s", QT_TRANSLATE_NOOP("StatsWindow", "Oltre l'acc.\n[s]")},
    {"over_jerk_s", QT_TRANSLATE_NOOP("StatsWindow", "Oltre il\njerk [s]")},
    {"over_grip_s", QT_TRANSLATE_NOOP("StatsWindow", "Oltre\nl'aderenza [s]")},
};

/// A drive figure as the table shows it: a count whole, a time to the
/// millisecond, anything else to a tenth.
QString DriveFigureText(const batch::DriveFigureField& f, const batch::DriveFigures& d) {
  // f.Count and f.Real are pointers to members of the figures, and a field with a null Count is
  // read through Real. The unit is compared as text, since comparing two char pointers would
  // compare addresses.
  if (f.Count) return Count(d.*f.Count);
  return Number(d.*f.Real, std::string_view(f.Unit) == "s" ? 3 : 1);
}

/// The share of the tolerance `tol` (mm), as the summary holds it.
double WithinShare(const std::vector<std::pair<double, double>>& within, double tol) {
  // The match is exact, so a caller must pass the very value the summary was made with, such as
  // 1.0 or 5.0. A tolerance not held gives NaN, which Share turns into a dash.
  for (const auto& [t, share] : within)
    if (t == tol) return share;
  return std::numeric_limits<double>::quiet_NaN();
}

}  // namespace

HistogramWidget::HistogramWidget(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("pbxHistogram"));
  setMinimumHeight(kHistogramHeight);
  setAccessibleName(tr("Istogramma errori"));
}

void HistogramWidget::SetBars(std::vector<batch::ErrorHistogram::Bar> bars) {
  // update() only queues a repaint; paintEvent reads bars_ later, so the widget has to keep the
  // bars itself.
  bars_ = std::move(bars);
  update();
}

void HistogramWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::white);
  p.setPen(QColor(120, 120, 120));
  p.drawRect(rect().adjusted(0, 0, -1, -1));
  QFont f = font();
  f.setPixelSize(10);
  p.setFont(f);
  const int textH = QFontMetrics(f).height();
  // Starting from 1 rather than 0 keeps the square root below from being zero, so bars that are
  // all empty do not lead to a division by zero.
  std::uint64_t most = 1;
  for (const auto& b : bars_) most = std::max(most, b.Count);
  // Room on the left for the count axis, as wide as its widest label.
  const int countW = QFontMetrics(f).horizontalAdvance(QString::number(most)) + 6;
  // Half a text line is left free above the plot because the highest count's label is centred on
  // the plot's upper edge; a whole line below it takes the error axis.
  const QRect plot = rect().adjusted(4 + countW, 4 + textH / 2, -4, -4 - textH);
  // Must come before the bars' range is read: front() and back() of an empty vector are undefined.
  // A plot under two pixels either way also gets the message instead of bars.
  if (bars_.empty() || plot.width() < 2 || plot.height() < 2) {
    p.drawText(rect(), Qt::AlignCenter, tr("Nessun oggetto misurato"));
    return;
  }
  // The range relies on the bars running from the lowest error to the highest, and on hi lying
  // above lo, as xOf divides by their difference.
  const double lo = bars_.front().FromMm, hi = bars_.back().ToMm;
  // Heights by the square root of the count: the few items far off the
  // target stay visible beside the many on it.
  const double top = std::sqrt(static_cast<double>(most));
  // The count axis: round counts (1, 2, 5 times a power of ten) and the
  // highest, each where its bars reach, as many as leave their labels apart.
  {
    // With a highest count of 37 the list becomes 0, 1, 2, 5, 10, 20, 37: 50 is past the highest,
    // and 37 is added at the end because it is not a round count itself.
    std::vector<std::uint64_t> counts = {0};
    for (std::uint64_t mag = 1; mag <= most; mag *= 10) {
      for (std::uint64_t m : {1u, 2u, 5u})
        if (m * mag <= most) counts.push_back(m * mag);
      // Leaves before mag is multiplied past the highest count, so that near the top of 64 bits it
      // cannot wrap round to a small number and keep the loop going.
      if (mag > most / 10) break;
    }
    if (counts.back() != most) counts.push_back(most);
    // Infinitely far from any position, so the first label tried is never too close to a previous
    // one.
    double lastY = INFINITY;
    // The same square root scale as the bars, so a grid line meets the top of a bar with its
    // count. With a highest count of 100, a count of 25 lies at half the plot's height, since 5 /
    // 10 is 0.5.
    const auto yOf = [&](std::uint64_t c) { return plot.bottom() - std::sqrt(static_cast<double>(c)) / top * plot.height(); };
    // The highest first, so that it always has its label.
    for (auto it = counts.rbegin(); it != counts.rend(); ++it) {
      const double y = yOf(*it);
      // A count nearer than one text height to the last one drawn loses its grid line along with
      // its label. lastY stays put, so the next count is measured from the last label really
      // drawn.
      if (std::fabs(lastY - y) < textH && *it != most) continue;
      lastY = y;
      p.setPen(QColor(230, 230, 230));
      p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
      p.setPen(QColor(80, 80, 80));
      p.drawLine(QPointF(plot.left() - 3, y), QPointF(plot.left(), y));
      p.drawText(QRectF(4, y - textH / 2.0, countW - 5, textH), Qt::AlignRight | Qt::AlignVCenter,
                 QString::number(*it));
    }
  }
  // Linear from lo at the plot's left edge to hi at its right; with lo = -10 and hi = 10 an error
  // of 5 mm falls at three quarters of the width.
  auto xOf = [&](double mm) { return plot.left() + (mm - lo) / (hi - lo) * plot.width(); };
  // The tolerance marks under the bars.
  for (double tol : {1.0, 5.0}) {
    p.setPen(QPen(QColor(214, 39, 40), 1, tol == 1.0 ? Qt::DashLine : Qt::DotLine));
    // A mark on or beyond the ends of the range is left out; it would otherwise fall on the plot's
    // edge or outside it.
    for (double x : {-tol, tol})
      if (x > lo && x < hi) p.drawLine(QPointF(xOf(x), plot.top()), QPointF(xOf(x), plot.bottom()));
  }
  p.setPen(QColor(16, 52, 140));
  p.setBrush(QColor(64, 128, 224));
  for (const auto& b : bars_) {
    // Among bars whose highest is 100, one of 4 items rises to 0.2 of the plot, where a linear
    // scale would give it 0.04.
    const double h = std::sqrt(static_cast<double>(b.Count)) / top * plot.height();
    p.drawRect(QRectF(xOf(b.FromMm), plot.bottom() - h, xOf(b.ToMm) - xOf(b.FromMm), h));
  }
  p.setPen(Qt::black);
  // The three texts share one strip below the plot and are kept apart only by their alignment.
  const QRect axis(plot.left(), plot.bottom() + 1, plot.width(), textH);
  p.drawText(axis, Qt::AlignLeft | Qt::AlignVCenter, Number(lo, 1));
  p.drawText(axis, Qt::AlignHCenter | Qt::AlignVCenter, tr("errore [mm], altezza √n"));
  p.drawText(axis, Qt::AlignRight | Qt::AlignVCenter, Number(hi, 1));
}

// The order of the last steps matters. Retranslate walks the rows, the drives' table, the button
// and the histogram, so they must exist by then; Refresh follows because Retranslate clears
// seenVersion_, and adjustSize comes last, when the texts that decide the size are in place.
// Refresh is called directly here, so an exception from the run's figures leaves the constructor.
StatsWindow::StatsWindow(QWidget* owner, const LiveRun& run, std::function<void()> save)
    : QWidget(owner, Qt::Tool), run_(run) {
  setObjectName(QStringLiteral("frmStats"));
  QFont f(QStringLiteral("MS Sans Serif"));
  f.setPixelSize(11);
  setFont(f);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, kBack);
  setPalette(pal);
  setAutoFillBackground(true);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(10, 10, 10, 10);
  outer->setSpacing(6);
  figureColumns_ = new QHBoxLayout;
  figureColumns_->setSpacing(24);
  outer->addLayout(figureColumns_);
  auto* grid = grid_ = new QGridLayout;
  grid->setHorizontalSpacing(8);
  grid->setVerticalSpacing(2);
  figureColumns_->addLayout(grid);
  // A physical line's own figures in a column beside the designed ones: its
  // window is as wide as its drives' table anyway, and so it stays low
  // enough to sit under the main window.
  bodies_ = new QWidget(this);
  bodies_->setObjectName(QStringLiteral("boxStatBodies"));
  auto* bodyGrid = new QGridLayout(bodies_);
  bodyGrid->setContentsMargins(0, 0, 0, 0);
  bodyGrid->setHorizontalSpacing(8);
  bodyGrid->setVerticalSpacing(2);
  bodyGrid->setAlignment(Qt::AlignTop);
  figureColumns_->addWidget(bodies_, 0, Qt::AlignTop);
  // Hidden from the start, as ShowRows compares isHidden() with what the run needs and acts only
  // on a difference.
  bodies_->hide();

  // Each name is both the label's object name and the key by which Refresh finds it through
  // Value(); a name changed here alone would leave its label at the dash. The captions are only
  // marked for translation here and translated in Retranslate, so that they can change language
  // later.
  const struct {
    const char* name;
    const char* caption;
    Shown when = Shown::Always;
    const char* figure = nullptr;  ///< the batch tool's name of a figure added beside the designed ones
  } figures[] = {
      {"lblStatLeft", QT_TR_NOOP("Oggetti usciti")},
      {"lblStatCount", QT_TR_NOOP("Oggetti misurati")},
      {"lblStatMean", QT_TR_NOOP("Media uscita [mm]")},
      {"lblStatStd", QT_TR_NOOP("Deviazione σ [mm]")},
      {"lblStatRms", QT_TR_NOOP("Errore RMS [mm]")},
      {"lblStatWithin1", QT_TR_NOOP("Entro ±1 mm")},
      {"lblStatWithin5", QT_TR_NOOP("Entro ±5 mm")},
      {"lblStatPitch1", QT_TR_NOOP("Sulla griglia del passo ±1 mm")},
      {"lblStatEmpty", QT_TR_NOOP("Posti vuoti")},
      {"lblStatSpeedViol", QT_TR_NOOP("Tick oltre Max Vel")},
      {"lblStatAccViol", QT_TR_NOOP("Tick oltre Max Acc")},
      {"lblStatMinDist", QT_TR_NOOP("Distanza minima [mm]")},
      {"lblStatTouches", QT_TR_NOOP("Contatti (< 70 mm)"), Shown::Points},
      {"lblStatOvertakes", QT_TR_NOOP("Sorpassi")},
      {"lblStatContacts", QT_TR_NOOP("Contatti iniziati"), Shown::Bodies, "contacts"},
      {"lblStatContactTime", QT_TR_NOOP("Tempo in contatto [s]"), Shown::Bodies, "contact_time_s"},
      {"lblStatItemsInContact", QT_TR_NOOP("Oggetti in contatto"), Shown::Bodies, "items_in_contact"},
      {"lblStatInputsAtContact", QT_TR_NOOP("Ingressi a contatto"), Shown::Bodies, "inputs_at_contact"},
      {"lblStatLeftInContact", QT_TR_NOOP("Usciti in contatto"), Shown::Bodies, "left_in_contact"},
      {"lblStatItemLength", QT_TR_NOOP("Lunghezza oggetti [mm]"), Shown::Physical, "item_length_mm"},
      {"lblStatInputModel", QT_TR_NOOP("Modello d'ingresso"), Shown::Physical, "input_model"},
      {"lblStatMissing", QT_TR_NOOP("Oggetti mancanti"), Shown::Physical, "empty_places"},
      {"lblStatInFlight", QT_TR_NOOP("Nelle tasche"), Shown::Flights, "in_flight_share"},
      {"lblStatEmptyFlights", QT_TR_NOOP("Tasche vuote"), Shown::Flights, "empty_flights"},
      {"lblStatFlightMisses", QT_TR_NOOP("Tasche mancate"), Shown::Flights, "flight_misses"},
  };
  int row = 0, bodyRow = 0;
  for (const auto& fig : figures) {
    // Rows for Always and Points go into the window's own grid, the others into bodies_, so hiding
    // bodies_ takes those away together. Each grid counts its own rows, which leaves no gaps where
    // the table switches between them.
    const bool designed = fig.when == Shown::Always || fig.when == Shown::Points;
    QWidget* parent = designed ? static_cast<QWidget*>(this) : bodies_;
    auto* caption = new QLabel(parent);
    auto* value = new QLabel(QStringLiteral("—"), parent);
    value->setObjectName(QLatin1String(fig.name));
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    value->setAutoFillBackground(true);
    QPalette vp = value->palette();
    vp.setColor(QPalette::Window, kValueBack);
    value->setPalette(vp);
    value->setMinimumWidth(80);
    caption->setBuddy(value);
    QGridLayout* into = designed ? grid : bodyGrid;
    int& at = designed ? row : bodyRow;
    into->addWidget(caption, at, 0);
    into->addWidget(value, at, 1);
    ++at;
    // The row keeps plain char pointers. They outlive the local table because they point to string
    // literals, so an entry must not be given text built at run time.
    rows_.push_back({fig.name, value, caption, fig.caption, fig.when, fig.figure});
  }
  lblSeed_ = new QLabel(this);
  lblSeed_->setObjectName(QStringLiteral("lblStatSeed"));
  lblSeed_->setWordWrap(true);
  lblSeed_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  outer->addWidget(lblSeed_);

  histogram_ = new HistogramWidget(this);
  outer->addWidget(histogram_, 1);

  lblDrives_ = new QLabel(this);
  lblDrives_->setObjectName(QStringLiteral("lblStatDrives"));
  outer->addWidget(lblDrives_);
  // One column for each field the batch code lists; Retranslate and ShowDrives walk the same list,
  // so column c is the same figure in the headings and the cells.
  drives_ = new QTableWidget(0, static_cast<int>(batch::DriveFigureFields().size()), this);
  drives_->setObjectName(QStringLiteral("tblStatDrives"));
  drives_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  drives_->setSelectionMode(QAbstractItemView::NoSelection);
  drives_->setFocusPolicy(Qt::NoFocus);
  drives_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // No vertical scrolling, so FitDrives has to make the table tall enough for all its rows.
  drives_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  drives_->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  drives_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  outer->addWidget(drives_);
  // The designed line has no drives: the window stays as it was made.
  lblDrives_->hide();
  drives_->hide();

  btnSaveCsv = new QPushButton(this);
  btnSaveCsv->setObjectName(QStringLiteral("btnSaveCsv"));
  connect(btnSaveCsv, &QPushButton::clicked, this, [save = std::move(save)] {
    // An empty function is skipped, since calling it would throw std::bad_function_call out of the
    // click handler.
    if (save) save();
  });
  outer->addWidget(btnSaveCsv, 0, Qt::AlignRight);

  refresh_ = new QTimer(this);
  refresh_->setInterval(kRefreshMs);
  connect(refresh_, &QTimer::timeout, this, [this] {
    // The timer keeps running while the window is hidden, but its ticks then cost nothing;
    // showEvent catches up with the run.
    if (isVisible()) TimedRefresh();
  });
  refresh_->start();
  setFixedWidth(kWidth);
  Retranslate();
  Refresh();
  adjustSize();
}

QLabel* StatsWindow::Value(const char* name) const {
  // Compared as text, because equal names may lie at different addresses. An unknown name ends in
  // null, which callers must check.
  for (const Row& r : rows_)
    if (std::string(r.Name) == name) return r.Value;
  return nullptr;
}

void StatsWindow::showEvent(QShowEvent* event) {
  // Ticks are skipped while the window is hidden, so the figures may be old; they are renewed
  // before the show is handled.
  TimedRefresh();
  QWidget::showEvent(event);
}

void StatsWindow::TimedRefresh() {
  try {
    QElapsedTimer clock;
    clock.start();
    Refresh();
    // A refresh of 12 ms would ask for 120 and gets the floor of 250; one of 60 ms waits 600; one
    // of 300 ms would ask for 3000 and is held to 2000. A refresh that finds the version unchanged
    // costs next to nothing and brings the wait back to the floor.
    refresh_->setInterval(static_cast<int>(std::clamp<qint64>(10 * clock.elapsed(), kRefreshMs, kSlowestRefreshMs)));
  } catch (const std::exception& e) {
    // The figures shown stay as they were, and the window says why.
    lblSeed_->setText(tr("Statistiche non aggiornate: ") + QString::fromUtf8(e.what()));
  } catch (...) {
    lblSeed_->setText(tr("Statistiche non aggiornate"));
  }
}

void StatsWindow::PlaceUnder(QWidget* owner, int rightEdge) {
  if (!owner) return;
  const QRect o = owner->frameGeometry();
  // Top plus height, because QRect::bottom() is one pixel less. With a right edge at 1200 and a
  // frame 280 wide the window starts at x = 920.
  QPoint at(rightEdge - frameGeometry().width(), o.top() + o.height());
  // Under a window low on the screen it would hang off the bottom, its save
  // button out of reach: it rises as far as it must, onto the window above.
  if (const QScreen* screen = owner->screen()) {
    const QRect free = screen->availableGeometry();
    // The outer max lets the screen's upper edge win when the window is taller than the free area,
    // so its title bar stays in reach. If the free area ends at 1040 and the frame is 600 high, y
    // goes no lower down than 440. The left edge wins in the same way below.
    at.setY(std::max(free.top(), std::min(at.y(), free.bottom() + 1 - frameGeometry().height())));
    at.setX(std::max(free.left(), std::min(at.x(), free.right() + 1 - frameGeometry().width())));
  }
  move(at);
}

void StatsWindow::Refresh() {
  if (run_.Version() == seenVersion_) return;
  // Noted before the figures are taken, so a version whose figures throw is not tried again at
  // each tick; TimedRefresh's message then stays until the version moves on or Retranslate clears
  // the mark.
  seenVersion_ = run_.Version();
  const batch::Summary s = run_.Figures();
  auto set = [this](const char* name, const QString& text) {
    // A label whose text is already right is left alone, and a name without a row is passed over.
    if (QLabel* l = Value(name); l && l->text() != text) l->setText(text);
  };
  set("lblStatLeft", Count(s.ItemsLeft));
  set("lblStatCount", Count(s.Output.Count));
  set("lblStatMean", Number(s.Output.Mean, 3));
  set("lblStatStd", Number(s.Output.Std, 3));
  set("lblStatRms", Number(s.Error.Rms, 3));
  set("lblStatWithin1", Share(WithinShare(s.Error.Within, 1.0)));
  set("lblStatWithin5", Share(WithinShare(s.Error.Within, 5.0)));
  set("lblStatPitch1", Share(WithinShare(s.PitchWithin, 1.0)));
  set("lblStatEmpty", Count(s.EmptySlots));
  set("lblStatSpeedViol", Count(s.SpeedViolationTicks));
  set("lblStatAccViol", Count(s.AccViolationTicks));
  set("lblStatMinDist", Number(s.MinDistanceMm, 1));
  set("lblStatTouches", Count(s.Touches));
  set("lblStatOvertakes", Count(s.Overtakes));
  set("lblStatContacts", Count(s.Contacts));
  set("lblStatContactTime", Number(s.ContactS, 3));
  set("lblStatItemsInContact", Count(s.ItemsInContact));
  set("lblStatInputsAtContact", Count(s.InputsAtContact));
  set("lblStatLeftInContact", Count(s.LeftInContact));
  set("lblStatItemLength", LengthsText(run_.Lengths(), run_.LineItemLengthMm()));
  set("lblStatInputModel", InputText(run_.Input()));
  set("lblStatMissing", Count(s.EmptyPlaces));
  set("lblStatInFlight", Share(s.InFlightShare));
  set("lblStatEmptyFlights", Count(s.EmptyFlights));
  set("lblStatFlightMisses", Count(s.FlightMisses));

  QString seed = tr("Seme: ") + QString::number(run_.Seed());
  if (!run_.Repeatable()) seed += tr(" (proseguito oltre il reset: questa corsa non si ripete)");
  // The chosen seed is tested before it is read, and named only when it differs from the running
  // one, that is when the next reset will change it.
  if (run_.ChosenSeed() && *run_.ChosenSeed() != run_.Seed())
    seed += tr("; dal prossimo reset: ") + QString::number(*run_.ChosenSeed());
  if (lblSeed_->text() != seed) lblSeed_->setText(seed);
  histogram_->SetBars(run_.Errors().Bars(HistogramWidget::kBars));
  // The result is kept until ShowDrives has settled the window's width, so that the height is
  // fitted once, to the final width.
  const bool rowsChanged = ShowRows(s);
  ShowDrives(s);
  if (rowsChanged) adjustSize();
}

bool StatsWindow::ShowRows(const batch::Summary& s) {
  // A run without an item length reports NaN, and that alone marks the designed line here; the
  // contact rows go by the summary's Contact instead.
  const bool physical = !std::isnan(run_.LineItemLengthMm());
  bool changed = false;
  // Equal means the column is in the wrong state: hidden on a physical line or shown on the
  // designed one. isHidden() is asked rather than isVisible(), which is false for all children
  // while the window itself is not shown.
  if (bodies_->isHidden() == physical) {
    bodies_->setVisible(physical);
    // Beside a wide table the figures keep their columns at the left, as narrow as in the designed window.
    layout()->setAlignment(figureColumns_, physical ? Qt::AlignLeft : Qt::Alignment());
    changed = true;
  }
  for (const Row& r : rows_) {
    bool shown = true;
    // Points and Bodies are opposites, so touches and contacts are never both shown. A Bodies,
    // Physical or Flights row also needs bodies_ visible, whatever is decided here.
    switch (r.When) {
      case Shown::Always: break;
      case Shown::Points: shown = !s.Contact; break;
      case Shown::Bodies: shown = s.Contact; break;
      case Shown::Physical: shown = physical; break;
      case Shown::Flights: shown = s.Flights.Set(); break;
    }
    // Differing values mean the row is already as it should be: not hidden and wanted, or hidden
    // and not wanted.
    if (r.Value->isHidden() != shown) continue;
    r.Caption->setVisible(shown);
    r.Value->setVisible(shown);
    changed = true;
  }
  return changed;
}

QString StatsWindow::InputText(const InputModel& m) {
  switch (m.Spacing) {
    case SpacingKind::WholeMm: return tr("mm interi");
    case SpacingKind::Uniform: return tr("uniforme");
    case SpacingKind::Normal: return tr("normale, σ %1 mm").arg(Number(m.SigmaMm, 1));
    case SpacingKind::Bunched: return tr("a gruppi di %1, a %2 mm").arg(Number(m.GroupSize, 1), Number(m.GroupGapMm, 1));
  }
  // Reached only by a value that no case names; the same holds at the end of LengthsText.
  return QStringLiteral("—");
}

QString StatsWindow::LengthsText(const LengthModel& m, double lineMm) {
  switch (m.Kind) {
    // Here the length comes from the line, not from the model; a line without one passes NaN,
    // which Number shows as a dash.
    case LengthKind::Line: return Number(lineMm, 1);
    case LengthKind::Uniform: return Number(m.MinMm, 1) + QStringLiteral(" – ") + Number(m.MaxMm, 1);
    case LengthKind::Normal:
      return Number(m.MinMm, 1) + QStringLiteral(" – ") + Number(m.MaxMm, 1) + QStringLiteral(", σ ") +
             Number(m.SigmaMm, 1);
  }
  return QStringLiteral("—");
}

void StatsWindow::ShowDrives(const batch::Summary& s) {
  const bool physical = !s.Drives.empty();
  // Three drives make four rows, 0 to 2 for the drives and 3 for the whole line; without drives
  // there is no total row either.
  const int rows = physical ? static_cast<int>(s.Drives.size()) + 1 : 0;
  if (drives_->rowCount() != rows) drives_->setRowCount(rows);
  const std::span<const batch::DriveFigureField> fields = batch::DriveFigureFields();
  for (int r = 0; r < rows; ++r) {
    const batch::DriveFigures& d = r + 1 < rows ? s.Drives[static_cast<std::size_t>(r)] : s.DriveRun;
    const QString name = r + 1 < rows ? QString::fromStdString(d.Name) : tr("Linea intera");
    QTableWidgetItem* head = drives_->verticalHeaderItem(r);
    // Header items and cells are made the first time a row needs them and then reused. The table
    // owns them and deletes those of rows that setRowCount removes.
    if (!head) drives_->setVerticalHeaderItem(r, head = new QTableWidgetItem);
    if (head->text() != name) head->setText(name);
    for (std::size_t c = 0; c < fields.size(); ++c) {
      const QString text = DriveFigureText(fields[c], d);
      QTableWidgetItem* cell = drives_->item(r, static_cast<int>(c));
      if (!cell) {
        drives_->setItem(r, static_cast<int>(c), cell = new QTableWidgetItem);
        cell->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      }
      if (cell->text() != text) cell->setText(text);
    }
  }
  // The table is already shown or hidden as it should be. A shown one is still fitted again, since
  // new figures may have widened a column.
  if (physical == !drives_->isHidden()) {
    if (physical) FitDrives();
    return;
  }
  lblDrives_->setVisible(physical);
  drives_->setVisible(physical);
  layout()->setAlignment(lblSeed_, physical ? Qt::AlignLeft : Qt::Alignment());
  // Comes after the visibility is set, because FitDrives chooses between the plain width and the
  // table's by asking whether the table is hidden.
  FitDrives();
}

void StatsWindow::FitDrives() {
  if (drives_->isHidden()) {
    setFixedWidth(kWidth);
    adjustSize();
    return;
  }
  // Columns and rows are sized first; the headers' length() read below is the sum of those sizes.
  drives_->resizeColumnsToContents();
  drives_->resizeRowsToContents();
  const int frame = 2 * drives_->frameWidth();
  int w = drives_->verticalHeader()->sizeHint().width() + drives_->horizontalHeader()->length() + frame;
  int h = drives_->horizontalHeader()->sizeHint().height() + drives_->verticalHeader()->length() + frame;
  const QMargins m = layout()->contentsMargins();
  // As wide as the table, within the screen; beyond it the table scrolls sideways.
  // The frame is the window manager's, and unknown until it has drawn one: room for a thick one.
  const QScreen* screen = this->screen();
  const int border = std::max(frameGeometry().width() - width(), 16);
  // On a screen 1280 px wide with a border of 16 and margins of 10, room is 1244. A table of 1500
  // is cut to that, which makes the window 1264 wide and its frame 1280.
  const int room = screen ? screen->availableGeometry().width() - border - m.left() - m.right() : w;
  if (w > room) {
    w = std::max(kWidth - m.left() - m.right(), room);
    // The horizontal scroll bar takes its height from inside the table; without this it would
    // cover the last row, which cannot be scrolled to.
    h += drives_->horizontalScrollBar()->sizeHint().height();
  }
  if (drives_->width() == w && drives_->height() == h) return;
  drives_->setFixedSize(w, h);
  setFixedWidth(std::max(kWidth, w + m.left() + m.right()));
  adjustSize();
}

void StatsWindow::Retranslate() {
  setWindowTitle(tr("Statistiche"));
  for (const Row& r : rows_) {
    r.Caption->setText(tr(r.Source));
    r.Value->setAccessibleName(r.Caption->text());
    // The batch tool's name of the figure, for finding it in its reports.
    if (r.Figure) r.Value->setToolTip(tr("Nei rapporti di quillmere-batch: %1").arg(QLatin1String(r.Figure)));
  }
  lblDrives_->setText(tr("Azionamenti (linea fisica, tutta la corsa)"));
  const std::span<const batch::DriveFigureField> fields = batch::DriveFigureFields();
  for (std::size_t c = 0; c < fields.size(); ++c) {
    // The name in the reports stands as the heading unless the table of captions has an entry for
    // it, so a new figure still gets a heading.
    QString caption = QString::fromLatin1(fields[c].Name);
    for (const auto& k : kDriveCaptions)
      if (std::string_view(k.Name) == fields[c].Name) caption = tr(k.Caption);
    auto* head = new QTableWidgetItem(caption);
    // The batch tool's name of the figure, for finding it in its reports.
    head->setToolTip(QString::fromLatin1(fields[c].Name));
    // The table takes the new item over and deletes the one it replaces, so a change of language
    // leaves no old headings behind.
    drives_->setHorizontalHeaderItem(static_cast<int>(c), head);
  }
  drives_->setAccessibleName(lblDrives_->text());
  // The constructor calls this while the table has no rows; once ShowDrives has filled it, the
  // last row is the whole line's.
  if (drives_->rowCount() > 0) drives_->verticalHeaderItem(drives_->rowCount() - 1)->setText(tr("Linea intera"));
  btnSaveCsv->setText(tr("Salva CSV..."));
  btnSaveCsv->setToolTip(tr("Salva un oggetto per riga, con le colonne del file --items-csv di quillmere-batch"));
  // Taken from HistogramWidget's own translation context, where its constructor looked the same
  // text up.
  histogram_->setAccessibleName(HistogramWidget::tr("Istogramma errori"));
  // The words inside the histogram are translated while it is painted, so it has to be painted
  // again.
  histogram_->update();
  // The input model's words are written by Refresh too, and would keep the old language if its
  // version check still matched.
  seenVersion_ = ~0ULL;  // the seed line is written again in the new language
}

void StatsWindow::changeEvent(QEvent* event) {
  // Other changes arrive here as well, among them those from the constructor's own setFont and
  // setPalette, sent before the labels exist; only a language change may go on to Retranslate.
  // TimedRefresh comes second, to use the cleared version mark and to keep exceptions out of the
  // event loop.
  if (event->type() == QEvent::LanguageChange) {
    Retranslate();
    TimedRefresh();
  }
  QWidget::changeEvent(event);
}
