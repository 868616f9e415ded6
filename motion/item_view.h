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
  /// Switches, forgetting every estimate; the estimates are carried across
  /// the edges of `rolls` as they are laid out now, and follow each roll's
  /// run (cls_roll::RunMm), so `rolls` must outlive the view's next Reset.
  void Reset(bool exact, const cls_rolls& rolls);
  /// Each roll's right edge as of the Reset, m, First to Last.
  const std::vector<double>& EdgesM() const { return edges_; }

  /// Where `item` (one of the stream's) is, m, as the controller reckons it.
  double PosM(const cls_item& item) const { return exact_ ? item.GetPos() : PosOf(Entry(item)); }
  /// The distance from `item` back to the item that entered right after it,
  /// centre to centre (cls_item::GetDistPrev), mm, from the two estimates
  /// and their lengths; the newest item's is the spacing its arrival gave.
  double DistPrevMm(const cls_item& item) const;

  // --- Filled by whoever runs the sensors, oldest first, one estimate an item.
  /// How many items are reckoned; 0 when exact.
  std::size_t Count() const { return entries_.size() - head_; }
  /// The newest item, which has just entered, known at `posM` (its back), `lengthMm` long.
  void Entered(const cls_item& item, double posM, double lengthMm);
  /// The oldest item left the line.
  void LeftOldest();
  /// The estimate of the item `k`-th from the oldest, m, and the roll it is reckoned on.
  double EstimateM(std::size_t k) const { return PosOf(entries_.at(head_ + k)); }
  std::uint32_t RollOf(std::size_t k) const { return entries_.at(head_ + k).Roll; }
  void SetEstimateM(std::size_t k, double posM);
  /// The same with the estimate moved on by `deltaM`, to the bit as
  /// SetEstimateM(k, EstimateM(k) + deltaM).
  void ShiftEstimateM(std::size_t k, double deltaM);
  /// After the step has run the rolls: the oldest estimate on each roll is
  /// carried onto the next as its centre passes the edge, so each roll's
  /// items stay together in line order. An estimate put back across an edge
  /// by a reading stays on its roll.
  /// Returns the longest step (cls_roll::StepM) of any roll but Last, m,
  /// read in the same walk.
  double Carry(const cls_rolls& rolls) {
    const std::size_t n = carryAtM_.size();
    if (rolls.Count() != n || n == 0) return 0;
    const std::unique_ptr<cls_roll>* const line = rolls.Rolls.data();
    const double* const carryAt = carryAtM_.data();
    double longest = 0;
    for (std::size_t j = 0, m = n - 1; j < m; ++j) {
      const cls_roll& r = *line[j];
      longest = std::max(longest, std::fabs(r.StepM));
      if (r.RunMm * 1e-3 > carryAt[j]) [[unlikely]] CarryFrom(j);
    }
    return longest;
  }

  /// Throws std::logic_error unless the view has an estimate for each item of
  /// the stream, in its order, each a number on the roll under its centre;
  /// exact, none.
  void Validate(const cls_rolls& rolls) const;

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
  double RunM(std::size_t roll) const { return *runs_[roll] * 1e-3; }
  double PosOf(const Item& e) const { return e.AnchorM + RunM(e.Roll); }
  /// The roll under `centreM`, by the right edges given to Reset.
  std::uint32_t RollAt(double centreM) const;
  /// The items of roll j are first_[j] up to this.
  std::uint64_t EndOf(std::size_t j) const { return j == 0 ? End() : first_[j - 1]; }
  /// What carryAtM_[j] is to be, from the oldest item on roll j.
  double CarryAtOf(std::size_t j) const;
  /// carryAtM_[j] from it, carrying the item on when it is past already.
  void SetCarryAt(std::size_t j);
  /// Roll j's oldest items whose centres passed its edge onto roll j + 1.
  [[gnu::noinline]] void CarryFrom(std::size_t j);
  [[noreturn]] static void Misaligned();
  const cls_items& items_;
  bool exact_ = true;
  std::vector<double> edges_;  ///< each roll's right edge, m
  /// Each roll's cls_roll::RunMm, as laid out at the Reset; not owned.
  std::vector<const double*> runs_;
  /// By roll: the number of the oldest item reckoned on that roll or one
  /// before it (End() for none); roll j's items are first_[j] up to first_[j - 1].
  std::vector<std::uint64_t> first_;
  /// By roll but Last: the run (RunM) past which its oldest item's centre is
  /// past its edge, m; infinite while it carries none. Kept with first_ and
  /// the oldest items' anchors, checked by Validate.
  std::vector<double> carryAtM_;
  /// From head_ on, oldest first, as the stream's States; the room before
  /// head_ is given back now and then, so the estimates keep their capacity.
  std::vector<Item> entries_;
  std::size_t head_ = 0;
  std::uint64_t base_ = 0;
};
