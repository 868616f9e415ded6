/*
 * Holds a line description to the bounds of its keys, words the messages for values that break
 * them, and derives the description of a run from the window's settings. One table lists the plain
 * numeric keys; CheckLine walks it first, then tests what the table cannot express, such as values
 * that depend on each other, list sizes and per-drive limits. It throws at the first failure, so
 * later tests can rely on earlier ones. DesignedLine clamps the settings, turns pixels into
 * millimetres and puts its result through the same check.
 */
#include "sim/line.h"

#include <charconv>
#include <cmath>
#include <sstream>

#include "model/Unt_rolls.h"
#include "model/unt_items.h"
#include "sim/simulation.h"

namespace {

constexpr double kNone = DriveLimits::kNone;
constexpr double kMinCycleMs = 0.05, kMinLengthMm = 0.001;

/// A process value: a whole number within its field's bounds.
constexpr LineScalar Process(const char* key, double LineDescription::*field, FieldId f) {
  return {key, field, FieldOf(f).Unit, static_cast<double>(FieldOf(f).Bounds.Min), true,
          static_cast<double>(FieldOf(f).Bounds.Max), true};
}

// Entries are positional: key, member, unit, least, whether the least itself is allowed, most,
// whole number. CheckLine tests them in this order, so it decides which bad key is reported.
// var_dist_mm gets its field's widest bound here, 9998, which CheckLine then narrows by the mean.
constexpr std::array<LineScalar, 13> kScalars = {{
    // The window's shortest step (its 50 ms timer at a time ratio of 1): a
    // shorter cycle only multiplies the ticks of a run past any use.
    {"cycle_ms", &LineDescription::CycleMs, "ms", kMinCycleMs, true, 60000, false},
    // The line is laid out to the micrometre, so a shorter length would vanish.
    {"first_length_mm", &LineDescription::FirstLengthMm, "mm", kMinLengthMm, true, 1e6, false},
    {"last_length_mm", &LineDescription::LastLengthMm, "mm", kMinLengthMm, true, 1e6, false},
    // A small drawing scale draws the item as a point.
    {"item_length_mm", &LineDescription::ItemLengthMm, "mm", 0, true, 1e6, false},
    Process("mean_dist_mm", &LineDescription::MeanDistMm, FieldId::MeanD),
    Process("var_dist_mm", &LineDescription::VarDistMm, FieldId::VarD),
    Process("in_speed_m_min", &LineDescription::InSpeedMMin, FieldId::InVel),
    Process("out_dist_mm", &LineDescription::OutDistMm, FieldId::OutDist),
    Process("out_speed_m_min", &LineDescription::OutSpeedMMin, FieldId::OutVel),
    Process("max_vel_m_min", &LineDescription::MaxVelMMin, FieldId::MaxVel),
    Process("max_acc_m_min_s", &LineDescription::MaxAccMMinS, FieldId::MaxAcc),
    {"sensor_noise_mm", &LineDescription::SensorNoiseMm, "mm", 0, true, 1000, false},
    {"sensor_latency_ms", &LineDescription::SensorLatencyMs, "ms", 0, true, 60000, false},
}};

/// Largest roll length, drive speed, acceleration, jerk and friction coefficient.
constexpr double kMaxLineMm = 2e6;
constexpr double kMaxLengthMm = 1e6, kMaxDriveSpeed = 1e5, kMaxDriveAcc = 1e7, kMaxDriveJerk = 1e9, kMaxGrip = 100;

/// The shortest text that reads back as `v`.
std::string Num(double v) {
  char buf[64];
  const double a = std::fabs(v);
  // Fixed notation keeps the bounds readable in messages: 1000000 rather than 1e+06. Very small or
  // large values, infinities and NaN take the other branch, so the text stays well within the
  // buffer.
  const bool plain = a == 0 || (a >= 1e-6 && a < 1e15);
  const auto r = plain ? std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed)
                       : std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

[[noreturn]] void Fail(const std::string& key, const std::string& what) {
  throw LineError("key \"" + key + "\": " + what);
}

/// A drive limit that must be above 0 where it is given.
void CheckLimit(const std::string& key, double v, double max, const char* unit) {
  if (v == kNone) return;
  if (!(v > 0) || !(v <= max))
    Fail(key, "must be above 0 and at most " + Num(max) + " " + unit + ", or null for no limit (is " + Num(v) + ")");
}

/// The flights' keys: none without a pitch; with one, the phase lies within
/// one pitch and the tolerance within half of it. Whether the items fit a
/// flight each is the run's to check, which knows their lengths.
void CheckFlights(const LineDescription& line) {
  const double pitch = line.FlightPitchMm, phase = line.FlightPhaseMm;
  const std::optional<double>& tolerance = line.FlightToleranceMm;
  if (!(pitch >= 0) || !(pitch <= kMaxLengthMm))
    Fail(linekey::kFlightPitch, "must be from 0 (no flights) to " + Num(kMaxLengthMm) + " mm (is " + Num(pitch) + ")");
  // Without flights, a leftover phase or tolerance is refused instead of ignored. The return is
  // needed because no phase could pass the test below with a pitch of 0.
  if (pitch == 0) {
    if (phase != 0) Fail(linekey::kFlightPhase, "a phase needs flights: flight_pitch_mm is 0 (is " + Num(phase) + ")");
    if (tolerance)
      Fail(linekey::kFlightTolerance, "a tolerance needs flights: flight_pitch_mm is 0 (is " + Num(*tolerance) + ")");
    return;
  }
  if (!(phase >= 0) || !(phase < pitch))
    Fail(linekey::kFlightPhase, "must be from 0 to below flight_pitch_mm, " + Num(pitch) + " mm (is " + Num(phase) + ")");
  // A pitch of 400 mm allows a tolerance of up to 200; with more, the ranges around neighbouring
  // flights would overlap. An unset tolerance passes.
  if (tolerance && (!(*tolerance >= 0) || !(*tolerance <= pitch / 2)))
    Fail(linekey::kFlightTolerance, "must be from 0 to half of flight_pitch_mm, " + Num(pitch / 2) +
                                        " mm, or null for half the pitch less half the longest item (is " +
                                        Num(*tolerance) + ")");
}

}  // namespace

