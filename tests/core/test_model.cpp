/*
 * Checks the roll line and the item stream that share one drawing panel, down to exact pixels and
 * texts, without running a simulation. The line builds rolls whose bodies and labels are controls
 * on the panel; the stream owns the items, and a roll's queue merely points at them. Tests that
 * put items on the line call Build first, because adding an item needs a roll, and then compare
 * three records that have to agree: the stream, the rolls' queues and the panel's control list.
 * Stream and queues run newest first while the panel runs in creation order, so one item has
 * different indexes in them. The expected numbers rest on a 992 x 89 panel, mostly 200 pixels per
 * metre, and a fake text measure.
 */
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/Unt_rolls.h"
#include "model/unt_items.h"
#include "text/num_text.h"
#include "surface/surface.h"
#include "tests/support/hooks.h"

namespace {

using namespace surface;

/// Text widths that are easy to predict and odd for the bold names (6 px per
/// character + 3), so that a wrong halving shows. Heights: 17 bold, 11 plain.
TSize FakeMeasure(const std::string& text, const TFont& font) {
  const int n = static_cast<int>(text.size());
  // The name "Roll 1" has six bold characters and measures 6 * 6 + 3 = 39 px; "0 m/min" has seven
  // plain ones and measures 5 * 7 = 35 px. Label positions further down are worked out from these
  // widths.
  return font.Bold ? TSize{6 * n + 3, 17} : TSize{5 * n, 11};
}

// Gives every test a new panel with an unbuilt line and an empty stream. The order of the members
// matters: rolls and items hold a pointer to the panel and take their controls off it when
// destroyed, so the panel is declared before them and goes after them.
class ModelTest : public ::testing::Test {
 protected:
  // First members: installed before and removed after the others, so the rolls
  // are measured by the fake from construction on.
  testhooks::Measurer measurer{FakeMeasure};
  // Several tests switch to a comma and do not switch back themselves, while the others expect a
  // point from their first line on.
  testhooks::Separator separator;
  TPanel panel{992, 89};
  cls_rolls rolls{&panel};
  cls_items items{&panel};

