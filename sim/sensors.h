#pragma once
/// What the controller of a physical line sees: sensors at chosen places
/// along the line (by default one at each hand-over edge, First/Roll 1, ...,
/// the last driven roll/Last) report an item's front as it passes, off by a
/// Gaussian error of σ mm and reaching the controller a latency later. From
/// those readings and the speeds the drives report, the sensors fill the
/// correctors' view (motion/item_view.h): an item is known where it entered
/// First, dead-reckoned at the drive speed of the roll under its estimated
/// centre, and put where a reading says (moved on by the drives since it was
/// seen) as each reading arrives. Noise and latency both 0: no sensors, the
/// view exact, wherever the places are.
///
/// The errors come from an engine of their own, seeded from the run's seed,
/// so the input's draws are the same with sensors or without.
///
/// Units: places m from the panel's left edge (given in mm from First's
/// entry end), errors mm, times ms.

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <random>
#include <utility>
#include <vector>

class cls_rolls;
class cls_items;
class ItemView;

/// One reading, as a sensor made it.
struct SensorReading {
  double SeenMs = 0;     ///< when the item's front passed the sensor
  double KnownMs = 0;    ///< when the reading reaches the controller: SeenMs + the latency
  /// Which sensor, upstream first: by default its edge, 0 First/Roll 1, ...,
  /// rolls - 2 the last driven roll/Last.
  std::size_t Sensor = 0;
  double ErrorMm = 0;    ///< where it says the front was, less where it was
};

class Sensors {
 public:
  /// σ of the readings' error, mm, and their latency, ms; both at least 0.
  /// `atMm`: each sensor's place, mm from First's entry end, ascending and
  /// within the line; empty, one at each hand-over edge. Takes effect at the
  /// next Reset.
  void Configure(double noiseMm, double latencyMs, std::vector<double> atMm = {}) {
    noiseMm_ = noiseMm;
    latencyMs_ = latencyMs;
    atMm_ = std::move(atMm);
  }
  double NoiseMm() const { return noiseMm_; }
  double LatencyMs() const { return latencyMs_; }
  /// No sensors: the correctors read the true places.
  bool Exact() const { return exact_; }
  /// The errors' engine from the run's seed.
  void Seed(std::uint32_t seed);
  /// Forgets every item and reading, and sets `view` exact or sensed as
  /// configured, with the edges of `rolls` as they are laid out now and the
  /// sensors at their places on them.
  void Reset(const cls_rolls& rolls, ItemView& view);

  /// After the tick (its `departed` items gone, its arrivals on First, the
  /// rolls' runs moved by the step): the estimates carried across the edges
  /// their centres passed, the readings of the fronts that passed a sensor
  /// into `readings`, every reading due by `nowMs` put into the view, the new
  /// items known where they entered. `gripAccMMinS`: the line's grip as the
  /// most a sliding item's speed changes, m/min a second; 0 without a grip.
  void Sense(const cls_rolls& rolls, const cls_items& items, ItemView& view, std::size_t departed,
             std::vector<SensorReading>& readings, double nowMs, double stepMs, double gripAccMMinS);

  /// Throws std::logic_error unless the sensors are at their places on
  /// `rolls` (by default its edges), in line order, and the
  /// items followed, the view and the readings on their way agree with the
  /// stream as the last Sense left it.
  void Validate(const cls_rolls& rolls, const cls_items& items, const ItemView& view) const;

 private:
  /// What one sensor waits for: the next item to pass it, by arrival number,
  /// and that item's front at the last Sense.
  struct Watch {
    double AtM = 0;  ///< where it is
    std::uint64_t Next = 0;
    /// When the sensor looks again: once reachM_ has come this far, m;
    /// infinite until an item it waits for enters.
    double LookAtM = std::numeric_limits<double>::infinity();
  };
  /// A reading on its way to the controller.
  struct Pending {
    std::uint64_t Serial = 0;
    double KnownMs = 0;
    /// Where it says the item's back was as it was seen, less where the
    /// estimate had it then: what the estimate takes on as it arrives.
    double OffsetM = 0;
  };
  /// The sensors due a look: the readings of the fronts that passed them.
  /// Items from `enteredFrom` on entered in this tick: one already past a
  /// sensor appeared there and is not seen by it.
  [[gnu::noinline]] void Look(const cls_items& items, ItemView& view, std::vector<SensorReading>& readings,
                              double nowMs, double stepMs, std::size_t enteredFrom);
  /// Sensor `j`'s look, once its next item's front has passed it: its
  /// readings, and when it looks next.
  [[gnu::noinline]] void LookAt(std::size_t j, const cls_items& items, ItemView& view,
                                std::vector<SensorReading>& readings, double nowMs, double stepMs,
                                std::size_t enteredFrom);
  /// The tick's departures and arrivals, the oldest and newest estimates.
  [[gnu::noinline]] void Depart(ItemView& view, std::size_t departed);
  [[gnu::noinline]] void Enter(const cls_items& items, ItemView& view);
  /// The readings due by `nowMs` into the view.
  [[gnu::noinline]] void DeliverDue(const cls_items& items, ItemView& view, double nowMs);
  /// Every item known where it is now, nothing on its way.
  void Rebuild(const cls_rolls& rolls, const cls_items& items, ItemView& view);
  double Normal();
  /// The next kNormals errors' draws, before any is used.
  [[gnu::noinline]] void DrawNormals();

  double noiseMm_ = 0, latencyMs_ = 0;
  bool exact_ = true;  ///< as configured at the last Reset
  std::mt19937 engine_{1};
  std::vector<double> atMm_;    ///< as configured; empty, the edges
  std::vector<Watch> watches_;  ///< one a sensor, upstream first
  std::size_t rolls_ = 0;       ///< the rolls' count at the Reset
  /// A sensor lies on Last, whose items move at its drive's pace.
  bool onLast_ = false;
  std::vector<Pending> pending_;
  /// The least KnownMs of pending_, infinite when none: no reading is due before it.
  double nextDueMs_ = std::numeric_limits<double>::infinity();
  /// Standard normal draws of engine_, in its order, made ahead a block at
  /// a time; those from nextNormal_ on are still to be used. Even.
  static constexpr std::size_t kNormals = 32;
  std::array<double, kNormals> normals_{};
  std::size_t nextNormal_ = kNormals;
  std::uint64_t oldest_ = 0;    ///< arrival number of the oldest item on the line
  /// No item before the last sensor moved further in the last step than
  /// this, m: the fastest drive but Last's (Last's too with a sensor on it),
  /// or, under a grip, what an item
  /// coming off a faster roll kept of its pace.
  double boundStepM_ = 0;
  double reachM_ = 0;           ///< the sum of boundStepM_ over the steps since the Reset, m
  double nextLookM_ = std::numeric_limits<double>::infinity();  ///< the least LookAtM
  double lastMs_ = 0;           ///< the time of the last Sense
};
