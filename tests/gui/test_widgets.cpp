/*
 * Panel widgets, the distance monitor and the About box are tested by rendering them off screen or
 * showing them, then comparing pixels, geometry and text with expected values. In the panel tests
 * Make comes first, Shape and Label put controls on that panel, and Render turns the widget into
 * an image whose pixel coordinates are the panel's own. The monitor tests share an owner window
 * and a child monitor whose appended lines wait until a flush or its timer. The About tests read
 * the line positions recorded by the last paint, so they grab the dialog before looking at them.
 */
#include <QApplication>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSplitter>
#include <QTest>
#include <QTextBlock>
#include <QToolTip>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "text/num_text.h"
#include "surface/surface.h"
#include "ui/panel_widget.h"
#include "ui/frm_About.h"
#include "ui/unt_Monitor.h"
#include "tests/support/hooks.h"

using namespace surface;

namespace {

// Colours are compared as text so that a failure prints both in readable form. Alpha is left out,
// and the seven characters with their terminator fit the buffer.
std::string Hex(QRgb c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", qRed(c), qGreen(c), qBlue(c));
  return buf;
}
std::string Hex(TColor c) { return Hex(qRgb(c.R, c.G, c.B)); }

constexpr TColor kBack = RGB(211, 222, 233);
constexpr TColor kItemPen = RGB(53, 37, 1);
constexpr TColor kAmber = RGB(249, 180, 22);

/// A panel, its widget at the panel's size, and the shapes and labels on it.
class PanelFixture : public ::testing::Test {
 protected:
  // Call this before Shape, Label or Render: the controls are constructed with the panel's pointer
  // and Render uses the widget. Equal sizes make a control's bounds usable as image coordinates.
  void Make(int w, int h) {
    panel = std::make_unique<TPanel>(w, h);
    panel->Color = kBack;
    widget = std::make_unique<PanelWidget>(panel.get());
    widget->resize(w, h);
  }
  // The fixture owns the shape. The returned pointer stays valid while the vector grows, because
  // only the unique_ptr moves, and it dies when shapes is cleared.
  TShape* Shape(int l, int t, int w, int h, TShapeType kind, TPen pen, TBrush brush) {
    auto s = std::make_unique<TShape>(panel.get());
    s->SetBounds(l, t, w, h);
    s->Shape = kind;
    s->Pen = pen;
    s->Brush = brush;
    shapes.push_back(std::move(s));
    return shapes.back().get();
  }
  TLabel* Label(const std::string& caption) {
    auto l = std::make_unique<TLabel>(panel.get());
    l->SetCaption(caption);
    labels.push_back(std::move(l));
    return labels.back().get();
  }
  // grab paints the widget even if it was never shown and first delivers a pending resize. The
  // fixed 32-bit format makes pixel values comparable whatever format the platform's pixmap has.
  QImage Render() { return widget->grab().toImage().convertToFormat(QImage::Format_RGB32); }

