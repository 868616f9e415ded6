#include "motion/item_view.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace {

/// Items gone before the room they took is given back.
constexpr std::size_t kCompactAfter = 64;

}  // namespace

void ItemView::Misaligned() { throw std::logic_error("item view: an item read has no estimate of its own"); }

void ItemView::Reset(bool exact, std::span<const double> rightEdgesM) {
  exact_ = exact;
  edges_.assign(rightEdgesM.begin(), rightEdgesM.end());
  runM_.assign(edges_.size(), 0.0);
  entries_.clear();
  head_ = 0;
  base_ = 0;
  first_.assign(edges_.size(), 0);
}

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
  e.AnchorM = posM - runM_[e.Roll];
  entries_.push_back(e);
  for (std::uint32_t j = 0; j < e.Roll; ++j) first_[j] = End();
}

void ItemView::LeftOldest() {
  if (head_ == entries_.size()) return;
  ++head_;
  const std::uint64_t oldest = base_ + head_;
  for (std::uint64_t& f : first_) f = std::max(f, oldest);
  if (head_ >= kCompactAfter && 2 * head_ >= entries_.size()) {
    entries_.erase(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(head_));
    base_ += head_;
    head_ = 0;
  }
}

double ItemView::DistPrevMm(const cls_item& item) const {
  if (exact_) return item.GetDistPrev();
  const Item& e = Entry(item);
  // The same product as ItemState::PitchMm, on the estimates.
  if (&e + 1 != entries_.data() + entries_.size()) return (PosOf(e) - PosOf((&e)[1])) * 1000;
  return item.GetDistPrev();
}

void ItemView::Validate() const {
  const auto fail = [](const std::string& what) { throw std::logic_error("item view: " + what); };
  if (exact_) {
    if (Count() != 0) fail("exact, yet it keeps estimates");
    return;
  }
  const std::size_t n = items_.Count();
  if (Count() != n) fail(std::to_string(Count()) + " estimates for " + std::to_string(n) + " items on the line");
  const std::size_t rolls = edges_.size();
  if (runM_.size() != rolls || first_.size() != rolls) fail("not one run and one range a roll");
  const std::uint64_t oldest = base_ + head_;
  for (std::size_t j = 0; j < rolls; ++j) {
    const std::uint64_t end = j == 0 ? End() : first_[j - 1];
    if (first_[j] < oldest || first_[j] > end) fail("roll " + std::to_string(j) + "'s range is outside the line's items");
    if (!std::isfinite(runM_[j])) fail("roll " + std::to_string(j) + "'s run is no number");
  }
  if (rolls > 0 && n > 0 && first_[rolls - 1] != oldest) fail("the oldest item is on no roll");
  for (std::size_t k = 0; k < n; ++k) {
    const Item& e = entries_[head_ + k];
    const std::string which = "estimate " + std::to_string(k);
    if (e.Of != items_.Items[n - 1 - k].get()) fail(which + " is not its item's");
    if (!std::isfinite(e.AnchorM)) fail(which + " is no number");
    const std::uint64_t number = oldest + k;
    const std::size_t j = e.Roll;
    if (j >= rolls || number < first_[j] || (j > 0 && number >= first_[j - 1]))
      fail(which + " is not in the range of the roll it is reckoned on");
  }
}