  // Looks the roll up anew at each call. Before Build the line is empty and At(0) throws
  // std::out_of_range.
  cls_roll* First() { return rolls.At(0); }
  /// The position of a control in the panel's drawing order, or -1.
  int DrawIndex(const TControl* c) const {
    // Compares addresses and does not read through c, so a test may also ask about a control that
    // has already been destroyed and expect -1.
    const auto& v = panel.Controls();
    for (std::size_t i = 0; i < v.size(); ++i)
      if (v[i] == c) return static_cast<int>(i);
    return -1;
  }
};

// ---- Items ---------------------------------------------------------------

TEST_F(ModelTest, NewItemState) {
  // Made directly on the panel, not through the stream, so it belongs to no roll and no queue.
  cls_item item(&panel, 200);
  EXPECT_EQ(item.GetPos(), 0.0);
  EXPECT_EQ(item.GetDistPrev(), 0.0);
  EXPECT_EQ(item.GetRoll(), nullptr);
  EXPECT_EQ(item.Hint(), "0.000 m\n0.0 mm");
  EXPECT_EQ(item.Anchors, TAnchors(akLeft | akBottom));
  EXPECT_EQ(item.Panel(), &panel);
}

TEST_F(ModelTest, ItemSizeFollowsTheSpaceRatio) {
  // An item is 70 mm long, so its width is 7 x ratio / 100 cut to whole pixels, and its height is
  // half that width, cut again: 300 pix/m gives 21 and then 10, not 10.5. At 14 pix/m the width is
  // 0.98 and becomes 0. A zero or negative ratio gives an empty shape, not a negative size.
  const struct {
    double ratio;
    int width, height;
  } cases[] = {{14, 0, 0}, {15, 1, 0}, {100, 7, 3}, {200, 14, 7}, {300, 21, 10}, {1000, 70, 35}, {0, 0, 0}, {-50, 0, 0}};
  for (const auto& c : cases) {
    cls_item item(&panel, c.ratio);
    EXPECT_EQ(item.Width(), c.width) << c.ratio << " pix/m";
    EXPECT_EQ(item.Height(), c.height) << c.ratio << " pix/m";
  }
  // Every whole ratio the four-character entry field allows agrees with (7 x ratio) div 100.
  for (int ratio = 1; ratio <= 9999; ++ratio) {
    // The expected side is whole-number arithmetic. A floating-point product that came out just
    // below a whole pixel would be cut to one pixel less, and a handful of sample ratios could
    // miss that.
    cls_item item(&panel, ratio);
    ASSERT_EQ(item.Width(), 7 * ratio / 100) << ratio << " pix/m";
  }
}

TEST_F(ModelTest, SetSizeKeepsTheTopLeftCorner) {
  cls_item item(&panel, 200);
  item.SetLeft(50);
  item.SetTop(23);
  item.SetSize(1000);
  EXPECT_EQ(item.Left(), 50);
  EXPECT_EQ(item.Top(), 23);
  EXPECT_EQ(item.Width(), 70);
  EXPECT_EQ(item.Height(), 35);
}

TEST_F(ModelTest, ItemHintShowsThePositionOfTheLastDistanceUpdate) {
  cls_item item(&panel, 200);
  item.SetPos(2.25);
  EXPECT_EQ(item.GetPos(), 2.25);
  EXPECT_EQ(item.Left(), 0);  // SetPos does not move the shape
  EXPECT_EQ(item.Hint(), "0.000 m\n0.0 mm");
  // SetDistPrev is what takes both numbers into the hint: the distance it is given and the
  // position at that moment. A caller that wants a current hint therefore sets the position first
  // and the distance second.
  item.SetDistPrev(250);
  EXPECT_EQ(item.Hint(), "2.250 m\n250.0 mm");
  item.SetPos(1.5);
  item.SetDistPrev(300);
  EXPECT_EQ(item.Hint(), "1.500 m\n300.0 mm");
  item.SetPos(4);
  EXPECT_EQ(item.Hint(), "1.500 m\n300.0 mm");

  // No setter runs between this and the next check, so the hint must follow the separator in force
  // when it is asked for.
  numtext::SetDecimalSeparator(",");
  EXPECT_EQ(item.Hint(), "1,500 m\n300,0 mm");
}

TEST_F(ModelTest, ItemLeavesThePanelWhenDestroyed) {
  const std::size_t before = panel.Controls().size();
  {
    cls_item item(&panel, 200);
    EXPECT_EQ(panel.Controls().size(), before + 1);
    EXPECT_EQ(panel.Controls().back(), &item);
  }
  EXPECT_EQ(panel.Controls().size(), before);
}

// ---- Item stream ---------------------------------------------------------

TEST_F(ModelTest, TwoArrivalsStackAtTheFrontOfStreamAndFirstRoll) {
  rolls.Build(3, 200);
  items.AddItem(First());
  // A new item goes in at index 0 and pushes the others back, so each pointer is fetched right
  // after its own AddItem.
  cls_item* older = items.Items.at(0).get();
  items.AddItem(First());
  cls_item* newer = items.Items.at(0).get();

  ASSERT_EQ(items.Items.size(), 2u);
  EXPECT_EQ(items.Items.at(1).get(), older);
  ASSERT_EQ(First()->Items.size(), 2u);
  EXPECT_EQ(First()->Items.at(0), newer);
  EXPECT_EQ(First()->Items.at(1), older);
  for (cls_item* it : {older, newer}) {
    EXPECT_EQ(it->GetRoll(), First());
    EXPECT_EQ(it->GetPos(), 0.0);
    EXPECT_EQ(it->GetDistPrev(), 0.0);
    EXPECT_EQ(it->Left(), First()->GetLeft());
    EXPECT_EQ(it->Width(), 14);
    EXPECT_EQ(it->Height(), 7);
    // Bottom row on the roll's top row: 29 - 7 + 1.
    EXPECT_EQ(it->Top(), 23);
    // Bottom() is one past the last row, hence the - 1: 23 + 7 - 1 = 29, which is the roll's top
    // row.
    EXPECT_EQ(it->Bottom() - 1, First()->GetTop());
  }
  // Items are made after the rolls, so they are drawn over every roll and label.
  EXPECT_EQ(DrawIndex(older), 15);
  // Build(3) makes five rolls with three controls each, which take indexes 0 to 14. The newer item
  // is drawn over the older one although it stands before it in the stream.
  EXPECT_EQ(DrawIndex(newer), 16);
  // Other rolls' queues are left alone.
  for (std::size_t i = 1; i < rolls.Count(); ++i) EXPECT_TRUE(rolls.At(i)->Items.empty());
}

TEST_F(ModelTest, RemoveLastDestroysTheOldest) {
  rolls.Build(3, 200);
  const std::size_t rollControls = panel.Controls().size();
  items.RemoveLast();  // empty stream: nothing happens
  EXPECT_TRUE(items.Items.empty());

  items.AddItem(First());
  cls_item* older = items.Items.at(0).get();
  items.AddItem(First());
  cls_item* newer = items.Items.at(0).get();
  items.RemoveLast();
  ASSERT_EQ(items.Items.size(), 1u);
  EXPECT_EQ(items.Items.at(0).get(), newer);
  // The pointer is stale here and serves only as an address to look for.
  EXPECT_EQ(DrawIndex(older), -1);
  EXPECT_EQ(panel.Controls().size(), rollControls + 1);
  // Off its roll's queue too, wherever it lay in it.
  ASSERT_EQ(First()->Items.size(), 1u);
  EXPECT_EQ(First()->Items.back(), newer);
  items.AddItem(First());
  // After the AddItem above, newer is the older of the two remaining items, at index 1 of the
  // stream. It is put on the roll first, so a plain insert at the front or the back could not give
  // the right order for both call orders; the queue has to follow age.
  items.PutOnRoll(*newer, rolls.At(2));
  items.PutOnRoll(*items.Items.at(0), rolls.At(2));
  ASSERT_EQ(rolls.At(2)->Items.size(), 2u);
  EXPECT_EQ(rolls.At(2)->Items.back(), newer) << "the older at the back, whatever the order put";
  items.PutOnRoll(*items.Items.at(0), First());
  // A null roll takes the item off its queue and leaves it in the stream. Validate accepts that
  // state, and the RemoveLast that follows has to remove an item that lies on no roll.
  items.PutOnRoll(*newer, nullptr);
  items.Validate(rolls);
  items.RemoveLast();
  EXPECT_EQ(items.OffRolls(), 0u);
  items.Validate(rolls);

  items.RemoveLast();
  EXPECT_TRUE(items.Items.empty());
  EXPECT_EQ(panel.Controls().size(), rollControls);
  EXPECT_TRUE(First()->Items.empty());
  items.Validate(rolls);
}

TEST_F(ModelTest, ClearDestroysEveryItemAndEmptiesTheirRollsQueues) {
  rolls.Build(3, 200);
  // A copy of the list, not a count, so that the check after Clear also proves that the same
  // controls remain in the same order.
  const std::vector<TControl*> rollControls = panel.Controls();
  for (int i = 0; i < 3; ++i) items.AddItem(First());
  ASSERT_EQ(panel.Controls().size(), rollControls.size() + 3);

  items.Clear();
  EXPECT_TRUE(items.Items.empty());
  EXPECT_EQ(panel.Controls(), rollControls);
  EXPECT_TRUE(First()->Items.empty());
  items.Validate(rolls);

  items.Clear();  // and again on an empty stream
  EXPECT_TRUE(items.Items.empty());
}

// The stream's hand-overs move an item between two queues and set its roll
// with them; from an empty roll there is nothing to move, and it says so.
TEST_F(ModelTest, HandOversMoveTheItemAndItsRollTogether) {
  rolls.Build(3, 200);
  EXPECT_THROW(items.HandOn(*First(), *rolls.At(1)), std::logic_error);
  EXPECT_THROW(items.HandBack(*rolls.At(1), *First()), std::logic_error);
  items.AddItem(First());
  items.AddItem(First());
  cls_item* older = items.Items.at(1).get();
  // Takes the back of the first queue, its oldest item, and puts it at the front of the next
  // roll's queue, where the newest belongs. The order by age along the line is kept that way.
  items.HandOn(*First(), *rolls.At(1));
  EXPECT_EQ(older->GetRoll(), rolls.At(1));
  EXPECT_EQ(rolls.At(1)->Items.front(), older);
  EXPECT_EQ(First()->Items.size(), 1u);
  items.Validate(rolls);
  // The reverse move: from the front of the later roll to the back of the earlier one, which
  // restores the state before HandOn.
  items.HandBack(*rolls.At(1), *First());
  EXPECT_EQ(older->GetRoll(), First());
  EXPECT_EQ(First()->Items.back(), older);
  EXPECT_TRUE(rolls.At(1)->Items.empty());
  items.Validate(rolls);
}

TEST_F(ModelTest, RescaleResizesInPlace) {
  rolls.Build(3, 200);
  items.AddItem(First());
  items.Items.at(0)->SetLeft(40);  // as the step would have moved it
  items.AddItem(First());

  items.Rescale(100);
  for (const auto& it : items.Items) {
    EXPECT_EQ(it->Width(), 7);
    EXPECT_EQ(it->Height(), 3);
    // The height shrinks from 7 to 3 and the top stays, so the last row is now 23 + 3 - 1 = 25,
    // and 29 - 25 = 4.
    EXPECT_EQ(it->Top(), 23);
    // The bottom row now lies 4 pixels above the roll's top row.
    EXPECT_EQ(First()->GetTop() - (it->Bottom() - 1), 4);
  }
  EXPECT_EQ(items.Items.at(1)->Left(), 40);
  EXPECT_EQ(items.Items.at(0)->Left(), 0);

  cls_items empty(&panel);
  empty.Rescale(100);  // nothing to do
}

TEST_F(ModelTest, ItemMadeAfterTheRatioChangedTakesTheNewSize) {
  rolls.Build(3, 200);
  items.AddItem(First());
  // Rescale changes the items that exist, while a new item takes its size from its roll's
  // SpaceRatio. Both have to be changed together, or old and new items would be drawn at different
  // scales.
  for (std::size_t i = 0; i < rolls.Count(); ++i) rolls.At(i)->SpaceRatio = 100;
  items.Rescale(100);
  items.AddItem(First());
  const cls_item* fresh = items.Items.at(0).get();
  const cls_item* rescaled = items.Items.at(1).get();
  EXPECT_EQ(fresh->Width(), 7);
  EXPECT_EQ(fresh->Height(), 3);
  EXPECT_EQ(fresh->Width(), rescaled->Width());
  EXPECT_EQ(fresh->Height(), rescaled->Height());
  // A fresh item sits on the roll; the rescaled one floats where it was.
  EXPECT_EQ(fresh->Top(), 27);
  // The fresh item is 3 px high and was placed at 29 - 3 + 1 = 27; this one keeps the top it was
  // given when it was 7 px high.
  EXPECT_EQ(rescaled->Top(), 23);
}

TEST_F(ModelTest, AnItemOfItsOwnLengthIsDrawnAtItAndKeepsItThroughTheStep) {
  rolls.Build(3, 200);
  items.AddItem(First(), 90);   // 18 px at 200 pix/m
  items.AddItem(First(), 0);    // a point
  items.AddItem(First());       // the designed item: its drawn width, 14 px
  EXPECT_EQ(items.Items.at(2)->GetLengthMm(), 90);
  EXPECT_EQ(items.Items.at(2)->Width(), 18);
  EXPECT_EQ(items.Items.at(1)->GetLengthMm(), 0);
  EXPECT_EQ(items.Items.at(1)->Width(), 0);
  // With no length given the item counts as 70 mm, which is its 14 px at 200 pix/m.
  EXPECT_EQ(items.Items.at(0)->GetLengthMm(), 70);
  // The block's order, oldest first, carries the lengths too.
  const auto states = items.States();
  EXPECT_EQ(states[0].LengthMm, 90);
  EXPECT_EQ(states[2].LengthMm, 70);
  First()->StepM = 0.01;
  items.Advance(200);
  items.Validate(rolls);
  EXPECT_EQ(items.Items.at(2)->GetLengthMm(), 90);

  for (double bad : {-1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()})
    EXPECT_THROW(items.AddItem(First(), bad), std::invalid_argument) << bad;
  // Refused lengths leave the stream at its three items. Zero is allowed, as the point above
  // shows; negative, NaN and infinite lengths are not.
  EXPECT_EQ(items.Count(), 3u);

  // A shape resized behind the stream's back no longer shows the item's length.
  cls_item& first = *items.Items.at(2);
  // A length of 90 mm needs 18 px at 200 pix/m, so a width of 20 contradicts it.
  first.SetBounds(first.Left(), first.Top(), 20, 10);
  // Caught by hand because the message is checked too, and EXPECT_THROW looks at the type alone.
  // ADD_FAILURE covers the case that nothing is thrown.
  try {
    items.Validate(rolls);
    ADD_FAILURE() << "a shape of another width than its length passed";
  } catch (const std::logic_error& e) {
    EXPECT_NE(std::string(e.what()).find("not its length of 90"), std::string::npos) << e.what();
  }
}

TEST_F(ModelTest, StreamDestructorDestroysItsItems) {
  rolls.Build(1, 200);
  const std::size_t rollControls = panel.Controls().size();
  {
    cls_items stream(&panel);
    stream.AddItem(First());
    stream.AddItem(First());
    EXPECT_EQ(panel.Controls().size(), rollControls + 2);
  }
  EXPECT_EQ(panel.Controls().size(), rollControls);
  // The line outlives the stream here and must still work once the items that lay on it are gone.
  rolls.ResetRolls();
}

// ---- Roll ----------------------------------------------------------------

TEST_F(ModelTest, FreshRoll) {
  cls_roll roll(&panel, "Roll 1", 200, 1);
  EXPECT_EQ(roll.GetSpeed(), 0.0);
  EXPECT_EQ(roll.SpeedLabel->Caption(), "0 m/min");
  EXPECT_EQ(roll.NameLabel->Caption(), "Roll 1");
  EXPECT_TRUE(roll.Items.empty());
  // The length hint is empty until SetWidth gives the body a width.
  EXPECT_EQ(roll.Shape->Hint(), "");
  EXPECT_EQ(roll.Index, 1);
  EXPECT_EQ(roll.SpaceRatio, 200.0);

  // Body, name, speed: each roll's body lies under its own labels.
  EXPECT_LT(DrawIndex(roll.Shape.get()), DrawIndex(roll.NameLabel.get()));
  EXPECT_LT(DrawIndex(roll.NameLabel.get()), DrawIndex(roll.SpeedLabel.get()));
}

/// How the design draws an item, a roll's body and a roll's two labels: one row
/// per control, against what a new item and a fresh roll carry.
/// The platform's colour value of a colour given by its components: red in the
/// low byte, then green, then blue.
constexpr std::uint32_t Rgb(std::uint32_t red, std::uint32_t green, std::uint32_t blue) {
  // Shifts bind tighter than |, so no brackets are needed. Rgb(249, 180, 22) is 0xF9 + 0xB4
  // shifted by 8 + 0x16 shifted by 16, that is 0x16B4F9.
  return red | green << 8 | blue << 16;
}

TEST_F(ModelTest, ItemsAndRollsLookAsDesigned) {
  cls_item item(&panel, 200);
  cls_roll roll(&panel, "Roll 1", 200, 1);
  // The item is itself a shape, while a roll holds its body as a separate one; a common base
  // pointer lets one loop check both.
  const struct {
    const char* what;
    const surface::TShape* shape;
    TShapeType kind;
    std::uint32_t pen;  ///< ColorValue
    TPenMode mode;
    int penWidth;
    std::uint32_t brush;  ///< ColorValue
    TBrushStyle style;
  } shapes[] = {
      {"item", &item, stEllipse, Rgb(53, 37, 1), pmMergePenNot, 1, Rgb(249, 180, 22), bsSolid},
      {"roll body", roll.Shape.get(), stRoundRect, ColorValue(clBlack), pmMaskPenNot, 4, ColorValue(clBlack), bsDiagCross},
  };
  for (const auto& c : shapes) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.shape->Shape, c.kind);
    // Both sides go through ColorValue, so a row may give its colour as a named constant or by
    // components.
    EXPECT_EQ(ColorValue(c.shape->Pen.Color), c.pen);
    EXPECT_EQ(c.shape->Pen.Mode, c.mode);
    EXPECT_EQ(c.shape->Pen.Width, c.penWidth);
    EXPECT_EQ(ColorValue(c.shape->Brush.Color), c.brush);
    EXPECT_EQ(c.shape->Brush.Style, c.style);
    EXPECT_TRUE(c.shape->ShowHint);
  }
  // Starts from the panel's font and changes two properties, so the check also holds the labels to
  // the panel's font in everything else.
  TFont nameFont = panel.Font;
  nameFont.Bold = true;
  nameFont.Size = 12;
  const struct {
    const char* what;
    const surface::TLabel* label;
    bool transparent;
    TFont font;
  } labels[] = {{"name", roll.NameLabel.get(), true, nameFont}, {"speed", roll.SpeedLabel.get(), false, panel.Font}};
  for (const auto& c : labels) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(c.label->AutoSize());
    EXPECT_EQ(c.label->Alignment(), taRightJustify);
    EXPECT_EQ(c.label->Color, clInfoBk);
    EXPECT_EQ(c.label->Transparent, c.transparent);
    EXPECT_EQ(c.label->Font(), c.font);
  }
}

