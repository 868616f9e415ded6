/*
 * Keeps a running estimate of each item's place without touching the items as the rolls turn: an
 * entry stores its place less its roll's run, so reading the run again moves it. Arrivals are
 * appended, departures advance head_, and items passing a roll's edge are rebased onto the next
 * roll. The boundaries in first_ split the entries into one contiguous range a roll, later rolls
 * holding older items. Whatever changes a roll's oldest item or its anchor must refresh that
 * roll's carry threshold, which is all that is tested each step.
 */
#include "motion/item_view.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <cmath>
#include <stdexcept>
#include <span>
#include <string>

namespace {

/// Items gone before the room they took is given back.
constexpr std::size_t kCompactAfter = 64;

}  // namespace

void ItemView::Misaligned() { throw std::logic_error("item view: an item read has no estimate of its own"); }

void ItemView::Reset(bool exact, const cls_rolls& rolls) {
  exact_ = exact;
  edges_.resize(rolls.Count());
  runs_.resize(rolls.Count());
  for (std::size_t j = 0; j < edges_.size(); ++j) {
    const cls_roll& r = *rolls.Rolls[j];
    edges_[j] = (r.GetLeft() + r.GetWidth()) / r.SpaceRatio;
    runs_[j] = &r.RunMm;
  }
  entries_.clear();
  head_ = 0;
  base_ = 0;
  // With base_ 0 and no entries, 0 equals End(), so every roll's range starts empty.
  first_.assign(edges_.size(), 0);
  carryAtM_.assign(edges_.size(), std::numeric_limits<double>::infinity());
}

double ItemView::CarryAtOf(std::size_t j) const {
  // The last roll has nowhere to carry to and an empty one nothing to carry; infinity keeps the
  // run from ever exceeding the threshold.
  if (j + 1 >= edges_.size() || !(first_[j] < EndOf(j))) return std::numeric_limits<double>::infinity();
  const Item& e = entries_[static_cast<std::size_t>(first_[j] - base_)];
  // The test anchor + run + half > edge solved for the run: edge 2.0, half 0.25 and anchor 1.5
  // give 0.25.
  return edges_[j] - e.HalfM - e.AnchorM;
}

void ItemView::SetCarryAt(std::size_t j) {
  if (j >= carryAtM_.size()) return;
  carryAtM_[j] = CarryAtOf(j);
  // An estimate put past the edge goes on at once, so none stays behind it.
  if (RunM(j) > carryAtM_[j]) CarryFrom(j);
}

void ItemView::CarryFrom(std::size_t j) {
  while (first_[j] < EndOf(j)) {
    Item& e = entries_[static_cast<std::size_t>(first_[j] - base_)];
    if (!(e.AnchorM + RunM(j) + e.HalfM > edges_[j])) break;
    // Read before first_[j] moves, since that boundary is also the end of roll j + 1's range.
    const bool wasEmpty = !(first_[j + 1] < first_[j]);
    // Keeps the place unchanged across the switch: anchor 1.5 with runs 0.6 and 0.2 becomes 1.9,
    // and both give 2.1.
    e.AnchorM += RunM(j) - RunM(j + 1);
    e.Roll = static_cast<std::uint32_t>(j + 1);
    ++first_[j];
    // Only an empty roll gets a new oldest item here; this call may carry it further still.
    if (wasEmpty) SetCarryAt(j + 1);
  }
  SetCarryAt(j);
}

void ItemView::SetEstimateM(std::size_t k, double posM) {
  Item& e = entries_.at(head_ + k);
  e.AnchorM = posM - RunM(e.Roll);
  if (base_ + head_ + k == first_[e.Roll]) SetCarryAt(e.Roll);
}

void ItemView::ShiftEstimateM(std::size_t k, double deltaM) {
  Item& e = entries_.at(head_ + k);
  const double runM = RunM(e.Roll);
  // Adding deltaM straight to the anchor would round differently and lose the bit-for-bit match
  // with SetEstimateM.
  e.AnchorM = ((e.AnchorM + runM) + deltaM) - runM;
  if (base_ + head_ + k == first_[e.Roll]) SetCarryAt(e.Roll);
}

// A centre exactly on an edge stays on the earlier roll, as in CarryFrom; one beyond the last edge
// gets the last roll.
std::uint32_t ItemView::RollAt(double centreM) const {
  std::uint32_t j = 0;
  while (j + 1 < edges_.size() && centreM > edges_[j]) ++j;
  return j;
}