  // Controls before the panel's widget and panel, so they leave a live panel.
  std::unique_ptr<TPanel> panel;
  std::unique_ptr<PanelWidget> widget;
  std::vector<std::unique_ptr<TShape>> shapes;
  std::vector<std::unique_ptr<TLabel>> labels;
  void TearDown() override {
    shapes.clear();
    labels.clear();
    widget.reset();
    panel.reset();
  }
};

/// A roll body (black, AND NOT, hatched) with one item on it and one beside it.
class RasterOpTest : public PanelFixture {
 protected:
  // The roll is created first, so the item at x 10 combines with the roll's pixels already on
  // screen. The twin at x 60 lies clear of the roll, which ends at x 47, and meets plain
  // background.
  void SetUp() override {
    Make(80, 40);
    Shape(0, 0, 48, 40, stRoundRect, TPen{clBlack, 4, pmMaskPenNot}, TBrush{clBlack, bsDiagCross});
    Shape(10, 12, 14, 7, stEllipse, TPen{kItemPen, 1, pmMergePenNot}, TBrush{kAmber, bsSolid});
    Shape(60, 12, 14, 7, stEllipse, TPen{kItemPen, 1, pmMergePenNot}, TBrush{kAmber, bsSolid});
    image = Render();
  }
  QImage image;
};

// pen OR NOT screen, channel by channel
constexpr TColor MergeNot(TColor pen, TColor screen) {
  // For kAmber over kBack the red channel is 249 | (255 - 211) = 249 | 44 = 253, green is 180 | 33
  // = 181 and blue is 22 | 22 = 22. Over black the inverted screen is 255, so the result is white
  // for whatever pen.
  return RGB(pen.R | (255 - screen.R), pen.G | (255 - screen.G), pen.B | (255 - screen.B));
}

// The roll's black pen gives black under AND NOT whatever lies below, so its outline covers x 0 to
// 3 in full. Hatch gaps are left alone and keep the background, which is why one item fill shows
// two colours: white where it crosses a hatch line and the merged amber between them.
TEST_F(RasterOpTest, PenModesDecideThePixels) {
  struct Case {
    int x, y;
    TColor expected;
    const char* what;
  } cases[] = {
      {24, 1, clBlack, "roll outline, top band"},
      {3, 20, clBlack, "roll outline, left band 4 px wide"},
      {4, 20, clBlack, "first pixel inside the outline, on a hatch line"},
      {5, 20, kBack, "hatch gap next to it"},
      {0, 0, kBack, "outside the rounded corner"},
      {8, 8, clBlack, "hatch, falling diagonal"},
      {30, 9, clBlack, "hatch, rising diagonal"},
      {9, 8, kBack, "hatch gap stays transparent under AND NOT"},
      {15, 15, clWhite, "item fill over a hatch line turns white"},
      {17, 15, MergeNot(kAmber, kBack), "item fill over a gap"},
      {67, 15, MergeNot(kAmber, kBack), "item fill over the background"},
      {67, 12, MergeNot(kItemPen, kBack), "item outline over the background"},
      {60, 12, kBack, "outside the item's ellipse"},
      {79, 39, kBack, "untouched background"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Hex(image.pixel(c.x, c.y)), Hex(c.expected)) << c.what << " at " << c.x << "," << c.y;
}

TEST_F(RasterOpTest, EveryPixelIsCombinedOnce) {
  // Twice OR NOT gives pen OR screen, a colour that must not appear anywhere.
  const std::string allowed[] = {Hex(kBack), Hex(MergeNot(kItemPen, kBack)), Hex(MergeNot(kAmber, kBack))};
  // The box scanned is the free item's 14 by 7 pixels. Corners outside the ellipse stay background
  // and count in neither total; the two minimums below keep an item that was not drawn, or lost
  // its outline or fill, from passing.
  int outline = 0, fill = 0;
  for (int y = 12; y < 19; ++y)
    for (int x = 60; x < 74; ++x) {
      const std::string px = Hex(image.pixel(x, y));
      EXPECT_TRUE(px == allowed[0] || px == allowed[1] || px == allowed[2]) << px << " at " << x << "," << y;
      // The comparison adds 0 or 1.
      outline += px == allowed[1];
      fill += px == allowed[2];
    }
  EXPECT_GT(outline, 20);
  EXPECT_GT(fill, 20);
}

// A wide pen must grow inwards from the bounds. The first rectangle spans x 10 to 39: with a pen
// of 3, red takes 10 to 12 and 37 to 39, blue takes 13 to 36, and x 40 is background. With the
// clear brush, x 47 of the second rectangle shows the panel.
TEST_F(PanelFixture, ShapesKeepTheirOutlineInsideTheBounds) {
  Make(60, 40);
  const TColor red = RGB(200, 0, 0), blue = RGB(0, 0, 200);
  Shape(10, 5, 30, 20, stRectangle, TPen{red, 3, pmCopy}, TBrush{blue, bsSolid});
  Shape(45, 5, 10, 30, stRectangle, TPen{red, 2, pmCopy}, TBrush{blue, bsClear});
  Shape(0, 30, 40, 9, stEllipse, TPen{red, 1, pmCopy}, TBrush{blue, bsSolid});
  const QImage img = Render();
  struct Case {
    int x, y;
    TColor expected;
  } cases[] = {
      {10, 5, red}, {12, 15, red},  {13, 15, blue}, {36, 15, blue},  {37, 15, red},   {39, 24, red},
      {40, 15, kBack}, {25, 25, kBack}, {9, 15, kBack}, {45, 20, red}, {47, 20, kBack}, {54, 34, red},
      {0, 34, red},  {39, 34, red},  {20, 34, blue},  {0, 30, kBack}, {20, 30, red},  {20, 38, red},
  };
  for (const Case& c : cases) EXPECT_EQ(Hex(img.pixel(c.x, c.y)), Hex(c.expected)) << c.x << "," << c.y;
}

TEST_F(PanelFixture, ControlsOverTheEdgesAreCutOff) {
  Make(20, 20);
  const TColor red = RGB(255, 0, 0), blue = RGB(0, 0, 255);
  // Two thirds of this family of bounds lie off the panel: the ellipse is centred near the top
  // left corner, so pixel (0, 0) belongs to its fill and not to its outline.
  Shape(-7, -3, 14, 7, stEllipse, TPen{red, 1, pmMergePenNot}, TBrush{blue, bsSolid});
  // The top band of the outline covers y 12 to 15, so (19, 13) in the last column is black
  // although the shape runs on to x 44.
  Shape(15, 12, 30, 30, stRoundRect, TPen{clBlack, 4, pmMaskPenNot}, TBrush{clBlack, bsDiagCross});
  TLabel* l = Label("A label far wider than the panel");
  // The label keeps the size its caption gave it and is only shifted, so it starts left of the
  // panel.
  l->SetBounds(-30, 16, l->Width(), l->Height());
  const QImage img = Render();
  EXPECT_EQ(Hex(img.pixel(0, 0)), Hex(MergeNot(blue, kBack)));
  EXPECT_EQ(Hex(img.pixel(19, 13)), Hex(clBlack));
  EXPECT_EQ(Hex(img.pixel(10, 8)), Hex(kBack));

  widget->SetSurface(nullptr);  // nothing to paint but the background
  EXPECT_EQ(Render().pixel(5, 5), widget->palette().color(QPalette::Window).rgb());
  // Nothing is expected of this event beyond being handled: with no surface set there is no
  // control to take a hint from.
  QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), widget->mapToGlobal(QPoint(5, 5)));
  QApplication::sendEvent(widget.get(), &help);
}

