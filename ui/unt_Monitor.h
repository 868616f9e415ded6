#pragma once
/// The distance monitor: a small tool window with the input and the output
/// distances in two side-by-side lists.

#include <QWidget>

class QPlainTextEdit;
class QSplitter;

class TfrmMonitor : public QWidget {
  Q_OBJECT
 public:
  /// `owner` (the main window) owns the monitor through Qt's parent tree; the
  /// monitor places itself under it, right edges aligned.
  explicit TfrmMonitor(QWidget* owner);

  /// Lines of distances each list keeps: the oldest goes when a new one comes,
  /// so a long run at a high time ratio does not fill the memory. The title
  /// line stays on top.
  static constexpr int kMaxLines = 100000;
  /// px, the window's width without its frame (the lists and their border).
  static constexpr int kOuterWidth = 210;

  /// One line at the end of a list: the distance in mm, general format, 6 digits.
  void AppendInput(double mm);
  void AppendOutput(double mm);
  /// Puts the window under `owner`, right edges aligned (outer frames).
  void PlaceUnder(QWidget* owner);

  QWidget* pnlMemos;
  QPlainTextEdit* memDin;
  QSplitter* Splitter1;
  QPlainTextEdit* memDout;

 protected:
  /// On the first show the frame is known; places the window again unless it was moved.
  void showEvent(class QShowEvent* event) override;

 private:
  bool shownOnce_ = false;
  QPoint placedAt_;  ///< px, where the constructor put the frame's top-left
};
