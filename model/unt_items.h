#pragma once
/// The items carried along the line and the stream that owns them.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "model/Unt_rolls.h"
#include "model/owned_queue.h"
#include "surface/surface.h"

class cls_roll;
class cls_rolls;
class cls_items;

/// What the step reads and writes of an item at every tick. An item that
/// belongs to a stream keeps it in the stream's block, beside its neighbours'
/// in arrival order, so the step walks one array instead of the shapes.
struct ItemState {
  double Pos = 0;            ///< m
  double DistPrev = 0;       ///< mm, while it does not follow the positions (cls_item::GetDistPrev)
  cls_roll* Roll = nullptr;  ///< non-owning
  /// Along the line, mm; 0: a point. A physical line's item keeps the length
  /// it entered with; a designed one's is its drawn width at the space ratio.
  double LengthMm = 0;
  /// m/min: the item's own speed over the last step that moved it by its own
  /// speed (cls_items::AdvanceBy); it enters at its first roll's drive speed.
  double SpeedMMin = 0;

  /// From `newer`'s back (Pos) to `older`'s, its neighbour that entered
  /// before it, mm: the step's own measure, in which it moves and holds the
  /// items. A distance between two items is CentreMm.
  static double PitchMm(const ItemState& older, const ItemState& newer) { return (older.Pos - newer.Pos) * 1000; }
  /// How much further apart two items' centres lie than their backs, mm;
  /// exactly 0 for equal lengths.
  static double CentreShiftMm(double olderLengthMm, double newerLengthMm) { return (olderLengthMm - newerLengthMm) / 2; }
  /// The distance from `newer`'s centre to `older`'s, mm, whatever their
  /// lengths: the one rule by which every distance between two items is
  /// taken (the items' distances, the contact rule, the figures, the
  /// correctors). With equal lengths it is PitchMm to the bit.
  static double CentreMm(const ItemState& older, const ItemState& newer) {
    return PitchMm(older, newer) + CentreShiftMm(older.LengthMm, newer.LengthMm);
  }
};

/// One transported object: a small amber ellipse on the simulation panel that is
/// also the model of the object. Made and destroyed only by cls_items; one
/// made on its own (a test's) keeps its state in itself.
class cls_item : public surface::TShape {
 public:
  /// Registers on `panel` (not owned; must outlive the item). `spaceRatio` in pix/m.
  cls_item(surface::TPanel* panel, double spaceRatio);

  /// Width = trunc(ratio x 0.07), height = width div 2; left and top stay;
  /// the length is that width in mm.
  void SetSize(double spaceRatio);
  /// trunc(ratio x 0.07) px: 0.07 m at `spaceRatio` pix/m, 0 for a ratio that is no positive number.
  static int WidthFor(double spaceRatio);
  /// The width, px, of `lengthMm` at `spaceRatio` pix/m: the one rule by
  /// which an item's shape is as long as the item.
  static int WidthPxFor(double lengthMm, double spaceRatio);
  /// Along the line, mm (ItemState::LengthMm).
  double GetLengthMm() const { return state_->LengthMm; }
  /// Metres from the panel's left edge to the item's left edge.
  double GetPos() const { return state_->Pos; }
  /// Neither moves the shape nor refreshes the hint.
  void SetPos(double pos) {
    if (stream_) BeforeMove();
    state_->Pos = pos;
  }
  /// Millimetres to the item that entered right after this one, centre to
  /// centre (ItemState::CentreMm).
  double GetDistPrev() const {
    // While the step refreshes it, it is the two positions as the step left
    // them; the newer item's state lies next in the block.
    return distanceFollows_ ? ItemState::CentreMm(state_[0], state_[1]) : state_->DistPrev;
  }
  /// ItemState::CentreShiftMm of two items: what a reader of their positions
  /// adds to the distance between their backs to have the one between their centres.
  static double CentreShiftMm(const cls_item& older, const cls_item& newer) {
    return ItemState::CentreShiftMm(older.GetLengthMm(), newer.GetLengthMm());
  }
  /// Also refreshes the hint, from the current Pos and the new distance.
  void SetDistPrev(double distPrev) {
    if (distanceFollows_) StopFollowing();
    state_->DistPrev = distPrev;
    hintPos_ = state_->Pos;
  }
  /// Moves the shape's left edge to ToPixel(`xPx`) (px from the panel's left
  /// edge), worked out when somebody next looks at the shape: the step moves
  /// every item at every tick, a batch run never looks.
  void PlaceAt(double xPx) {
    if (distanceFollows_ || placeFollows_) Unfollow();
    pendingX_ = xPx;
    // Read before written: in a run nobody watches the flag stays set from
    // one tick to the next, and a load is cheaper than a store per item.
    if (!IsStale()) MarkStale();
  }
  /// Width div 2, px. Reading it does not work out a pending left, which never
  /// changes the size: the step compares every roll's end items at every tick.
  /// The width is never negative, so the halving is a shift.
  int HalfWidth() const { return static_cast<int>(static_cast<unsigned>(AssignedWidth()) / 2u); }
  /// Non-owning; null until the stream puts the item on the First roll. Set
  /// only by the stream, together with the rolls' queues.
  cls_roll* GetRoll() const { return state_->Roll; }

