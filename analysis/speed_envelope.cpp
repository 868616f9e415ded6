/*
 * Folds ticks into buckets of lowest, highest and summed speed, merging neighbours once there are
 * too many, so long runs stay drawable.
 */
#include "analysis/speed_envelope.h"

#include <algorithm>

namespace batch {

void SpeedEnvelope::Add(double simTimeMs, const std::vector<double>& speeds) {
  if (Buckets.empty() || Buckets.back().Ticks >= TicksPerBucket) {
    Bucket b;
    b.StartMs = simTimeMs;
    b.Min = speeds;
    b.Max = speeds;
    b.Sum = speeds;
    Buckets.push_back(std::move(b));
  } else {
    Bucket& b = Buckets.back();
    // Only rolls present in both are folded in, so neither vector is read past its end.
    for (std::size_t i = 0; i < speeds.size() && i < b.Min.size(); ++i) {
      b.Min[i] = std::min(b.Min[i], speeds[i]);
      b.Max[i] = std::max(b.Max[i], speeds[i]);
      b.Sum[i] += speeds[i];
    }
  }
  Bucket& b = Buckets.back();
  b.EndMs = simTimeMs;
  ++b.Ticks;
  // With max_ 2, the fifth one-tick bucket triggers a merge into buckets of 2, 2 and 1 ticks;
  // TicksPerBucket becomes 2, so the next tick joins the last.
  if (Buckets.size() <= 2 * max_) return;
  // Merge neighbours pairwise; an odd last bucket stays on its own and goes on filling.
  std::vector<Bucket> merged;
  merged.reserve(Buckets.size() / 2 + 1);
  for (std::size_t i = 0; i < Buckets.size(); i += 2) {
    Bucket m = std::move(Buckets[i]);
    if (i + 1 < Buckets.size()) {
      const Bucket& n = Buckets[i + 1];
      for (std::size_t k = 0; k < m.Min.size() && k < n.Min.size(); ++k) {
        m.Min[k] = std::min(m.Min[k], n.Min[k]);
        m.Max[k] = std::max(m.Max[k], n.Max[k]);
        // Sums add up as Ticks do, so Sum / Ticks stays a roll's mean.
        m.Sum[k] += n.Sum[k];
      }
      m.EndMs = n.EndMs;
      m.Ticks += n.Ticks;
    }
    merged.push_back(std::move(m));
  }
  Buckets = std::move(merged);
  TicksPerBucket *= 2;
}

}  // namespace batch
