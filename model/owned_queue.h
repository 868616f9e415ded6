#pragma once
/// A double-ended queue that one class changes and everybody else only reads.

#include <cstddef>
#include <deque>

/// The reading half of a std::deque<T>: front, back, size, element i and the
/// walks. Only `Owner` pushes, pops and clears, so what the queue holds and
/// what its owner keeps beside it cannot drift apart behind the owner's back.
template <class T, class Owner>
class OwnedQueue {
 public:
  using const_iterator = typename std::deque<T>::const_iterator;
  using const_reverse_iterator = typename std::deque<T>::const_reverse_iterator;

  bool empty() const noexcept { return q_.empty(); }
  std::size_t size() const noexcept { return q_.size(); }
  const T& front() const { return q_.front(); }
  const T& back() const { return q_.back(); }
  /// std::out_of_range past the end.
  const T& at(std::size_t i) const { return q_.at(i); }
  const T& operator[](std::size_t i) const { return q_[i]; }
  const_iterator begin() const noexcept { return q_.begin(); }
  const_iterator end() const noexcept { return q_.end(); }
  const_reverse_iterator rbegin() const noexcept { return q_.rbegin(); }
  const_reverse_iterator rend() const noexcept { return q_.rend(); }

 private:
  friend Owner;
  std::deque<T> q_;
};
