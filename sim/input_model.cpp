/*
 * Refuses arrival models whose parameters make no sense, and gives the mean and standard deviation
 * of the distances and lengths the drawing templates produce. The checks throw at the first bad
 * parameter, with a message that names the option and its value. The moment functions check
 * nothing and divide by σ or the group size, so a model has to pass its check before its moments
 * mean anything.
 */
#include "sim/input_model.h"

#include <sstream>

namespace {

std::string Num(double v) {
  std::ostringstream s;
  s.precision(10);
  s << v;
  return s.str();
}

/// σ of a normal of σ 1 kept within ±a (drawn again outside).
double TruncatedSigma(double a) {
  // phi is the normal density at the bound and mass the share of draws within ±a; cutting the
  // tails lowers the variance from 1 to 1 - 2 a phi / mass. For a = 1 that is 1 - 2 x 0.2420 /
  // 0.6827 = 0.291, so σ 0.540. a must be above 0, since 0 gives 0 / 0.
  const double phi = std::exp(-0.5 * a * a) / std::sqrt(2 * 3.141592653589793);
  const double mass = std::erf(a / std::sqrt(2.0));
  return std::sqrt(1 - 2 * a * phi / mass);
}

/// Fewer than about four tries in ten would land within bounds narrower than
/// half a σ each side: the model is then a uniform in all but name.
constexpr double kLeastHalfOverSigma = 0.5;

}  // namespace

void CheckInputModel(const InputModel& m, double meanMm, double varMm) {
  // Written as a negated range so that NaN, which fails both comparisons, is refused too.
  if (!(m.MissingShare >= 0 && m.MissingShare <= kMaxMissingShare))
    throw InputModelError("--missing-share: " + Num(m.MissingShare) + " is no share from 0 to " +
                          Num(kMaxMissingShare) + " (1 would leave every place empty)");
  switch (m.Spacing) {
    case SpacingKind::WholeMm:
    case SpacingKind::Uniform: return;
    case SpacingKind::Normal:
      if (!(m.SigmaMm > 0) || !std::isfinite(m.SigmaMm))
        throw InputModelError("--input-sigma: " + Num(m.SigmaMm) +
                              " mm gives no spread to a normal; give a σ above 0 (one fixed distance is the "
                              "uniform with --var-dist 0)");
      if (varMm < kLeastHalfOverSigma * m.SigmaMm)
        throw InputModelError("--input-sigma: " + Num(m.SigmaMm) + " mm is more than twice --var-dist " + Num(varMm) +
                              " mm, the bounds mean ± variation the normal is drawn within; most draws would "
                              "fall outside them");
      return;
    case SpacingKind::Bunched:
      if (!(m.GroupSize >= 1) || !(m.GroupSize <= 1e6))
        throw InputModelError("--group-size: " + Num(m.GroupSize) + " is no mean number of items from 1 to 1000000");
      if (!(m.GroupGapMm > 0) || !(m.GroupGapMm < meanMm))
        throw InputModelError("--group-gap: " + Num(m.GroupGapMm) + " mm is not above 0 and below --mean-dist " +
                              Num(meanMm) + " mm, which the groups and the gaps between them average to");
      return;
  }
}

void CheckLengthModel(const LengthModel& m) {
  if (m.Kind == LengthKind::Line) return;
  if (!(m.MinMm >= 0) || !std::isfinite(m.MaxMm) || !(m.MaxMm <= 1e6))
    throw InputModelError("--item-length: the lengths " + Num(m.MinMm) + " to " + Num(m.MaxMm) +
                          " mm are not within 0 to 1000000 mm");
  if (m.MinMm > m.MaxMm)
    throw InputModelError("--item-length: MIN " + Num(m.MinMm) + " mm is above MAX " + Num(m.MaxMm) + " mm");
  if (m.Kind == LengthKind::Normal) {
    if (!(m.SigmaMm > 0) || !std::isfinite(m.SigmaMm))
      throw InputModelError("--item-length: a σ of " + Num(m.SigmaMm) +
                            " mm gives no spread to a normal; give one above 0, or MIN:MAX for a uniform");
    if (0.5 * (m.MaxMm - m.MinMm) < kLeastHalfOverSigma * m.SigmaMm)
      throw InputModelError("--item-length: a σ of " + Num(m.SigmaMm) + " mm is more than MAX - MIN (" +
                            Num(m.MaxMm - m.MinMm) + " mm); most draws would fall outside the bounds");
  }
}

Moments SpacingMoments(const InputModel& m, double meanMm, double varMm) {
  switch (m.Spacing) {
    // The 2v + 1 whole values have the variance v(v + 1) / 3, slightly more than the real
    // uniform's v² / 3: σ 58.0 against 57.7 mm for a variation of 100.
    case SpacingKind::WholeMm: return {meanMm, std::sqrt(varMm * (varMm + 1) / 3)};
    case SpacingKind::Uniform: return {meanMm, varMm / std::sqrt(3.0)};
    case SpacingKind::Normal: return {meanMm, m.SigmaMm * TruncatedSigma(varMm / m.SigmaMm)};
    case SpacingKind::Bunched: {
      // q is the chance that a place opens a group, e the mean of the exponential then added to
      // the gap. Mean 300, gap 50 and size 4 give q 0.25 and e 1000, so the mean is 50 + 0.25 x
      // 1000 = 300 and σ is 1000 x √0.4375 = 661 mm.
      const double q = 1 / m.GroupSize, e = m.GroupSize * (meanMm - m.GroupGapMm);
      return {meanMm, e * std::sqrt(q * (2 - q))};
    }
  }
  return {meanMm, 0};
}

Moments LengthMoments(const LengthModel& m, double lineLengthMm) {
  const double mid = 0.5 * (m.MinMm + m.MaxMm), half = 0.5 * (m.MaxMm - m.MinMm);
  switch (m.Kind) {
    case LengthKind::Line: return {lineLengthMm, 0};
    case LengthKind::Uniform: return {mid, half / std::sqrt(3.0)};
    case LengthKind::Normal: return {mid, m.SigmaMm * TruncatedSigma(half / m.SigmaMm)};
  }
  return {lineLengthMm, 0};
}
