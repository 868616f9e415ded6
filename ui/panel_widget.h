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
  void DrawLabelText(class QPainter& p, const surface::TLabel& label, LabelSlot& slot);

  surface::TPanel* panel_;
  /// The off-screen frame: raster operations need an image, and it double-buffers.
  QImage frame_;
  /// Label text layouts by drawing-order rank, rebuilt only when caption or font change.
  std::vector<LabelSlot> labelSlots_;
};