TEST_F(PanelFixture, DrawsInCreationOrderAndSkipsInvisibleControls) {
  Make(60, 30);
  const TColor red = RGB(255, 0, 0), green = RGB(0, 255, 0), blue = RGB(0, 0, 255);
  TLabel* under = Label("");
  // Autosizing goes off before the bounds are set, so the empty caption does not decide the size
  // of the label.
  under->SetAutoSize(false);
  under->SetBounds(0, 0, 20, 20);
  under->Color = green;
  Shape(5, 5, 20, 20, stRectangle, TPen{red, 1, pmCopy}, TBrush{red, bsSolid});
  Shape(15, 5, 20, 20, stRectangle, TPen{blue, 1, pmCopy}, TBrush{blue, bsSolid});
  // Made after the coloured shapes and as large as the panel, this one would turn all the sampled
  // shape pixels green if it were drawn.
  Shape(0, 0, 60, 30, stRectangle, TPen{green, 1, pmCopy}, TBrush{green, bsSolid})->Visible = false;
  TLabel* hint = Label("");
  hint->SetAutoSize(false);
  hint->SetBounds(40, 0, 10, 10);
  hint->Color = clInfoBk;
  TLabel* clear = Label("");
  clear->SetAutoSize(false);
  // The transparent label overlaps the blue shape at x 30 to 34, where its own green must not
  // appear.
  clear->SetBounds(30, 10, 10, 10);
  clear->Transparent = true;
  clear->Color = green;

  const QImage img = Render();
  EXPECT_EQ(Hex(img.pixel(2, 2)), Hex(green));    // label, nothing over it
  EXPECT_EQ(Hex(img.pixel(10, 10)), Hex(red));    // the shape made after the label covers it
  EXPECT_EQ(Hex(img.pixel(20, 10)), Hex(blue));   // the later shape wins the overlap
  EXPECT_EQ(Hex(img.pixel(32, 12)), Hex(blue));   // a transparent label leaves what lies under it
  EXPECT_EQ(Hex(img.pixel(55, 25)), Hex(kBack));  // the invisible cover is not drawn
  // clInfoBk stands for the tooltip background of the application's palette, not a fixed colour.
  // The OR sets alpha to 255 so that the two values differ in colour or not at all.
  EXPECT_EQ(img.pixel(45, 5) | 0xff000000u, QApplication::palette().color(QPalette::ToolTipBase).rgb());
}

