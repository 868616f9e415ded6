/*
 * Holds recent ticks in a ring: Add drops the oldest by advancing head_, and readers count from
 * there through Slot, so no data moves.
 */
#include "analysis/speed_history.h"

#include <stdexcept>

namespace batch {

// At least one slot, or the % capacity_ steps would divide by zero.
SpeedHistory::SpeedHistory(double spanMs, std::size_t maxTicks)
    : spanMs_(spanMs), capacity_(maxTicks > 0 ? maxTicks : 1), times_(capacity_) {}

void SpeedHistory::Clear() {
  head_ = 0;
  size_ = 0;
}

void SpeedHistory::Add(double simTimeMs, const std::vector<double>& speeds) {
  if (speeds.size() != rolls_) {
    rolls_ = speeds.size();
    speeds_.assign(capacity_ * rolls_, 0.0);
    Clear();
  } else if (size_ > 0 && !(simTimeMs > TimeMs(size_ - 1))) {
    // An equal or NaN clock clears too, so held times strictly rise.
    Clear();
  }
  // The oldest ticks go once they fall out of the span, or to make room.
  while (size_ > 0 && !(TimeMs(0) > simTimeMs - spanMs_)) {
    head_ = (head_ + 1) % capacity_;
    --size_;
  }
  if (size_ == capacity_) {
    head_ = (head_ + 1) % capacity_;
    --size_;
  }
  // The first free slot: with capacity_ 4, head_ 3 and size_ 2, (3 + 2) % 4 = 1.
  const std::size_t slot = Slot(size_);
  times_.at(slot) = simTimeMs;
  for (std::size_t r = 0; r < rolls_; ++r) speeds_.at(slot * rolls_ + r) = speeds[r];
  ++size_;
}

std::size_t SpeedHistory::Slot(std::size_t k) const { return (head_ + k) % capacity_; }

double SpeedHistory::TimeMs(std::size_t k) const {
  // Slots past size_ may hold stale ticks that at() alone would let through.
  if (k >= size_) throw std::out_of_range("SpeedHistory: tick index past the end");
  return times_.at(Slot(k));
}

double SpeedHistory::Speed(std::size_t k, std::size_t roll) const {
  if (k >= size_ || roll >= rolls_) throw std::out_of_range("SpeedHistory: index past the end");
  return speeds_.at(Slot(k) * rolls_ + roll);
}

}  // namespace batch
