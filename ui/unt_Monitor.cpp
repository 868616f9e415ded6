#include "ui/unt_Monitor.h"

#include <QAction>
#include <QHBoxLayout>
#include <QMenu>
#include <QPalette>
#include <QPlainTextEdit>
#include <QShowEvent>
#include <QSplitter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

#include <memory>

#include "text/num_text.h"

namespace {

constexpr int kBorder = 20;          // px of window colour around the lists
constexpr int kClientWidth = 170;    // px
constexpr int kClientHeight = 174;   // px
constexpr int kDinWidth = 81;        // px
constexpr int kDoutWidth = 86;       // px
constexpr int kSplitterWidth = 3;    // px
static_assert(TfrmMonitor::kOuterWidth == kClientWidth + 2 * kBorder);

QPlainTextEdit* MakeList(const char* name, const QString& title, QWidget* parent) {
  auto* m = new QPlainTextEdit(parent);
  m->setObjectName(QLatin1String(name));
  QPalette pal = m->palette();
  pal.setColor(QPalette::Base, QColor(220, 237, 250));
  m->setPalette(pal);
  m->setLineWrapMode(QPlainTextEdit::NoWrap);
  // The program's own lines are no edit to undo, and their history would grow
  // without end behind the capped lists (44 MB over a simulated day).
  m->setUndoRedoEnabled(false);
  m->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  m->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  m->setPlainText(title);
  // A screen reader names the list by its column, as the title line shows it.
  m->setAccessibleName(title);
  // The designed widths are below Qt's preferred minimum for a scrolled text.
  m->setMinimumWidth(0);
  return m;
}

/// Appends the lines in one insertion, then lets the oldest distances go (not
/// the title line, which Qt's own block limit would drop first) in one removal.
void AppendLines(QPlainTextEdit* list, QStringList& lines) {
  if (lines.isEmpty()) return;
  list->appendPlainText(lines.join(QLatin1Char('\n')));
  lines.clear();
  QTextDocument* doc = list->document();
  const int excess = doc->blockCount() - 1 - TfrmMonitor::kMaxLines;
  if (excess <= 0) return;
  QTextCursor c(doc->findBlockByNumber(1));
  c.setPosition(doc->findBlockByNumber(1 + excess).position(), QTextCursor::KeepAnchor);
  c.removeSelectedText();
}

}  // namespace

TfrmMonitor::TfrmMonitor(QWidget* owner, std::function<void()> save) : QWidget(owner, Qt::Tool) {
  setObjectName(QStringLiteral("frmMonitor"));
  QFont f(QStringLiteral("MS Sans Serif"));
  f.setPixelSize(11);
  setFont(f);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor(211, 222, 233));
  setPalette(pal);
  setAutoFillBackground(true);

  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(kBorder, kBorder, kBorder, kBorder);
  outer->setSpacing(0);

  pnlMemos = new QWidget(this);
  pnlMemos->setObjectName(QStringLiteral("pnlMemos"));
  outer->addWidget(pnlMemos);
  auto* inner = new QHBoxLayout(pnlMemos);
  inner->setContentsMargins(0, 0, 0, 0);
  inner->setSpacing(0);

  Splitter1 = new QSplitter(Qt::Horizontal, pnlMemos);
  Splitter1->setObjectName(QStringLiteral("Splitter1"));
  Splitter1->setHandleWidth(kSplitterWidth);
  inner->addWidget(Splitter1);

  memDin = MakeList("memDin", QStringLiteral("Din [mm]"), Splitter1);
  memDout = MakeList("memDout", QStringLiteral("Dout [mm]"), Splitter1);
  Splitter1->addWidget(memDin);
  Splitter1->addWidget(memDout);
  Splitter1->handle(1)->setCursor(Qt::SplitHCursor);
  // Only the right-hand list takes up what the splitter gains or loses.
  Splitter1->setStretchFactor(0, 0);
  Splitter1->setStretchFactor(1, 1);
  Splitter1->setSizes({kDinWidth, kDoutWidth});

  // The export sits in the lists' own context menus, so the window keeps its
  // designed look; Ctrl+S reaches it from either list too.
  actSaveCsv = new QAction(this);
  actSaveCsv->setObjectName(QStringLiteral("actMonitorSaveCsv"));
  actSaveCsv->setShortcut(QKeySequence::Save);
  actSaveCsv->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  addAction(actSaveCsv);
  Retranslate();
  connect(actSaveCsv, &QAction::triggered, this, [this, save = std::move(save)] {
    // The lines still waiting go into the lists first, so the file and the lists agree.
    try {
      Flush();
    } catch (...) {
      // The file is written all the same; the lists catch up at their next flush.
    }
    if (save) save();
  });
  for (QPlainTextEdit* list : {memDin, memDout}) {
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(list, &QWidget::customContextMenuRequested, this, [this, list](const QPoint& at) {
      try {
        std::unique_ptr<QMenu> menu(list->createStandardContextMenu());
        menu->addSeparator();
        menu->addAction(actSaveCsv);
        menu->exec(list->viewport()->mapToGlobal(at));
      } catch (...) {
        // A menu that cannot be made is simply not shown.
      }
    });
  }

  flushTimer_ = new QTimer(this);
  flushTimer_->setSingleShot(true);
  flushTimer_->setInterval(kFlushMs);
  connect(flushTimer_, &QTimer::timeout, this, [this] {
    try {
      Flush();
    } catch (...) {
      // Lines that cannot be added now wait for the next flush; the event loop must not see this.
      flushTimer_->start();
    }
  });

  setFixedSize(kClientWidth + 2 * kBorder, kClientHeight + 2 * kBorder);
  PlaceUnder(owner);
  placedAt_ = pos();
}

void TfrmMonitor::showEvent(QShowEvent* event) {
  // Until the window exists on screen its frame has no width, so the first
  // placement lined up the client areas; now the outer frames can be aligned.
  if (!shownOnce_) {
    shownOnce_ = true;
    if (pos() == placedAt_) PlaceUnder(parentWidget());
  }
  QWidget::showEvent(event);
}

void TfrmMonitor::Queue(QStringList& pending, double mm) {
  pending.append(QString::fromStdString(numtext::FormatGeneral(mm, 6, 6)));
  // The list would drop anything older than its last kMaxLines lines at once.
  if (pending.size() > kMaxLines) pending.removeFirst();
  if (!flushTimer_->isActive()) flushTimer_->start();
}

void TfrmMonitor::AppendInput(double mm) { Queue(pendingIn_, mm); }

void TfrmMonitor::AppendOutput(double mm) { Queue(pendingOut_, mm); }

void TfrmMonitor::Flush() {
  flushTimer_->stop();
  AppendLines(memDin, pendingIn_);
  AppendLines(memDout, pendingOut_);
}

void TfrmMonitor::PlaceUnder(QWidget* owner) {
  if (!owner) return;
  // A child widget has no frame of its own; use its rectangle on the screen.
  const QRect o = owner->isWindow() ? owner->frameGeometry()
                                    : QRect(owner->mapToGlobal(QPoint(0, 0)), owner->size());
  move(o.left() + o.width() - frameGeometry().width(), o.top() + o.height());
}

void TfrmMonitor::Retranslate() {
  setWindowTitle(tr("Monitor Distanze"));
  actSaveCsv->setText(tr("Salva CSV..."));
  actSaveCsv->setToolTip(tr("Salva un oggetto per riga, con le colonne del file --items-csv di quillmere-batch"));
}

void TfrmMonitor::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) Retranslate();
  QWidget::changeEvent(event);
}
