#pragma once
/// What the controller of a physical line sees: a sensor at each hand-over
/// edge (First/Roll 1, ..., the last driven roll/Last) reports an item's
/// front as it passes, off by a Gaussian error of σ mm and reaching the
/// controller a latency later. From those readings and the speeds the drives
/// report, the sensors fill the correctors' view (motion/item_view.h): an
/// item is known where it entered First, dead-reckoned at the drive speed of
/// the roll under its estimated centre, and put where a reading says (moved
/// on by the drives since it was seen) as each reading arrives. Noise and
/// latency both 0: no sensors, the view exact.
///
/// The errors come from an engine of their own, seeded from the run's seed,
/// so the input's draws are the same with sensors or without.
///
/// Units: places m from the panel's left edge, errors mm, times ms.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <random>
#include <vector>

class cls_rolls;
class cls_items;
class ItemView;

/// One reading, as a sensor made it.
struct SensorReading {
  double SeenMs = 0;     ///< when the item's front passed the sensor
  double KnownMs = 0;    ///< when the reading reaches the controller: SeenMs + the latency
  std::size_t Sensor = 0;  ///< its edge: 0 First/Roll 1, ..., rolls - 2 the last driven roll/Last
  double ErrorMm = 0;    ///< where it says the front was, less where it was
};

class Sensors {
 public:
  /// σ of the readings' error, mm, and their latency, ms; both at least 0.
  /// Takes effect at the next Reset.
  void Configure(double noiseMm, double latencyMs) {
    noiseMm_ = noiseMm;
    latencyMs_ = latencyMs;
  }
  double NoiseMm() const { return noiseMm_; }
  double LatencyMs() const { return latencyMs_; }
  /// No sensors: the correctors read the true places.
  bool Exact() const { return exact_; }
  /// The errors' engine from the run's seed.
  void Seed(std::uint32_t seed);
  /// Forgets every item and reading, and sets `view` exact or sensed as configured.
  void Reset(ItemView& view);

  /// Before the step, once the drives' speeds for it are set: every estimate
  /// and every reading still on its way moves on by the drive speed of the
  /// roll under it over `stepMs`.
  void Reckon(const cls_rolls& rolls, const cls_items& items, ItemView& view, double stepMs);
  /// After the tick (its `departed` items gone, its arrivals on First): the
  /// readings of the fronts that passed a sensor in it, into `readings`; every
  /// reading due by `nowMs` put into the view; the new items known where
  /// they entered.
  void Sense(const cls_rolls& rolls, const cls_items& items, ItemView& view, std::size_t departed,
             std::vector<SensorReading>& readings, double nowMs, double stepMs);

  /// Throws std::logic_error unless the items followed, the view and the
  /// readings on their way agree with the stream as the last Sense left it.
  void Validate(const cls_items& items, const ItemView& view) const;

 private:
  /// An item as the sensors follow it, oldest first, one a stream's item.
  struct Track {
    std::uint64_t Serial = 0;  ///< arrival order, one more for each item
    double FrontM = 0;         ///< its true front as of the last Sense
    std::size_t Next = 0;      ///< the first sensor its front has not passed
  };
  /// A reading on its way to the controller.
  struct Pending {
    std::uint64_t Serial = 0;
    double KnownMs = 0;
    double BackM = 0;    ///< where it says the item's back was as it was seen
    double TravelM = 0;  ///< how far the drives have carried it since
    double HalfM = 0;    ///< half the item's length
  };
  /// Each roll's right edge, m, First to Last, into edges_.
  void ReadEdges(const cls_rolls& rolls);
  /// The roll under `centreM`, searched from `from`.
  std::size_t RollAt(double centreM, std::size_t from) const;
  /// Every item known where it is now, nothing on its way.
  void Rebuild(const cls_items& items, ItemView& view, double nowMs);
  double Normal();

  double noiseMm_ = 0, latencyMs_ = 0;
  bool exact_ = true;  ///< as configured at the last Reset
  std::mt19937 engine_{1};
  std::deque<Track> tracks_;
  std::vector<Pending> pending_;
  std::uint64_t nextSerial_ = 0;
  double lastMs_ = 0;  ///< the time of the last Sense
  std::vector<double> edges_;   ///< scratch: each roll's right edge, m
  std::vector<double> speeds_;  ///< scratch: each roll's drive speed, m/min
};