std::span<const LineScalar> LineScalars() { return kScalars; }

bool OptionalScalar(const LineScalar& k) {
  return k.Field == &LineDescription::SensorNoiseMm || k.Field == &LineDescription::SensorLatencyMs;
}

// Drives count First as 0 and Last as rolls + 1: with 3 rolls, 2 gives "Roll 2" and 4 gives
// "Last". The index is not checked, so 5 would give "Roll 5".
std::string DriveName(std::size_t i, std::size_t rolls) {
  if (i == 0) return "First";
  if (i == rolls + 1) return "Last";
  return "Roll " + std::to_string(i);
}

std::string DriveKey(const char* key, std::size_t i, std::size_t rolls) {
  return std::string(key) + "[" + std::to_string(i) + "] (" + DriveName(i, rolls) + ")";
}

void CheckLine(const LineDescription& line) {
  for (const LineScalar& k : kScalars) {
    const double v = line.*k.Field;
    // The negated comparisons also refuse NaN, so the tests further down can take these values as
    // real numbers within their bounds.
    if (!(k.MinIncluded ? v >= k.Min : v > k.Min) || !(v <= k.Max) || (k.Whole && std::trunc(v) != v))
      Fail(k.Key, std::string("must be ") + (k.Whole ? "a whole number " : "") + (k.MinIncluded ? "from " : "above ") +
                      Num(k.Min) + " to " + Num(k.Max) + " " + k.Unit + " (is " + Num(v) + ")");
  }
  // The table has already held both values to whole numbers within their own bounds; this ties
  // them together. A mean of 300 allows a variation of 299, a mean of 1 only 0.
  if (!(line.VarDistMm <= line.MeanDistMm - 1))
    Fail("var_dist_mm", "must be at most mean_dist_mm - 1 = " + Num(line.MeanDistMm - 1) +
                            " mm, so that every distance drawn is at least 1 mm (is " + Num(line.VarDistMm) + ")");
  const std::size_t rolls = line.Rolls();
  if (rolls < 1 || rolls > LineDescription::kMaxRolls)
    Fail(linekey::kRollLengths, "a list of 1 to " + std::to_string(LineDescription::kMaxRolls) +
                                    " driven rolls' lengths expected, found " + std::to_string(rolls));
  for (std::size_t i = 0; i < rolls; ++i) {
    const double v = line.RollLengthsMm[i];
    // This list holds the driven rolls alone, so index 0 is Roll 1. In the per-drive lists index 0
    // is First, which is why DriveKey does not fit here.
    if (!(v >= kMinLengthMm) || !(v <= kMaxLengthMm))
      Fail(std::string(linekey::kRollLengths) + "[" + std::to_string(i) + "] (Roll " + std::to_string(i + 1) + ")",
           "must be above 0, from " + Num(kMinLengthMm) + " to " + Num(kMaxLengthMm) + " mm (is " + Num(v) + ")");
  }
  // The line is laid out to the micrometre in 32-bit pixels.
  const double total = LineLengthMm(line);
  // Each length can pass alone and the sum still be too long: three rolls of 1000000 mm exceed the
  // 2000000 mm allowed.
  if (!(total <= kMaxLineMm))
    Fail(linekey::kRollLengths, "the whole line, First to Last, may be at most " + Num(kMaxLineMm) + " mm long (is " +
                                    Num(total) + ")");
  if (line.Profile >= kProfileNames.size()) Fail(linekey::kProfile, "must be \"linear\" or \"triangular\"");
  // Has to hold before the loop, which names the drives by their index and takes rolls + 1 as
  // Last. The list as a whole has no key of its own, so the message uses the speed range's.
  if (line.Drives.size() != rolls + 2)
    Fail(linekey::kSpeedRange, "a drive for First, each driven roll and Last expected: " + std::to_string(rolls + 2) +
                                   ", found " + std::to_string(line.Drives.size()));
  for (std::size_t i = 0; i < line.Drives.size(); ++i) {
    const DriveLimits& d = line.Drives[i];
    const std::string range = DriveKey(linekey::kSpeedRange, i, rolls);
    // An absent bound is -kNone for the least speed but kNone for the most, so the sign matters.
    // Given speeds may be negative, down to -100000 m/min.
    const bool minOk = d.MinSpeedMMin == -kNone || std::fabs(d.MinSpeedMMin) <= kMaxDriveSpeed;
    const bool maxOk = d.MaxSpeedMMin == kNone || std::fabs(d.MaxSpeedMMin) <= kMaxDriveSpeed;
    if (!minOk || !maxOk)
      Fail(range, "speeds from -" + Num(kMaxDriveSpeed) + " to " + Num(kMaxDriveSpeed) +
                      " m/min, or null for no bound, expected (is " + Num(d.MinSpeedMMin) + ":" +
                      Num(d.MaxSpeedMMin) + ")");
    if (!(d.MinSpeedMMin <= d.MaxSpeedMMin))
      Fail(range, "the least speed " + Num(d.MinSpeedMMin) + " m/min is above the most " + Num(d.MaxSpeedMMin) +
                      " m/min");
    CheckLimit(DriveKey(linekey::kMaxAcc, i, rolls), d.MaxAccMMinS, kMaxDriveAcc, "m/min per s");
    CheckLimit(DriveKey(linekey::kMaxJerk, i, rolls), d.MaxJerkMMinS2, kMaxDriveJerk, "m/min per s^2");
  }
  if (line.GripMu && (!(*line.GripMu > 0) || !(*line.GripMu <= kMaxGrip)))
    Fail(linekey::kGrip, "must be above 0 and at most " + Num(kMaxGrip) +
                             ", or null for a grip that never slips (is " + Num(*line.GripMu) + ")");
  CheckFlights(line);
  if (const std::optional<std::string> problem = SensorPlacesProblem(line)) Fail(linekey::kSensorAt, *problem);
}

