#pragma once
/// The widget that paints a surface::TPanel: every control in creation order,
/// with the pen modes as raster operations, and the hint of the topmost control
/// under the pointer as its tooltip. It pulls the state when it paints; the
/// owner calls update() after changing the surface.

#include <QImage>
#include <QWidget>
#include <vector>

#include "surface/surface.h"

class PanelWidget : public QWidget {
  Q_OBJECT
 public:
  /// `panel` is not owned and must outlive the widget (or be replaced first).
  explicit PanelWidget(surface::TPanel* panel = nullptr, QWidget* parent = nullptr);
  ~PanelWidget() override;
  void SetSurface(surface::TPanel* panel);
  surface::TPanel* Surface() const { return panel_; }

  /// On: the surface keeps its own size (a physical line, laid out in
  /// micrometres) and is drawn scaled along x to the widget's width, so a
  /// resize re-fits the drawing and moves nothing on the surface. Off (the
  /// designed line): the surface takes the widget's size and is drawn pixel
  /// for pixel.
  void SetFitToWidth(bool fit);
  bool FitsToWidth() const { return fit_; }
  /// Where a control is drawn, in the widget's pixels.
  struct Box {
    double Left, Top, Right, Bottom;
  };
  /// The control's bounds, or fitted: x scaled by the widget's width over the
  /// surface's; a shape of the layout keeps its y, one that rides over it (an
  /// item) keeps its bottom and is scaled in height too, so it keeps its
  /// proportions; a label keeps its size, its centre scaled.
  Box DrawnBox(const surface::TControl& c) const;

  /// Makes MeasureText use this application's real font metrics. Call once
  /// after the QApplication exists and before any label is made.
  static void InstallTextMeasurer();
  /// The Qt font that stands for a surface font.
  static QFont ToQFont(const surface::TFont& font);
  static QColor ToQColor(surface::TColor c);

 protected:
  void paintEvent(QPaintEvent* event) override;
  /// Keeps the surface's size equal to the widget's, so anchors follow resizing.
  void resizeEvent(QResizeEvent* event) override;
  bool event(QEvent* event) override;  ///< tooltips from hints

 private:
  struct LabelSlot;
  /// Paints the whole surface into frame_ (resized only when the widget is).
  void RenderFrame();
  /// Draws a label's text; its background is already filled.
  void DrawLabelText(class QPainter& p, const surface::TLabel& label, const QRect& box, LabelSlot& slot);
  /// The topmost visible control drawn under the point, or null.
  const surface::TControl* ControlDrawnAt(QPoint at) const;

  surface::TPanel* panel_;
  bool fit_ = false;
  /// The off-screen frame: raster operations need an image, and it double-buffers.
  QImage frame_;
  /// Label text layouts by drawing-order rank, rebuilt only when caption or font change.
  std::vector<LabelSlot> labelSlots_;
};
