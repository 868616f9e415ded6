#include "ui/panel_widget.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QPalette>
#include <QStaticText>
#include <QToolTip>
#include <QtGlobal>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <exception>
#include <optional>

using surface::TControl;
using surface::TControlKind;
using surface::TLabel;
using surface::TShape;

struct PanelWidget::LabelSlot {
  bool valid = false;
  std::string caption;
  surface::TFont font;
  QFont qfont;
  std::optional<QFontMetrics> metrics;
  QStaticText text;
  int textWidth = 0;
};

namespace {

bool HaveGuiApp() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr; }

// ---- Shapes ---------------------------------------------------------------
//
// Shapes are scan-converted here rather than by QPainter: Qt applies a raster
// operation to the transparent gaps of a pattern brush as well, and an outline
// stroked over a fill would combine the overlapping pixels twice. Each pixel of
// a shape is therefore visited exactly once, as outline or as interior.

/// A figure bounded by [x0, x1) x [y0, y1) with elliptic corners of radii rx, ry:
/// a rectangle with zero radii, an ellipse with radii of half the sides.
struct Figure {
  double x0, y0, x1, y1, rx, ry;
  bool Empty() const { return x1 <= x0 || y1 <= y0; }
};

Figure MakeFigure(double x0, double y0, double x1, double y1, double rx, double ry) {
  Figure f{x0, y0, x1, y1, std::max(0.0, rx), std::max(0.0, ry)};
  f.rx = std::min(f.rx, (x1 - x0) / 2);
  f.ry = std::min(f.ry, (y1 - y0) / 2);
  return f;
}

/// The pixels of row `y` whose centres lie in the figure, as [begin, end).
void RowSpan(const Figure& f, int y, int& begin, int& end) {
  begin = end = 0;
  const double py = y + 0.5;
  if (f.Empty() || py < f.y0 || py > f.y1) return;
  double inset = 0;
  if (f.rx > 0 && f.ry > 0) {
    double d = 0;
    if (py < f.y0 + f.ry) d = f.y0 + f.ry - py;
    else if (py > f.y1 - f.ry) d = py - (f.y1 - f.ry);
    if (d > 0) {
      const double t = d / f.ry;
      if (t > 1) return;
      inset = f.rx * (1 - std::sqrt(1 - t * t));
    }
  }
  begin = static_cast<int>(std::ceil(f.x0 + inset - 0.5));
  end = static_cast<int>(std::floor(f.x1 - inset - 0.5)) + 1;
  if (end < begin) end = begin;
}

inline std::uint32_t Opaque(QRgb c) { return c | 0xff000000u; }

template <surface::TPenMode Mode>
inline std::uint32_t Mix(std::uint32_t src, std::uint32_t dst) {
  if constexpr (Mode == surface::pmMergePenNot) return (src | ~dst) | 0xff000000u;
  else if constexpr (Mode == surface::pmMaskPenNot) return (src & ~dst) | 0xff000000u;
  else return src;
}

template <surface::TPenMode Mode>
void MixSpan(std::uint32_t* row, int begin, int end, std::uint32_t src) {
  if constexpr (Mode == surface::pmCopy) {
    std::fill(row + begin, row + end, src);
  } else {
    for (int x = begin; x < end; ++x) row[x] = Mix<Mode>(src, row[x]);
  }
}

/// First x >= begin with (x - phase) divisible by 8.
inline int NextOnGrid(int begin, int phase) { return begin + ((phase - begin) & 7); }

/// The diagonal cross-hatch of an 8 x 8 cell, aligned to the panel's origin:
/// the two diagonals never share a pixel, so each is walked on its own.
template <surface::TPenMode Mode>
void MixHatch(std::uint32_t* row, int begin, int end, int y, std::uint32_t src) {
  for (int x = NextOnGrid(begin, y); x < end; x += 8) row[x] = Mix<Mode>(src, row[x]);
  for (int x = NextOnGrid(begin, 7 - y); x < end; x += 8) row[x] = Mix<Mode>(src, row[x]);
}

struct Raster {
  uchar* bits;
  qsizetype bytesPerLine;
  int width, height;
  std::uint32_t* Row(int y) const { return reinterpret_cast<std::uint32_t*>(bits + y * bytesPerLine); }
};

void FillRect(const Raster& r, int left, int top, int right, int bottom, std::uint32_t c) {
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::min(right, r.width);
  bottom = std::min(bottom, r.height);
  if (left >= right) return;
  for (int y = top; y < bottom; ++y) std::fill(r.Row(y) + left, r.Row(y) + right, c);
}

