#pragma once
/// The items carried along the line and the stream that owns them.

#include <cstddef>
#include <deque>
#include <memory>
#include <string>

#include "surface/surface.h"

class cls_roll;

/// One transported object: a small amber ellipse on the simulation panel that is
/// also the model of the object. Made and destroyed only by cls_items.
class cls_item : public surface::TShape {
 public:
  /// Registers on `panel` (not owned; must outlive the item). `spaceRatio` in pix/m.
  cls_item(surface::TPanel* panel, double spaceRatio);

  /// Width = trunc(ratio x 0.07), height = width div 2; left and top stay.
  void SetSize(double spaceRatio);
  /// Metres from the panel's left edge to the item's left edge.
  double GetPos() const { return Pos; }
  /// Neither moves the shape nor refreshes the hint.
  void SetPos(double pos) { Pos = pos; }
  /// Millimetres to the item that entered right after this one.
  double GetDistPrev() const { return DistPrev; }
  /// Also refreshes the hint, from the current Pos and the new distance.
  void SetDistPrev(double distPrev) {
    DistPrev = distPrev;
    hintPos_ = Pos;
  }
  /// Moves the shape's left edge to ToPixel(`xPx`) (px from the panel's left
  /// edge), worked out when somebody next looks at the shape: the step moves
  /// every item at every tick, a batch run never looks.
  void PlaceAt(double xPx) {
    pendingX_ = xPx;
    // Read before written: in a run nobody watches the flag stays set from
    // one tick to the next, and a load is cheaper than a store per item.
    if (!IsStale()) MarkStale();
  }
  /// Width div 2, px. Reading it does not work out a pending left, which never
  /// changes the size: the step compares every roll's end items at every tick.
  int HalfWidth() const { return AssignedWidth() / 2; }
  /// Non-owning; null until the stream puts the item on the First roll.
  cls_roll* GetRoll() const { return Roll; }
  void SetRoll(cls_roll* roll) { Roll = roll; }

  /// "<Pos> m\n<DistPrev> mm" as of the last SetDistPrev. Formatted when read:
  /// the step sets the distance of every item at every tick, the hint is read
  /// only when the pointer rests on the item.
  std::string Hint() const override;

  double Pos = 0;       ///< m
  double DistPrev = 0;  ///< mm
  cls_roll* Roll = nullptr;

 protected:
  void Refresh() override;

 private:
  double hintPos_ = 0;   ///< Pos when the hint was last refreshed, m
  double pendingX_ = 0;  ///< px, the left edge PlaceAt asked for
};

/// The stream of all items on the line in arrival order: front = newest (entry
/// side), back = oldest (nearest the exit). Owns every item.
class cls_items {
 public:
  /// `panel` is not owned and must outlive the stream.
  explicit cls_items(surface::TPanel* panel);
  ~cls_items();
  cls_items(const cls_items&) = delete;
  cls_items& operator=(const cls_items&) = delete;

  /// Makes a new item at the left edge of `firstRoll`, sized by its SpaceRatio,
  /// and puts it at the front of the stream and of that roll's queue.
  void AddItem(cls_roll* firstRoll);
  /// Destroys the oldest item; nothing on an empty stream. Roll queues untouched.
  void RemoveLast();
  /// Destroys every item, front to back. Roll queues untouched.
  void Clear();
  /// SetSize(spaceRatio) on every item, front to back.
  void Rescale(double spaceRatio);

  std::deque<std::unique_ptr<cls_item>> Items;  ///< owning
  std::size_t Cursor = 0;                       ///< position of the walk under way
  surface::TPanel* Panel;                       ///< non-owning
};