TEST_F(PanelFixture, LabelTextFollowsItsAlignment) {
  PanelWidget::InstallTextMeasurer();
  Make(140, 30);
  TFont font;
  font.Name = "Tahoma";
  font.Size = 10;
  // Measuring with the font the widget converts to keeps the expected positions right even where
  // Qt substitutes another font for the named one.
  const int advance = QFontMetrics(PanelWidget::ToQFont(font)).horizontalAdvance("MMMM");
  const int left = 10, width = 120;
  struct Case {
    TAlignment alignment;
    // Expected left edge of the text. With an advance of 40, for example, the cases give 10, 10 +
    // 120 - 40 = 90 and 10 + 80 / 2 = 50.
    int textLeft;
  } cases[] = {
      {taLeftJustify, left},
      {taRightJustify, left + width - advance},
      {taCenter, left + (width - advance) / 2},
  };
  for (const Case& c : cases) {
    // The label of the case before is destroyed first, so its text cannot be counted as ink in
    // this image.
    labels.clear();
    TLabel* l = Label("MMMM");
    l->SetFont(font);
    l->SetAutoSize(false);
    l->SetAlignment(c.alignment);
    l->SetBounds(left, 5, width, 20);
    l->Color = clWhite;
    const QImage img = Render();
    // The start values lie outside the 140-pixel image, so the first dark pixel replaces both, and
    // inkMax stays -1 if no text was drawn.
    int inkMin = 1000, inkMax = -1;
    for (int y = 5; y < 25; ++y)
      for (int x = 0; x < img.width(); ++x)
        if (qGray(img.pixel(x, y)) < 100) {
          inkMin = std::min(inkMin, x);
          inkMax = std::max(inkMax, x);
        }
    ASSERT_GE(inkMax, 0) << "no text drawn";
    // Glyphs rarely fill their advance to the pixel, because of side bearings and smoothing, hence
    // the tolerance of 3.
    EXPECT_NEAR(inkMin, c.textLeft, 3) << int(c.alignment);
    EXPECT_NEAR(inkMax + 1, c.textLeft + advance, 3) << int(c.alignment);
    // The label covers y 5 to 24, so this samples its last row.
    EXPECT_EQ(Hex(img.pixel(left, 24)), Hex(clWhite));  // background filled to the bounds
  }
}

// The measurer is installed before the label exists, and the font is set before the caption, so
// the automatic size must come from the metrics of bold 12-point text.
TEST(TextMeasurer, AutoSizedLabelsTakeTheRealMetrics) {
  PanelWidget::InstallTextMeasurer();
  TPanel panel(100, 50);
  TLabel label(&panel);
  TFont font;
  font.Bold = true;
  font.Size = 12;
  label.SetFont(font);
  label.SetCaption("Roll 3");
  const QFontMetrics fm(PanelWidget::ToQFont(font));
  EXPECT_EQ(label.Width(), fm.horizontalAdvance("Roll 3"));
  EXPECT_EQ(label.Height(), fm.height());
  const QFont q = PanelWidget::ToQFont(font);
  EXPECT_EQ(q.pointSize(), 12);
  EXPECT_TRUE(q.bold());
  EXPECT_FALSE(q.italic());
}

// At (25, 15) both shapes lie under the pointer and the one made later supplies the tip. The third
// shape has a hint text but ShowHint was not set, so pointing at it must give none.
TEST_F(PanelFixture, TooltipShowsTheHintOfTheTopmostControl) {
  Make(100, 40);
  TShape* below = Shape(0, 0, 50, 30, stRectangle, TPen{}, TBrush{});
  below->ShowHint = true;
  below->SetHint("1.1 m");
  TShape* above = Shape(20, 10, 20, 10, stEllipse, TPen{}, TBrush{});
  above->ShowHint = true;
  above->SetHint("1.500 m\n300.0 mm");
  TShape* silent = Shape(60, 0, 20, 20, stRectangle, TPen{}, TBrush{});
  silent->SetHint("not shown");
  widget->show();

  struct Case {
    QPoint at;
    QString tip;  // empty: no tip
  } cases[] = {
      {{25, 15}, "1.500 m\n300.0 mm"},
      {{5, 5}, "1.1 m"},
      {{65, 5}, ""},
      {{90, 35}, ""},
  };
  for (const Case& c : cases) {
    QHelpEvent help(QEvent::ToolTip, c.at, widget->mapToGlobal(c.at));
    QApplication::sendEvent(widget.get(), &help);
    if (c.tip.isEmpty()) {
      // Qt takes a tip down after a short delay, so its absence is waited for. The cases with tips
      // come first, which makes the third one prove that a visible tip goes away.
      EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 2000)) << c.at.x();
    } else {
      EXPECT_TRUE(QToolTip::isVisible()) << c.at.x();
      EXPECT_EQ(QToolTip::text(), c.tip);
    }
  }
  // Leaves no tip on screen for the tests that follow.
  QToolTip::hideText();
}

