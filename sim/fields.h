#pragma once
/// The ten entry fields of the window, in one table: what each starts with,
/// what a text that is no number gives, how long it may be, its bounds and
/// unit, the batch tool's option for it, and whether the field writes the value
/// in force back. The window's handlers, the batch options and usage text, the
/// tests and the fuzz target all read this table and apply a field through
/// ApplyField, so the rules exist once.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class Simulation;

/// Inclusive bounds of an entry field's value; the upper bound is the largest
/// number the field's length allows.
struct FieldBounds {
  std::int32_t Min;
  std::int32_t Max;
  constexpr std::int32_t Clamp(std::int32_t v) const { return v < Min ? Min : (v > Max ? Max : v); }
  constexpr bool Holds(std::int32_t v) const { return v >= Min && v <= Max; }
};

/// The variation stays below the mean so that every drawn spacing is at least
/// 1 mm: a spacing of 0 would put an item on top of the one before it, and a
/// negative one would make the interval to the next arrival negative.
constexpr FieldBounds VarDBounds(std::int32_t meanD) { return FieldBounds{0, meanD - 1 < 0 ? 0 : meanD - 1}; }

/// The fields in the order of the table (the batch tool's option order).
enum class FieldId : std::uint8_t { NumRolls, MeanD, VarD, InVel, OutDist, OutVel, MaxVel, MaxAcc, TimeRatio, SpaceRatio };
inline constexpr std::size_t kFieldCount = 10;

struct EntryField {
  FieldId Id;
  const char* Name;       ///< the control, e.g. "edtMeanD"
  std::int32_t Initial;   ///< the value (and so the text) the field starts with
  std::int32_t Fallback;  ///< what a text that is not a whole number gives
  int MaxLength;          ///< characters the field takes
  /// The value's bounds; the variation's upper bound is VarDBounds(mean), this
  /// is the widest one.
  FieldBounds Bounds;
  const char* Unit;       ///< "" for a count
  const char* Option;     ///< the batch tool's option, without the dashes
  const char* Help;       ///< what the value is, for the usage text
  const char* Note;       ///< more for the usage text, or ""
  /// True: the field shows the value in force after it is applied. False (the
  /// two limits): a number out of bounds shows the bound, a text that is no
  /// number stays as typed.
  bool WritesBack;
};

inline constexpr std::array<EntryField, kFieldCount> kFields = {{
    {FieldId::NumRolls, "edtNumRolls", 3, 1, 1, {1, 9}, "", "rolls", "driven rolls", "", true},
    {FieldId::MeanD, "edtMeanD", 300, 300, 4, {1, 9999}, "mm", "mean-dist", "mean input distance", "", true},
    {FieldId::VarD, "edtVarD", 100, 100, 4, VarDBounds(9999), "mm", "var-dist", "maximum input variation", "", true},
    {FieldId::InVel, "edtInVel", 45, 45, 4, {0, 9999}, "m/min", "in-speed", "input conveyor speed", "", true},
    {FieldId::OutDist, "edtOutDist", 200, 200, 4, {1, 9999}, "mm", "out-dist", "output distance", "", true},
    // A stopped output would leave Last running at its old speed while the field
    // showed 0 (the plan sets no speeds for it), so the output keeps moving.
    {FieldId::OutVel, "edtOutVel", 30, 30, 4, {1, 9999}, "m/min", "out-speed", "output conveyor speed", "", true},
    {FieldId::MaxVel, "edtMaxVel", 150, 0, 5, {0, 99999}, "m/min", "max-vel", "correction speed limit",
     "0 means no correction at all", false},
    // m/min per s as typed; the planner works in (m/min) per min.
    {FieldId::MaxAcc, "edtMaxAcc", 90, 0, 5, {0, 99999}, "m/min per s", "max-acc", "correction acceleration limit",
     "0 means no acceleration limit: each correction is a step of speed for one output period", false},
    {FieldId::TimeRatio, "edtTimeRatio", 500, 1000, 5, {0, 99999}, "ms/s", "time-ratio", "simulated ms per real s",
     "sets the step (50 ms x ratio / 1000), so it changes the results", true},
    {FieldId::SpaceRatio, "edtSpaceRatio", 200, 200, 4, {1, 9999}, "pix/m", "space-ratio", "drawing scale", "", true},
}};

constexpr const EntryField& FieldOf(FieldId f) { return kFields[static_cast<std::size_t>(f)]; }
constexpr std::size_t Index(FieldId f) { return static_cast<std::size_t>(f); }

/// The fields' texts as the window holds them, indexed by Index(FieldId).
using FieldTexts = std::array<std::string, kFieldCount>;
/// Every field with its initial text.
FieldTexts InitialTexts();

/// Reads a field's text as its handler does: a whole number, else the fallback.
std::int32_t ReadField(FieldId f, std::string_view text);

/// A field to write after an application, with the value it shows.
struct FieldShows {
  FieldId Field;
  std::int32_t Value;
};

/// Applies field `f` from `texts` to `sim` exactly as the field's exit handler
/// does (the limit fields apply both limits; the roll count reads the limits
/// too) and returns the fields whose text the handler then writes, in order:
/// the field itself, and the variation when a lower mean took it down. During
/// the start-up (`startingUp`) the variation does not re-plan: the handlers
/// after it do.
std::vector<FieldShows> ApplyField(Simulation& sim, FieldId f, const FieldTexts& texts, bool startingUp = false);

/// The limits as the reset, the stop and the roll count read them: m/min and
/// m/min per s.
struct Limits {
  std::int32_t MaxVel;
  std::int32_t MaxAccPerS;
};
Limits ReadLimits(const FieldTexts& texts);

/// Writes what ApplyField returned into `texts`.
void Show(FieldTexts& texts, const std::vector<FieldShows>& shows);

/// The fields "Reimposta tutto" applies after the reset, in its order; the
/// start-up applies them the same way.
inline constexpr std::array<FieldId, 6> kResetAllOrder = {FieldId::MeanD,  FieldId::VarD,  FieldId::OutDist,
                                                          FieldId::OutVel, FieldId::InVel, FieldId::MaxVel};

/// The window's start-up on the fields' texts, without the window: the time and
/// space ratios, the simulation objects, the roll count, then the process
/// fields and the limits in the order "Reimposta tutto" applies them, each as
/// its handler does; the texts then show what is in force. The profile is left
/// to the caller (the window clicks "linear").
void StartUpFields(Simulation& sim, FieldTexts& texts);