  /// "<Pos> m\n<DistPrev> mm" as of the last SetDistPrev. Formatted when read:
  /// the step sets the distance of every item at every tick, the hint is read
  /// only when the pointer rests on the item.
  std::string Hint() const override;

 protected:
  void Refresh() override;

 private:
  friend class cls_items;
  /// Writes out the distance, the hint's position and the pending left that
  /// follow the positions, before a position changes other than by the step;
  /// the stream's next step makes them follow again.
  void Unfollow();
  /// The distance and the hint are about to be set by hand: they no longer
  /// follow, until the next step.
  void StopFollowing();
  /// This item is about to be moved by hand: it and the older neighbour,
  /// whose distance reads this item's position, write out what follows it.
  void BeforeMove();
  /// The left edge the shape is to take, px.
  double PendingX() const;
  /// The roll the item lies on; its queue is the stream's to change.
  inline void SetRoll(cls_roll* roll);
  /// The stream's step has just moved the item by its state: placed at Pos
  /// if it is on a roll, and its distance and hint following the positions
  /// unless it is the `newest`.
  void MarkPlaced(bool newest);
  double hintPos_ = 0;   ///< Pos when the hint was last refreshed, m, unless distanceFollows_
  double pendingX_ = 0;  ///< px, the left edge PlaceAt asked for, unless placeFollows_
  /// The step refreshes the distance and the hint of every item on a roll but
  /// the newest and places every item on a roll at every tick; rather than
  /// storing what the positions already say, these say that the distance is
  /// (Pos - the newer item's Pos) x 1000, the hint's position Pos and the
  /// pending left Pos times the ratio of the stream's last step. Anything
  /// else that moves an item writes the values out first (Unfollow).
  bool distanceFollows_ = false;  ///< the distance and the hint's position
  bool placeFollows_ = false;     ///< the pending left
  ItemState own_;               ///< the state while the item is on its own
  ItemState* state_ = &own_;    ///< own_, or the item's place in its stream's block
  cls_items* stream_ = nullptr; ///< the stream that made the item, or null; non-owning
};

/// The stream of all items on the line in arrival order: front = newest (entry
/// side), back = oldest (nearest the exit). Owns every item, keeps the items'
/// states in one block in the same order (States), and is the only one that
/// changes the rolls' queues, so an item's roll and the queue it lies in agree.
class cls_items {
 public:
  /// `panel` is not owned and must outlive the stream.
  explicit cls_items(surface::TPanel* panel);
  ~cls_items();
  cls_items(const cls_items&) = delete;
  cls_items& operator=(const cls_items&) = delete;

