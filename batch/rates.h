#pragma once
/// Settings given as rates: items per minute turned into the conveyor speed
/// that carries them at the set distance.

#include <cstdint>
#include <optional>

#include "analysis/run.h"

namespace batch {

/// The whole speed in m/min that moves one item per `distanceMm` at
/// `ratePerMin` items per minute (rate x distance / 1000). Throws UsageError,
/// naming `option` and the nearest rates whole speeds give, when none gives
/// it exactly or the speed leaves [minSpeed, maxSpeed].
std::int32_t SpeedForRate(double ratePerMin, std::int32_t distanceMm, const char* option, std::int32_t minSpeed,
                          std::int32_t maxSpeed);

/// --in-rate sets the input speed from the mean input distance, --out-rate the
/// output speed from the output distance. Throws UsageError.
void ApplyRates(RunOptions& o, const std::optional<double>& inRatePerMin, const std::optional<double>& outRatePerMin);

}  // namespace batch
