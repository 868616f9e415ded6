/*
 * Makes the stations of the line, places them edge to edge on the panel and takes them down again.
 * Build and BuildFixed check their arguments and then call AddRoll once per station, from the
 * input side to the output side. Each roll's labels are placed from its body's measurements, so
 * every setter that moves or sizes the body places them again. The remembered hand-over edges are
 * filled in by the rolls on demand, but stand or fall together with one layout stamp and ratio
 * kept by the line.
 */
#include "model/Unt_rolls.h"

#include <cmath>
#include <stdexcept>
#include <string>

#include "model/unt_items.h"
#include "text/num_text.h"

using namespace surface;

cls_roll::cls_roll(TPanel* panel, std::string name, double spaceRatio, std::int32_t index)
    : Panel(panel), Name(std::move(name)), Index(index), SpaceRatio(spaceRatio) {
  Shape = std::make_unique<TShape>(Panel);
  Shape->Pen.Width = 4;
  Shape->Pen.Color = clBlack;
  Shape->Pen.Mode = pmMaskPenNot;
  Shape->Brush.Color = clBlack;
  Shape->Brush.Style = bsDiagCross;
  Shape->Shape = stRoundRect;
  Shape->ShowHint = true;

  NameLabel = std::make_unique<TLabel>(Panel);
  NameLabel->SetAutoSize(true);
  TFont nameFont = Panel ? Panel->Font : TFont{};
  nameFont.Bold = true;
  nameFont.Size = 12;
  NameLabel->SetFont(nameFont);
  // The member, since the parameter was moved from in the initialiser list.
  NameLabel->SetCaption(Name);
  NameLabel->SetAlignment(taRightJustify);
  NameLabel->Color = clInfoBk;
  NameLabel->Transparent = true;

  SpeedLabel = std::make_unique<TLabel>(Panel);
  SpeedLabel->SetAutoSize(true);
  SpeedLabel->SetCaption("0.0 m/min");
  SpeedLabel->SetAlignment(taRightJustify);
  SpeedLabel->Color = clInfoBk;
  SpeedLabel->Transparent = false;
  // The speed changes at every tick; its text is needed only when somebody looks.
  SpeedLabel->SetCaptionSource([this] { return SpeedText(DriveSpeed); });

  // Needs SpeedLabel to exist already, as SetSpeed tells it that its text has changed.
  SetSpeed(0);
}

cls_roll::~cls_roll() {
  // The items stay, on no roll, rather than naming one that is gone.
  cls_items::RollDestroyed(*this);
  SpeedLabel.reset();
  NameLabel.reset();
  Shape.reset();
}

std::string cls_roll::SpeedText(double speed) { return numtext::FormatGeneral(speed, 5, 5) + " m/min"; }

// The ratio is a double, so the division keeps its fraction: 110 px at 100 pix/m gives "1.1 m".
std::string cls_roll::LengthText(int widthPx, double spaceRatio) {
  return numtext::FormatGeneral(widthPx / spaceRatio, 4, 4) + " m";
}

// The speed label starts at the body's centre, the name label is centred on it. A body at 100 px,
// 50 px wide, has its centre at 125, so a name 40 px wide goes to 105.
void cls_roll::PlaceHorizontally() {
  const int centre = Shape->Left() + Shape->Width() / 2;
  SpeedLabel->SetLeft(centre);
  NameLabel->SetLeft(centre - NameLabel->Width() / 2);
}

void cls_roll::PlaceVertically() {
  SpeedLabel->SetTop(Shape->Top() + Shape->Height());
  NameLabel->SetTop(Shape->Top() + Shape->Height() / 2 - NameLabel->Height() / 2);
}

void cls_roll::SetLeft(int left) {
  Shape->SetLeft(left);
  PlaceHorizontally();
}

void cls_roll::SetTop(int top) {
  Shape->SetTop(top);
  PlaceVertically();
}

void cls_roll::SetWidth(int width) {
  Shape->SetWidth(width);
  PlaceHorizontally();
  Shape->SetHint(LengthText(width, SpaceRatio));
}

void cls_roll::SetHeight(int height) {
  Shape->SetHeight(height);
  PlaceVertically();
}

cls_rolls::cls_rolls(TPanel* panel) : Panel(panel) {}

cls_rolls::~cls_rolls() { Clear(); }

