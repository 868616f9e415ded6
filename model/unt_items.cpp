#include "model/unt_items.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <stdexcept>
#include <string>
#include <type_traits>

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

int cls_item::WidthFor(double spaceRatio) {
  // A ratio that is not a positive number gives an invisible item rather than a nonsense size.
  const double w = spaceRatio * 0.07;
  return (w > 0 && w < 1e9) ? static_cast<int>(w) : 0;
}

void cls_item::SetSize(double spaceRatio) {
  const int width = WidthFor(spaceRatio);
  SetBounds(Left(), Top(), width, width / 2);
  state_->LengthMm = spaceRatio > 0 ? width * 1000.0 / spaceRatio : 0.0;
}

int cls_item::WidthPxFor(double lengthMm, double spaceRatio) {
  const double px = lengthMm * spaceRatio / 1000.0;
  return px >= 0 && px < 2e9 ? static_cast<int>(std::llround(px)) : 0;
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
  // Bodies in contact with a neighbour show it, in a blue that no colour
  // vision confuses with the amber.
  if (stream_ && stream_->Contact) Brush.Color = stream_->Touching(*state_) ? RGB(0, 114, 178) : RGB(249, 180, 22);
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
  if (ItemWidthPx < 0) {
    auto item = std::make_unique<cls_item>(Panel, firstRoll->SpaceRatio);
    Add(std::move(item), firstRoll);
    return;
  }
  AddItem(firstRoll, firstRoll->SpaceRatio > 0 ? ItemWidthPx * 1000.0 / firstRoll->SpaceRatio : 0.0);
}

void cls_items::AddItem(cls_roll* firstRoll, double lengthMm) {
  if (!(lengthMm >= 0) || !std::isfinite(lengthMm))
    throw std::invalid_argument("an item's length is a number of mm of at least 0");
  auto item = std::make_unique<cls_item>(Panel, firstRoll->SpaceRatio);
  const int width = cls_item::WidthPxFor(lengthMm, firstRoll->SpaceRatio);
  item->SetBounds(item->Left(), item->Top(), width, width / 2);
  item->own_.LengthMm = lengthMm;
  Add(std::move(item), firstRoll);
}

void cls_items::Add(std::unique_ptr<cls_item> item, cls_roll* firstRoll) {
  cls_item* raw = item.get();
  longestMm_ = std::max(longestMm_, raw->own_.LengthMm);
  shortestMm_ = std::min(shortestMm_, raw->own_.LengthMm);
  centreSlackMm_ = shortestMm_ < longestMm_ ? (longestMm_ - shortestMm_) / 2 : 0.0;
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
  Items.q_.push_front(std::move(item));
  firstRoll->Items.q_.push_front(raw);
  // Counted among the arrivals above, so not through SetRoll, which would
  // have the next step look at every item.
  raw->state_->Roll = firstRoll;
  raw->state_->SpeedMMin = firstRoll->GetDriveSpeed();  // it comes riding the conveyor
  raw->SetLeft(firstRoll->GetLeft());
  raw->SetTop(firstRoll->GetTop() - raw->Height() + 1);
}

void cls_items::RemoveLast() {
  if (Items.empty()) return;
  cls_item& oldest = *Items.q_.back();
  if (cls_roll* roll = oldest.GetRoll()) {
    // The oldest item lies at the back of its roll unless a line set up by
    // hand put it elsewhere.
    auto& queue = roll->Items.q_;
    if (!queue.empty() && queue.back() == &oldest) queue.pop_back();
    else std::erase(queue, &oldest);
  } else if (offRolls_ > 0) {
    --offRolls_;
  }
  Items.q_.pop_back();
  if (count_ > 0) {
    ++head_;
    --count_;
  }
  arrived_ = std::min(arrived_, count_);
  if (count_ == 0) {
    states_.clear();
    head_ = 0;
  }
}

void cls_items::Clear() {
  for (Cursor = 0; Cursor < Items.size(); ++Cursor) {
    std::unique_ptr<cls_item>& item = Items.q_.at(Cursor);
    // Every item a roll's queue holds is one of the stream's.
    if (cls_roll* roll = item->GetRoll()) roll->Items.q_.clear();
    item.reset();
  }
  Items.q_.clear();
  Cursor = 0;
  states_.clear();
  head_ = 0;
  count_ = 0;
  offRolls_ = 0;
  unmarked_ = false;
  arrived_ = 0;
  longestMm_ = 0;
  shortestMm_ = std::numeric_limits<double>::infinity();
  centreSlackMm_ = 0;
}

