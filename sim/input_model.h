#pragma once
/// What arrives at the input: the distance from one place where an item is
/// due to the next, whether a place stays empty, and each item's length. The
/// one place that draws them: the simulation draws through it from its own
/// engine, and the batch tool, the tests and the fuzzers use the same rules.
///
/// A draw takes `next`, a source of uniform whole numbers from 0 to 2^31 - 1
/// (Simulation::NextRandom). Per place: the spacing's numbers, then one for
/// the missing share when it is above 0; per item entering a physical line
/// with drawn lengths, its length's numbers as it enters. The designed
/// whole-mm draw and the real uniform take one number (none without a
/// variation); the normal ones two per try, tried again until within the
/// bounds; bunched one, and one more to open a group. Nothing draws that is
/// not asked for, so the default input is the designed sequence.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>

/// The spacing models. WholeMm is the window's: a whole mm uniform over mean
/// ± variation, both ends included.
enum class SpacingKind : std::uint8_t { WholeMm, Uniform, Normal, Bunched };
/// "whole-mm", "uniform", "normal", "bunched": the models' names, by number.
inline constexpr std::array<const char*, 4> kSpacingNames = {"whole-mm", "uniform", "normal", "bunched"};

/// A bad model; the message names the option.
class InputModelError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// The largest share of empty places: the places up to the next item are
/// drawn at its arrival, a thousand on average at this share.
inline constexpr double kMaxMissingShare = 0.999;

/// How the places follow each other; the mean and the variation are the
/// process's (mean_dist_mm, var_dist_mm), mm.
struct InputModel {
  SpacingKind Spacing = SpacingKind::WholeMm;
  /// Normal: σ before the bounds mean ± variation, mm; above 0.
  double SigmaMm = 0;
  /// Bunched: the mean number of items in a group, at least 1.
  double GroupSize = 1;
  /// Bunched: the distance between neighbours within a group, mm; above 0,
  /// below the mean.
  double GroupGapMm = 0;
  /// The share of places left empty, from 0 to kMaxMissingShare.
  double MissingShare = 0;
  bool operator==(const InputModel&) const = default;
  /// The spacing can be a fraction of a mm: a physical line's alone.
  bool RealValued() const { return Spacing != SpacingKind::WholeMm; }
};

/// How each item's length is had on a physical line.
enum class LengthKind : std::uint8_t { Line, Uniform, Normal };
struct LengthModel {
  LengthKind Kind = LengthKind::Line;  ///< Line: every item the line's item_length_mm
  double MinMm = 0;                    ///< Uniform, Normal: the bounds, mm
  double MaxMm = 0;
  double SigmaMm = 0;                  ///< Normal: σ around the bounds' middle, mm
  bool operator==(const LengthModel&) const = default;
};

/// Throws InputModelError naming the first parameter that has no meaning
/// with `meanMm` and `varMm` (the designed mean and variation, mm).
void CheckInputModel(const InputModel& m, double meanMm, double varMm);
void CheckLengthModel(const LengthModel& m);

/// The mean and the standard deviation a model's spacing has (with the
/// bounds taken into account), mm; without missing places.
struct Moments {
  double MeanMm = 0;
  double SigmaMm = 0;
};
Moments SpacingMoments(const InputModel& m, double meanMm, double varMm);
Moments LengthMoments(const LengthModel& m, double lineLengthMm);

namespace inputdraw {

inline constexpr double kTwoPow31 = 2147483648.0;

/// A uniform number in (0, 1) from one whole number.
template <class Next>
double Unit(Next& next) {
  return (static_cast<double>(next()) + 0.5) / kTwoPow31;
}

/// A standard normal from two numbers (Box and Muller, the cosine branch, so
/// every try takes the same two and nothing is kept between draws).
template <class Next>
double StandardNormal(Next& next) {
  const double u1 = Unit(next);
  const double u2 = Unit(next);
  return std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
}

/// Tries of a bounded normal before it takes the bound: at the narrowest
/// bounds the checks allow (half a σ) all of them miss once in 10^13 draws;
/// bounds the checks refuse (set by hand) still end.
inline constexpr int kMaxNormalTries = 64;

/// Normal around `mid` with `sigma`, drawn again until within mid ± `half`.
/// A clipped draw would pile the tail onto the bounds, a spike of items at
/// exactly the shortest distance that no line shows.
template <class Next>
double BoundedNormal(double mid, double sigma, double half, Next& next) {
  if (!(half > 0)) return mid;
  double z = 0;
  for (int i = 0; i < kMaxNormalTries; ++i) {
    z = StandardNormal(next) * sigma;
    if (std::fabs(z) <= half) return mid + z;
  }
  return mid + std::copysign(half, z);
}

}  // namespace inputdraw

/// The distance from the place before to the next, mm.
template <class Next>
double DrawSpacingMm(const InputModel& m, std::int32_t meanMm, std::int32_t varMm, Next& next) {
  using namespace inputdraw;
  switch (m.Spacing) {
    case SpacingKind::WholeMm: {
      // Both ends included, so the spacings average to the mean set; leaving
      // one end out would pull that average half a millimetre off it.
      const std::int32_t r = varMm > 0 ? next() % (2 * varMm + 1) : 0;
      return meanMm + r - varMm;
    }
    case SpacingKind::Uniform:
      return varMm > 0 ? meanMm - varMm + 2.0 * varMm * Unit(next) : meanMm;
    case SpacingKind::Normal:
      return BoundedNormal(meanMm, m.SigmaMm, varMm, next);
    case SpacingKind::Bunched: {
      // A place opens a group with probability 1 / size; the gap before a
      // group is the in-group gap and an exponential whose mean keeps the
      // overall mean: size x (mean - gap).
      // A mean at or below the gap (set by hand; the checks refuse it) leaves
      // every distance the gap.
      const double open = 1.0 / m.GroupSize;
      if (open < 1.0 && Unit(next) >= open) return m.GroupGapMm;
      return m.GroupGapMm - m.GroupSize * std::max(meanMm - m.GroupGapMm, 0.0) * std::log(Unit(next));
    }
  }
  return meanMm;
}

/// Whether the next place stays empty; draws only with a share above 0.
template <class Next>
bool DrawMissing(const InputModel& m, Next& next) {
  return m.MissingShare > 0 && inputdraw::Unit(next) < m.MissingShare;
}

/// An entering item's length, mm: the line's, or drawn.
template <class Next>
double DrawLengthMm(const LengthModel& m, double lineLengthMm, Next& next) {
  using namespace inputdraw;
  switch (m.Kind) {
    case LengthKind::Line: return lineLengthMm;
    case LengthKind::Uniform: return m.MinMm + (m.MaxMm - m.MinMm) * Unit(next);
    case LengthKind::Normal:
      return BoundedNormal(0.5 * (m.MinMm + m.MaxMm), m.SigmaMm, 0.5 * (m.MaxMm - m.MinMm), next);
  }
  return lineLengthMm;
}

/// One place of a recorded input: its distance from the place before, mm,
/// whether it stays empty, and the length of the item there, mm (NaN: the
/// length model's).
struct InputPlace {
  double SpacingMm = 0;
  bool Missing = false;
  double LengthMm = std::numeric_limits<double>::quiet_NaN();
  InputPlace() = default;
  /// An item at a whole-mm distance, as a one-column trace gives it.
  InputPlace(std::int32_t spacingMm) : SpacingMm(spacingMm) {}  // NOLINT(google-explicit-constructor)
  InputPlace(double spacingMm, bool missing, double lengthMm)
      : SpacingMm(spacingMm), Missing(missing), LengthMm(lengthMm) {}
};