// The widget grows by 60 by 20. A control anchored right moves by 60, from 80 to 140; the band
// anchored on both sides stretches from 80 to 140 and drops from 40 to 60; the one with default
// anchors stays put.
TEST_F(PanelFixture, ResizingTheWidgetAppliesTheAnchors) {
  Make(100, 50);
  const TColor red = RGB(255, 0, 0);
  TShape* right = Shape(80, 10, 10, 10, stRectangle, TPen{red, 1, pmCopy}, TBrush{red, bsSolid});
  right->Anchors = akRight | akTop;
  TShape* band = Shape(10, 40, 80, 5, stRectangle, TPen{red, 1, pmCopy}, TBrush{red, bsSolid});
  band->Anchors = akLeft | akRight | akBottom;
  TShape* fixed = Shape(5, 5, 10, 10, stRectangle, TPen{red, 1, pmCopy}, TBrush{red, bsSolid});
  Render();  // delivers the first resize event, at the panel's own size
  EXPECT_EQ(right->Left(), 80);

  widget->resize(160, 70);
  const QImage img = Render();
  EXPECT_EQ(panel->Width(), 160);
  EXPECT_EQ(panel->Height(), 70);
  EXPECT_EQ(right->Left(), 140);
  EXPECT_EQ(right->Top(), 10);
  EXPECT_EQ((std::vector{band->Left(), band->Top(), band->Width(), band->Height()}), (std::vector{10, 60, 140, 5}));
  EXPECT_EQ((std::vector{fixed->Left(), fixed->Top()}), (std::vector{5, 5}));
  EXPECT_EQ(Hex(img.pixel(145, 15)), Hex(red));
  // The old place of the right-hand shape has to be repainted as background.
  EXPECT_EQ(Hex(img.pixel(85, 15)), Hex(kBack));
  // The stretched band starts at 10 and is 140 wide, so x 149 is its last column.
  EXPECT_EQ(Hex(img.pixel(149, 62)), Hex(red));
  EXPECT_EQ(Hex(img.pixel(150, 62)), Hex(kBack));
}

// ---- Distance monitor -------------------------------------------------------

class MonitorTest : public ::testing::Test {
 protected:
  // The owner is placed and shown before the monitor is built, because the monitor takes its
  // position from the owner's frame.
  void SetUp() override {
    owner.setGeometry(100, 50, 1000, 360);
    owner.show();
    monitor = new TfrmMonitor(&owner);
  }
  testhooks::Separator separator;
  QWidget owner;
  TfrmMonitor* monitor = nullptr;  // owned by `owner`
};

