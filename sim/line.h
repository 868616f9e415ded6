#pragma once
/// A physical line: its geometry in millimetres, its control cycle, the
/// process it runs and what each roll's drive and the product's grip allow,
/// independent of any drawing of it. Its keys and their bounds are listed
/// here once; the line file (analysis/line_file.h, docs/formats.md "Line
/// files") reads and writes them by this list, and CheckLine holds any
/// description to them, so every bad value gets a message naming its key.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "motion/drive.h"

/// A bad line description; the message names the key.
class LineError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct LineDescription {
  static constexpr int kFormat = 1;        ///< the `format` this program reads and writes
  static constexpr std::size_t kMaxRolls = 9;  ///< driven rolls, as the window's field allows
  static constexpr std::size_t kMaxSensors = 1000;

  double CycleMs = 25;                     ///< speeds and corrections are decided once a cycle, ms
  double FirstLengthMm = 825;              ///< input conveyor, mm
  std::vector<double> RollLengthsMm{1100, 1100, 1100};  ///< each driven roll, upstream first, mm
  double LastLengthMm = 825;               ///< output conveyor, mm
  double ItemLengthMm = 70;                ///< along the line, mm; 0: a point
  // The process and the neighbour limits: whole numbers within their fields' bounds.
  double MeanDistMm = 300;                 ///< mean input distance, mm
  double VarDistMm = 100;                  ///< maximum input variation, mm; at most MeanDistMm - 1
  double InSpeedMMin = 45;                 ///< input conveyor, m/min
  double OutDistMm = 200;                  ///< target output distance, mm
  double OutSpeedMMin = 30;                ///< output conveyor, m/min, above 0
  double MaxVelMMin = 150;                 ///< correction limit between neighbours, m/min; 0: no correction
  double MaxAccMMinS = 90;                 ///< between neighbours, m/min per s; 0: no limit
  std::uint8_t Profile = 0;                ///< 0 linear, 1 triangular
  /// First, each driven roll, Last: RollLengthsMm.size() + 2 of them.
  std::vector<DriveLimits> Drives = std::vector<DriveLimits>(5, DriveLimits{0, DriveLimits::kNone, DriveLimits::kNone, DriveLimits::kNone});
  /// Friction coefficient of the product on the rolls; none: items never slip.
  std::optional<double> GripMu;
  /// What the correctors see (sim/sensors.h): σ of each reading's error, mm,
  /// and how much later it reaches them, ms; both 0: every place exactly.
  double SensorNoiseMm = 0;
  double SensorLatencyMs = 0;
  /// Each sensor's place, mm from First's entry end, upstream first; unset:
  /// one at each hand-over edge. Only read with noise or latency.
  std::optional<std::vector<double>> SensorAtMm;
  /// Flights fixed to Last to land the items in, mm: pitch 0, none; flight
  /// 0's centre leaves Last once Last has run the phase, below the pitch.
  /// The tolerance, at most half the pitch; unset: half the pitch less half
  /// the longest item.
  double FlightPitchMm = 0;
  double FlightPhaseMm = 0;
  std::optional<double> FlightToleranceMm;

  std::size_t Rolls() const { return RollLengthsMm.size(); }
  bool operator==(const LineDescription&) const = default;
};

/// A numeric key of the description with its bounds: above `Min` (or at it
/// when `MinIncluded`) and at most `Max`; a whole number where `Whole` (the
/// process values and the neighbour limits, which the planner takes in whole
/// units within the window's fields' bounds).
struct LineScalar {
  const char* Key;
  double LineDescription::*Field;
  const char* Unit;
  double Min;
  bool MinIncluded;
  double Max;
  bool Whole;
};
/// Every numeric key but the per-roll ones, in the order a file lists them;
/// those of OptionalScalar are written only when not 0.
std::span<const LineScalar> LineScalars();
/// A key a file leaves out at 0, its default, so that a line without it reads
/// and writes as before it was known.
bool OptionalScalar(const LineScalar& k);

/// The keys that are not plain numbers.
namespace linekey {
inline constexpr const char* kFormat = "format";
inline constexpr const char* kRollLengths = "roll_lengths_mm";  ///< mm, one a driven roll
inline constexpr const char* kProfile = "profile";
inline constexpr const char* kSpeedRange = "roll_speed_range_m_min";  ///< [least, most] a drive
inline constexpr const char* kMaxAcc = "roll_max_acc_m_min_s";
inline constexpr const char* kMaxJerk = "roll_max_jerk_m_min_s2";
inline constexpr const char* kGrip = "grip_mu";
inline constexpr const char* kFlightPitch = "flight_pitch_mm";
inline constexpr const char* kFlightPhase = "flight_phase_mm";
inline constexpr const char* kFlightTolerance = "flight_tolerance_mm";  ///< mm, or null
inline constexpr const char* kSensorAt = "sensor_at_mm";  ///< mm from First's entry end, one a sensor
}  // namespace linekey
/// "linear", "triangular": the profile's names, by number.
inline constexpr std::array<const char*, 2> kProfileNames = {"linear", "triangular"};

/// "First", "Roll <i>", "Last" for drive `i` of a line of `rolls` driven rolls.
std::string DriveName(std::size_t i, std::size_t rolls);
/// "<key>[<i>] (<drive name>)": how a message names one drive's value.
std::string DriveKey(const char* key, std::size_t i, std::size_t rolls);

/// Throws LineError naming the first key whose value is out of its bounds.
void CheckLine(const LineDescription& line);
/// What is wrong with `line`'s sensor places, or nothing: each must lie
/// within the line, above 0 and below its whole length, and each beyond the
/// one before; at least one, at most kMaxSensors.
std::optional<std::string> SensorPlacesProblem(const LineDescription& line);
/// The whole line's length, First's entry end to Last's far end, mm.
double LineLengthMm(const LineDescription& line);

struct SimSettings;
/// The line a designed run is: the rolls as the panel of `panelWidth` x
/// `panelHeight` px lays them out and the item as drawn, at the space ratio,
/// in mm; the cycle the time ratio gives the window's timer; the process, the
/// neighbour limits and the profile as set; drives and grip without limits.
/// The settings are clamped to their fields' bounds first, as the fields do.
/// Throws LineError where the run has no such line (a time ratio of 0 gives no
/// cycle).
LineDescription DesignedLine(int panelWidth, int panelHeight, const SimSettings& s);