void cls_items::NothingToHand(const cls_roll& from) {
  throw std::logic_error("roll " + from.Name + " carries no item to hand over");
}

void cls_items::PutOnRoll(cls_item& item, cls_roll* roll) {
  if (item.stream_ != this) throw std::invalid_argument("the item belongs to another stream");
  if (cls_roll* was = item.GetRoll()) std::erase(was->Items.q_, &item);
  if (roll) {
    // The block lies oldest first: a newer item's state lies further on, and
    // the queue runs from the newest.
    auto& queue = roll->Items.q_;
    const auto at = std::find_if(queue.begin(), queue.end(), [&item](const cls_item* other) {
      return other->state_ < item.state_;
    });
    queue.insert(at, &item);
  }
  item.SetRoll(roll);
}

void cls_items::RollDestroyed(cls_roll& roll) {
  for (cls_item* item : roll.Items.q_) item->SetRoll(nullptr);
  roll.Items.q_.clear();
}

double cls_items::Advance(double ratio) {
  // Newest first: an item's distance is to the newer one, already moved. The
  // states lie oldest first, so the walk runs down the block.
  ItemState* const oldest = states_.data() + head_;
  ItemState* s = oldest + count_;
  double minPitch = std::numeric_limits<double>::infinity();
  // Items off every roll keep still; a line whose items are all on one (any
  // line the step and the stream made) walks without asking at each.
  const auto walk = [&](auto allOnRolls) {
    --s;
    // The newest item's hint and distance stay as its arrival set them (its
    // hint never follows its Pos: an item is the newest only before any other).
    if (const cls_roll* on = s->Roll; allOnRolls || on) s->Pos += on->StepM;
    double newerPos = s->Pos;
    double least = std::numeric_limits<double>::infinity();
    // Four items a round: the loop's own compare and jump were a fifth of its
    // instructions (5 % off the batch tick in paired runs).
#pragma GCC unroll 4
    while (s != oldest) {
      --s;
      double pos = s->Pos;
      // The distance is the positions' (cls_item::GetDistPrev), not stored.
      if (const cls_roll* on = s->Roll; allOnRolls || on) {
        pos += on->StepM;
        s->Pos = pos;
      }
      const double p = (pos - newerPos) * 1000;  // ItemState::PitchMm, on the registers
      least = std::min(least, p);
      newerPos = pos;
    }
    minPitch = least;
  };
  if (count_ == 0) {
  } else if (offRolls_ == 0) {
    walk(std::true_type{});
  } else {
    walk(std::false_type{});
  }
  // Every item on a roll placed at Pos x ratio, and the distances and hints of
  // all but the newest following the positions, as if set one by one.
  MarkPlaced(ratio);
  return minPitch;
}

