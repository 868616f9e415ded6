/*
 * Sets up a simulation from a run's options and answers two small questions about a run: its stop
 * reason as text, and whether item lengths differ.
 */
#include "analysis/run.h"

#include <algorithm>
#include <cmath>

namespace batch {

const char* StopReasonName(StopReason r) {
  switch (r) {
    case StopReason::Duration: return "duration";
    case StopReason::Items: return "items";
    case StopReason::TraceEnd: return "trace-end";
    case StopReason::Stalled: return "stalled";
  }
  return "unknown";
}

bool RunOptions::LengthsVary() const {
  // One finite length in the trace is enough; NaN entries leave the length to the model.
  return Lengths.Kind != LengthKind::Line ||
         std::any_of(TraceLengthsMm.begin(), TraceLengthsMm.end(), [](double mm) { return std::isfinite(mm); });
}

void StartUpRun(Simulation& sim, const RunOptions& o) {
  sim.StartUp(o.Settings);
  sim.SetContact(o.Contact);
  if (o.Line) sim.UseLine(*o.Line);
  if (o.Flights.Set()) {
    sim.SimMotion->FlightPitchMm = o.Flights.PitchMm;
    sim.SimMotion->FlightPhaseMm = o.Flights.PhaseMm;
  }
  sim.Input = o.Input;
  sim.Lengths = o.Lengths;
}

}  // namespace batch
