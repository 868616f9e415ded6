#include "surface/surface.h"
#include "tests/support/hooks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace surface;

/// Installs a measurer whose widths are easy to predict (5 px per character,
/// 6 px bold) for the lifetime of the fixture, and restores the default after.
class SurfaceTest : public ::testing::Test {
 protected:
  testhooks::Measurer measurer{[](const std::string& text, const TFont& font) {
    return TSize{static_cast<int>(text.size()) * (font.Bold ? 6 : 5), font.Bold ? 17 : 11};
  }};
  TPanel panel{400, 90};
};

TEST_F(SurfaceTest, CreationOrderIsDrawingOrderAndDestroyingRemoves) {
  auto a = std::make_unique<TShape>(&panel);
  auto b = std::make_unique<TLabel>(&panel);
  auto c = std::make_unique<TShape>(&panel);
  EXPECT_EQ(panel.Controls(), (std::vector<TControl*>{a.get(), b.get(), c.get()}));
  EXPECT_EQ(a->Panel(), &panel);

  b.reset();
  EXPECT_EQ(panel.Controls(), (std::vector<TControl*>{a.get(), c.get()}));
  auto d = std::make_unique<TLabel>(&panel);
  EXPECT_EQ(panel.Controls(), (std::vector<TControl*>{a.get(), c.get(), d.get()}));
  a.reset();
  EXPECT_EQ(panel.Controls(), (std::vector<TControl*>{c.get(), d.get()}));
}

TEST_F(SurfaceTest, ControlAtFindsTheTopmostVisibleControl) {
  TShape under(&panel);
  under.SetBounds(0, 0, 100, 50);
  TShape over(&panel);
  over.SetBounds(50, 10, 20, 20);
  EXPECT_EQ(panel.ControlAt(55, 15), &over);
  EXPECT_EQ(panel.ControlAt(70, 15), &under);  // right edge is exclusive
  EXPECT_EQ(panel.ControlAt(10, 10), &under);
  EXPECT_EQ(panel.ControlAt(100, 10), nullptr);
  over.Visible = false;
  EXPECT_EQ(panel.ControlAt(55, 15), &under);
}

TEST_F(SurfaceTest, NewShapeHasDefaultBounds) {
  TShape s(&panel);
  EXPECT_EQ(s.Left(), 0);
  EXPECT_EQ(s.Top(), 0);
  EXPECT_EQ(s.Width(), 65);
  EXPECT_EQ(s.Height(), 65);
  s.SetBounds(1, 2, -5, -1);
  EXPECT_EQ(s.Width(), 0);
  EXPECT_EQ(s.Height(), 0);
}

TEST_F(SurfaceTest, AutoSizedLabelsKeepTheEdgeOfTheirAlignment) {
  TLabel left(&panel);
  left.SetCaption("abc");
  left.SetLeft(100);
  left.SetCaption("abcdefg");
  EXPECT_EQ(left.Left(), 100);
  EXPECT_EQ(left.Width(), 35);

  TLabel right(&panel);
  right.SetAlignment(taRightJustify);
  right.SetCaption("abc");
  right.SetBounds(100, 20, right.Width(), right.Height());
  ASSERT_EQ(right.Right(), 115);
  right.SetCaption("abcdefg");  // grows to the left
  EXPECT_EQ(right.Left(), 80);
  EXPECT_EQ(right.Right(), 115);
  right.SetCaption("a");  // shrinks towards the right edge
  EXPECT_EQ(right.Left(), 110);
  EXPECT_EQ(right.Right(), 115);
  EXPECT_EQ(right.Top(), 20);

  TFont bold = right.Font();
  bold.Bold = true;
  right.SetFont(bold);  // a new font re-measures too
  EXPECT_EQ(right.Width(), 6);
  EXPECT_EQ(right.Height(), 17);
  EXPECT_EQ(right.Right(), 115);
}

// A caption worked out late must leave the label exactly where a caption set at
// once would have: a right-justified label that grows and is then moved, or
// whose panel is resized, before anybody reads it.
TEST_F(SurfaceTest, CaptionSourceMatchesACaptionSetAtOnce) {
  int calls = 0;
  std::string text = "abc";
  TLabel eager(&panel), lazy(&panel);
  for (TLabel* l : {&eager, &lazy}) {
    l->SetAlignment(taRightJustify);
    l->SetCaption("abc");
    l->SetBounds(100, 20, l->Width(), l->Height());
    l->Anchors = akTop | akRight;
  }
  lazy.SetCaptionSource([&] {
    ++calls;
    return text;
  });

  const auto change = [&](const std::string& t) {
    text = t;
    eager.SetCaption(t);
    lazy.CaptionSourceChanged();
  };
  const auto expectSame = [&](const char* when) {
    EXPECT_EQ(lazy.Caption(), eager.Caption()) << when;
    EXPECT_EQ(lazy.Left(), eager.Left()) << when;
    EXPECT_EQ(lazy.Width(), eager.Width()) << when;
    EXPECT_EQ(lazy.Top(), eager.Top()) << when;
  };

  change("abcdefg");
  change("abcd");
  EXPECT_EQ(calls, 0) << "nobody has looked yet";
  lazy.SetLeft(150);
  eager.SetLeft(150);
  expectSame("moved after growing");
  EXPECT_EQ(calls, 1) << "three changes before one look cost one text";

  change("a");
  panel.SetSize(500, 90);
  expectSame("panel widened after shrinking");

  change("abcdefghij");
  EXPECT_EQ(panel.ControlAt(lazy.Left() + 1, lazy.Top() + 1), &lazy);
  expectSame("hit-tested after growing");

  lazy.SetCaption("fixed");
  change("ignored now");
  EXPECT_EQ(lazy.Caption(), "fixed") << "a fixed caption drops the source";
}