TEST_F(ModelTest, SpeedTexts) {
  // At most three decimals are shown and trailing zeros are dropped: 45.0004 becomes "45" and
  // 12.34567 becomes "12.346". Rounding is for the caption alone; GetSpeed still returns the exact
  // value.
  const struct {
    double speed;
    const char* text;
  } cases[] = {{0, "0 m/min"},      {37.5, "37.5 m/min"}, {-2.5, "-2.5 m/min"},
               {45.0004, "45 m/min"}, {12.34567, "12.346 m/min"}, {30, "30 m/min"}};
  cls_roll roll(&panel, "Last", 200, 4);
  for (const auto& c : cases) {
    roll.SetSpeed(c.speed);
    EXPECT_EQ(roll.GetSpeed(), c.speed);
    EXPECT_EQ(roll.SpeedLabel->Caption(), c.text);
  }
  numtext::SetDecimalSeparator(",");
  roll.SetSpeed(37.5);
  EXPECT_EQ(roll.SpeedLabel->Caption(), "37,5 m/min");
}

TEST_F(ModelTest, LengthHints) {
  EXPECT_EQ(cls_roll::LengthText(220, 200), "1.1 m");
  EXPECT_EQ(cls_roll::LengthText(165, 200), "0.825 m");
  EXPECT_EQ(cls_roll::LengthText(73, 200), "0.365 m");
  // 662 / 14 is 47.2857..., shown with four digits in all. Three decimals, as for speeds, would
  // give 47.286.
  EXPECT_EQ(cls_roll::LengthText(662, 14), "47.29 m");

  cls_roll roll(&panel, "Roll 1", 200, 1);
  roll.SetWidth(220);
  EXPECT_EQ(roll.Shape->Hint(), "1.1 m");
  numtext::SetDecimalSeparator(",");
  roll.SetWidth(165);
  EXPECT_EQ(roll.Shape->Hint(), "0,825 m");
}

