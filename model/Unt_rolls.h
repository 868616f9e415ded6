#pragma once
/// The rolls of the line (input conveyor "First", driven rolls, output conveyor
/// "Last") and the line that builds and lays them out on the panel.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "model/owned_queue.h"
#include "surface/surface.h"

class cls_item;
class cls_items;

/// One station of the line: a speed, the queue of items lying on it and three
/// controls on the panel (the body, a name label and a speed label).
class cls_roll {
 public:
  /// `panel` is not owned and must outlive the roll. `spaceRatio` in pix/m.
  cls_roll(surface::TPanel* panel, std::string name, double spaceRatio, std::int32_t index);
  /// Puts the items on it on no roll (cls_items::RollDestroyed), then destroys
  /// the speed label, the name label and the body, in that order.
  ~cls_roll();
  cls_roll(const cls_roll&) = delete;
  cls_roll& operator=(const cls_roll&) = delete;

  double GetSpeed() const { return Speed; }  ///< m/min, as the planner asked it
  /// The speed the roll's drive gives, which the items ride, m/min: the one
  /// asked unless a drive holds it back (SetDriveSpeed after SetSpeed).
  double GetDriveSpeed() const { return DriveSpeed; }
  /// Stores the speed asked, and the drive gives it; the speed label shows the
  /// drive's ("37.5 m/min") from then on. Inline: the speed chain sets every
  /// driven roll's speed at every tick.
  void SetSpeed(double speed) {
    Speed = speed;
    DriveSpeed = speed;
    SpeedLabel->CaptionSourceChanged();
  }
  /// What the drive gives of the speed asked since the last SetSpeed, m/min.
  void SetDriveSpeed(double speed) {
    DriveSpeed = speed;
    SpeedLabel->CaptionSourceChanged();
  }
  /// "<speed> m/min" in general format, 5 digits.
  static std::string SpeedText(double speed);
  int GetLeft() const { return Shape->Left(); }
  int GetTop() const { return Shape->Top(); }
  int GetWidth() const { return Shape->Width(); }
  void SetLeft(int left);
  void SetTop(int top);
  /// Also rewrites the length hint ("1.1 m").
  void SetWidth(int width);
  void SetHeight(int height);

  /// Front = most upstream item, back = most downstream. Non-owning; changed
  /// only by the item stream, which sets each item's roll along with it.
  OwnedQueue<cls_item*, cls_items> Items;
  surface::TPanel* Panel;  ///< non-owning
  std::unique_ptr<surface::TShape> Shape;
  std::unique_ptr<surface::TLabel> NameLabel;
  std::unique_ptr<surface::TLabel> SpeedLabel;
  std::string Name;
  std::int32_t Index;
  double SpaceRatio;  ///< pix/m
  double Speed = 0;   ///< m/min, asked
  double DriveSpeed = 0;  ///< m/min, given
  /// How far the items on the roll move in the tick under way, m; the step
  /// works it out once per roll and tick.
  double StepM = 0;
  /// Metres covered at `speedMMin` (m/min) over `stepMs` (ms): the one product
  /// a roll's StepM and an item's own move are, so an item at its roll's speed
  /// moves by the same bits.
  static double StepMetres(double speedMMin, double stepMs) { return speedMMin * (1.0 / 60000.0) * stepMs; }
  /// How far the roll has run since the line was last reset, mm: the sum of
  /// its StepM, added by the step as it works each out on a physical line (0
  /// on the designed line, which has neither flights nor sensors). Flights
  /// fixed to Last are placed by Last's.
  double RunMm = 0;

  /// "<width / ratio> m" in general format, 4 digits; what the body's hint shows.
  static std::string LengthText(int widthPx, double spaceRatio);

 private:
  friend class cls_rolls;
  void PlaceHorizontally();
  void PlaceVertically();
  /// A hand-over edge in metres, (edge px - h) / ratio for an item of half
  /// width h px, remembered for the last h: the step compares every roll's
  /// end items against its edges at every tick, and the edges move only when
  /// the layout or the scale does (cls_rolls::EdgesFor forgets them then).
  class EdgeInM {
   public:
    /// `edgePx()` gives the roll's edge in px, read only when the edge is
    /// worked out anew.
    template <class EdgePx>
    double Of(int h, EdgePx edgePx, double ratio) {
      if (h != h_) {
        h_ = h;
        m_ = (edgePx() - h) / ratio;
      }
      return m_;
    }
    void Forget() { h_ = -1; }
    /// What is remembered is `edgePx` px for the half width it was worked
    /// out for, at `ratio`, or nothing is.
    bool Holds(int edgePx, double ratio) const { return h_ < 0 || m_ == (edgePx - h_) / ratio; }