void cls_items::Validate(const cls_rolls& line) const {
  const auto fail = [](const std::string& what) { throw std::logic_error("item stream: " + what); };
  if (Items.size() != count_ || states_.size() != head_ + count_) fail("the block and the items differ in count");
  if (arrived_ > count_) fail("more arrivals since the step than items");
  std::size_t offRolls = 0;
  for (std::size_t i = 0; i < count_; ++i) {
    const cls_item& item = *Items[i];
    const std::string which = "item " + std::to_string(i);
    if (item.stream_ != this) fail(which + " names another stream");
    if (item.state_ != &states_[head_ + count_ - 1 - i]) fail(which + " keeps its state out of arrival order");
    if (std::isnan(item.state_->SpeedMMin)) fail(which + " has a speed that is no number");
    cls_roll* roll = item.GetRoll();
    const double lengthMm = item.GetLengthMm();
    if (!(lengthMm >= 0) || !std::isfinite(lengthMm)) fail(which + " has a length of " + std::to_string(lengthMm) + " mm");
    if (roll && item.AssignedWidth() != cls_item::WidthPxFor(lengthMm, roll->SpaceRatio))
      fail(which + "'s shape is " + std::to_string(item.AssignedWidth()) + " px wide, not its length of " +
           std::to_string(lengthMm) + " mm");
    if (!roll) {
      ++offRolls;
      if (item.distanceFollows_ || item.placeFollows_) fail(which + " on no roll follows the step");
      continue;
    }
    // The newest has no newer neighbour to measure to.
    if (i == 0 && item.distanceFollows_) fail("the newest item measures to a newer one");
    // The marks the stream counts on: all but the arrivals since the last
    // step and the newest before them are placed and measured by the step.
    if (!unmarked_ && i >= arrived_) {
      if (!item.placeFollows_ || !item.IsStale()) fail(which + " lost the mark of its place");
      if (i > arrived_ && !item.distanceFollows_) fail(which + " lost the mark of its distance");
    }
  }
  if (!(centreSlackMm_ == (shortestMm_ < longestMm_ ? (longestMm_ - shortestMm_) / 2 : 0.0)))
    fail("the slack of the centres is not half the spread of the lengths");
  if (offRolls != offRolls_) fail("counts " + std::to_string(offRolls_) + " items on no roll, not " + std::to_string(offRolls));
  // Read from Last back to First, and within a roll from back to front, the
  // queues list the items on rolls from the oldest to the newest.
  // In that order no item is listed twice, so as many entries as items on
  // rolls, each naming its roll, is each item once in the queue it names.
  std::size_t k = count_, listed = 0;
  for (std::size_t r = line.Count(); r-- > 0;) {
    const cls_roll& roll = *line.At(r);
    listed += roll.Items.size();
    for (auto it = roll.Items.rbegin(); it != roll.Items.rend(); ++it) {
      if (!*it || (*it)->stream_ != this) fail("roll " + roll.Name + " holds an item the stream does not");
      if ((*it)->GetRoll() != &roll) fail("an item in roll " + roll.Name + "'s queue names another roll");
      while (k > 0 && Items[k - 1].get() != *it) --k;
      if (k == 0) fail("roll " + roll.Name + " lists its items out of arrival order");
      --k;
    }
  }
  if (Contact) {
    const ItemState* const oldest = states_.data() + head_;
    for (std::size_t k = 0; k < count_; ++k) {
      if (LengthMm(oldest[k]) > longestMm_)
        fail("item " + std::to_string(count_ - 1 - k) + " is longer than the longest the stream knows of");
      if (LengthMm(oldest[k]) < shortestMm_)
        fail("item " + std::to_string(count_ - 1 - k) + " is shorter than the shortest the stream knows of");
    }
    for (std::size_t k = 1; k < count_; ++k) {
      const double distance = ItemState::CentreMm(oldest[k - 1], oldest[k]);
      if (distance < ContactMm(oldest[k - 1], oldest[k]) - kContactSlackMm)
        fail("item " + std::to_string(count_ - 1 - k) + " overlaps the one ahead of it, " + std::to_string(distance) +
             " mm apart centre to centre");
    }
  }
  if (listed != count_ - offRolls) fail("the rolls' queues list " + std::to_string(listed) + " items, not " +
                                        std::to_string(count_ - offRolls));
}

bool cls_items::Touching(const ItemState& s) const {
  const ItemState* const oldest = states_.data() + head_;
  const auto k = static_cast<std::size_t>(&s - oldest);
  if (k >= count_) return false;
  const auto pair = [](const ItemState& older, const ItemState& newer) {
    return InContact(ItemState::CentreMm(older, newer), ContactMm(older, newer));
  };
  return (k > 0 && pair(oldest[k - 1], s)) || (k + 1 < count_ && pair(s, oldest[k + 1]));
}

double cls_items::HoldAtContact(bool holdSpeeds, std::size_t& contacts) {
  ItemState* const oldest = states_.data() + head_;
  double minPitch = std::numeric_limits<double>::infinity();
  std::size_t touching = 0;
  for (std::size_t k = 1; k < count_; ++k) {
    ItemState& s = oldest[k];
    const ItemState& ahead = oldest[k - 1];
    const double back = ContactPos(ahead, s);
    if (s.Pos > back) {
      s.Pos = back;
      if (holdSpeeds) s.SpeedMMin = ahead.SpeedMMin;
    }
    minPitch = std::min(minPitch, ItemState::PitchMm(ahead, s));
    touching += InContact(ItemState::CentreMm(ahead, s), ContactMm(ahead, s));
  }
  contacts = touching;
  return minPitch;
}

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
  auto item = Items.q_.begin();
  for (std::size_t i = 0; i < n; ++i, ++item) (*item)->MarkPlaced(i == 0);
  arrived_ = 0;
}

void cls_items::Rescale(double spaceRatio) {
  if (ItemWidthPx >= 0) return;
  for (Cursor = 0; Cursor < Items.size(); ++Cursor) Items.q_.at(Cursor)->SetSize(spaceRatio);
  Cursor = 0;
}