TEST_F(ModelTest, LabelsArePlacedFromTheBodyWithOddWidths) {
  cls_roll roll(&panel, "Roll 1", 200, 1);
  ASSERT_EQ(roll.NameLabel->Width(), 39);   // 6 x 6 + 3
  ASSERT_EQ(roll.NameLabel->Height(), 17);
  ASSERT_EQ(roll.SpeedLabel->Width(), 35);  // "0 m/min"
  roll.SetWidth(73);
  roll.SetLeft(165);
  roll.SetHeight(29);
  roll.SetTop(29);

  // Centre 165 + 73 div 2 = 201; name 201 - 39 div 2 = 182.
  EXPECT_EQ(roll.SpeedLabel->Left(), 201);
  // Holds because the width is odd: (73 - 1) / 2 and 73 / 2 are both 36. For an even width the two
  // differ by one, and the 74 px case below follows width / 2: 200 + 37 = 237.
  EXPECT_EQ(roll.SpeedLabel->Left(), roll.GetLeft() + (roll.GetWidth() - 1) / 2);
  EXPECT_EQ(roll.NameLabel->Left(), 182);
  // Speed just under the body; name 29 + 29 div 2 - 17 div 2 = 35.
  EXPECT_EQ(roll.SpeedLabel->Top(), 58);
  EXPECT_EQ(roll.NameLabel->Top(), 35);

  // Moving the body moves both labels by the same amount.
  roll.SetLeft(200);
  EXPECT_EQ(roll.SpeedLabel->Left(), 236);
  EXPECT_EQ(roll.NameLabel->Left(), 217);
  roll.SetTop(10);
  EXPECT_EQ(roll.SpeedLabel->Top(), 39);
  EXPECT_EQ(roll.NameLabel->Top(), 16);
  // Resizing re-places them from the new bounds.
  roll.SetHeight(30);
  EXPECT_EQ(roll.SpeedLabel->Top(), 40);
  // Body and label are halved separately: 10 + 15 - 8 = 17. Halving the difference once, (30 - 17)
  // / 2 = 6, would give 16.
  EXPECT_EQ(roll.NameLabel->Top(), 17);
  roll.SetWidth(74);
  EXPECT_EQ(roll.SpeedLabel->Left(), 237);
  // The same rule sideways: 237 - 39 / 2 = 218, where (74 - 39) / 2 = 17 would give 217.
  EXPECT_EQ(roll.NameLabel->Left(), 218);
}