void ItemView::Entered(const cls_item& item, double posM, double lengthMm) {
  if (edges_.empty()) return;
  Item e;
  e.Of = &item;
  e.HalfM = lengthMm / 2000;
  e.Roll = RollAt(posM + e.HalfM);
  // Behind the newest, never on a roll further on: each roll's items stay together.
  if (Count() > 0) e.Roll = std::min(e.Roll, entries_.back().Roll);
  e.AnchorM = posM - RunM(e.Roll);
  const bool first = !(first_[e.Roll] < End());
  entries_.push_back(e);
  // End() now counts the new item, so rolls before its own stay empty: item 5 entering on roll 2
  // sets first_[0] and first_[1] to 6.
  for (std::uint32_t j = 0; j < e.Roll; ++j) first_[j] = End();
  if (first) SetCarryAt(e.Roll);
}

void ItemView::LeftOldest() {
  if (head_ == entries_.size()) return;
  ++head_;
  const std::uint64_t oldest = base_ + head_;
  // Waiting until at least half the entries are dead means an erase never moves more entries than
  // it drops. Raising base_ by the same amount keeps the numbers in first_ valid.
  if (head_ >= kCompactAfter && 2 * head_ >= entries_.size()) {
    entries_.erase(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(head_));
    base_ += head_;
    head_ = 0;
  }
  // Ascending order matters: EndOf(j) reads the boundary of roll j - 1, which must already be
  // moved up.
  for (std::size_t j = 0; j < first_.size(); ++j) {
    if (first_[j] >= oldest) continue;
    first_[j] = oldest;
    SetCarryAt(j);
  }
}

double ItemView::DistPrevMm(const cls_item& item) const {
  if (exact_) return item.GetDistPrev();
  const Item& e = Entry(item);
  // As ItemState::CentreMm, on the estimates.
  if (&e + 1 != entries_.data() + entries_.size()) {
    const std::span<const ItemState> s = items_.States();
    const std::size_t k = static_cast<std::size_t>(&e - entries_.data()) - head_;
    if (k + 1 >= s.size()) Misaligned();
    return (PosOf(e) - PosOf((&e)[1])) * 1000 + ItemState::CentreShiftMm(s[k].LengthMm, s[k + 1].LengthMm);
  }
  return item.GetDistPrev();
}

void ItemView::Validate(const cls_rolls& rolls) const {
  const auto fail = [](const std::string& what) { throw std::logic_error("item view: " + what); };
  if (exact_) {
    if (Count() != 0) fail("exact, yet it keeps estimates");
    return;
  }
  const std::size_t n = items_.Count();
  if (Count() != n) fail(std::to_string(Count()) + " estimates for " + std::to_string(n) + " items on the line");
  const std::size_t count = rolls.Count();
  if (edges_.size() != count || runs_.size() != count) fail("its rolls are not the line's");
  for (std::size_t j = 0; j < count; ++j) {
    const cls_roll& r = *rolls.Rolls[j];
    if (runs_[j] != &r.RunMm || edges_[j] != (r.GetLeft() + r.GetWidth()) / r.SpaceRatio)
      fail("roll " + std::to_string(j) + " is not where the line has it");
  }
  if (first_.size() != count) fail("not one run and one range a roll");
  const std::uint64_t oldest = base_ + head_;
  for (std::size_t j = 0; j < count; ++j) {
    // Each range ends where the previous roll's begins, so the boundaries may never rise from one
    // roll to the next.
    const std::uint64_t end = j == 0 ? End() : first_[j - 1];
    if (first_[j] < oldest || first_[j] > end) fail("roll " + std::to_string(j) + "'s range is outside the line's items");
    if (!std::isfinite(RunM(j))) fail("roll " + std::to_string(j) + "'s run is no number");
  }
  if (count > 0 && n > 0 && first_[count - 1] != oldest) fail("the oldest item is on no roll");
  if (carryAtM_.size() != count) fail("not one carry a roll");
  for (std::size_t j = 0; j + 1 < count; ++j) {
    // Compared as bits because the cached threshold must come from the very same calculation, not
    // merely lie close.
    if (std::bit_cast<std::uint64_t>(CarryAtOf(j)) != std::bit_cast<std::uint64_t>(carryAtM_[j]))
      fail("roll " + std::to_string(j) + "'s carry is not what its oldest item gives");
    if (RunM(j) > carryAtM_[j]) fail("roll " + std::to_string(j) + "'s oldest item was not carried past its edge");
  }
  for (std::size_t k = 0; k < n; ++k) {
    const Item& e = entries_[head_ + k];
    const std::string which = "estimate " + std::to_string(k);
    // The stream's Items run newest first and the estimates oldest first: of three items, estimate
    // 0 belongs to Items[2].
    if (e.Of != items_.Items[n - 1 - k].get()) fail(which + " is not its item's");
    if (!std::isfinite(e.AnchorM)) fail(which + " is no number");
    const std::uint64_t number = oldest + k;
    const std::size_t j = e.Roll;
    if (j >= count || number < first_[j] || (j > 0 && number >= first_[j - 1]))
      fail(which + " is not in the range of the roll it is reckoned on");
  }
}
