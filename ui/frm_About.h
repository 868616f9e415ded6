#pragma once
/// The credits window: borderless, on top, centred over its owner, six painted
/// lines scaled to its size; a click anywhere closes it.

#include <QDialog>

class TfrmAbout : public QDialog {
  Q_OBJECT
 public:
  /// Width = owner's width div 2, height = (17 x width - 1) div 20, at least 300 x 250.
  TfrmAbout(QWidget* owner, const QString& versionLine);

  /// Size for an owner `ownerWidth` pixels wide (outer frame).
  static QSize SizeFor(int ownerWidth);

  int LineX = 0;  ///< px, x of the line being written
  int LineY = 0;  ///< px, y of the next line
  QString VersionLine;

  /// Writes one centred line at LineY and moves LineY down by 1.3 lines + gap.
  void WriteCentredLine(class QPainter& p, const QString& text, int gap);
  /// The y of each line's top as the last paint wrote them, for tests.
  QList<int> LastLineTops;
  QList<int> LastLinePointSizes;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(class QMouseEvent* event) override;
  /// Swallows Escape: the box closes only by a click.
  void keyPressEvent(class QKeyEvent* event) override;
};