TEST_F(ModelTest, LongerSpeedTextGrowsLeftOfItsRightEdge) {
  cls_roll roll(&panel, "Roll 1", 200, 1);
  roll.SetWidth(73);
  roll.SetLeft(165);
  // The right edge is the fixed point when the text changes. It starts at 201 + 35 = 236, so the
  // 65 px text begins at 171.
  const int right = roll.SpeedLabel->Right();
  ASSERT_EQ(right, 201 + 35);
  roll.SetSpeed(-1234.5);  // "-1234.5 m/min", 13 characters
  EXPECT_EQ(roll.SpeedLabel->Width(), 65);
  EXPECT_EQ(roll.SpeedLabel->Right(), right);
  EXPECT_EQ(roll.SpeedLabel->Left(), right - 65);
  // Going back to the short text must return to the first position, so repeated speed changes do
  // not make the label drift.
  roll.SetSpeed(0);
  EXPECT_EQ(roll.SpeedLabel->Left(), 201);
}

TEST_F(ModelTest, RollDestructorLeavesItemsAlive) {
  // Held by pointer so that the roll can be destroyed before its items, the reverse of the
  // fixture's own order.
  auto roll = std::make_unique<cls_roll>(&panel, "First", 200, 0);
  roll->SetWidth(165);
  roll->SetHeight(29);
  roll->SetTop(29);
  items.AddItem(roll.get());
  items.AddItem(roll.get());
  items.Items.at(0)->SetPos(0.5);
  items.Items.at(0)->SetDistPrev(300);
  ASSERT_EQ(panel.Controls().size(), 5u);

  roll.reset();
  // Only the roll's three controls left the panel; both items are still there.
  ASSERT_EQ(items.Items.size(), 2u);
  ASSERT_EQ(panel.Controls().size(), 2u);
  // The panel lists the older item first and the stream lists it last, so the indexes cross.
  EXPECT_EQ(panel.Controls().at(0), items.Items.at(1).get());
  EXPECT_EQ(panel.Controls().at(1), items.Items.at(0).get());
  EXPECT_EQ(items.Items.at(0)->GetPos(), 0.5);
  EXPECT_EQ(items.Items.at(0)->GetDistPrev(), 300.0);
  EXPECT_EQ(items.Items.at(0)->Hint(), "0.500 m\n300.0 mm");
  EXPECT_EQ(items.Items.at(1)->Width(), 14);
  // They no longer name the roll that is gone.
  EXPECT_EQ(items.Items.at(0)->GetRoll(), nullptr);
  EXPECT_EQ(items.OffRolls(), 2u);
}