TEST_F(MonitorTest, LayoutMatchesTheDesign) {
  // A splitter lays out its children when shown, so the geometry below is read after this call.
  monitor->show();
  EXPECT_TRUE(monitor->windowFlags().testFlag(Qt::Tool));
  EXPECT_EQ(monitor->windowTitle(), "Monitor Distanze");
  EXPECT_EQ(monitor->minimumSize(), QSize(210, 214));
  EXPECT_EQ(monitor->maximumSize(), QSize(210, 214));
  EXPECT_EQ(monitor->size(), QSize(210, 214));
  EXPECT_EQ(monitor->palette().color(QPalette::Window), QColor(211, 222, 233));
  EXPECT_EQ(monitor->font().family(), "MS Sans Serif");
  EXPECT_EQ(monitor->font().pixelSize(), 11);
  EXPECT_FALSE(monitor->testAttribute(Qt::WA_DeleteOnClose));

  // The figures add up: a margin of 20 on both sides of 170 by 174 gives 210 by 214, and inside it
  // 81 for the left list, 3 for the handle and 86 for the right one make 170.
  EXPECT_EQ(monitor->pnlMemos->geometry(), QRect(20, 20, 170, 174));
  EXPECT_EQ(monitor->Splitter1->geometry(), QRect(0, 0, 170, 174));
  EXPECT_EQ(monitor->memDin->geometry(), QRect(0, 0, 81, 174));
  EXPECT_EQ(monitor->Splitter1->handleWidth(), 3);
  EXPECT_EQ(monitor->memDout->geometry(), QRect(84, 0, 86, 174));
  EXPECT_EQ(monitor->Splitter1->handle(1)->cursor().shape(), Qt::SplitHCursor);

  for (QPlainTextEdit* m : {monitor->memDin, monitor->memDout}) {
    EXPECT_EQ(m->palette().color(QPalette::Base), QColor(220, 237, 250));
    EXPECT_EQ(m->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_EQ(m->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(m->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  }
  EXPECT_EQ(monitor->memDin->toPlainText(), "Din [mm]");
  EXPECT_EQ(monitor->memDout->toPlainText(), "Dout [mm]");
}

// Values are rounded to six significant digits and trailing zeros dropped, so 299.9999996 reads
// 300. 1234567 needs seven digits and switches to the exponent form, with a sign and six exponent
// digits.
TEST_F(MonitorTest, AppendsOneLinePerDistanceInSixDigits) {
  struct Case {
    double mm;
    const char* line;
  } cases[] = {
      {300, "300"},          {1234.5678, "1234.57"}, {299.9999996, "300"},
      {-12.3456789, "-12.3457"}, {0.25, "0.25"},     {1234567, "1.23457E+000006"},
  };
  QStringList din{"Din [mm]"}, dout{"Dout [mm]"};
  for (const Case& c : cases) {
    monitor->AppendInput(c.mm);
    din << c.line;
    // Appending alone does not change the list; the flush makes the new line readable as the last
    // block.
    monitor->Flush();
    EXPECT_EQ(monitor->memDin->document()->lastBlock().text(), c.line) << c.mm;
  }
  monitor->AppendOutput(300);
  dout << "300";
  monitor->AppendOutput(313.0000004);
  dout << "313";
  monitor->Flush();
  EXPECT_EQ(monitor->memDin->toPlainText(), din.join('\n'));
  EXPECT_EQ(monitor->memDout->toPlainText(), dout.join('\n'));
}

TEST_F(MonitorTest, EachListKeepsTheTitleAndTheMostRecentLines) {
  constexpr int extra = 25;
  // Lines put in one by one, in batches and in one batch past the cap all end
  // as the newest kMaxLines under the title.
  for (int i = 0; i < TfrmMonitor::kMaxLines + extra; ++i) {
    monitor->AppendInput(i);
    if (i < 3) monitor->AppendOutput(i);
    // The first 40 lines go in singly, later ones in batches of up to 997, and the flush after the
    // loop brings in the rest.
    if (i < 40 || i % 997 == 0) monitor->Flush();
  }
  monitor->Flush();
  const QTextDocument* din = monitor->memDin->document();
  ASSERT_EQ(din->blockCount(), 1 + TfrmMonitor::kMaxLines);
  EXPECT_EQ(din->firstBlock().text(), "Din [mm]");
  // The values 0 to 24 have been pushed out, so the line under the title is 25 and the last is
  // kMaxLines + 24.
  EXPECT_EQ(din->findBlockByNumber(1).text(), QString::number(extra));
  EXPECT_EQ(din->findBlockByNumber(2).text(), QString::number(extra + 1));
  EXPECT_EQ(din->lastBlock().text(), QString::number(TfrmMonitor::kMaxLines + extra - 1));
  // The other list is counted on its own and loses nothing.
  EXPECT_EQ(monitor->memDout->toPlainText(), "Dout [mm]\n0\n1\n2");

  // More than a full list waiting at once: only the newest kMaxLines arrive.
  for (int i = 0; i < TfrmMonitor::kMaxLines + 3; ++i) monitor->AppendOutput(i);
  monitor->Flush();
  const QTextDocument* dout = monitor->memDout->document();
  ASSERT_EQ(dout->blockCount(), 1 + TfrmMonitor::kMaxLines);
  EXPECT_EQ(dout->firstBlock().text(), "Dout [mm]");
  // Of the values waiting, 0 to 2 are dropped, and the three lines already in the list have to
  // make room as well.
  EXPECT_EQ(dout->findBlockByNumber(1).text(), "3");
  EXPECT_EQ(dout->lastBlock().text(), QString::number(TfrmMonitor::kMaxLines + 2));
  // No undo history of the lines put in and taken out: it would grow without
  // end while the lists stay at their cap.
  EXPECT_EQ(din->availableUndoSteps(), 0);
  EXPECT_EQ(dout->availableUndoSteps(), 0);
}

TEST_F(MonitorTest, LinesReachTheListsTogetherAtMostAFewTimesASecond) {
  monitor->show();
  // No events are processed between these appends and the first check, so the monitor's timer has
  // had no chance to fire.
  monitor->AppendInput(300);
  monitor->AppendInput(301);
  monitor->AppendOutput(200);
  // Not yet: the lists are updated by the monitor's own timer.
  EXPECT_EQ(monitor->memDin->toPlainText(), "Din [mm]");
  QElapsedTimer clock;
  clock.start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return monitor->memDin->toPlainText() == "Din [mm]\n300\n301"; }, 5000));
  // The timer may have started a little before this clock, so half the interval is demanded and
  // not the whole of it. An update made straight away would still fail.
  EXPECT_GE(clock.elapsed(), TfrmMonitor::kFlushMs / 2);
  // Read without a further wait: both lists must be filled by the same flush.
  EXPECT_EQ(monitor->memDout->toPlainText(), "Dout [mm]\n200");
}