  /// Makes a new item at the left edge of `firstRoll`, sized by its SpaceRatio
  /// (or ItemWidthPx), and puts it at the front of the stream and of that roll's queue.
  void AddItem(cls_roll* firstRoll);
  /// AddItem for an item of its own length, mm (at least 0), whatever the
  /// stream's width: its shape is WidthPxFor that length at the roll's ratio.
  /// std::invalid_argument for a length that is negative or no number.
  void AddItem(cls_roll* firstRoll, double lengthMm);
  /// Destroys the oldest item and takes it out of its roll's queue; nothing on
  /// an empty stream.
  void RemoveLast();
  /// Destroys every item, front to back, and empties the queues of the rolls
  /// they lay on.
  void Clear();
  /// SetSize(spaceRatio) on every item, front to back; nothing while ItemWidthPx is set.
  void Rescale(double spaceRatio);
  /// The width of every item made from now on, px, whatever the ratio (a
  /// physical line's item at its own length); -1: WidthFor the roll's ratio.
  int ItemWidthPx = -1;
  /// The items keep the lengths they entered with (a physical line's), which
  /// Rescale leaves; otherwise every item is as long as the drawing scale
  /// makes it, all of them alike.
  bool OwnLengths() const { return ItemWidthPx >= 0; }

  /// The states of the items, oldest first: element k belongs to Items[size - 1 - k].
  /// Valid until the stream next adds or removes an item.
  std::span<const ItemState> States() const { return {states_.data() + head_, count_}; }
  /// Where `item`'s state lies in States(), oldest first; for an item of
  /// another stream (or none) a number at or past Count().
  std::size_t IndexOf(const cls_item& item) const {
    // As addresses: an item on its own keeps its state outside the block.
    const auto at = reinterpret_cast<std::uintptr_t>(item.state_);
    const auto oldest = reinterpret_cast<std::uintptr_t>(states_.data() + head_);
    return at < oldest ? count_ : static_cast<std::size_t>((at - oldest) / sizeof(ItemState));
  }
  /// How many items the stream holds, as Items.size() but read from the block.
  std::size_t Count() const { return count_; }
  /// How many of them lie on no roll.
  std::size_t OffRolls() const { return offRolls_; }
  /// `f(distanceMm)` for every pair of neighbours from the newest pair to the
  /// oldest, each ItemState::CentreMm of the positions as they stand.
  template <class F>
  void ForEachDistance(F&& f) const {
    const ItemState* const oldest = states_.data() + head_;
    const ItemState* s = oldest + count_;
    if (s == oldest) return;
    --s;
    while (s != oldest) {
      f(ItemState::CentreMm(s[-1], s[0]));
      --s;
    }
  }

