#include "model/unt_items.h"

#include <cmath>

#include "model/Unt_rolls.h"
#include "text/num_text.h"

using namespace surface;

cls_item::cls_item(TPanel* panel, double spaceRatio) : TShape(panel) {
  Pen.Color = RGB(53, 37, 1);
  Pen.Mode = pmMergePenNot;
  Brush.Color = RGB(249, 180, 22);
  Brush.Style = bsSolid;
  Shape = stEllipse;
  ShowHint = true;
  Anchors = akLeft | akBottom;
  SetSize(spaceRatio);
  SetPos(spaceRatio > 0 ? Left() / spaceRatio : 0.0);
  SetDistPrev(0);
}

void cls_item::SetSize(double spaceRatio) {
  // 0.07 m long, half as high; a ratio that is not a positive number gives an
  // invisible item rather than a nonsense size.
  const double w = spaceRatio * 0.07;
  const int width = (w > 0 && w < 1e9) ? static_cast<int>(w) : 0;
  SetBounds(Left(), Top(), width, width / 2);
}

void cls_item::Refresh() {
  TShape::Refresh();
  SetBounds(ToPixel(pendingX_), Top(), Width(), Height());
}

std::string cls_item::Hint() const {
  return numtext::FormatFixed(hintPos_, 15, 3) + " m\n" + numtext::FormatFixed(DistPrev, 8, 1) + " mm";
}

cls_items::cls_items(TPanel* panel) : Panel(panel) {}

cls_items::~cls_items() { Clear(); }

void cls_items::AddItem(cls_roll* firstRoll) {
  auto item = std::make_unique<cls_item>(Panel, firstRoll->SpaceRatio);
  cls_item* raw = item.get();
  Items.push_front(std::move(item));
  firstRoll->Items.push_front(raw);
  raw->SetRoll(firstRoll);
  raw->SetLeft(firstRoll->GetLeft());
  raw->SetTop(firstRoll->GetTop() - raw->Height() + 1);
}

void cls_items::RemoveLast() {
  if (!Items.empty()) Items.pop_back();
}

void cls_items::Clear() {
  for (Cursor = 0; Cursor < Items.size(); ++Cursor) Items.at(Cursor).reset();
  Items.clear();
  Cursor = 0;
}

void cls_items::Rescale(double spaceRatio) {
  for (Cursor = 0; Cursor < Items.size(); ++Cursor) Items.at(Cursor)->SetSize(spaceRatio);
  Cursor = 0;
}
