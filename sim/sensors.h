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
  /// Forgets every item and reading, and sets `view` exact or sensed as
  /// configured, with the edges of `rolls` as they are laid out now.
  void Reset(const cls_rolls& rolls, ItemView& view);

  /// Before the step, once the drives' speeds for it are set: every estimate
  /// moves on by the drive speed of the roll it is reckoned on over `stepMs`.
  void Reckon(const cls_rolls& rolls, ItemView& view, double stepMs);
  /// After the tick (its `departed` items gone, its arrivals on First): the
  /// readings of the fronts that passed a sensor in it, into `readings`; every
  /// reading due by `nowMs` put into the view; the new items known where
  /// they entered.
  void Sense(const cls_items& items, ItemView& view, std::size_t departed, std::vector<SensorReading>& readings,
             double nowMs, double stepMs);

  /// Throws std::logic_error unless the edges are those of `rolls`, and the
  /// items followed, the view and the readings on their way agree with the
  /// stream as the last Sense left it.
  void Validate(const cls_rolls& rolls, const cls_items& items, const ItemView& view) const;

 private:
  /// What one sensor waits for: the next item to pass it, by arrival number,
  /// and that item's front at the last Sense.
  struct Watch {
    std::uint64_t Next = 0;
    /// When the sensor looks again: once the fastest drive has run this far
    /// (reachM_), m. No item moves faster than the fastest drive has run, so
    /// its front cannot reach the sensor before.
    double LookAtM = 0;
  };
  /// A reading on its way to the controller.
  struct Pending {
    std::uint64_t Serial = 0;
    double KnownMs = 0;
    /// Where it says the item's back was as it was seen, less where the
    /// estimate had it then: what the estimate takes on as it arrives.
    double OffsetM = 0;
  };
  /// Each roll's right edge, m, First to Last.
  static std::vector<double> EdgesOf(const cls_rolls& rolls);
  /// The sensors due a look: the readings of the fronts that passed them.
  void Look(const cls_items& items, ItemView& view, std::vector<SensorReading>& readings, double nowMs, double stepMs);
  /// The readings due by `nowMs` into the view.
  void DeliverDue(const cls_items& items, ItemView& view, double nowMs);
  /// Every item known where it is now, nothing on its way.
  void Rebuild(const cls_items& items, ItemView& view);
  double Normal();

  double noiseMm_ = 0, latencyMs_ = 0;
  bool exact_ = true;  ///< as configured at the last Reset
  std::mt19937 engine_{1};
  std::vector<double> edges_;   ///< each roll's right edge as of the last Reset, m
  std::vector<double> steps_;   ///< each roll's move in the step under way, m
  std::vector<Watch> watches_;  ///< one a sensor: the rolls' edges but Last's
  std::vector<Pending> pending_;
  double fastestStepM_ = 0;     ///< the longest step of any drive since the Reset, m
  double reachM_ = 0;           ///< the sum of fastestStepM_ over the steps since the Reset, m
  double nextLookM_ = 0;        ///< the least LookAtM of the sensors
  bool spare_ = false;          ///< spareNormal_ is the second of the last pair drawn
  double spareNormal_ = 0;
  std::uint64_t oldest_ = 0;    ///< arrival number of the oldest item on the line
  double lastMs_ = 0;           ///< the time of the last Sense
};