   private:
    int h_ = -1;  ///< px; a half width is never negative
    double m_ = 0;
  };
  EdgeInM EntryEdge, ExitEdge;

};

/// Where Build puts the rolls on a panel, px: First and Last a sixth of the
/// panel's width each, the rest shared by the driven rolls, a third of its height.
struct RollLayout {
  int ConveyorPx;  ///< First's and Last's width
  int RollPx;      ///< each driven roll's width
  int HeightPx;
};
/// The layout of `n` (at least 1) driven rolls on a panel of `panelWidth` x `panelHeight` px.
constexpr RollLayout LayoutFor(int panelWidth, int panelHeight, int n) {
  const int c = panelWidth / 6;
  return {c, (panelWidth - 2 * c) / n, panelHeight / 3};
}

/// The line: element i of Rolls is the roll with Index i. Owns its rolls.
class cls_rolls {
 public:
  /// `panel` is not owned and must outlive the line.
  explicit cls_rolls(surface::TPanel* panel);
  ~cls_rolls();
  cls_rolls(const cls_rolls&) = delete;
  cls_rolls& operator=(const cls_rolls&) = delete;

  /// Appends First, n driven rolls and Last, laid out on the panel's current
  /// size; does not clear first. Throws std::invalid_argument for n < 1 or a
  /// space ratio that is not above 0.
  void Build(int n, double spaceRatio);
  /// Appends First, the driven rolls and Last of the widths `widthsPx` (First's
  /// first), edge to edge from the panel's left, `height` px high, each
  /// anchored to the left so that no resize of the panel moves or stretches
  /// one: the line of a physical description, drawn at `spaceRatio` pix/m.
  /// Throws std::invalid_argument for fewer than 3 widths or a ratio not above 0.
  void BuildFixed(const std::vector<int>& widthsPx, int height, double spaceRatio);
  /// Makes one roll, appends, anchors and places it.
  void AddRoll(const std::string& name, std::int32_t index, int width, int height, double spaceRatio);
  /// Every speed to 0. The queues are the item stream's: its Clear empties them.
  void ResetRolls();
  /// Destroys every roll, First to Last; the items on them stay, on no roll.
  void Clear();

  /// The rolls' hand-over edges at one scale, for the comparisons of one step.
  class Edges {
   public:
    /// (left px - h) / ratio and (right px - h) / ratio, m, for an item of
    /// half width `h` px on `roll`, one of the line's.
    double Entry(cls_roll& roll, int h) const {
      return roll.EntryEdge.Of(h, [&roll] { return roll.GetLeft(); }, ratio_);
    }
    double Exit(cls_roll& roll, int h) const {
      return roll.ExitEdge.Of(h, [&roll] { return roll.GetLeft() + roll.GetWidth(); }, ratio_);
    }

   private:
    friend class cls_rolls;
    explicit Edges(double ratio) : ratio_(ratio) {}
    double ratio_;  ///< pix/m
  };
  /// The edges at `ratio` (pix/m): those remembered while the panel's layout
  /// and the scale stay as they were worked out for, else worked out anew.
  Edges EdgesFor(double ratio) {
    // A rebuilt line places its new rolls, which moves the stamp too.
    if (!(Panel && Panel->LayoutStamp() == edgesStamp_ && ratio == edgesRatio_))
      ForgetEdges(ratio);
    return Edges(ratio);
  }

  /// Throws std::logic_error naming the first invariant of the line that
  /// does not hold: each roll at its index, and the remembered edges those of
  /// the layout while its stamp says it has not moved.
  void Validate() const;

  /// Bounds-checked access; std::out_of_range past the end.
  cls_roll* At(std::size_t i) const { return Rolls.at(i).get(); }
  std::size_t Count() const { return Rolls.size(); }

  std::vector<std::unique_ptr<cls_roll>> Rolls;  ///< owning
  std::size_t Cursor = 0;                        ///< position of the walk under way
  surface::TPanel* Panel;                        ///< non-owning

 private:
  void ForgetEdges(double ratio);
  /// The layout and the scale the rolls' edges were last worked out for.
  std::uint64_t edgesStamp_ = 0;
  double edgesRatio_ = std::numeric_limits<double>::quiet_NaN();
};
