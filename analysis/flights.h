#pragma once
/// Flights on the output conveyor: which flight each leaving item lands in
/// and the counts of the run. The run meter owns one on a run with flights.

#include <cstdint>

#include "sim/input_model.h"
#include "sim/line.h"

namespace batch {

/// Flights fixed to Last at `PitchMm`; flight k's centre passes the point
/// where items leave Last when Last has run PhaseMm + k x PitchMm since the
/// line started. PitchMm 0: no flights (the output target is a distance).
struct FlightTarget {
  double PitchMm = 0;      ///< mm; 0: no flights
  double PhaseMm = 0;      ///< mm, in [0, PitchMm)
  double ToleranceMm = 0;  ///< mm, at most PitchMm / 2
  bool Set() const { return PitchMm > 0; }
};

/// The longest item on `line` whose lengths `lengths` gives (the line's own
/// or drawn), mm.
double LongestItemMm(const LineDescription& line, const LengthModel& lengths);
/// The flights of `line`, its tolerance unset being half the pitch less half
/// the longest item; none when the line has none.
FlightTarget FlightsOf(const LineDescription& line, const LengthModel& lengths);

/// Where one item landed.
struct FlightLanding {
  std::int64_t Flight = 0;  ///< the nearest flight's number
  double OffsetMm = 0;      ///< item centre - flight centre along the travel, mm (> 0: ahead of it)
  bool InFlight = false;    ///< within the tolerance and the first in that flight
};

class FlightMeter {
 public:
  explicit FlightMeter(const FlightTarget& t) : t_(t) {}
  /// An item whose centre passed the leaving point when Last had run `atMm`;
  /// items come in the order they leave. `counted`: after the warm-up, into
  /// the figures; every item takes its flight either way.
  FlightLanding Land(double atMm, bool counted);

  const FlightTarget& Target() const { return t_; }
  std::uint64_t InFlight() const { return inFlight_; }
  /// Items counted that landed in no flight: off its centre by more than the
  /// tolerance, or in a flight an item before had taken (Doubles).
  std::uint64_t Missed() const { return missed_; }
  std::uint64_t Doubles() const { return doubles_; }
  /// Flights from the first counted item's to the last one's with no item in them.
  std::uint64_t EmptyFlights() const;

 private:
  FlightTarget t_;
  bool anyTaken_ = false;
  std::int64_t lastTaken_ = 0;  ///< the newest flight an item landed in
  bool anyCounted_ = false;
  std::int64_t firstCounted_ = 0, lastCounted_ = 0;
  std::uint64_t inFlight_ = 0, missed_ = 0, doubles_ = 0;
};

}  // namespace batch