  /// One step's move: every item on a roll goes on by its roll's StepM (m),
  /// then is placed at Pos x `ratio` (pix/m), worked out when its shape is
  /// read, and every one but the newest has its distance and its hint's
  /// position follow the positions. Returns the smallest distance between
  /// neighbours as the move left them, (Pos of the older - Pos of the newer)
  /// x 1000 over every pair in order as std::min takes it (a NaN never wins),
  /// mm; +infinity without a pair.
  double Advance(double ratio);
  /// Advance for items that ride at speeds of their own: each item on a roll
  /// takes `speedMMin(its SpeedMMin, its roll)` as its speed over the step,
  /// keeps it as its SpeedMMin and moves by cls_roll::StepMetres of it over
  /// `stepMs`, asked newest first; the distances, the placing and the result
  /// as Advance gives them.
  template <class SpeedRule>
  double AdvanceBy(double ratio, double stepMs, SpeedRule speedMMin) {
    ItemState* const oldest = states_.data() + head_;
    double minPitch = std::numeric_limits<double>::infinity();
    double newerPos = 0;
    for (std::size_t k = count_; k-- > 0;) {
      ItemState& s = oldest[k];
      if (const cls_roll* on = s.Roll) {
        const double v = speedMMin(s.SpeedMMin, *on);
        s.SpeedMMin = v;
        s.Pos += cls_roll::StepMetres(v, stepMs);
      }
      if (k + 1 != count_) minPitch = std::min(minPitch, (s.Pos - newerPos) * 1000);
      newerPos = s.Pos;
    }
    MarkPlaced(ratio);
    return minPitch;
  }
  /// Items as bodies (a physical line): no item overlaps the one ahead of it
  /// (AdvanceInContact, the arrival, Validate). Off: points that may pass
  /// each other, as on the designed line.
  bool Contact = false;
  /// An item's length along the line, mm: the one place the contact rule reads it.
  static double LengthMm(const ItemState& s) { return s.LengthMm; }
  /// The distance (ItemState::CentreMm) at which `newer` touches `older`,
  /// mm: half of each length; the length of either when they are equal.
  static double ContactMm(const ItemState& older, const ItemState& newer) {
    return (LengthMm(older) + LengthMm(newer)) / 2;
  }
  /// The furthest Pos `newer` may have behind `older` without overlapping it
  /// (its front at the other's back), m.
  static double ContactPos(const ItemState& older, const ItemState& newer) {
    return older.Pos - LengthMm(newer) / 1000;
  }
  /// How far within the contact pitch a pair still counts as in contact: the
  /// rounding of positions put back to touch, far below anything measured, mm.
  static constexpr double kContactSlackMm = 1e-6;
  /// A pair `distanceMm` apart (CentreMm) that touches at `contactMm`
  /// (ContactMm) is in contact (or, beyond the slack, would overlap).
  static bool InContact(double distanceMm, double contactMm) { return distanceMm < contactMm + kContactSlackMm; }
  /// The item whose state is `s` (one of the stream's) touches the one ahead
  /// of it or the one behind.
  bool Touching(const ItemState& s) const;
  /// `f(distanceMm, contactMm)` for every pair of neighbours, newest pair
  /// first, as ForEachDistance, with the distance at which the pair touches.
  template <class F>
  void ForEachPair(F&& f) const {
    const ItemState* const oldest = states_.data() + head_;
    const ItemState* s = oldest + count_;
    if (s == oldest) return;
    --s;
    while (s != oldest) {
      f(ItemState::CentreMm(s[-1], s[0]), ContactMm(s[-1], s[0]));
      --s;
    }
  }
  /// Advance for items that are bodies: each item on a roll goes on by its
  /// roll's StepM, then, oldest first, one whose front lies past the back of
  /// the item ahead is put back to touch it (held: it slides on its roll at
  /// the pace of the one ahead). `contacts` receives the pairs in contact
  /// (InContact) as the move left them. The distances, the placing and the
  /// result as Advance gives them.
  double AdvanceInContact(double ratio, std::size_t& contacts) {
    return InContactAfter(Advance(ratio), false, contacts);
  }
  /// AdvanceInContact for items that ride at speeds of their own, as
  /// AdvanceBy; one held takes the speed of the one ahead as its own, from
  /// which its speed rule goes on at the next step.
  template <class SpeedRule>
  double AdvanceInContactBy(double ratio, double stepMs, SpeedRule speedMMin, std::size_t& contacts) {
    return InContactAfter(AdvanceBy(ratio, stepMs, speedMMin), true, contacts);
  }
  /// The most by which a pair's distance (CentreMm) may fall short of its
  /// pitch (PitchMm) on the line, mm: half the spread of the lengths of the
  /// items added since the last Clear; 0 while they are all equally long.
  double CentreSlackMm() const { return centreSlackMm_; }
  /// The oldest item on `from` goes to the front of `to`'s queue (a hand-over
  /// downstream); std::logic_error when `from` carries none.
  inline void HandOn(cls_roll& from, cls_roll& to);
  /// The newest item on `from` goes to the back of `to`'s queue (sent back
  /// upstream); std::logic_error when `from` carries none.
  inline void HandBack(cls_roll& from, cls_roll& to);
  /// Puts `item` (one of this stream's) on `roll`, or on no roll with null,
  /// where its arrival order places it in the roll's queue: a line set up by
  /// hand. std::invalid_argument for another stream's item.
  void PutOnRoll(cls_item& item, cls_roll* roll);
  /// Every item on `roll`, which is being destroyed, put on no roll; the
  /// roll's destructor calls it.
  static void RollDestroyed(cls_roll& roll);

  /// Throws std::logic_error naming the first of the stream's invariants
  /// that does not hold against `line`, the rolls its items lie on: the block
  /// and its counts, each item's roll against the rolls' queues, the queues in
  /// arrival order, the marks that let a value follow the positions, each
  /// item's length against its shape's width, each item's speed a number,
  /// and with Contact no item overlapping the one ahead.
  void Validate(const cls_rolls& line) const;