TEST_F(SurfaceTest, LabelWithoutAutoSizeKeepsItsBounds) {
  TLabel l(&panel);
  l.SetAutoSize(false);
  l.SetBounds(10, 10, 40, 12);
  l.SetCaption("a much longer caption");
  EXPECT_EQ(l.Width(), 40);
  EXPECT_EQ(l.Height(), 12);
  l.SetAutoSize(true);
  EXPECT_EQ(l.Width(), 21 * 5);
}

TEST_F(SurfaceTest, LabelTakesThePanelFontAtConstruction) {
  panel.Font.Name = "Verdana";
  panel.Font.Size = 10;
  TLabel l(&panel);
  EXPECT_EQ(l.Font(), panel.Font);
  panel.Font.Size = 14;  // later panel changes do not reach an existing label
  EXPECT_EQ(l.Font().Size, 10);
}

struct AnchorCase {
  TAnchors anchors;
  int left, top, width, height;  ///< after the panel grows by 100 x 40
};

TEST_F(SurfaceTest, AnchorsOnResize) {
  // Every control starts at (30, 20) sized 50 x 10 on the 400 x 90 panel.
  const AnchorCase cases[] = {
      {akLeft | akTop, 30, 20, 50, 10},
      {akTop | akRight, 130, 20, 50, 10},
      {akLeft | akTop | akRight, 30, 20, 150, 10},
      {akLeft | akBottom, 30, 60, 50, 10},
      {akLeft | akTop | akBottom, 30, 20, 50, 50},
      {akRight | akBottom, 130, 60, 50, 10},
  };
  std::vector<std::unique_ptr<TShape>> shapes;
  for (const auto& c : cases) {
    shapes.push_back(std::make_unique<TShape>(&panel));
    shapes.back()->SetBounds(30, 20, 50, 10);
    shapes.back()->Anchors = c.anchors;
  }
  panel.SetSize(500, 130);
  EXPECT_EQ(panel.Width(), 500);
  EXPECT_EQ(panel.Height(), 130);
  for (std::size_t i = 0; i < shapes.size(); ++i) {
    SCOPED_TRACE("anchors " + std::to_string(cases[i].anchors));
    EXPECT_EQ(shapes[i]->Left(), cases[i].left);
    EXPECT_EQ(shapes[i]->Top(), cases[i].top);
    EXPECT_EQ(shapes[i]->Width(), cases[i].width);
    EXPECT_EQ(shapes[i]->Height(), cases[i].height);
  }
  // And back, also by way of a panel so narrow and low that the stretching
  // controls are squeezed to nothing: each gets its place and size back.
  for (auto [w, h] : {std::pair{400, 90}, std::pair{300, 40}, std::pair{400, 90}}) panel.SetSize(w, h);
  for (const auto& s : shapes) {
    EXPECT_EQ(s->Left(), 30);
    EXPECT_EQ(s->Top(), 20);
    EXPECT_EQ(s->Width(), 50);
    EXPECT_EQ(s->Height(), 10);
  }
}

TEST_F(SurfaceTest, PanelGoneFirstDetachesItsControls) {
  auto p = std::make_unique<TPanel>(100, 100);
  auto s = std::make_unique<TShape>(p.get());
  auto l = std::make_unique<TLabel>(p.get());
  p.reset();
  EXPECT_EQ(s->Panel(), nullptr);
  EXPECT_EQ(l->Panel(), nullptr);
  s.reset();  // must not touch the dead panel
  l.reset();
}

TEST(SurfaceColour, ColourValuesAreRedGreenBlueLowFirst) {
  EXPECT_EQ(ColorValue(RGB(53, 37, 1)), 75061u);
  EXPECT_EQ(ColorValue(RGB(249, 180, 22)), 1488121u);
  EXPECT_EQ(ColorValue(clWhite), 0xFFFFFFu);
  EXPECT_EQ(ColorValue(clBlack), 0u);
  EXPECT_NE(clInfoBk.System, 0);
}

