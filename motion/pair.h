#pragma once
/// Two doubles worked on at once, one in each lane: SSE2's packed operations
/// where the target has them (every x86-64), the same operations lane by lane
/// elsewhere. Each gives, in each lane, the bits its scalar form below gives:
/// the sums, differences and products IEEE's, and no fused forms.

#include <bit>
#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

/// Two doubles laid out as Pair works on them: 16 bytes, aligned.
struct alignas(16) PairOf {
  double V[2] = {0, 0};
};

struct Pair {
#if defined(__SSE2__)
  __m128d R;
  static Pair Of(double lo, double hi) { return {_mm_set_pd(hi, lo)}; }
  static Pair Both(double v) { return {_mm_set1_pd(v)}; }
  static Pair Load(const PairOf& p) { return {_mm_load_pd(p.V)}; }
  /// From two doubles next to each other in memory, aligned or not.
  static Pair LoadAt(const double* p) { return {_mm_loadu_pd(p)}; }
  void Store(PairOf& p) const { _mm_store_pd(p.V, R); }
  /// Into two doubles next to each other in memory, aligned or not.
  void StoreAt(double* p) const { _mm_storeu_pd(p, R); }
  /// The low lanes of a and b, and the high lanes.
  friend Pair Lows(Pair a, Pair b) { return {_mm_unpacklo_pd(a.R, b.R)}; }
  friend Pair Highs(Pair a, Pair b) { return {_mm_unpackhi_pd(a.R, b.R)}; }
  friend Pair operator+(Pair a, Pair b) { return {_mm_add_pd(a.R, b.R)}; }
  friend Pair operator-(Pair a, Pair b) { return {_mm_sub_pd(a.R, b.R)}; }
  friend Pair operator*(Pair a, Pair b) { return {_mm_mul_pd(a.R, b.R)}; }
  /// |a|: the sign bit cleared, as std::fabs.
  friend Pair Abs(Pair a) {
    return {_mm_and_pd(a.R, _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffff)))};
  }
  /// a > b ? a : b in each lane: b where either is no number. std::max(b, a).
  friend Pair Max(Pair a, Pair b) { return {_mm_max_pd(a.R, b.R)}; }
  /// a < b ? a : b in each lane: b where either is no number. std::min(b, a).
  friend Pair Min(Pair a, Pair b) { return {_mm_min_pd(a.R, b.R)}; }
  /// A mask, every bit of lane k set where lane k of a is above (below) that
  /// of b; none for no number. Masks join with |; Bits reads them.
  friend Pair Above(Pair a, Pair b) { return {_mm_cmpgt_pd(a.R, b.R)}; }
  friend Pair Below(Pair a, Pair b) { return {_mm_cmplt_pd(a.R, b.R)}; }
  /// Where a <= b; none for no number.
  friend Pair AtMost(Pair a, Pair b) { return {_mm_cmple_pd(a.R, b.R)}; }
  /// Where !(a <= b): above, or no number.
  friend Pair NotAtMost(Pair a, Pair b) { return {_mm_cmpnle_pd(a.R, b.R)}; }
  /// Where a != b: another value, or no number.
  friend Pair Unequal(Pair a, Pair b) { return {_mm_cmpneq_pd(a.R, b.R)}; }
  friend Pair operator|(Pair a, Pair b) { return {_mm_or_pd(a.R, b.R)}; }
  friend Pair operator&(Pair a, Pair b) { return {_mm_and_pd(a.R, b.R)}; }
  /// Bit k set where lane k of the mask is.
  friend unsigned Bits(Pair mask) { return static_cast<unsigned>(_mm_movemask_pd(mask.R)); }
  /// Both lanes the same bits.
  friend bool SameBits(Pair a, Pair b) {
    return _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_castpd_si128(a.R), _mm_castpd_si128(b.R))) == 0xffff;
  }
  double Lo() const { return _mm_cvtsd_f64(R); }
  double Hi() const { return _mm_cvtsd_f64(_mm_unpackhi_pd(R, R)); }
#else
  double L, H;
  static Pair Of(double lo, double hi) { return {lo, hi}; }
  static Pair Both(double v) { return {v, v}; }
  static Pair Load(const PairOf& p) { return {p.V[0], p.V[1]}; }
  static Pair LoadAt(const double* p) { return {p[0], p[1]}; }
  void Store(PairOf& p) const { p.V[0] = L, p.V[1] = H; }
  void StoreAt(double* p) const { p[0] = L, p[1] = H; }
  friend Pair Lows(Pair a, Pair b) { return {a.L, b.L}; }
  friend Pair Highs(Pair a, Pair b) { return {a.H, b.H}; }
  friend Pair operator+(Pair a, Pair b) { return {a.L + b.L, a.H + b.H}; }
  friend Pair operator-(Pair a, Pair b) { return {a.L - b.L, a.H - b.H}; }
  friend Pair operator*(Pair a, Pair b) { return {a.L * b.L, a.H * b.H}; }
  friend Pair Abs(Pair a) { return {AbsOf(a.L), AbsOf(a.H)}; }
  friend Pair Max(Pair a, Pair b) { return {a.L > b.L ? a.L : b.L, a.H > b.H ? a.H : b.H}; }
  friend Pair Min(Pair a, Pair b) { return {a.L < b.L ? a.L : b.L, a.H < b.H ? a.H : b.H}; }
  friend Pair Above(Pair a, Pair b) { return {Mask(a.L > b.L), Mask(a.H > b.H)}; }
  friend Pair Below(Pair a, Pair b) { return {Mask(a.L < b.L), Mask(a.H < b.H)}; }
  friend Pair AtMost(Pair a, Pair b) { return {Mask(a.L <= b.L), Mask(a.H <= b.H)}; }
  friend Pair NotAtMost(Pair a, Pair b) { return {Mask(!(a.L <= b.L)), Mask(!(a.H <= b.H))}; }
  friend Pair Unequal(Pair a, Pair b) { return {Mask(a.L != b.L), Mask(a.H != b.H)}; }
  friend Pair operator|(Pair a, Pair b) { return {Or(a.L, b.L), Or(a.H, b.H)}; }
  friend Pair operator&(Pair a, Pair b) { return {And(a.L, b.L), And(a.H, b.H)}; }
  friend unsigned Bits(Pair mask) { return (std::signbit(mask.L) ? 1u : 0u) | (std::signbit(mask.H) ? 2u : 0u); }
  friend bool SameBits(Pair a, Pair b) {
    return std::bit_cast<std::uint64_t>(a.L) == std::bit_cast<std::uint64_t>(b.L) &&
           std::bit_cast<std::uint64_t>(a.H) == std::bit_cast<std::uint64_t>(b.H);
  }
  double Lo() const { return L; }
  double Hi() const { return H; }

 private:
  static double AbsOf(double v) {
    return std::bit_cast<double>(std::bit_cast<std::uint64_t>(v) & 0x7fffffffffffffffULL);
  }
  static double Mask(bool on) { return std::bit_cast<double>(on ? ~std::uint64_t{0} : std::uint64_t{0}); }
  static double Or(double a, double b) {
    return std::bit_cast<double>(std::bit_cast<std::uint64_t>(a) | std::bit_cast<std::uint64_t>(b));
  }
  static double And(double a, double b) {
    return std::bit_cast<double>(std::bit_cast<std::uint64_t>(a) & std::bit_cast<std::uint64_t>(b));
  }
#endif
};