// ---- Roll line -----------------------------------------------------------

struct LayoutCase {
  // The inputs: panel size in pixels and the number of driven rolls between the two conveyors.
  int panelWidth, panelHeight, n;
  // The expected results: width of "First" and "Last", width of a driven roll, the height that
  // also serves as the top, and the right edge of the line.
  int conveyor, roll, height, end;
};

// GoogleTest finds this by argument-dependent lookup and uses it to print the case in failure
// messages.
void PrintTo(const LayoutCase& c, std::ostream* os) {
  *os << c.panelWidth << " x " << c.panelHeight << " px, N = " << c.n;
}

// ModelTest already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class LineLayout : public ModelTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(LineLayout, RollsTouchAndShareThePanel) {
  const LayoutCase c = GetParam();
  // The size is set before Build because the layout is computed from it. Afterwards a resize acts
  // through the anchors and gives other widths.
  panel.SetSize(c.panelWidth, c.panelHeight);
  rolls.Build(c.n, 200);

  ASSERT_EQ(rolls.Count(), static_cast<std::size_t>(c.n + 2));
  int left = 0;
  for (std::size_t i = 0; i < rolls.Count(); ++i) {
    const cls_roll* r = rolls.At(i);
    SCOPED_TRACE(r->Name);
    const bool conveyor = i == 0 || i + 1 == rolls.Count();
    EXPECT_EQ(r->Index, static_cast<int>(i));
    EXPECT_EQ(r->Name, i == 0 ? std::string("First")
                              : i + 1 == rolls.Count() ? std::string("Last") : "Roll " + std::to_string(i));
    EXPECT_EQ(r->GetLeft(), left);
    EXPECT_EQ(r->GetWidth(), conveyor ? c.conveyor : c.roll);
    EXPECT_EQ(r->GetTop(), c.height);
    EXPECT_EQ(r->Shape->Height(), c.height);
    EXPECT_EQ(r->SpeedLabel->Top(), 2 * c.height);
    EXPECT_EQ(r->SpaceRatio, 200.0);
    EXPECT_EQ(r->Shape->Hint(), cls_roll::LengthText(r->GetWidth(), 200));
    // Carries the right edge to the next roll, so a gap or an overlap of one pixel fails at the
    // roll where it begins.
    left = r->GetLeft() + r->GetWidth();
  }
  EXPECT_EQ(left, c.end);
}