double LineLengthMm(const LineDescription& line) {
  double total = line.FirstLengthMm + line.LastLengthMm;
  for (double v : line.RollLengthsMm) total += v;
  return total;
}

std::optional<std::string> SensorPlacesProblem(const LineDescription& line) {
  if (!line.SensorAtMm) return std::nullopt;
  const std::vector<double>& at = *line.SensorAtMm;
  if (at.empty() || at.size() > LineDescription::kMaxSensors)
    return "a list of 1 to " + std::to_string(LineDescription::kMaxSensors) + " places expected, found " +
           std::to_string(at.size());
  const double total = LineLengthMm(line);
  for (std::size_t i = 0; i < at.size(); ++i) {
    const std::string which = "place " + std::to_string(i + 1) + " (" + Num(at[i]) + " mm)";
    if (!(at[i] > 0) || !(at[i] < total))
      return which + " is outside the line: above 0 and below its length, " + Num(total) +
             " mm from First's entry end, expected";
    // Tested before the order, which an equal place would fail as well, so that a repeated place
    // gets its own message.
    if (i > 0 && at[i] == at[i - 1]) return which + " is given twice";
    if (i > 0 && !(at[i] > at[i - 1]))
      return which + " is before place " + std::to_string(i) + " (" + Num(at[i - 1]) +
             " mm): ascending places, upstream first, expected";
  }
  return std::nullopt;
}