template <surface::TPenMode Mode>
void RasterizeShape(const Raster& r, const Figure& outer, const Figure& inner, int top, int bottom,
                    std::uint32_t pen, std::optional<std::uint32_t> brush, bool hatched) {
  for (int y = std::max(top, 0); y < std::min(bottom, r.height); ++y) {
    int ob, oe, ib, ie;
    RowSpan(outer, y, ob, oe);
    if (ob >= oe) continue;
    RowSpan(inner, y, ib, ie);
    ib = std::clamp(ib, ob, oe);
    ie = std::clamp(ie, ib, oe);
    if (ib == ie) ib = ie = oe;  // no interior on this row: all outline
    std::uint32_t* row = r.Row(y);
    const auto clip = [&](int& b, int& e) {
      b = std::max(b, 0);
      e = std::min(e, r.width);
      return b < e;
    };
    int b = ob, e = ib;
    if (clip(b, e)) MixSpan<Mode>(row, b, e, pen);
    b = ie, e = oe;
    if (clip(b, e)) MixSpan<Mode>(row, b, e, pen);
    b = ib, e = ie;
    if (brush && clip(b, e)) {
      if (hatched) MixHatch<Mode>(row, b, e, y, *brush);
      else MixSpan<Mode>(row, b, e, *brush);
    }
  }
}

// ---- Text measurement -----------------------------------------------------

/// Metrics of the few fonts in use (labels switch between two or three), so a
/// caption change does not rebuild a font each time. GUI thread only.
struct MetricsCache {
  struct Entry {
    surface::TFont font;
    std::optional<QFontMetrics> metrics;
  };
  std::array<Entry, 4> entries;
  std::size_t next = 0;

  const QFontMetrics& For(const surface::TFont& font) {
    for (Entry& e : entries)
      if (e.metrics && e.font == font) return *e.metrics;
    Entry& e = entries.at(next);
    next = (next + 1) % entries.size();
    e.font = font;
    e.metrics.emplace(PanelWidget::ToQFont(font));
    return *e.metrics;
  }
  void Clear() {
    for (Entry& e : entries) e.metrics.reset();
  }
};

MetricsCache& Metrics() {
  static MetricsCache cache;
  return cache;
}

bool measurerInstalled = false;

// Font metrics must not outlive the application's font database.
void DropMeasurer() {
  surface::SetTextMeasurer(nullptr);
  Metrics().Clear();
  measurerInstalled = false;
}

/// Draws `s` over `box`, its bounds as drawn.
void DrawShape(const Raster& r, const TShape& s, const PanelWidget::Box& box) {
  const double l = box.Left, t = box.Top, rt = box.Right, b = box.Bottom;
  const int w = std::max(1, s.Pen.Width);  // a zero-width pen still draws one pixel

  Figure outer{}, inner{};
  switch (s.Shape) {
    case surface::stRectangle:
      outer = MakeFigure(l, t, rt, b, 0, 0);
      inner = MakeFigure(l + w, t + w, rt - w, b - w, 0, 0);
      break;
    case surface::stEllipse:
      outer = MakeFigure(l, t, rt, b, (rt - l) / 2, (b - t) / 2);
      inner = MakeFigure(l + w, t + w, rt - w, b - w, (rt - l) / 2 - w, (b - t) / 2 - w);
      break;
    case surface::stRoundRect: {
      // The corner is an ellipse a quarter of the shorter side across, on the
      // middle of the outline; its outer and inner edges lie half a pen away.
      const double corner = std::min(rt - l, b - t) / 4;
      outer = MakeFigure(l, t, rt, b, corner / 2 + w / 2.0, corner / 2 + w / 2.0);
      inner = MakeFigure(l + w, t + w, rt - w, b - w, corner / 2 - w / 2.0, corner / 2 - w / 2.0);
      break;
    }
  }

  const std::uint32_t pen = Opaque(PanelWidget::ToQColor(s.Pen.Color).rgb());
  std::optional<std::uint32_t> brush;
  if (s.Brush.Style != surface::bsClear) brush = Opaque(PanelWidget::ToQColor(s.Brush.Color).rgb());
  const bool hatched = s.Brush.Style == surface::bsDiagCross;
  const int top = static_cast<int>(std::floor(t)), bottom = static_cast<int>(std::ceil(b));
  switch (s.Pen.Mode) {
    case surface::pmCopy:
      RasterizeShape<surface::pmCopy>(r, outer, inner, top, bottom, pen, brush, hatched);
      break;
    case surface::pmMergePenNot:
      RasterizeShape<surface::pmMergePenNot>(r, outer, inner, top, bottom, pen, brush, hatched);
      break;
    case surface::pmMaskPenNot:
      RasterizeShape<surface::pmMaskPenNot>(r, outer, inner, top, bottom, pen, brush, hatched);
      break;
  }
}

}  // namespace

