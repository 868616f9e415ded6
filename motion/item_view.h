#pragma once
/// What the correctors know of the items' places: the one way they read them.
/// Exact (the default), every read is the item's true place as it stands.
/// Sensed, each item's place is where the controller reckons it: where it was
/// last seen (or where it entered First), moved on since by the speeds the
/// drives report for the roll under its estimated centre; so an item that
/// slides or is held drifts from its estimate until a sensor sees it again.
/// Whoever runs the sensors (the simulation) fills it, before each step and
/// after each tick.
///
/// Units: places m from the panel's left edge to the item's back (as
/// cls_item::GetPos), distances mm.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "model/Unt_rolls.h"
#include "model/unt_items.h"

class ItemView {
 public:
  /// Keeps the reference (not owned; must outlive the view).
  explicit ItemView(const cls_items& items) : items_(items) {}

  /// Every read the true place (no estimates kept); otherwise the estimates.
  bool Exact() const { return exact_; }
  /// Switches, forgetting every estimate; `rightEdgesM`: each roll's right
  /// edge, First to Last, m, which the estimates are carried across.
  void Reset(bool exact, std::span<const double> rightEdgesM);

  /// Where `item` (one of the stream's) is, m, as the controller reckons it.
  double PosM(const cls_item& item) const { return exact_ ? item.GetPos() : PosOf(Entry(item)); }
  /// The distance from `item` back to the item that entered right after it
  /// (cls_item::GetDistPrev), mm, from the two estimates; the newest item's
  /// is the spacing its arrival gave.
  double DistPrevMm(const cls_item& item) const;

  // --- Filled by whoever runs the sensors, oldest first, one estimate an item.
  /// How many items are reckoned; 0 when exact.
  std::size_t Count() const { return entries_.size() - head_; }
  /// The newest item, which has just entered, known at `posM` (its back), `lengthMm` long.
  void Entered(const cls_item& item, double posM, double lengthMm);
  /// The oldest item left the line.
  void LeftOldest();
  /// The estimate of the item `k`-th from the oldest, m, and the roll it is reckoned on.
  double EstimateM(std::size_t k) const {
    const Item& e = entries_.at(head_ + k);
    return e.AnchorM + runM_[e.Roll];
  }
  std::uint32_t RollOf(std::size_t k) const { return entries_.at(head_ + k).Roll; }
  void SetEstimateM(std::size_t k, double posM) {
    Item& e = entries_.at(head_ + k);
    e.AnchorM = posM - runM_[e.Roll];
  }
  /// Every roll's run moved on by its drive's speed over `stepMs`, and with
  /// it every estimate on that roll; the oldest estimate on a roll is carried
  /// onto the next as its centre passes the edge, so each roll's items stay
  /// together in line order. An estimate put back across an edge by a
  /// reading stays on its roll. Each roll's move into `stepM` (m, one a
  /// roll); returns the longest.
  double Reckon(const cls_rolls& rolls, double stepMs, double* stepM) {
    // Locals: a store into an estimate could otherwise be any of them.
    const std::size_t n = runM_.size();
    if (rolls.Count() != n || n == 0) return 0;
    const std::unique_ptr<cls_roll>* const line = rolls.Rolls.data();
    double* const run = runM_.data();
    std::uint64_t* const first = first_.data();
    const double* const edges = edges_.data();
    Item* const items = entries_.data();
    const std::uint64_t base = base_;
    double longest = 0;
    // Downstream first, so an item carried on is reckoned by the next roll's run as it now stands.
    for (std::size_t j = n; j-- > 0;) {
      const double step = cls_roll::StepMetres(line[j]->GetDriveSpeed(), stepMs);
      stepM[j] = step;
      run[j] += step;
      longest = std::max(longest, std::fabs(step));
      if (j + 1 == n) continue;
      const std::uint64_t upstream = j == 0 ? base + entries_.size() : first[j - 1];
      while (first[j] < upstream) {
        Item& e = items[first[j] - base];
        if (!(e.AnchorM + run[j] + e.HalfM > edges[j])) [[likely]] break;
        e.AnchorM += run[j] - run[j + 1];
        e.Roll = static_cast<std::uint32_t>(j + 1);
        ++first[j];
      }
    }
    return longest;
  }

  /// Throws std::logic_error unless the view has an estimate for each item of
  /// the stream, in its order, each a number on the roll under its centre;
  /// exact, none.
  void Validate() const;

 private:
  struct Item {
    const cls_item* Of = nullptr;  ///< not owned; only compared
    /// Its place less its roll's run: the place follows the roll's drive.
    double AnchorM = 0;
    double HalfM = 0;              ///< half the item's length, m
    std::uint32_t Roll = 0;        ///< the roll it is reckoned on
  };
  /// Items are numbered in arrival order from 0 since the Reset; entries_[i] is item base_ + i.
  Item& At(std::uint64_t number) { return entries_[static_cast<std::size_t>(number - base_)]; }
  std::uint64_t End() const { return base_ + entries_.size(); }
  const Item& Entry(const cls_item& item) const {
    const std::size_t k = head_ + items_.IndexOf(item);
    if (k >= entries_.size() || entries_[k].Of != &item) Misaligned();
    return entries_[k];
  }
  double PosOf(const Item& e) const { return e.AnchorM + runM_[e.Roll]; }
  /// The roll under `centreM`, by the right edges given to Reset.
  std::uint32_t RollAt(double centreM) const;
  [[noreturn]] static void Misaligned();
  const cls_items& items_;
  bool exact_ = true;
  std::vector<double> edges_;  ///< each roll's right edge, m
  std::vector<double> runM_;   ///< how far each roll's drive has run since the Reset, m
  /// By roll: the number of the oldest item reckoned on that roll or one
  /// before it (End() for none); roll j's items are first_[j] up to first_[j - 1].
  std::vector<std::uint64_t> first_;
  /// From head_ on, oldest first, as the stream's States; the room before
  /// head_ is given back now and then, so the estimates keep their capacity.
  std::vector<Item> entries_;
  std::size_t head_ = 0;
  std::uint64_t base_ = 0;
};
