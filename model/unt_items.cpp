#include "model/unt_items.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <stdexcept>

#include "model/Unt_rolls.h"
#include "text/num_text.h"

using namespace surface;

// The items ride over the line: moving one never moves a roll's edges.
cls_item::cls_item(TPanel* panel, double spaceRatio) : TShape(panel, false) {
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

double cls_item::PendingX() const {
  return placeFollows_ && stream_ ? state_->Pos * stream_->placedRatio_ : pendingX_;
}

void cls_item::Unfollow() {
  if (distanceFollows_) {
    state_->DistPrev = GetDistPrev();
    hintPos_ = state_->Pos;
  }
  if (placeFollows_) pendingX_ = PendingX();
  distanceFollows_ = placeFollows_ = false;
  if (stream_) stream_->unmarked_ = true;
}

void cls_item::StopFollowing() {
  distanceFollows_ = false;
  if (stream_) stream_->unmarked_ = true;
}

void cls_item::BeforeMove() {
  if (distanceFollows_ || placeFollows_) Unfollow();
  // The block lies oldest first: the older neighbour's state is the one
  // before, and its item is one place further back in the stream.
  cls_items& s = *stream_;
  const auto k = static_cast<std::size_t>(state_ - (s.states_.data() + s.head_));
  if (k > 0 && k < s.count_) {
    cls_item& older = *s.Items.at(s.count_ - k);
    if (older.distanceFollows_) older.Unfollow();
  }
}

void cls_item::MarkPlaced(bool newest) {
  if (!state_->Roll) return;
  if (!IsStale()) MarkStale();
  placeFollows_ = true;
  if (!newest) distanceFollows_ = true;
}

void cls_item::Refresh() {
  TShape::Refresh();
  SetBounds(ToPixel(PendingX()), Top(), Width(), Height());
  // Looked at: the next step marks it again.
  if (stream_) stream_->unmarked_ = true;
}

std::string cls_item::Hint() const {
  const double pos = distanceFollows_ ? state_->Pos : hintPos_;
  return numtext::FormatFixed(pos, 15, 3) + " m\n" + numtext::FormatFixed(GetDistPrev(), 8, 1) + " mm";
}

cls_items::cls_items(TPanel* panel) : Panel(panel) {}

cls_items::~cls_items() { Clear(); }

void cls_items::AddItem(cls_roll* firstRoll) {
  auto item = std::make_unique<cls_item>(Panel, firstRoll->SpaceRatio);
  cls_item* raw = item.get();
  const std::size_t onLine = count_;
  if (states_.size() == states_.capacity()) {
    // A new block with room for as many arrivals again as there are items, so
    // the items are pointed at their new places once per that many arrivals.
    std::vector<ItemState> grown;
    grown.reserve(std::max<std::size_t>(64, 2 * (onLine + 1)));
    grown.assign(states_.begin() + static_cast<std::ptrdiff_t>(head_), states_.end());
    states_ = std::move(grown);
    head_ = 0;
    Rebind();
  }
  states_.push_back(raw->own_);
  ++count_;
  raw->state_ = &states_.back();
  raw->stream_ = this;
  ++arrived_;
  Items.push_front(std::move(item));
  firstRoll->Items.push_front(raw);
  // Counted among the arrivals above, so not through SetRoll, which would
  // have the next step look at every item.
  raw->state_->Roll = firstRoll;
  raw->SetLeft(firstRoll->GetLeft());
  raw->SetTop(firstRoll->GetTop() - raw->Height() + 1);
}

void cls_items::RemoveLast() {
  if (Items.empty()) return;
  if (!Items.back()->GetRoll() && offRolls_ > 0) --offRolls_;
  Items.pop_back();
  if (count_ > 0) {
    ++head_;
    --count_;
  }
  if (count_ == 0) {
    states_.clear();
    head_ = 0;
  }
}

void cls_items::Clear() {
  for (Cursor = 0; Cursor < Items.size(); ++Cursor) Items.at(Cursor).reset();
  Items.clear();
  Cursor = 0;
  states_.clear();
  head_ = 0;
  count_ = 0;
  offRolls_ = 0;
  unmarked_ = false;
  arrived_ = 0;
}

void cls_items::StatesLost() { throw std::logic_error("the item stream was changed around its states"); }

void cls_items::Rebind() {
  // Items[i] is the (i + 1)-th newest.
  std::size_t k = states_.size();
  for (const std::unique_ptr<cls_item>& item : Items) item->state_ = &states_.at(--k);
}

void cls_items::MarkPlacedAll() {
  bool newest = true;
  for (const std::unique_ptr<cls_item>& item : Items) {
    item->MarkPlaced(newest);
    newest = false;
  }
  unmarked_ = false;
  arrived_ = 0;
}

void cls_items::MarkPlacedNewest() {
  // The item before the arrivals was the newest at the last step: its hint
  // starts to follow now.
  const std::size_t n = std::min(arrived_ + 1, Items.size());
  auto item = Items.begin();
  for (std::size_t i = 0; i < n; ++i, ++item) (*item)->MarkPlaced(i == 0);
  arrived_ = 0;
}

void cls_items::Rescale(double spaceRatio) {
  for (Cursor = 0; Cursor < Items.size(); ++Cursor) Items.at(Cursor)->SetSize(spaceRatio);
  Cursor = 0;
}
