#pragma once
/// What the correctors know of the items' places: the one way they read them.
/// Exact (the default), every read is the item's true place as it stands.
/// Sensed, each item's place is where the controller reckons it: where it was
/// last seen (or where it entered First), moved on since by the speeds the
/// drives report for the roll under it; so an item that slides or is held
/// drifts from its estimate until the next sensor sees it. Whoever runs the
/// sensors (the simulation) fills it, between ticks and before each step.
///
/// Units: places m from the panel's left edge to the item's back (as
/// cls_item::GetPos), distances mm.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <stdexcept>

#include "model/unt_items.h"

class ItemView {
 public:
  /// Keeps the reference (not owned; must outlive the view).
  explicit ItemView(const cls_items& items) : items_(items) {}

  /// Every read the true place (no entries kept); otherwise the estimates.
  bool Exact() const { return exact_; }
  /// Switches, forgetting every estimate.
  void SetExact(bool exact) {
    exact_ = exact;
    entries_.clear();
  }

  /// Where `item` (one of the stream's) is, m, as the controller reckons it.
  double PosM(const cls_item& item) const { return exact_ ? item.GetPos() : Entry(item).PosM; }
  /// The distance from `item` back to the item that entered right after it,
  /// centre to centre (cls_item::GetDistPrev), mm, from the two estimates
  /// and their lengths; the newest item's is the spacing its arrival gave.
  double DistPrevMm(const cls_item& item) const;

  // --- Filled by whoever runs the sensors, oldest first, one entry an item.
  /// How many items are reckoned; 0 when exact.
  std::size_t Count() const { return entries_.size(); }
  /// The newest item, which has just entered at `posM`, known there.
  void Entered(const cls_item& item, double posM) { entries_.push_back({&item, posM}); }
  /// The oldest item left the line.
  void LeftOldest() {
    if (!entries_.empty()) entries_.pop_front();
  }
  void Clear() { entries_.clear(); }
  /// The estimate of the item `k`-th from the oldest, m.
  double EstimateM(std::size_t k) const { return entries_.at(k).PosM; }
  void SetEstimateM(std::size_t k, double posM) { entries_.at(k).PosM = posM; }
  /// Every estimate moved on by `moveM(k, posM)`, m, oldest first.
  template <class Move>
  void Reckon(Move moveM) {
    std::size_t k = 0;
    for (Item& e : entries_) e.PosM += moveM(k++, e.PosM);
  }

  /// Throws std::logic_error unless the view has an entry for each item of
  /// the stream, in its order, each a number; exact, none.
  void Validate() const;

 private:
  struct Item {
    const cls_item* Of = nullptr;  ///< not owned; only compared
    double PosM = 0;
  };
  const Item& Entry(const cls_item& item) const {
    const std::size_t k = items_.IndexOf(item);
    if (k >= entries_.size() || entries_[k].Of != &item) Misaligned();
    return entries_[k];
  }
  [[noreturn]] static void Misaligned();
  const cls_items& items_;
  bool exact_ = true;
  std::deque<Item> entries_;  ///< oldest first, as the stream's States
};
