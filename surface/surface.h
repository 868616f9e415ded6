#pragma once
/// The toolkit-neutral drawing surface: a panel and the shape and label controls
/// that lie on it. The simulation, the tests and the batch tool work on these;
/// the Qt layer only paints them and measures text for them.
///
/// Geometry is in integer pixels of the panel's client area, x to the right,
/// y downwards. The panel's list of controls is their creation order, which is
/// also the drawing order (a later control is drawn over an earlier one).
///
/// The types here stand in for the controls of the platform the program was
/// designed on, so they keep that platform's names (TPanel, TShape, TLabel,
/// TControl, TColor, TPen, TBrush, TFont, the ak/pm/bs/st/ta enumerators) rather
/// than this code base's PascalCase scheme.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace surface {

/// A colour as red, green and blue (0..255), or a named system colour that the
/// painting layer resolves (the tooltip background for clInfoBk).
struct TColor {
  std::uint8_t R = 0, G = 0, B = 0;
  /// Non-zero: a system colour; R, G, B then hold a fallback for headless use.
  std::uint8_t System = 0;
  friend bool operator==(const TColor&, const TColor&) = default;
};

constexpr TColor RGB(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return TColor{r, g, b, 0}; }
/// The colour value of the classic Windows API: red | green << 8 | blue << 16.
constexpr std::uint32_t ColorValue(TColor c) { return c.R | (c.G << 8) | (std::uint32_t(c.B) << 16); }

inline constexpr TColor clBlack = RGB(0, 0, 0);
inline constexpr TColor clWhite = RGB(255, 255, 255);
/// The system's tooltip background; pale yellow when no toolkit is there to ask.
inline constexpr TColor clInfoBk = TColor{255, 255, 225, 1};

enum TAnchorKind : unsigned { akLeft = 1u, akTop = 2u, akRight = 4u, akBottom = 8u };
using TAnchors = unsigned;

/// How a pen combines its colour with what is already on the screen.
enum class TPenMode {
  pmCopy,         ///< the pen colour
  pmMergePenNot,  ///< pen OR NOT screen
  pmMaskPenNot,   ///< pen AND NOT screen
};
using enum TPenMode;

enum class TBrushStyle { bsSolid, bsClear, bsDiagCross };
using enum TBrushStyle;

enum class TShapeType { stRectangle, stEllipse, stRoundRect };
using enum TShapeType;

enum class TAlignment { taLeftJustify, taRightJustify, taCenter };
using enum TAlignment;

struct TPen {
  TColor Color = clBlack;
  int Width = 1;
  TPenMode Mode = pmCopy;
};

struct TBrush {
  TColor Color = clWhite;
  TBrushStyle Style = bsSolid;
};

struct TFont {
  std::string Name = "Tahoma";
  int Size = 8;  ///< points
  bool Bold = false;
  bool Italic = false;
  TColor Color = clBlack;
  /// Height in pixels at 96 dots per inch, rounded: 8 pt is 11 px, 10 pt 13 px, 12 pt 16 px.
  int PixelHeight() const { return (Size * 96 + 36) / 72; }
  friend bool operator==(const TFont&, const TFont&) = default;
};

struct TSize {
  int Width = 0;
  int Height = 0;
};

/// Measures a one-line text in a font, in pixels. The Qt layer installs one that
/// uses real font metrics; without it a deterministic estimate is used so the
/// core behaves the same with or without a display.
using TextMeasurer = std::function<TSize(const std::string& text, const TFont& font)>;
void SetTextMeasurer(TextMeasurer measurer);
TSize MeasureText(const std::string& text, const TFont& font);
/// The headless estimate: about 0.55 of the pixel height per character (0.65 bold).
TSize FallbackMeasureText(const std::string& text, const TFont& font);

