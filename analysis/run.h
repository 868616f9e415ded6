#pragma once
/// One run of the simulation as the batch tool and the window measure it: its
/// options and what it gives back (one record per item and the summary). The
/// batch tool's driver is batch/runner.h.
///
/// Units follow the window: distances mm, speeds m/min, simulation time ms
/// inside the driver and seconds in every report.

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "analysis/drive_meter.h"
#include "analysis/flights.h"
#include "analysis/stats.h"
#include "sim/line.h"
#include "sim/simulation.h"

namespace batch {

/// Item length: two items whose pitch is below it overlap, mm.
inline constexpr double kItemLengthMm = 70.0;

/// The default warm-up ends once this many times as many items have left as
/// were on the line when the first one left, that item included. The roll
/// speeds need that long to find their level: at the start-up settings the
/// line holds about 20 items, and Roll 1's mean speed over many seeds climbs
/// from 43 to within a tenth of its later 58 m/min in about 170 s, the
/// warm-up's length there.
inline constexpr std::uint64_t kWarmupLineFulls = 20;

struct RunOptions;
/// The window's start-up on `o`'s settings, then `o`'s physical line if it has one.
void StartUpRun(Simulation& sim, const RunOptions& o);

/// Everything one run needs. Values are taken as they are: the command line
/// checks them against their bounds before they get here.
struct RunOptions {
  SimSettings Settings;
  int PanelWidth = 992;  ///< px
  int PanelHeight = 89;  ///< px
  /// Simulated seconds to run; unset means no time limit.
  std::optional<double> DurationS;
  /// Stop once this many items have left after the warm-up; unset means no limit.
  std::optional<std::uint64_t> Items;
  /// Seconds excluded from the statistics; unset means the default warm-up
  /// (kWarmupLineFulls).
  std::optional<double> WarmupS;
  std::uint32_t Seed = 1;
  /// The nominal profile was chosen (given or swept): the reports and the
  /// command line name it, as they name any plan but the linear one. The
  /// designed linear plan, unchosen, leaves them as they were before the
  /// profile could be chosen.
  bool ProfileChosen = false;
  /// Recorded spacings in mm, used in order instead of the random draw.
  std::optional<std::vector<std::int32_t>> Trace;
  /// Beside Trace, one a line when some line gives more than a distance
  /// (else empty): the length of the item at that place, mm (NaN: the length
  /// model's), and whether the place stays empty (1).
  std::vector<double> TraceLengthsMm;
  std::vector<std::uint8_t> TraceEmpty;
  /// The random draw of the places and the items' lengths (sim/input_model.h);
  /// the designed whole-mm draw and the line's length unless set.
  InputModel Input;
  LengthModel Lengths;
  std::vector<double> TolerancesMm{1.0, 5.0};
  /// Without a time limit the run stops when no item has left for this long, so
  /// a line that cannot pass items does not run forever, s. Unset: an hour, or
  /// twenty crossings of the line at its slowest planned speed if that is longer.
  /// A run bounded by --items counts only items that leave with a follower,
  /// the ones it can measure.
  std::optional<double> StallS;
  /// The physical line the run is on (its own geometry, cycle, process,
  /// drives and grip); unset: the designed line of the panel and the ratios.
  /// Settings then holds the line's process values, as they run.
  std::optional<LineDescription> Line;
  /// The physical line's items as bodies that come into contact
  /// (Simulation::SetContact); false, as points, only to measure what contact
  /// costs: no option of the batch tool or the window sets it.
  bool Contact = true;
  /// Flights on Last to land the items in (a physical line); unset: none.
  FlightTarget Flights;
  /// The items' lengths differ: drawn (Lengths) or given by the trace.
  bool LengthsVary() const;
  /// Keep every item's record in RunResult::Items. Off, the memory of a run
  /// does not grow with its length; the records still reach the ItemSink.
  bool KeepItems = false;
};

/// One item's road through the line, by entry number (0 is the first).
struct ItemRecord {
  double EntryMs = 0;
  /// The spacing drawn at its arrival (distance to its follower), mm; NaN for
  /// the last item of a trace, which has no follower.
  double InputMm = std::numeric_limits<double>::quiet_NaN();
  double ExitMs = std::numeric_limits<double>::quiet_NaN();  ///< NaN while on the line
  /// Distance to its follower as it left, mm; NaN when no follower had entered.
  double OutputMm = std::numeric_limits<double>::quiet_NaN();
  bool Left = false;
  bool Measured = false;   ///< left after the warm-up, with a follower
  /// Its follower got ahead of it at some tick, or as it left: the line model
  /// lets items pass through each other, and its output distance is then no
  /// distance between two items in a row.
  bool Passed = false;
  /// Items that are bodies only: it was touching the item ahead of it as that
  /// one left the line, so the two go on in contact; the distance between
  /// them is the output distance of the item ahead.
  bool LeftInContact = false;
  /// Along the line, mm; the distances are from centre to centre whatever it is.
  double LengthMm = std::numeric_limits<double>::quiet_NaN();
  /// A run with flights, once it left: the nearest flight, the offset of its
  /// centre from that flight's (mm, > 0 ahead of it), and whether it landed in it.
  std::int64_t Flight = 0;
  double FlightOffsetMm = std::numeric_limits<double>::quiet_NaN();
  bool InFlight = false;
};

struct RollStats {
  std::string Name;
  double LengthM = std::numeric_limits<double>::quiet_NaN();  ///< along the line, from the panel's layout
  double MinSpeed = std::numeric_limits<double>::quiet_NaN();  ///< m/min
  double MaxSpeed = std::numeric_limits<double>::quiet_NaN();  ///< m/min
  bool Backwards = false;  ///< ran below 0 m/min at some tick
  // Driven rolls only: the offset against the next roll, recovered from the
  // speeds at every tick (speed - next roll's speed + VelStep).
  double OffsetPeakMMin = std::numeric_limits<double>::quiet_NaN();     ///< largest |offset|
  double OffsetRatePeakMMinS = std::numeric_limits<double>::quiet_NaN();  ///< largest |change| per second
  std::uint64_t SpeedViolationTicks = 0;  ///< ticks with |offset| above Max Vel
  std::uint64_t AccViolationTicks = 0;    ///< ticks whose change of offset is above Max Acc times the step
};

/// Why the run ended. Stalled: without --duration, nothing left the line (or,
/// for --items, nothing that could be measured) for the stall time.
enum class StopReason { Duration, Items, TraceEnd, Stalled };
const char* StopReasonName(StopReason r);

struct Summary {
  StopReason Stopped = StopReason::Duration;
  double SimTimeS = 0;        ///< clock at the end
  double WarmupEndS = std::numeric_limits<double>::quiet_NaN();  ///< NaN: never ended
  double MeasuredSpanS = 0;
  std::uint64_t ItemsEntered = 0;
  std::uint64_t ItemsLeft = 0;
  std::uint64_t ItemsOnLine = 0;
  // Over the measured span.
  SampleStats Input;   ///< drawn spacings of the measured items, mm
  SampleStats Output;  ///< output distances of the measured items, mm
  /// Lengths of the measured items, mm (a physical line's differ when drawn or traced).
  SampleStats Lengths;
  ErrorStats Error;
  double ThroughputIn = 0;   ///< items/min entering over the measured span
  double ThroughputOut = 0;  ///< items/min leaving over the measured span
  std::uint64_t Corrections = 0;
  std::uint64_t SpeedLimited = 0;
  std::uint64_t AccLimited = 0;
  // Over the whole run.
  std::vector<RollStats> Rolls;  ///< First, the driven rolls, Last
  bool AnyBackwards = false;
  /// Smallest pitch of two neighbouring items anywhere on the line, mm; NaN
  /// when two items were never on the line together.
  double MinDistanceMm = std::numeric_limits<double>::quiet_NaN();
  /// Pairs of neighbours that came closer than an item length, each time it began.
  std::uint64_t Touches = 0;
  /// Places left empty where an item was due, whole run.
  std::uint64_t EmptyPlaces = 0;
  // Over the whole run, every driven roll: the limits as the offsets kept them.
  std::uint64_t SpeedViolationTicks = 0;  ///< ticks at which some roll's |offset| was above Max Vel
  double SpeedViolationPeakMMin = 0;      ///< largest |offset| at such a tick; 0 without one
  std::uint64_t AccViolationTicks = 0;    ///< ticks at which some roll's offset changed faster than Max Acc
  double AccViolationPeakMMinS = 0;       ///< largest change per second at such a tick; 0 without one
  // Over the measured items: how they sit on the output pitch grid.
  /// Per tolerance (mm): the share within it of a whole multiple (at least 1) of the output distance.
  std::vector<std::pair<double, double>> PitchWithin;
  /// Output distances of about k pitches leave k - 1 slots empty; their sum.
  std::uint64_t EmptySlots = 0;
  /// A run with flights (Flights set): the items that left after the warm-up,
  /// landed in a flight or not (Doubles: in a flight another had taken), the
  /// share landed, and the flights left empty between the first and the last.
  FlightTarget Flights;
  std::uint64_t InFlight = 0, FlightMisses = 0, FlightDoubles = 0, EmptyFlights = 0;
  double InFlightShare = std::numeric_limits<double>::quiet_NaN();
  /// Times an item's follower got ahead of it (the line model lets items pass
  /// through each other), each time it began; whole run.
  std::uint64_t Overtakes = 0;
  /// The measured items that were passed, and the figures without them.
  std::uint64_t MeasuredPassed = 0;
  SampleStats OutputUnpassed;
  ErrorStats ErrorUnpassed;
  /// Stalled with items leaving, but none with a follower to measure against.
  bool NothingMeasurable = false;
  double StallS = 0;  ///< the stall time in force, s
  /// Items that are bodies (a physical line), whole run: pairs that came into
  /// contact, each time it began; the time pairs spent in contact, summed
  /// over the pairs (s); the items that took part in some contact; the
  /// arrivals put at contact because their distance was shorter than that;
  /// the items that left in contact with the one ahead (ItemRecord).
  bool Contact = false;
  std::uint64_t Contacts = 0;
  double ContactS = 0;
  std::uint64_t ItemsInContact = 0;
  std::uint64_t InputsAtContact = 0;
  std::uint64_t LeftInContact = 0;
  /// On a physical line, each drive's figures, First to Last, and the run's;
  /// empty on the designed line.
  std::vector<DriveFigures> Drives;
  DriveFigures DriveRun;
};

struct RunResult {
  Summary Sum;
  std::vector<ItemRecord> Items;  ///< by entry number; only with RunOptions::KeepItems
};

/// Receives every item's record once it is final: as the item leaves, and at
/// the end of the run for the items still on the line, in entry order.
/// `number` counts from 1.
using ItemSink = std::function<void(std::uint64_t number, const ItemRecord& item)>;

}  // namespace batch
