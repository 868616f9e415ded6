/*
 * Turns a rate in items per minute into the conveyor speed that gives it at the items' distance.
 * Only a whole speed within the bounds is accepted; anything else throws a UsageError that offers
 * rates which would work.
 */
#include "batch/rates.h"

#include <cmath>
#include <string>

#include "batch/number_text.h"
#include "batch/parse.h"
#include "sim/fields.h"

namespace batch {

std::int32_t SpeedForRate(double ratePerMin, std::int32_t distanceMm, const char* option, std::int32_t minSpeed,
                          std::int32_t maxSpeed) {
  const double speed = ratePerMin * distanceMm / 1000.0;
  const double whole = std::round(speed);
  // The way back from speed to rate, rounded to three decimals for the message.
  const auto rateOf = [distanceMm](double v) { return Num(std::round(v * 1000.0 / distanceMm * 1000) / 1000); };
  const std::string at = std::string(option) + ": " + Num(ratePerMin) + " items/min at " + std::to_string(distanceMm) +
                         " mm needs " + Num(std::round(speed * 1000) / 1000) + " m/min";
  if (whole < minSpeed || whole > maxSpeed)
    throw UsageError(at + ", outside " + std::to_string(minSpeed) + " to " + std::to_string(maxSpeed) +
                     " m/min; give " + rateOf(minSpeed) + " to " + rateOf(maxSpeed) + " items/min");
  // The speed fields hold whole m/min; a rounded speed would be another rate.
  if (std::fabs(speed - whole) > 1e-9 * std::max(1.0, speed)) {
    // 45 items/min at 250 mm needs 11.25 m/min, so 11 (44 items/min) and 12 (48) are offered. The
    // bounds keep both in range: a speed of 0.7 with minimum 1 offers 1, not 0.
    const double lo = std::max<double>(minSpeed, std::floor(speed)), hi = std::min<double>(maxSpeed, std::ceil(speed));
    throw UsageError(at + ", and the speed is a whole number of m/min; give " + rateOf(lo) + " (" + Num(lo) +
                     " m/min) or " + rateOf(hi) + " items/min (" + Num(hi) + " m/min)");
  }
  return static_cast<std::int32_t>(whole);
}

// Reads the distances from the settings, so they must be final before this call. A rate not given
// leaves its speed as it is.
void ApplyRates(RunOptions& o, const std::optional<double>& inRatePerMin, const std::optional<double>& outRatePerMin) {
  if (inRatePerMin) {
    const FieldBounds b = FieldOf(FieldId::InVel).Bounds;
    // A rate above 0 needs a moving conveyor.
    o.Settings.InVel = SpeedForRate(*inRatePerMin, o.Settings.MeanD, "--in-rate", static_cast<std::int32_t>(std::max<std::int64_t>(1, b.Min)),
                                    static_cast<std::int32_t>(b.Max));
  }
  if (outRatePerMin) {
    const FieldBounds b = FieldOf(FieldId::OutVel).Bounds;
    o.Settings.OutVel = SpeedForRate(*outRatePerMin, o.Settings.OutDist, "--out-rate",
                                     static_cast<std::int32_t>(std::max<std::int64_t>(1, b.Min)),
                                     static_cast<std::int32_t>(b.Max));
  }
}

}  // namespace batch