/// The pixel of a coordinate in pixels: x rounded half up, as floor(x + 0.5).
/// A coordinate off any sensible range (a runaway speed) is pinned to
/// +-1 000 000 000 rather than overflowing the int; NaN gives 0. Worked out
/// without a library call: it runs for every item at every tick.
constexpr int ToPixel(double x) {
  const double y = x + 0.5;
  // floor(y) > -1e9 exactly when y >= -999 999 999, and floor(y) > 1e9 exactly
  // when y >= 1 000 000 001, so the pinning needs no floor.
  if (!(y >= -999999999.0)) return y != y ? 0 : -1000000000;
  if (y >= 1000000001.0) return 1000000000;
  const int t = static_cast<int>(y);  // towards zero; y is well inside the int
  return t - (static_cast<double>(t) > y ? 1 : 0);
}

class TPanel;

/// Kinds the painting layer needs to tell apart without RTTI.
enum class TControlKind { Shape, Label };

/// A control on a panel. Registers itself with its panel on construction (at the
/// end of the drawing order) and leaves it on destruction. Not copyable.
class TControl {
 public:
  /// `stampsLayout` false: the control moves over the layout without being
  /// part of it, and placing it leaves the panel's LayoutStamp as it is.
  TControl(TPanel* panel, TControlKind kind, bool stampsLayout = true);
  virtual ~TControl();
  TControl(const TControl&) = delete;
  TControl& operator=(const TControl&) = delete;

  TControlKind Kind() const { return kind_; }
  /// Non-owning; null once the panel has gone.
  TPanel* Panel() const { return panel_; }

  int Left() const { Sync(); return left_; }
  int Top() const { Sync(); return top_; }
  int Width() const { Sync(); return width_; }
  int Height() const { Sync(); return height_; }
  int Right() const { Sync(); return left_ + width_; }
  int Bottom() const { Sync(); return top_ + height_; }
  void SetLeft(int v) { Sync(); SetBounds(v, top_, width_, height_); }
  void SetTop(int v) { Sync(); SetBounds(left_, v, width_, height_); }
  void SetWidth(int v) { Sync(); SetBounds(left_, top_, v, height_); }
  void SetHeight(int v) { Sync(); SetBounds(left_, top_, width_, v); }
  /// Places the control; it also remembers its distances to the panel's right
  /// and bottom edges, which its anchors keep when the panel is resized.
  /// Inline and not virtual: an item is placed at every tick.
  void SetBounds(int left, int top, int width, int height);
  bool Contains(int x, int y) const {
    Sync();
    return x >= left_ && x < left_ + width_ && y >= top_ && y < top_ + height_;
  }

  /// The tooltip text. Virtual so that a control whose hint changes often can
  /// format it only when somebody reads it.
  virtual std::string Hint() const { return hint_; }
  void SetHint(std::string hint) { hint_ = std::move(hint); }
  bool ShowHint = false;

  TAnchors Anchors = akLeft | akTop;
  bool Visible = true;
  /// Moves over the layout without being part of it (an item), see the constructor.
  bool RidesOverLayout() const { return !stampsLayout_; }

 protected:
  /// Marks content that is computed when somebody next looks at the control;
  /// every reader and every change of the bounds brings it up to date first.
  void MarkStale() { stale_ = true; }
  bool IsStale() const { return stale_; }
  /// Brings stale content up to date; an override calls this first.
  virtual void Refresh() { stale_ = false; }
  /// The width as last assigned, without bringing stale content up to date: for
  /// a control whose late content never changes its size.
  int AssignedWidth() const { return width_; }
  void Sync() const {
    // Controls are never made const; only what they show is worked out late.
    if (stale_) const_cast<TControl*>(this)->Refresh();
  }

 private:
  friend class TPanel;
  /// Sets the bounds without touching the remembered edge distances.
  void Assign(int left, int top, int width, int height);
  bool stale_ = false;
  /// px from the right and bottom edges of the panel, as last placed. Kept
  /// apart from the bounds so that a control squeezed to nothing by a narrow
  /// panel gets its size back when the panel grows again.
  int toRight_ = 0, toBottom_ = 0;
  TPanel* panel_;
  TControlKind kind_;
  bool stampsLayout_;
  int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
  std::string hint_;
};