  /// Owning; the stream alone adds and removes, in the block's order.
  OwnedQueue<std::unique_ptr<cls_item>, cls_items> Items;
  std::size_t Cursor = 0;                       ///< position of the walk under way
  surface::TPanel* Panel;                       ///< non-owning

 private:
  friend class cls_item;
  /// After a step moved the items on a roll by their states, at `ratio`
  /// (pix/m). Walks the shapes only when one may have lost its mark since (a
  /// new item, a shape somebody looked at, an item moved by hand).
  void MarkPlaced(double ratio) {
    placedRatio_ = ratio;
    if (unmarked_) MarkPlacedAll();
    else if (arrived_ != 0) MarkPlacedNewest();
  }
  void MarkPlacedAll();
  /// Puts a new item at the front of the stream and of `firstRoll`'s queue.
  void Add(std::unique_ptr<cls_item> item, cls_roll* firstRoll);
  /// Only the items that arrived since the last step, and the one before them.
  void MarkPlacedNewest();
  [[noreturn]] static void NothingToHand(const cls_roll& from);
  /// After a free move whose least pitch was `least`: no pair whose pitch is
  /// above the longest item can touch, which is most steps; otherwise HoldAtContact.
  /// Holding back after the move gives the bits of moving and holding item by
  /// item, as each item's free move is the same either way.
  double InContactAfter(double least, bool holdSpeeds, std::size_t& contacts) {
    if (!(least < longestMm_ + kContactSlackMm)) {
      contacts = 0;
      return least;
    }
    return HoldAtContact(holdSpeeds, contacts);
  }
  /// Oldest first: each item past the back of the one ahead put back to
  /// touch it, with the speed of that one when `holdSpeeds`; the pairs in
  /// contact into `contacts`, the least pitch returned. Out of line: most
  /// steps need none of it.
  [[gnu::noinline]] double HoldAtContact(bool holdSpeeds, std::size_t& contacts);
  /// Points every item at its place in states_; after the block moved.
  void Rebind();
  /// The items' states from states_[head_] (oldest) to states_.back() (newest).
  std::vector<ItemState> states_;
  std::size_t head_ = 0;
  std::size_t count_ = 0;  ///< states_.size() - head_
  std::size_t offRolls_ = 0;
  /// Some item on a roll may lack the mark of a pending left or its states'
  /// follow flags.
  bool unmarked_ = false;
  /// Items added since the last step; the marks of the rest still hold.
  std::size_t arrived_ = 0;
  double placedRatio_ = 0;  ///< pix/m of the last step
  /// At least the longest LengthMm of the items on the line (of every item
  /// added since the last Clear), mm, and at most the shortest; Validate
  /// holds them to that.
  double longestMm_ = 0;
  double shortestMm_ = std::numeric_limits<double>::infinity();
  double centreSlackMm_ = 0;  ///< CentreSlackMm, from the two above
};

inline void cls_item::SetRoll(cls_roll* roll) {
  // Off the line the step no longer places the item.
  if (!roll && (distanceFollows_ || placeFollows_)) Unfollow();
  if (stream_ && !roll != !state_->Roll) {
    if (roll) --stream_->offRolls_;
    else ++stream_->offRolls_;
  }
  state_->Roll = roll;
  // An item put on a roll without its marks (back from none, or looked at) is
  // marked by the next step like the rest.
  if (stream_ && roll && (!placeFollows_ || !IsStale())) stream_->unmarked_ = true;
}

// Inline: the step hands items over at most ticks.
inline void cls_items::HandOn(cls_roll& from, cls_roll& to) {
  if (from.Items.empty()) NothingToHand(from);
  cls_item* b = from.Items.q_.back();
  to.Items.q_.push_front(b);
  b->SetRoll(&to);
  from.Items.q_.pop_back();
}

inline void cls_items::HandBack(cls_roll& from, cls_roll& to) {
  if (from.Items.empty()) NothingToHand(from);
  cls_item* f = from.Items.q_.front();
  f->SetRoll(&to);
  to.Items.q_.push_back(f);
  from.Items.q_.pop_front();
}