// A conveyor takes a sixth of the panel's width, and the driven rolls divide the rest, all cut to
// whole pixels. For 992 px and N = 9: 992 / 6 = 165, (992 - 330) / 9 = 73, and the line ends at
// 330 + 657 = 987, so 5 px stay unused. The height is a third of the panel's: 89 / 3 = 29.
INSTANTIATE_TEST_SUITE_P(Panels, LineLayout,
                         ::testing::Values(LayoutCase{992, 89, 3, 165, 220, 29, 990},
                                           LayoutCase{992, 89, 9, 165, 73, 29, 987},
                                           LayoutCase{992, 89, 1, 165, 662, 29, 992},
                                           LayoutCase{960, 90, 4, 160, 160, 30, 960}),
                         [](const ::testing::TestParamInfo<LayoutCase>& info) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names, and they must be unique, so the text from PrintTo would not
                           // do.
                           return std::to_string(info.param.panelWidth) + "x" +
                                  std::to_string(info.param.panelHeight) + "_N" + std::to_string(info.param.n);
                         });

TEST_F(ModelTest, LayoutFor992x89WithThreeRolls) {
  rolls.Build(3, 200);
  const int lefts[] = {0, 165, 385, 605, 825};
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(rolls.At(i)->GetLeft(), lefts[i]);
  EXPECT_EQ(rolls.At(4)->GetLeft() + rolls.At(4)->GetWidth(), 990);
  EXPECT_EQ(rolls.At(0)->Shape->Hint(), "0.825 m");
  EXPECT_EQ(rolls.At(1)->Shape->Hint(), "1.1 m");
  // Names centred: "First" is 33 px wide, body centre 82 -> 82 - 16.
  EXPECT_EQ(rolls.At(0)->NameLabel->Left(), 66);
  EXPECT_EQ(rolls.At(0)->NameLabel->Top(), 35);
  EXPECT_EQ(rolls.At(0)->SpeedLabel->Left(), 82);
  EXPECT_EQ(rolls.At(0)->SpeedLabel->Top(), 58);

  // The roll at the left end is tied to both sides and stretches with the panel; the others are
  // tied to the right side and keep their width.
  EXPECT_EQ(rolls.At(0)->Shape->Anchors, TAnchors(akLeft | akTop | akRight));
  for (std::size_t i = 0; i < rolls.Count(); ++i) {
    if (i > 0) {
      EXPECT_EQ(rolls.At(i)->Shape->Anchors, TAnchors(akTop | akRight));
    }
    EXPECT_EQ(rolls.At(i)->NameLabel->Anchors, TAnchors(akTop | akRight));
    EXPECT_EQ(rolls.At(i)->SpeedLabel->Anchors, TAnchors(akTop | akRight));
  }
}

TEST_F(ModelTest, CreationOrderIsDrawingOrder) {
  rolls.Build(3, 200);
  std::vector<TControl*> expected;
  for (std::size_t i = 0; i < rolls.Count(); ++i) {
    expected.push_back(rolls.At(i)->Shape.get());
    expected.push_back(rolls.At(i)->NameLabel.get());
    expected.push_back(rolls.At(i)->SpeedLabel.get());
  }
  EXPECT_EQ(panel.Controls(), expected);

  // Clear has to take the controls off the panel as well as empty the list.
  rolls.Clear();
  EXPECT_EQ(rolls.Count(), 0u);
  EXPECT_TRUE(panel.Controls().empty());
}

TEST_F(ModelTest, WideningThePanelStretchesFirstAndMovesTheRest) {
  rolls.Build(3, 200);
  struct Bounds {
    int shapeLeft, shapeWidth, nameLeft, speedLeft, top;
    std::string hint;
  };
  std::vector<Bounds> before;
  for (std::size_t i = 0; i < rolls.Count(); ++i) {
    const cls_roll* r = rolls.At(i);
    before.push_back({r->GetLeft(), r->GetWidth(), r->NameLabel->Left(), r->SpeedLabel->Left(), r->GetTop(),
                      r->Shape->Hint()});
  }

  // 100 px wider than the fixture's panel, hence the + 100 in the checks below.
  panel.SetSize(1092, 89);
  for (std::size_t i = 0; i < rolls.Count(); ++i) {
    const cls_roll* r = rolls.At(i);
    SCOPED_TRACE(r->Name);
    if (i == 0) {
      EXPECT_EQ(r->GetLeft(), 0);
      EXPECT_EQ(r->GetWidth(), before[i].shapeWidth + 100);
    } else {
      EXPECT_EQ(r->GetLeft(), before[i].shapeLeft + 100);
      EXPECT_EQ(r->GetWidth(), before[i].shapeWidth);
    }
    // The labels of "First" move by the full 100 although its centre moves by 50, since they are
    // anchored to the right: the speed label goes from 82 to 182 while the body's centre goes from
    // 82 to 132.
    EXPECT_EQ(r->NameLabel->Left(), before[i].nameLeft + 100);
    EXPECT_EQ(r->SpeedLabel->Left(), before[i].speedLeft + 100);
    EXPECT_EQ(r->GetTop(), before[i].top);
    EXPECT_EQ(r->Shape->Hint(), before[i].hint);  // nothing is rewritten
  }
  // The line still touches: First's new right edge is the first roll's left edge.
  EXPECT_EQ(rolls.At(0)->GetLeft() + rolls.At(0)->GetWidth(), rolls.At(1)->GetLeft());
}

