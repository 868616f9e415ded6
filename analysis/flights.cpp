#include "analysis/flights.h"

#include <algorithm>
#include <cmath>

namespace batch {

double LongestItemMm(const LineDescription& line, const LengthModel& lengths) {
  return lengths.Kind == LengthKind::Line ? line.ItemLengthMm : lengths.MaxMm;
}

FlightTarget FlightsOf(const LineDescription& line, const LengthModel& lengths) {
  if (!(line.FlightPitchMm > 0)) return {};
  const double pitch = line.FlightPitchMm;
  // Items longer than the pitch fit no flight: the tolerance is then 0 and the run says so.
  return {pitch, line.FlightPhaseMm,
          line.FlightToleranceMm.value_or(std::max(0.0, (pitch - LongestItemMm(line, lengths)) / 2))};
}

FlightLanding FlightMeter::Land(double atMm, bool counted) {
  FlightLanding l;
  const double k = std::round((atMm - t_.PhaseMm) / t_.PitchMm);
  l.Flight = static_cast<std::int64_t>(k);
  l.OffsetMm = t_.PhaseMm + k * t_.PitchMm - atMm;
  // Items leave in order, so a flight at or before the newest taken one is
  // occupied or would need the item ahead passed.
  const bool taken = anyTaken_ && l.Flight <= lastTaken_;
  l.InFlight = std::fabs(l.OffsetMm) <= t_.ToleranceMm && !taken;
  if (l.InFlight) {
    anyTaken_ = true;
    lastTaken_ = l.Flight;
  }
  if (counted) {
    if (!anyCounted_) firstCounted_ = l.Flight;
    if (!anyCounted_ || l.Flight > lastCounted_) lastCounted_ = l.Flight;
    anyCounted_ = true;
    if (l.InFlight) {
      ++inFlight_;
    } else {
      ++missed_;
      if (taken && std::fabs(l.OffsetMm) <= t_.ToleranceMm) ++doubles_;
    }
  }
  return l;
}

std::uint64_t FlightMeter::EmptyFlights() const {
  if (!anyCounted_) return 0;
  const auto span = static_cast<std::uint64_t>(lastCounted_ - firstCounted_ + 1);
  return span > inFlight_ ? span - inFlight_ : 0;
}

}  // namespace batch
