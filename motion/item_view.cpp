#include "motion/item_view.h"

#include <cmath>
#include <span>
#include <string>

void ItemView::Misaligned() { throw std::logic_error("item view: an item read has no estimate of its own"); }

double ItemView::DistPrevMm(const cls_item& item) const {
  if (exact_) return item.GetDistPrev();
  const std::size_t k = items_.IndexOf(item);
  if (k >= entries_.size() || entries_[k].Of != &item) Misaligned();
  // As ItemState::CentreMm, on the estimates.
  if (k + 1 < entries_.size()) {
    const std::span<const ItemState> s = items_.States();
    if (k + 1 >= s.size()) Misaligned();
    return (entries_[k].PosM - entries_[k + 1].PosM) * 1000 + ItemState::CentreShiftMm(s[k].LengthMm, s[k + 1].LengthMm);
  }
  return item.GetDistPrev();
}

void ItemView::Validate() const {
  const auto fail = [](const std::string& what) { throw std::logic_error("item view: " + what); };
  if (exact_) {
    if (!entries_.empty()) fail("exact, yet it keeps estimates");
    return;
  }
  const std::size_t n = items_.Count();
  if (entries_.size() != n)
    fail(std::to_string(entries_.size()) + " estimates for " + std::to_string(n) + " items on the line");
  for (std::size_t k = 0; k < n; ++k) {
    if (entries_[k].Of != items_.Items[n - 1 - k].get()) fail("estimate " + std::to_string(k) + " is not its item's");
    if (!std::isfinite(entries_[k].PosM)) fail("estimate " + std::to_string(k) + " is no number");
  }
}