/// A shape control: a filled and outlined figure over its bounds.
class TShape : public TControl {
 public:
  /// New shapes are 65 x 65 pixels at the panel's origin until somebody places them.
  explicit TShape(TPanel* panel) : TShape(panel, true) {}
  TPen Pen;
  TBrush Brush;
  TShapeType Shape = stRectangle;

 protected:
  /// A shape that rides over the layout (`stampsLayout` false), see TControl.
  TShape(TPanel* panel, bool stampsLayout);
};

/// A text label. With AutoSize on it takes the size of its caption in its font;
/// a right-justified auto-sized label keeps its right edge when the caption changes.
class TLabel : public TControl {
 public:
  explicit TLabel(TPanel* panel);
  const std::string& Caption() const {
    Sync();
    return caption_;
  }
  /// A fixed caption; replaces any caption source.
  void SetCaption(std::string caption);
  /// The caption is `source()`, worked out when the label is next read (painted,
  /// measured, moved). For a caption that changes far more often than anybody
  /// looks at it: a roll's speed changes at every tick, also in a batch run that
  /// nobody watches. `source` must stay valid while the label lives.
  using CaptionSource = std::function<std::string()>;
  void SetCaptionSource(CaptionSource source);
  /// What the source gives has changed. Marking a label without a source is
  /// harmless (its refresh finds nothing to do) and spares the speed chain a
  /// test per roll and tick.
  void CaptionSourceChanged() { MarkStale(); }
  bool AutoSize() const { return autoSize_; }
  void SetAutoSize(bool on);
  const TFont& Font() const { return font_; }
  void SetFont(const TFont& font);
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment a) {
    Sync();
    alignment_ = a;
  }
  TColor Color = clWhite;
  bool Transparent = false;

 protected:
  void Refresh() override;

 private:
  void Adjust();
  CaptionSource source_;
  std::string caption_;
  TFont font_;
  bool autoSize_ = true;
  TAlignment alignment_ = taLeftJustify;
};

/// The drawing surface. Holds its controls (non-owning) in creation order and
/// applies their anchors when it is resized. Destroying the panel detaches the
/// controls still on it; their owners destroy them.
class TPanel {
 public:
  TPanel(int width = 0, int height = 0) : width_(width), height_(height) {}
  ~TPanel();
  TPanel(const TPanel&) = delete;
  TPanel& operator=(const TPanel&) = delete;

  int Width() const { return width_; }
  int Height() const { return height_; }
  /// Resizes the panel; every control keeps its distance to each edge it is
  /// anchored to, and one anchored to both opposite edges stretches.
  void SetSize(int width, int height);

  /// Controls in creation order, which is drawing order. Non-owning.
  const std::vector<TControl*>& Controls() const { return controls_; }
  /// The topmost control whose bounds hold the point, or null.
  TControl* ControlAt(int x, int y) const;
  /// Changes whenever a control of the layout is placed or the panel resized
  /// (not when a control that only rides over it moves, as the items do): a
  /// reader that keeps geometry worked out from the layout compares it.
  std::uint64_t LayoutStamp() const { return layoutStamp_; }

  TColor Color = RGB(211, 222, 233);
  TFont Font;
  bool DoubleBuffered = false;

 private:
  friend class TControl;
  void Add(TControl* c) { controls_.push_back(c); }
  void Remove(TControl* c);
  int width_, height_;
  std::vector<TControl*> controls_;
  std::uint64_t layoutStamp_ = 0;
};

inline void TControl::SetBounds(int left, int top, int width, int height) {
  // A label whose caption is pending takes its size first, so a move lands
  // where it would have landed with the caption set at once.
  Sync();
  Assign(left, top, width, height);
  if (panel_) {
    if (stampsLayout_) ++panel_->layoutStamp_;
    toRight_ = panel_->Width() - (left_ + width_);
    toBottom_ = panel_->Height() - (top_ + height_);
  }
}

inline void TControl::Assign(int left, int top, int width, int height) {
  left_ = left;
  top_ = top;
  width_ = width > 0 ? width : 0;
  height_ = height > 0 ? height : 0;
}

}  // namespace surface