// Expects an empty line, since the indices start at 0 and must equal the positions in Rolls. A
// panel 1200 px wide with n = 3 gives conveyors of 200 px and driven rolls of 800 / 3 = 266 px,
// which leaves 2 px free at the right.
void cls_rolls::Build(int n, double spaceRatio) {
  // The layout divides the panel by n and the hints divide by the ratio.
  if (n < 1) throw std::invalid_argument("The line needs at least one driven roll");
  // Written as a negation so that NaN is refused too.
  if (!(spaceRatio > 0) || !std::isfinite(spaceRatio))
    throw std::invalid_argument("The space ratio must be above 0 pix/m");
  const RollLayout l = LayoutFor(Panel ? Panel->Width() : 0, Panel ? Panel->Height() : 0, n);
  const int c = l.ConveyorPx, r = l.RollPx, h = l.HeightPx;
  AddRoll("First", 0, c, h, spaceRatio);
  for (int i = 1; i <= n; ++i) AddRoll("Roll " + std::to_string(i), i, r, h, spaceRatio);
  AddRoll("Last", n + 1, c, h, spaceRatio);
}

void cls_rolls::BuildFixed(const std::vector<int>& widthsPx, int height, double spaceRatio) {
  if (widthsPx.size() < 3) throw std::invalid_argument("The line needs at least one driven roll");
  if (!(spaceRatio > 0) || !std::isfinite(spaceRatio))
    throw std::invalid_argument("The space ratio must be above 0 pix/m");
  const std::size_t last = widthsPx.size() - 1;
  for (std::size_t i = 0; i <= last; ++i) {
    const std::string name = i == 0 ? "First" : i == last ? "Last" : "Roll " + std::to_string(i);
    AddRoll(name, static_cast<std::int32_t>(i), widthsPx[i], height, spaceRatio);
    cls_roll& roll = *Rolls.back();
    // Has to come after AddRoll, which anchors to the right edge.
    for (surface::TControl* c : {static_cast<surface::TControl*>(roll.Shape.get()),
                                 static_cast<surface::TControl*>(roll.NameLabel.get()),
                                 static_cast<surface::TControl*>(roll.SpeedLabel.get())})
      c->Anchors = akLeft | akTop;
  }
}

void cls_rolls::AddRoll(const std::string& name, std::int32_t index, int width, int height, double spaceRatio) {
  // Asked before the new roll is appended, as Rolls is not empty afterwards.
  const bool first = Rolls.empty();
  Rolls.push_back(std::make_unique<cls_roll>(Panel, name, spaceRatio, index));
  cls_roll* roll = Rolls.back().get();
  roll->Shape->Anchors = first ? (akLeft | akTop | akRight) : (akTop | akRight);
  roll->NameLabel->Anchors = akTop | akRight;
  roll->SpeedLabel->Anchors = akTop | akRight;
  roll->SetWidth(width);
  if (first) {
    roll->SetLeft(0);
  } else {
    // The new roll is already the last element, so its neighbour is the second from the end.
    const cls_roll* prev = Rolls.at(Rolls.size() - 2).get();
    roll->SetLeft(prev->GetLeft() + prev->GetWidth());
  }
  roll->SetHeight(height);
  // Top equals height: with a third of the panel's height, the rolls fill its middle third.
  roll->SetTop(height);
}

void cls_rolls::ForgetEdges(double ratio) {
  // Without a panel nothing tells when a roll moves: worked out at every tick.
  for (const std::unique_ptr<cls_roll>& roll : Rolls) {
    roll->EntryEdge.Forget();
    roll->ExitEdge.Forget();
  }
  edgesStamp_ = Panel ? Panel->LayoutStamp() : 0;
  edgesRatio_ = ratio;
}

void cls_rolls::ResetRolls() {
  for (Cursor = 0; Cursor < Rolls.size(); ++Cursor) {
    Rolls.at(Cursor)->SetSpeed(0);
    Rolls.at(Cursor)->RunMm = 0;
  }
  Cursor = 0;
}

void cls_rolls::Clear() {
  // Destroyed one by one because the vector itself promises no order.
  for (Cursor = 0; Cursor < Rolls.size(); ++Cursor) Rolls.at(Cursor).reset();
  Rolls.clear();
  Cursor = 0;
}

void cls_rolls::Validate() const {
  // Once the layout has moved, old edges may remain, since EdgesFor drops them before their next
  // use.
  const bool laidOut = Panel && Panel->LayoutStamp() == edgesStamp_;
  for (std::size_t i = 0; i < Rolls.size(); ++i) {
    const cls_roll& roll = *Rolls[i];
    if (roll.Index != static_cast<std::int32_t>(i))
      throw std::logic_error("roll " + std::to_string(i) + " names index " + std::to_string(roll.Index));
    if (laidOut && (!roll.EntryEdge.Holds(roll.GetLeft(), edgesRatio_) ||
                    !roll.ExitEdge.Holds(roll.GetLeft() + roll.GetWidth(), edgesRatio_)))
      throw std::logic_error("roll " + roll.Name + " remembers edges the layout no longer has");
  }
}
