#pragma once
/// Headless runs of the simulation for the batch tool: the options of one run,
/// the driver that ticks Simulation exactly as the window's timer does, the
/// statistics of the spacing, and the CSV and JSON writers.
///
/// Units follow the window: distances mm, speeds m/min, simulation time ms
/// inside the driver and seconds in every report.

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "sim/simulation.h"

namespace batch {

/// Item length: two items whose pitch is below it overlap, mm.
inline constexpr double kItemLengthMm = 70.0;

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
  /// Seconds excluded from the statistics; unset means until the first item has left.
  std::optional<double> WarmupS;
  std::uint32_t Seed = 1;
  /// Recorded spacings in mm, used in order instead of the random draw.
  std::optional<std::vector<std::int32_t>> Trace;
  std::vector<double> TolerancesMm{1.0, 5.0};
  /// Without a time limit the run stops when no item has left for this long, so
  /// a line that cannot pass items does not run forever, s. Unset: an hour, or
  /// twenty crossings of the line at its slowest planned speed if that is longer.
  std::optional<double> StallS;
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
  bool Touching = false;   ///< its follower is closer than an item length (driver state)
};

/// count/mean/standard deviation (n - 1)/min/max; the moments are NaN for no sample.
struct SampleStats {
  std::uint64_t Count = 0;
  double Mean = std::numeric_limits<double>::quiet_NaN();
  double Std = std::numeric_limits<double>::quiet_NaN();
  double Min = std::numeric_limits<double>::quiet_NaN();
  double Max = std::numeric_limits<double>::quiet_NaN();
};
SampleStats Describe(const std::vector<double>& values);

/// The p-th percentile (0..100) by linear interpolation between closest ranks;
/// `sorted` ascending. NaN for an empty sample.
double Percentile(const std::vector<double>& sorted, double p);

struct ErrorStats {
  double Rms = std::numeric_limits<double>::quiet_NaN();
  double MeanAbs = std::numeric_limits<double>::quiet_NaN();
  double P50 = std::numeric_limits<double>::quiet_NaN();  ///< of |error|
  double P95 = std::numeric_limits<double>::quiet_NaN();
  double P99 = std::numeric_limits<double>::quiet_NaN();
  /// Per tolerance (mm): the share (0..1) of items with |error| <= tolerance.
  std::vector<std::pair<double, double>> Within;
};
/// Errors are output distance minus target, mm.
ErrorStats DescribeErrors(const std::vector<double>& errors, const std::vector<double>& tolerancesMm);

struct RollStats {
  std::string Name;
  double MinSpeed = std::numeric_limits<double>::quiet_NaN();  ///< m/min
  double MaxSpeed = std::numeric_limits<double>::quiet_NaN();  ///< m/min
  bool Backwards = false;  ///< ran below 0 m/min at some tick
};

/// Why the run ended.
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
};

struct RunResult {
  Summary Sum;
  std::vector<ItemRecord> Items;  ///< by entry number
};

/// Called after every tick with the clock (ms), every roll's speed (m/min) and
/// the rolls' names, both First to Last.
using SpeedSink =
    std::function<void(double simTimeMs, const std::vector<double>& speeds, const std::vector<std::string>& names)>;
/// Called now and then with the share of the run done (0..1).
using ProgressFn = std::function<void(double fraction)>;

/// Runs one simulation: Seed, StartUp, Start, then Tick until a stop rule
/// holds; the statistics follow. Each call owns its own Simulation, so
/// calls on different threads do not meet.
RunResult Run(const RunOptions& opt, const SpeedSink& speeds = {}, const ProgressFn& progress = {});

/// Shortest text that reads back as the same value; "" for NaN and infinities.
std::string Num(double v);

/// Header and one row per item: number, entry time (s), input distance, exit
/// time (s), output distance, error (mm), whether it counts in the statistics.
void WriteItemsCsv(std::ostream& out, const RunResult& r, double targetMm);
/// The roll speeds file: time (s) and every roll's speed, one row per tick or
/// at the first tick of every `sampleMs` of simulated time (0: every tick).
class SpeedsCsv {
 public:
  /// `out` is not owned and must outlive the writer.
  SpeedsCsv(std::ostream& out, double sampleMs) : out_(out), sampleMs_(sampleMs) {}
  /// Writes the header on the first call; the names are the line's, First to Last.
  void Add(double simTimeMs, const std::vector<double>& speeds, const std::vector<std::string>& rollNames);

 private:
  std::ostream& out_;
  double sampleMs_;
  double nextMs_ = 0;
  bool header_ = false;
};

/// Roll speeds over time thinned for a picture: each bucket holds the lowest
/// and highest speed of every roll over a run of consecutive ticks. The bucket
/// length doubles whenever the count passes twice `maxBuckets`.
class SpeedEnvelope {
 public:
  explicit SpeedEnvelope(std::size_t maxBuckets = 1500) : max_(maxBuckets) {}
  void Add(double simTimeMs, const std::vector<double>& speeds);

  struct Bucket {
    double StartMs = 0, EndMs = 0;
    std::vector<double> Min, Max;  ///< m/min, one per roll
    std::size_t Ticks = 0;
  };
  std::vector<Bucket> Buckets;
  std::size_t TicksPerBucket = 1;

 private:
  std::size_t max_;
};

/// The settings and the summary as one JSON object.
void WriteJson(std::ostream& out, const RunOptions& opt, const Summary& s);
/// The settings and the summary as an aligned table for people.
void WriteTable(std::ostream& out, const RunOptions& opt, const Summary& s);

/// The columns of one sweep row after the swept parameters, and the row itself.
std::vector<std::string> SweepColumns(const std::vector<double>& tolerancesMm);
std::vector<std::string> SweepValues(const Summary& s);

}  // namespace batch