PanelWidget::PanelWidget(surface::TPanel* panel, QWidget* parent) : QWidget(parent), panel_(panel) {
  // Every pixel comes from the frame, so Qt need not clear the background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

PanelWidget::~PanelWidget() = default;

void PanelWidget::SetSurface(surface::TPanel* panel) {
  panel_ = panel;
  labelSlots_.clear();
  update();
}

void PanelWidget::SetFitToWidth(bool fit) {
  fit_ = fit;
  if (!fit_ && panel_) panel_->SetSize(width(), height());
  update();
}

PanelWidget::Box PanelWidget::DrawnBox(const TControl& c) const {
  const Box bounds{static_cast<double>(c.Left()), static_cast<double>(c.Top()), static_cast<double>(c.Right()),
                   static_cast<double>(c.Bottom())};
  if (!fit_ || !panel_ || panel_->Width() <= 0) return bounds;
  const double scale = static_cast<double>(width()) / panel_->Width();
  if (c.Kind() == TControlKind::Label) {
    // A text is not stretched: it stays centred on the point it marks.
    const double half = c.Width() / 2.0, centre = (bounds.Left + half) * scale;
    return {std::round(centre - half), bounds.Top, std::round(centre - half) + c.Width(), bounds.Bottom};
  }
  const Box x{bounds.Left * scale, bounds.Top, bounds.Right * scale, bounds.Bottom};
  if (!c.RidesOverLayout()) return x;
  return {x.Left, bounds.Bottom - c.Height() * scale, x.Right, bounds.Bottom};
}

const TControl* PanelWidget::ControlDrawnAt(QPoint at) const {
  if (!panel_) return nullptr;
  if (!fit_) return panel_->ControlAt(at.x(), at.y());
  const auto& controls = panel_->Controls();
  for (auto it = controls.rbegin(); it != controls.rend(); ++it) {
    if (!(*it)->Visible) continue;
    const Box b = DrawnBox(**it);
    if (at.x() + 0.5 >= b.Left && at.x() + 0.5 < b.Right && at.y() + 0.5 >= b.Top && at.y() + 0.5 < b.Bottom) return *it;
  }
  return nullptr;
}

void PanelWidget::InstallTextMeasurer() {
  surface::SetTextMeasurer([](const std::string& text, const surface::TFont& font) {
    if (!HaveGuiApp()) return surface::FallbackMeasureText(text, font);
    const QFontMetrics& fm = Metrics().For(font);
    return surface::TSize{fm.horizontalAdvance(QString::fromStdString(text)), fm.height()};
  });
  if (!measurerInstalled) {
    qAddPostRoutine(DropMeasurer);
    measurerInstalled = true;
  }
}

QFont PanelWidget::ToQFont(const surface::TFont& font) {
  return QFont(QString::fromStdString(font.Name), font.Size > 0 ? font.Size : -1,
               font.Bold ? QFont::Bold : QFont::Normal, font.Italic);
}

QColor PanelWidget::ToQColor(surface::TColor c) {
  if (c.System != 0 && HaveGuiApp()) return QGuiApplication::palette().color(QPalette::ToolTipBase);
  return QColor(c.R, c.G, c.B);
}

void PanelWidget::paintEvent(QPaintEvent* event) {
  try {
    RenderFrame();
    if (frame_.isNull()) return;
    QPainter p(this);
    const QRect r = event->rect();
    p.drawImage(r.topLeft(), frame_, r);
  } catch (const std::exception& e) {
    qWarning("PanelWidget: painting failed: %s", e.what());
  } catch (...) {
    qWarning("PanelWidget: painting failed");
  }
}

void PanelWidget::resizeEvent(QResizeEvent* event) {
  if (panel_ && !fit_) panel_->SetSize(width(), height());
  QWidget::resizeEvent(event);
}

bool PanelWidget::event(QEvent* event) {
  if (event->type() != QEvent::ToolTip) return QWidget::event(event);
  try {
    const auto* help = static_cast<QHelpEvent*>(event);
    const TControl* c = ControlDrawnAt(help->pos());
    std::string hint;
    if (c && c->ShowHint) hint = c->Hint();
    if (!hint.empty()) {
      // The tip goes away when the pointer leaves the control it describes.
      const Box b = DrawnBox(*c);
      QToolTip::showText(help->globalPos(), QString::fromStdString(hint), this,
                         QRect(QPoint(static_cast<int>(std::floor(b.Left)), static_cast<int>(std::floor(b.Top))),
                               QPoint(static_cast<int>(std::ceil(b.Right)) - 1, static_cast<int>(std::ceil(b.Bottom)) - 1)));
    } else {
      QToolTip::hideText();
      event->ignore();
    }
  } catch (const std::exception& e) {
    qWarning("PanelWidget: tooltip failed: %s", e.what());
  } catch (...) {
    qWarning("PanelWidget: tooltip failed");
  }
  return true;
}

void PanelWidget::RenderFrame() {
  if (size().isEmpty()) {
    frame_ = QImage();
    return;
  }
  if (frame_.size() != size()) frame_ = QImage(size(), QImage::Format_RGB32);

  const Raster r{frame_.bits(), frame_.bytesPerLine(), frame_.width(), frame_.height()};
  const QColor back = panel_ ? ToQColor(panel_->Color) : palette().color(QPalette::Window);
  FillRect(r, 0, 0, r.width, r.height, Opaque(back.rgb()));
  if (!panel_) return;

  // The painter is only needed for text; shapes write the pixels directly. Both
  // go to the same buffer in drawing order, since the raster engine draws at once.
  QPainter p;
  std::size_t labelRank = 0;
  for (const TControl* c : panel_->Controls()) {
    if (!c->Visible || c->Width() <= 0 || c->Height() <= 0) continue;
    const Box box = DrawnBox(*c);
    if (c->Kind() == TControlKind::Shape) {
      DrawShape(r, static_cast<const TShape&>(*c), box);
      continue;
    }
    const auto& label = static_cast<const TLabel&>(*c);
    // A label's drawn box is whole pixels and of the label's own size.
    const QRect at(static_cast<int>(box.Left), static_cast<int>(box.Top), label.Width(), label.Height());
    if (!label.Transparent) FillRect(r, at.left(), at.top(), at.left() + at.width(), at.top() + at.height(), Opaque(ToQColor(label.Color).rgb()));
    if (label.Caption().empty()) continue;
    if (!p.isActive()) p.begin(&frame_);
    if (labelRank == labelSlots_.size()) labelSlots_.emplace_back();
    DrawLabelText(p, label, at, labelSlots_.at(labelRank));
    ++labelRank;
  }
  if (p.isActive()) p.end();
}

void PanelWidget::DrawLabelText(QPainter& p, const TLabel& label, const QRect& box, LabelSlot& slot) {
  const bool fontChanged = !slot.valid || !(slot.font == label.Font());
  if (fontChanged) {
    slot.font = label.Font();
    slot.qfont = ToQFont(slot.font);
    slot.metrics.emplace(slot.qfont, &frame_);
  }
  if (fontChanged || slot.caption != label.Caption()) {
    slot.caption = label.Caption();
    const QString text = QString::fromStdString(slot.caption);
    slot.text.setText(text);
    slot.text.setTextFormat(Qt::PlainText);
    slot.text.setPerformanceHint(QStaticText::AggressiveCaching);
    slot.textWidth = slot.metrics->horizontalAdvance(text);
  }
  slot.valid = true;

  int x = box.left();
  if (label.Alignment() == surface::taRightJustify) x = box.left() + box.width() - slot.textWidth;
  else if (label.Alignment() == surface::taCenter) x = box.left() + (box.width() - slot.textWidth) / 2;

  if (p.font() != slot.qfont) p.setFont(slot.qfont);
  const QColor ink = ToQColor(label.Font().Color);
  if (p.pen().color() != ink) p.setPen(ink);
  // Auto-sized labels fit their text exactly; only a fixed-size one can spill over.
  const bool clip = slot.textWidth > box.width() || slot.metrics->height() > box.height();
  if (clip) p.setClipRect(box);
  p.drawStaticText(x, box.top(), slot.text);
  if (clip) p.setClipping(false);
}
