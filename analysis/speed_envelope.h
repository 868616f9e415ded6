#pragma once
/// Roll speeds over time thinned for the report picture.

#include <cstddef>
#include <vector>

namespace batch {

/// Roll speeds over time thinned for a picture: each bucket holds the lowest
/// and highest speed and the sum of the speeds of every roll over a run of
/// consecutive ticks. The bucket
/// length doubles whenever the count passes twice `maxBuckets`.
class SpeedEnvelope {
 public:
  explicit SpeedEnvelope(std::size_t maxBuckets = 1500) : max_(maxBuckets) {}
  void Add(double simTimeMs, const std::vector<double>& speeds);

  struct Bucket {
    double StartMs = 0, EndMs = 0;
    std::vector<double> Min, Max;  ///< m/min, one per roll
    std::vector<double> Sum;       ///< of every tick's speed, m/min, one per roll
    std::size_t Ticks = 0;
  };
  std::vector<Bucket> Buckets;
  std::size_t TicksPerBucket = 1;

 private:
  std::size_t max_;
};

}  // namespace batch
