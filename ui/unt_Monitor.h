#pragma once
/// The distance monitor: a small tool window with the input and the output
/// distances in two side-by-side lists.

#include <QStringList>
#include <QWidget>
#include <functional>

class QAction;
class QPlainTextEdit;
class QSplitter;
class QTimer;

class TfrmMonitor : public QWidget {
  Q_OBJECT
 public:
  /// `owner` (the main window) owns the monitor through Qt's parent tree; the
  /// monitor places itself under it, right edges aligned. `save` runs its
  /// "Salva CSV..." (the lists' context menu, Ctrl+S), the owner's guarded handler.
  explicit TfrmMonitor(QWidget* owner, std::function<void()> save = {});

  /// Lines of distances each list keeps: the oldest goes when a new one comes,
  /// so a long run at a high time ratio does not fill the memory. The title
  /// line stays on top.
  static constexpr int kMaxLines = 100000;
  /// px, the window's width without its frame (the lists and their border).
  static constexpr int kOuterWidth = 210;

  /// Milliseconds between two updates of the lists at most. At a high time
  /// ratio a line comes at nearly every tick, and putting each into its list
  /// (and trimming and repainting a full list) costs far more than the tick.
  static constexpr int kFlushMs = 200;

  /// One line at the end of a list: the distance in mm, general format, 6 digits.
  /// The line reaches the list at the next update (within kFlushMs) or Flush.
  void AppendInput(double mm);
  void AppendOutput(double mm);
  /// Puts the lines that are waiting into the lists now, oldest first.
  void Flush();
  /// Puts the window under `owner`, right edges aligned (outer frames).
  void PlaceUnder(QWidget* owner);

  QWidget* pnlMemos;
  QPlainTextEdit* memDin;
  QSplitter* Splitter1;
  QPlainTextEdit* memDout;
  /// "Salva CSV...": in both lists' context menus, under their own entries.
  QAction* actSaveCsv;

 protected:
  /// On the first show the frame is known; places the window again unless it was moved.
  void showEvent(class QShowEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void Queue(QStringList& pending, double mm);
  /// The captions, in the language in force.
  void Retranslate();

  bool shownOnce_ = false;
  QPoint placedAt_;  ///< px, where the constructor put the frame's top-left
  /// Lines not yet in memDin and memDout, at most kMaxLines each.
  QStringList pendingIn_, pendingOut_;
  QTimer* flushTimer_;  ///< single shot, running while lines wait; owned by Qt's parent tree
};
