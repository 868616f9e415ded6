#pragma once
/// Every roll's speed at every tick of the most recent stretch of simulated
/// time, in a ring of fixed size: what a live chart of the speeds draws from.

#include <cstddef>
#include <vector>

namespace batch {

class SpeedHistory {
 public:
  /// At the start-up time ratio a minute is 2400 ticks; below a time ratio of
  /// 50 ms/s a minute would need more, and the ring keeps the newest this many.
  static constexpr std::size_t kMaxTicks = 24000;

  /// Keeps the ticks of the last `spanMs` of simulated time, at most `maxTicks`.
  explicit SpeedHistory(double spanMs = 60000, std::size_t maxTicks = kMaxTicks);

  /// One tick: the clock (ms) and every roll's speed (m/min), First to Last. A
  /// clock that went back (a reset) or another number of rolls starts afresh.
  void Add(double simTimeMs, const std::vector<double>& speeds);
  void Clear();

  /// Ticks held, oldest first.
  std::size_t Size() const { return size_; }
  std::size_t Rolls() const { return rolls_; }
  double SpanMs() const { return spanMs_; }
  /// The k-th tick held (0 is the oldest): its clock (ms) and roll `roll`'s speed (m/min).
  double TimeMs(std::size_t k) const;
  double Speed(std::size_t k, std::size_t roll) const;

 private:
  std::size_t Slot(std::size_t k) const;

  double spanMs_;
  std::size_t capacity_;
  std::size_t rolls_ = 0;
  std::size_t head_ = 0;  ///< slot of the oldest tick
  std::size_t size_ = 0;
  std::vector<double> times_;   ///< capacity_ slots
  std::vector<double> speeds_;  ///< capacity_ x rolls_, a slot's rolls side by side
};

}  // namespace batch
