/*
 * Paints a frameless credits box whose text scales with its width. The constructor sets font,
 * colours, size and place; each paint then starts LineY at a tenth of the height, and every
 * WriteCentredLine call pushes it down for the next, so call order is screen order. A mouse press
 * accepts the dialog.
 */
#include "ui/frm_About.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>

#include <algorithm>
#include <cstdint>
#include <exception>

namespace {

constexpr int kMinWidth = 300;   // px
constexpr int kMinHeight = 250;  // px

}  // namespace

TfrmAbout::TfrmAbout(QWidget* owner, const QString& versionLine)
    : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), VersionLine(versionLine) {
  setObjectName(QStringLiteral("frmAbout"));
  setWindowTitle(QStringLiteral("About"));
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::white);
  setPalette(pal);
  setAutoFillBackground(true);
  QFont f(QStringLiteral("MS Sans Serif"));
  f.setPixelSize(11);
  setFont(f);
  setMinimumSize(kMinWidth, kMinHeight);

  // Without an owner the null rectangle is 0 wide, so the size falls back to the 300 x 250 minimum
  // and the window is not moved.
  const QRect o = owner ? owner->frameGeometry() : QRect();
  resize(SizeFor(o.width()).expandedTo(minimumSize()));
  if (owner) move(o.left() + (o.width() - width()) / 2, o.top() + (o.height() - height()) / 2);
}

// An owner 1000 wide gives w = 500 and h = (8500 - 1) / 20 = 424, not 425.
QSize TfrmAbout::SizeFor(int ownerWidth) {
  const int w = ownerWidth / 2;
  // w x 0.85 truncated, where 0.85 is the double just below it: for w > 0 that
  // is one pixel short of 85 % whenever w is a multiple of 20.
  const int h = w > 0 ? static_cast<int>((17 * std::int64_t{w} - 1) / 20)
                      : static_cast<int>(static_cast<long double>(w) * static_cast<long double>(0.85));
  return QSize(w, h);
}

void TfrmAbout::WriteCentredLine(QPainter& p, const QString& text, int gap) {
  const QFontMetrics fm = p.fontMetrics();
  LineX = (width() - fm.horizontalAdvance(text)) / 2;
  // drawText takes the baseline while LineY is the line's top, hence the ascent.
  p.drawText(LineX, LineY + fm.ascent(), text);
  LastLineTops.append(LineY);
  LastLinePointSizes.append(p.font().pointSize());
  // Integer arithmetic: a font height of 15 with gap 20 advances by 195 / 10 + 20 = 39.
  LineY += (13 * fm.height()) / 10 + gap;
}

void TfrmAbout::paintEvent(QPaintEvent*) {
  // An exception must not leave a Qt event handler, so it ends here as a warning.
  try {
    const int W = width();
    const int H = height();
    LastLineTops.clear();
    LastLinePointSizes.clear();
    QPainter p(this);

    p.setPen(Qt::black);
    p.setBrush(Qt::NoBrush);
    p.drawRect(0, 0, W - 1, H - 1);  // a 1-pixel pen covers the right and bottom coordinates too

    QFont font;
    // Only this hands the font to the painter: size, bold and italic take effect with it, so it
    // comes last even where the family stays the same.
    const auto setFace = [&](const char* family) {
      font.setFamily(QLatin1String(family));
      p.setFont(font);
    };
    const auto setPoints = [&](int points) { font.setPointSize(std::max(1, points)); };

    setPoints(W / 23);
    font.setBold(false);
    font.setItalic(false);
    LineY = H / 10;
    setFace("Impact");
    WriteCentredLine(p, QStringLiteral("Quillmere"), 0);
    setFace("Franklin Gothic Medium");
    WriteCentredLine(p, VersionLine, 0);

    setPoints(W / 30);
    setFace("Times New Roman");
    WriteCentredLine(p, tr("Un algoritmo per il trasporto"), 0);
    WriteCentredLine(p, tr("e l'equispaziatura con rulli"), 20);

    font.setItalic(true);
    setFace("Century Gothic");
    WriteCentredLine(p, tr("Scritto dagli sviluppatori di Quillmere"), 0);

    setPoints(W / 50);
    font.setBold(true);
    font.setItalic(false);
    setFace("Century Gothic");
    WriteCentredLine(p, tr("Reparto simulazione"), 0);
  } catch (const std::exception& e) {
    qWarning("TfrmAbout: painting failed: %s", e.what());
  } catch (...) {
    qWarning("TfrmAbout: painting failed");
  }
}

void TfrmAbout::mousePressEvent(QMouseEvent* event) {
  event->accept();
  accept();
}

void TfrmAbout::keyPressEvent(QKeyEvent* event) {
  // A click is the only way to dismiss the box from within; Escape is not.
  if (event->key() == Qt::Key_Escape) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}