TEST(SurfaceFont, PixelHeightAt96Dpi) {
  const struct {
    int points, pixels;
  } cases[] = {{8, 11}, {9, 12}, {10, 13}, {12, 16}, {14, 19}};
  for (const auto& c : cases) {
    TFont f;
    f.Size = c.points;
    EXPECT_EQ(f.PixelHeight(), c.pixels) << c.points << " pt";
  }
}

TEST(SurfaceMeasure, FallbackCountsCharactersNotBytes) {
  TFont f;  // 8 pt: 11 px high
  EXPECT_EQ(FallbackMeasureText("", f).Width, 0);
  EXPECT_EQ(FallbackMeasureText("a", f).Height, 11);
  EXPECT_EQ(FallbackMeasureText("\xC2\xB1" "1", f).Width, FallbackMeasureText("ab", f).Width);
  EXPECT_EQ(FallbackMeasureText("0 m/min", f).Width, 42);      // 7 x 11 x 0.55 = 42.35
  EXPECT_EQ(FallbackMeasureText("12.5 m/min", f).Width, 61);   // 10 x 11 x 0.55 = 60.5, rounded
  f.Bold = true;
  EXPECT_EQ(FallbackMeasureText("0 m/min", f).Width, 50);  // 7 x 11 x 0.65 = 50.05
}

TEST(SurfaceMeasure, InstalledMeasurerIsUsedAndCanBeRemoved) {
  SetTextMeasurer([](const std::string&, const TFont&) { return TSize{123, 45}; });
  EXPECT_EQ(MeasureText("x", TFont{}).Width, 123);
  SetTextMeasurer(nullptr);
  EXPECT_EQ(MeasureText("x", TFont{}).Width, FallbackMeasureText("x", TFont{}).Width);
}

/// The pixel rule as it reads: floor(x + 0.5), pinned to +-1e9, NaN to 0.
int PixelByFloor(double x) {
  const double v = std::floor(x + 0.5);
  if (!(v > -1e9)) return v != v ? 0 : -1000000000;
  if (v > 1e9) return 1000000000;
  return static_cast<int>(v);
}

double FromBits(std::uint64_t bits) {
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

/// ToPixel rounds without a library call; it must agree with the floor rule for
/// every double, above all where the two ways could part: halves, the values a
/// hair either side of them, the pinning thresholds, -0, the limits of exact
/// integers, infinities and NaNs.
TEST(SurfacePixel, ToPixelAgreesWithTheFloorRuleForEveryKindOfDouble) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  std::vector<double> edges = {0.0,
                               -0.0,
                               std::numeric_limits<double>::denorm_min(),
                               std::numeric_limits<double>::min(),
                               std::numeric_limits<double>::max(),
                               std::numeric_limits<double>::epsilon(),
                               inf,
                               std::numeric_limits<double>::quiet_NaN(),
                               FromBits(0xfff8000000000001ull),  // a negative NaN with a payload
                               FromBits(0x7ff0000000000001ull),  // a signalling NaN
                               0.49999999999999994,              // the largest double below a half
                               4503599627370496.0,               // 2^52: from here every double is whole
                               4503599627370497.0,
                               9007199254740993.0,  // rounds to 2^53 when read
                               1e9,
                               1e9 + 0.5,
                               1000000000.5,
                               1000000001.0,
                               999999999.5,
                               2147483647.0,
                               2147483648.0,
                               4294967296.0,
                               1e18,
                               1e300};
  for (int k = -40; k <= 40; ++k) edges.push_back(k * 0.5);
  for (double base : {0.5, 1.5, 2.5, 1e9, 1e9 + 0.5, 1e9 + 1.0, 999999999.5, 1e9 - 0.5, 123456.5})
    edges.push_back(base);
  std::vector<double> cases;
  for (double e : edges) {
    for (double v : {e, -e}) {
      cases.push_back(v);
      // Each neighbour a few steps either side of the value.
      double up = v, down = v;
      for (int i = 0; i < 3; ++i) {
        up = std::nextafter(up, inf);
        down = std::nextafter(down, -inf);
        cases.push_back(up);
        cases.push_back(down);
      }
    }
  }
  for (double v : cases) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    EXPECT_EQ(ToPixel(v), PixelByFloor(v)) << "x = " << v << " (bits " << std::hex << bits << ")";
  }
  // Random bit patterns cover every exponent; random positions on the line the
  // range that matters.
  std::mt19937_64 rng(20241222);
  std::uniform_real_distribution<double> onLine(-3000.0, 3000.0);
  int mismatches = 0;
  for (int i = 0; i < 200000; ++i) {
    const double any = FromBits(rng());
    const double pos = onLine(rng);
    mismatches += ToPixel(any) != PixelByFloor(any);
    mismatches += ToPixel(pos) != PixelByFloor(pos);
  }
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
