/*
 * Registers controls with their panel, fits labels to their text and moves anchored controls when
 * the panel is resized. A label with a caption source defers its work: it is marked stale, and the
 * next Sync runs Refresh, which fetches the caption and resizes through Adjust. Panel and control
 * hold plain pointers to each other, so whichever is destroyed first clears the other's.
 */
#include "surface/surface.h"

#include <algorithm>

namespace surface {

namespace {
TextMeasurer& Measurer() {
  static TextMeasurer m;
  return m;
}
}  // namespace

// Labels already sized keep their bounds until something next runs their Adjust.
void SetTextMeasurer(TextMeasurer measurer) { Measurer() = std::move(measurer); }

TSize FallbackMeasureText(const std::string& text, const TFont& font) {
  const int h = font.PixelHeight();
  // Count code points, not bytes, so the plus-minus sign or an accent is one character.
  int chars = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++chars;
  const int perMille = font.Bold ? 650 : 550;
  // Adding 500 rounds to the nearest pixel: three regular characters at 11 px give (18150 + 500) /
  // 1000 = 18.
  return TSize{(chars * h * perMille + 500) / 1000, h};
}

TSize MeasureText(const std::string& text, const TFont& font) {
  if (const auto& m = Measurer()) return m(text, font);
  return FallbackMeasureText(text, font);
}

TControl::TControl(TPanel* panel, TControlKind kind, bool stampsLayout)
    : panel_(panel), kind_(kind), stampsLayout_(stampsLayout) {
  if (panel_) panel_->Add(this);
}

TControl::~TControl() {
  if (panel_) panel_->Remove(this);
}

TShape::TShape(TPanel* panel, bool stampsLayout) : TControl(panel, TControlKind::Shape, stampsLayout) {
  SetBounds(0, 0, 65, 65);
}

TLabel::TLabel(TPanel* panel) : TControl(panel, TControlKind::Label) {
  if (panel) font_ = panel->Font;
  Adjust();
}

void TLabel::SetCaption(std::string caption) {
  Sync();
  source_ = nullptr;
  if (caption == caption_) return;
  caption_ = std::move(caption);
  Adjust();
}

void TLabel::SetCaptionSource(CaptionSource source) {
  Sync();
  source_ = std::move(source);
  if (source_) MarkStale();
}

void TLabel::Refresh() {
  // Clears the stale flag first; otherwise Left() in Adjust would Sync and re-enter this method
  // without end.
  TControl::Refresh();
  if (!source_) return;
  std::string caption = source_();
  if (caption == caption_) return;
  caption_ = std::move(caption);
  Adjust();
}

void TLabel::SetAutoSize(bool on) {
  Sync();
  autoSize_ = on;
  Adjust();
}

void TLabel::SetFont(const TFont& font) {
  Sync();
  font_ = font;
  Adjust();
}

void TLabel::Adjust() {
  if (!autoSize_) return;
  const TSize s = MeasureText(caption_, font_);
  int left = Left();
  if (alignment_ == taRightJustify) left = Right() - s.Width;
  SetBounds(left, Top(), s.Width, s.Height);
}

TPanel::~TPanel() {
  // Keeps a control that outlives the panel from calling Remove on it in its destructor.
  for (TControl* c : controls_) c->panel_ = nullptr;
}

void TPanel::Remove(TControl* c) {
  // The control that leaves most often is the oldest item, near the front of
  // the drawing order (behind the rolls, ahead of every newer item).
  auto it = std::find(controls_.begin(), controls_.end(), c);
  if (it != controls_.end()) controls_.erase(it);
}

void TPanel::SetSize(int width, int height) {
  if (width == width_ && height == height_) return;
  // A pending caption measures itself against the old size, as it would have.
  for (TControl* c : controls_) c->Sync();
  width_ = width;
  height_ = height;
  ++layoutStamp_;
  for (TControl* c : controls_) {
    int l = c->Left(), t = c->Top(), w = c->Width(), h = c->Height();
    if (c->Anchors & akRight) {
      if (c->Anchors & akLeft) w = width - c->toRight_ - l;
      else l = width - c->toRight_ - w;
    }
    if (c->Anchors & akBottom) {
      if (c->Anchors & akTop) h = height - c->toBottom_ - t;
      else t = height - c->toBottom_ - h;
    }
    // Assign leaves toRight_ and toBottom_ alone. With both side anchors, left 10 and toRight_ 90,
    // a panel width of 80 gives w = -20, stored as 0; at 200 it is 100 again.
    c->Assign(l, t, w, h);
  }
}

TControl* TPanel::ControlAt(int x, int y) const {
  for (auto it = controls_.rbegin(); it != controls_.rend(); ++it)
    if ((*it)->Visible && (*it)->Contains(x, y)) return *it;
  return nullptr;
}

}  // namespace surface
