#pragma once
/// The shape of one correction over time, written once for one record and for
/// two records side by side: the draft's speed chain works out two rolls at a
/// time, and both must give the bits cls_motion::CorrOffset gives.
///
/// Units: times ms, speeds m/min.

#include <bit>

namespace corr_shape {

/// Two 64-bit floats side by side, one per record, and the masks their
/// comparisons give (64-bit integers, all ones where true). A GCC and Clang
/// vector extension: each operation on Lanes is the IEEE operation on each
/// lane alone, rounded as it rounds a single value, so a lane holds the bits
/// the same operations on doubles give, NaN and infinities included. The mask
/// type is the comparison's own: its element is long for GCC, long long for
/// Clang.
using Lanes = double __attribute__((vector_size(16)));
using LaneMasks = decltype(Lanes{} < Lanes{});

/// `a` where `m` holds, `b` elsewhere, bit for bit.
inline double Pick(bool m, double a, double b) { return m ? a : b; }
inline Lanes Pick(LaneMasks m, Lanes a, Lanes b) {
  return std::bit_cast<Lanes>((std::bit_cast<LaneMasks>(a) & m) | (std::bit_cast<LaneMasks>(b) & ~m));
}
inline bool Not(bool m) { return !m; }
inline LaneMasks Not(LaneMasks m) { return ~m; }

/// The offset (m/min) at `t` of a correction started at `corrStart` with peak
/// `corrVel`, over `period` with ramps of `accTime` up and `decTime` down: 0
/// before the start (and for a NaN time), the ramp up, the peak, the ramp
/// down, 0 from the end of the period. A ramp of 0 ms is a step to the peak.
/// `V` is double or Lanes.
template <class V>
V Offset(V t, V corrStart, V corrVel, V period, V accTime, V decTime) {
  const V zero{};
  const V d = t - corrStart;
  // The order of the tests shapes ramps longer than half a period: the ramp up
  // wins, then whatever is past the period is over. Both ramps are worked out
  // and the phase picks one, the tests taken from the last to the first so
  // the first that holds has the last word: the phase moves on every few
  // ticks, and a division costs less than a jump guessed wrong. The quotient
  // of a ramp of 0 ms (x / 0, 0 / 0) is worked out too, never picked.
  const V up = Pick(accTime == zero, corrVel, corrVel * d / accTime);
  const V down = Pick(decTime == zero, corrVel, corrVel * (period - d) / decTime);
  V v = down;
  v = Pick(d >= period, zero, v);
  v = Pick(d <= period - decTime, corrVel, v);
  v = Pick(Not(d > accTime), up, v);
  return Pick(Not(d >= zero), zero, v);
}

}  // namespace corr_shape