TEST_F(MonitorTest, SitsUnderTheOwnerWithRightEdgesAligned) {
  const QRect o = owner.frameGeometry();
  const QRect m = monitor->frameGeometry();
  // QRect::bottom and right give the last pixel inside, one less than the edge, so edges are
  // computed from position plus size.
  EXPECT_EQ(m.top(), o.top() + o.height());
  EXPECT_EQ(m.left() + m.width(), o.left() + o.width());
  {
    // Windows never shown have no frame: the figures are the client areas.
    QWidget hidden;
    // With no frames the monitor belongs at x 100 + 1000 - 210 = 890 and y 50 + 360 = 410.
    hidden.setGeometry(100, 50, 1000, 360);
    const TfrmMonitor under(&hidden);
    EXPECT_EQ(under.pos(), QPoint(100 + 1000 - 210, 50 + 360));
  }

  // Once shown, its own frame (where the window system draws one) is taken into account.
  monitor->show();
  const QRect shown = monitor->frameGeometry();
  EXPECT_EQ(shown.top(), o.top() + o.height());
  EXPECT_EQ(shown.left() + shown.width(), o.left() + o.width());

  owner.move(300, 20);
  // PlaceUnder has to work from the owner's new position and the frame the monitor now has.
  monitor->PlaceUnder(&owner);
  const QRect o2 = owner.frameGeometry();
  EXPECT_EQ(o2.topLeft(), QPoint(300, 20));
  EXPECT_EQ(monitor->frameGeometry().topLeft(), QPoint(o2.left() + o2.width() - shown.width(), o2.top() + o2.height()));
}

// The constructor has already placed the monitor, so showing it must not repeat the placement and
// undo a move made in between.
TEST_F(MonitorTest, FirstShowKeepsAPositionSetByHand) {
  monitor->move(10, 10);
  monitor->show();
  EXPECT_EQ(monitor->pos(), QPoint(10, 10));
}

TEST_F(MonitorTest, CloseBoxOnlyHidesAndTheOwnerDestroysIt) {
  QPointer<TfrmMonitor> watch(monitor);
  monitor->show();
  monitor->AppendInput(300);
  monitor->Flush();
  EXPECT_TRUE(monitor->close());
  // Had closing scheduled a deletion with deleteLater, it would be carried out here and the
  // guarded pointer would become null.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_FALSE(watch.isNull());
  EXPECT_FALSE(monitor->isVisible());
  EXPECT_EQ(monitor->memDin->toPlainText(), "Din [mm]\n300");
  EXPECT_EQ(monitor->parentWidget(), &owner);
  // A QObject leaves its parent's child list when deleted, so the owner does not delete it a
  // second time at the end of the test.
  delete monitor;  // what the owner's destructor would do
  EXPECT_TRUE(watch.isNull());
}

TEST(MonitorOwnership, DestroyedWithItsOwner) {
  auto owner = std::make_unique<QWidget>();
  QPointer<TfrmMonitor> watch(new TfrmMonitor(owner.get()));
  owner.reset();
  EXPECT_TRUE(watch.isNull());
}

// ---- About box --------------------------------------------------------------

TEST(AboutSize, WidthHalfTheOwnerHeightJustUnder85Percent) {
  // Width is half the owner's, with the fraction dropped: 801 gives 400. Height is the whole part
  // of slightly less than 85 percent of that, so 500 gives 424 and not 425. Rounding goes towards
  // zero for negative widths too: -20 gives -16.
  struct Case {
    int owner;
    QSize size;
  } cases[] = {
      {1000, {500, 424}}, {800, {400, 339}}, {801, {400, 339}}, {500, {250, 212}},
      {1, {0, 0}},        {0, {0, 0}},       {1366, {683, 580}}, {-40, {-20, -16}},
  };
  for (const Case& c : cases) EXPECT_EQ(TfrmAbout::SizeFor(c.owner), c.size) << c.owner;
}

// The parameters are the owner's width, the expected dialog size, the top of the first text line
// and the point sizes of the six lines.
class AboutTest : public ::testing::TestWithParam<std::tuple<int, QSize, int, std::vector<int>>> {};