LineDescription DesignedLine(int panelWidth, int panelHeight, const SimSettings& s) {
  // The clamp also keeps the space ratio at 1 or more, so the conversion to millimetres below
  // never divides by 0.
  const auto clamped = [&s](FieldId f) { return FieldOf(f).Bounds.Clamp(Value(s, f)); };
  const double ratio = clamped(FieldId::SpaceRatio);  // pix/m
  const std::int32_t rolls = clamped(FieldId::NumRolls);
  const RollLayout layout = LayoutFor(panelWidth, panelHeight, rolls);
  // Whatever the scale, a length is its pixels over the ratio, as the hints and the edges have it.
  const auto mm = [ratio](int px) { return px * 1000.0 / ratio; };
  LineDescription l;
  // The step's own product, so the cycle has its bits.
  l.CycleMs = Simulation::kTimerInterval * (clamped(FieldId::TimeRatio) * 0.001);
  // At 200 pix/m a pixel is 5 mm, so a conveyor of 165 px becomes 825 mm. Both conveyors share one
  // length, and the driven rolls share another.
  l.FirstLengthMm = l.LastLengthMm = mm(layout.ConveyorPx);
  l.RollLengthsMm.assign(static_cast<std::size_t>(rolls), mm(layout.RollPx));
  // The step hands an item over at its half width in whole pixels.
  l.ItemLengthMm = 2 * mm(cls_item::WidthFor(ratio) / 2);
  const std::int32_t meanD = clamped(FieldId::MeanD);
  l.MeanDistMm = meanD;
  // Bounded by the clamped mean, not by the field's widest bound: with a mean of 50, a variation
  // of 100 becomes 49. CheckLine would refuse the pair otherwise.
  l.VarDistMm = VarDBounds(meanD).Clamp(Value(s, FieldId::VarD));
  l.InSpeedMMin = clamped(FieldId::InVel);
  l.OutDistMm = clamped(FieldId::OutDist);
  l.OutSpeedMMin = clamped(FieldId::OutVel);
  l.MaxVelMMin = clamped(FieldId::MaxVel);
  l.MaxAccMMinS = clamped(FieldId::MaxAcc);
  // A profile number without a name falls back to linear, where CheckLine would throw.
  l.Profile = s.Profile < kProfileNames.size() ? s.Profile : 0;
  // The roll lengths must be filled in first, as Rolls() is their count. This replaces the five
  // drives a new description starts with, which fit three rolls only.
  l.Drives.assign(l.Rolls() + 2, DriveLimits{});
  l.GripMu.reset();
  // Clamped settings can still describe no line: a time ratio of 0 is within its field's bounds
  // but gives a cycle of 0 ms, below the 0.05 ms minimum, and throws here.
  CheckLine(l);
  return l;
}