TEST_F(ModelTest, BuildWithoutClearAppendsASecondLine) {
  rolls.Build(3, 200);
  // Adds three rolls to the five there. The new line starts at the old one's right edge, 990, and
  // its Index values restart at 0, so from here on Index is no longer the position in the list.
  rolls.Build(1, 100);
  ASSERT_EQ(rolls.Count(), 8u);
  const cls_roll* second = rolls.At(5);
  EXPECT_EQ(second->Name, "First");
  EXPECT_EQ(second->Index, 0);
  EXPECT_EQ(second->GetLeft(), 990);
  EXPECT_EQ(second->GetWidth(), 165);
  // The left anchor goes to the first roll of the whole list, not to each roll named "First".
  EXPECT_EQ(second->Shape->Anchors, TAnchors(akTop | akRight));
  EXPECT_EQ(second->Shape->Hint(), "1.65 m");
  EXPECT_EQ(rolls.At(6)->GetLeft(), 1155);
  EXPECT_EQ(rolls.At(7)->Name, "Last");
  EXPECT_EQ(rolls.At(7)->Index, 2);
  EXPECT_EQ(panel.Controls().size(), 24u);

  // Widening now moves the appended "First" like any driven roll.
  panel.SetSize(1092, 89);
  EXPECT_EQ(second->GetLeft(), 1090);
  EXPECT_EQ(second->GetWidth(), 165);
}

TEST_F(ModelTest, ResetRollsOnlyTouchesSpeeds) {
  rolls.Build(3, 200);
  items.AddItem(First());
  items.AddItem(First());
  // The added 0.5 gives roll 0 a speed other than zero too, so that the reset shows on it.
  for (std::size_t i = 0; i < rolls.Count(); ++i) rolls.At(i)->SetSpeed(10.0 * static_cast<double>(i) + 0.5);
  items.PutOnRoll(*items.Items.at(1), rolls.At(2));
  std::vector<std::string> hints;
  std::vector<int> lefts;
  for (std::size_t i = 0; i < rolls.Count(); ++i) {
    hints.push_back(rolls.At(i)->Shape->Hint());
    lefts.push_back(rolls.At(i)->GetLeft());
  }

  rolls.ResetRolls();
  for (std::size_t i = 0; i < rolls.Count(); ++i) {
    const cls_roll* r = rolls.At(i);
    EXPECT_EQ(r->GetSpeed(), 0.0);
    EXPECT_EQ(r->SpeedLabel->Caption(), "0 m/min");
    // One item stayed on "First" and the older one was put on roll 2; resetting must not empty
    // either queue.
    EXPECT_EQ(r->Items.size(), i == 0 || i == 2 ? 1u : 0u);
    EXPECT_EQ(r->Shape->Hint(), hints[i]);
    EXPECT_EQ(r->GetLeft(), lefts[i]);
    EXPECT_EQ(r->Index, static_cast<int>(i));
  }
  ASSERT_EQ(items.Items.size(), 2u);
  EXPECT_EQ(items.Items.at(0)->GetRoll(), First());
  EXPECT_EQ(panel.Controls().size(), 17u);
  EXPECT_EQ(rolls.Count(), 5u);
}

TEST_F(ModelTest, BuildRefusesBadArguments) {
  const struct {
    int n;
    double ratio;
  } cases[] = {{0, 200},
               {-1, 200},
               {3, 0},
               {3, -5},
               {3, std::numeric_limits<double>::quiet_NaN()},
               {3, std::numeric_limits<double>::infinity()}};
  for (const auto& c : cases) {
    EXPECT_THROW(rolls.Build(c.n, c.ratio), std::invalid_argument) << c.n << ", " << c.ratio;
    // The arguments are refused before anything is made: no roll in the list and no control left
    // on the panel.
    EXPECT_EQ(rolls.Count(), 0u);
    EXPECT_TRUE(panel.Controls().empty());
  }
}

TEST_F(ModelTest, AtPastTheEndThrows) {
  EXPECT_THROW(rolls.At(0), std::out_of_range);
  rolls.Build(3, 200);
  EXPECT_NO_THROW(rolls.At(4));
  EXPECT_THROW(rolls.At(5), std::out_of_range);
  // Wraps to the largest std::size_t. A bounds check written as index + 1 > count would overflow
  // to 0 and accept it.
  EXPECT_THROW(rolls.At(static_cast<std::size_t>(-1)), std::out_of_range);
}

TEST_F(ModelTest, LineDestructorEmptiesThePanel) {
  {
    cls_rolls line(&panel);
    line.Build(9, 200);
    // Nine driven rolls and two conveyors with three controls each: 11 x 3 = 33. The fixture's own
    // line is not built here, so these are all the controls there are.
    EXPECT_EQ(panel.Controls().size(), 33u);
  }
  EXPECT_TRUE(panel.Controls().empty());
}

}  // namespace