TEST_P(AboutTest, SizedCentredAndPaintedFromTheOwner) {
  const auto& [ownerWidth, size, firstTop, points] = GetParam();
  QWidget owner;
  owner.setGeometry(100, 50, ownerWidth, 360);
  TfrmAbout about(&owner, "0.3");
  EXPECT_EQ(about.size(), size);
  // The dialog may be taller than its owner: for a height of 424 over 360 the offset is -32, which
  // puts it at y 18.
  EXPECT_EQ(about.pos(), QPoint(100 + (ownerWidth - size.width()) / 2, 50 + (360 - size.height()) / 2));
  EXPECT_TRUE(about.windowFlags().testFlag(Qt::FramelessWindowHint));
  EXPECT_TRUE(about.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_EQ(about.windowTitle(), "About");
  EXPECT_EQ(about.minimumSize(), QSize(300, 250));
  EXPECT_EQ(about.VersionLine, "0.3");

  // Painting fills LastLineTops and LastLinePointSizes, so the grab has to precede the checks on
  // them. The count is asserted because the lines are then read by index.
  const QImage img = about.grab().toImage();
  ASSERT_EQ(about.LastLineTops.size(), 6);
  EXPECT_EQ(about.LastLineTops.at(0), firstTop);
  EXPECT_EQ(std::vector<int>(about.LastLinePointSizes.begin(), about.LastLinePointSizes.end()), points);
  for (int i = 1; i < 6; ++i) EXPECT_GT(about.LastLineTops.at(i), about.LastLineTops.at(i - 1));
  // The two Italian lines share a font, so the 20-pixel gap shows as the difference.
  EXPECT_EQ(about.LastLineTops.at(4) - about.LastLineTops.at(3), about.LastLineTops.at(3) - about.LastLineTops.at(2) + 20);

  const int W = size.width(), H = size.height();
  for (QPoint p : {QPoint(0, 0), QPoint(W - 1, H - 1), QPoint(W / 2, 0), QPoint(0, H / 2), QPoint(W - 1, 5)})
    EXPECT_EQ(Hex(img.pixel(p)), Hex(clBlack)) << "frame at " << p.x() << "," << p.y();
  // One pixel inside the corner is already white, so the black frame is one pixel wide there.
  EXPECT_EQ(Hex(img.pixel(1, 1)), Hex(clWhite));

  // The first line hangs from its top (not from its baseline) and is centred.
  int inkTop = H, inkLeft = W, inkRight = -1;
  // The scan stops above the second line and leaves out the frame's columns and top row, whose
  // black would otherwise count as text.
  for (int y = 1; y < about.LastLineTops.at(1); ++y)
    for (int x = 1; x < W - 1; ++x)
      if (qGray(img.pixel(x, y)) < 128) {
        inkTop = std::min(inkTop, y);
        inkLeft = std::min(inkLeft, x);
        inkRight = std::max(inkRight, x);
      }
  ASSERT_GE(inkRight, 0) << "first line not drawn";
  EXPECT_GE(inkTop, firstTop);
  // Ink must begin in the upper half of the first line's space. Text drawn with its baseline at
  // firstTop would show ink above that value and fail the check before this one.
  EXPECT_LT(inkTop, firstTop + (about.LastLineTops.at(1) - firstTop) / 2);
  EXPECT_NEAR((inkLeft + inkRight + 1) / 2.0, W / 2.0, 3);

  // Painting again draws the same lines in the same places.
  const QList<int> tops = about.LastLineTops;
  EXPECT_EQ(about.grab().toImage(), img);
  EXPECT_EQ(about.LastLineTops, tops);
}

// The first line's top is a tenth of the height in whole pixels: 42 of 424, 33 of 339 and 25 of
// 250.
INSTANTIATE_TEST_SUITE_P(Owners, AboutTest,
                         ::testing::Values(std::make_tuple(1000, QSize(500, 424), 42, std::vector{21, 21, 16, 16, 16, 10}),
                                           std::make_tuple(800, QSize(400, 339), 33, std::vector{17, 17, 13, 13, 13, 8}),
                                           // a small owner: the minimum size wins
                                           std::make_tuple(400, QSize(300, 250), 25, std::vector{13, 13, 10, 10, 10, 6})));

// QDialog normally closes on Escape, so staying visible after that key takes handling of its own.
// A click must end the dialog as accepted.
TEST(AboutClose, AClickAnywhereClosesItEscapeDoesNot) {
  QWidget owner;
  owner.setGeometry(0, 0, 1000, 360);
  // The last point is the bottom right pixel of the 500 by 424 dialog. A new dialog is built for
  // each point because the click closes it.
  for (QPoint at : {QPoint(5, 5), QPoint(250, 50), QPoint(499, 423)}) {
    TfrmAbout about(&owner, "0.3");
    about.show();
    QTest::keyClick(&about, Qt::Key_Escape);
    EXPECT_TRUE(about.isVisible());
    QTest::mouseClick(&about, Qt::LeftButton, {}, at);
    EXPECT_FALSE(about.isVisible()) << at.x() << "," << at.y();
    EXPECT_EQ(about.result(), QDialog::Accepted);
  }
}

}  // namespace
