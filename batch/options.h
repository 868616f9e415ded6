#pragma once
/// The command line of quillmere-batch: the options, their bounds, the usage
/// text, and the checks that need more than one option.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/run.h"
#include "analysis/settings.h"
#include "batch/shard.h"

namespace batch {

/// One --sweep NAME=FROM:TO:STEP; the values FROM, FROM + STEP, ... up to TO.
struct SweepAxis {
  std::string Name;  ///< an option name without the dashes, e.g. "max-acc"
  std::int64_t From = 0, To = 0, Step = 1;
  std::vector<std::int64_t> Values() const;
};

/// --target FIGURE>=VALUE (or <=): what a search looks for, and what each sweep
/// row is marked as meeting or not.
struct Target {
  std::string Figure;   ///< a figure's name in a single run, e.g. within_1_mm_share
  bool AtLeast = true;  ///< >=; false for <=
  double Value = 0;
};

/// --find-min / --find-max NAME=FROM:TO[:RESOLUTION]: the smallest or largest
/// value of one setting that meets the target.
struct FindSearch {
  SweepAxis Axis;        ///< the values searched: From, From + Step, ... up to To; Step is the resolution
  bool Largest = false;  ///< --find-max
};

/// The most seeds one run repeats.
inline constexpr std::int64_t kMaxSeeds = 100000;

/// What a command asks for instead of a run.
enum class Shown : std::uint8_t { Run, Version, Manual, Completion };

struct CliOptions {
  RunOptions Run;
  std::string InputDistances;  ///< trace file; "" for random input
  bool Json = false;
  bool Quiet = false;
  bool Help = false;
  bool Force = false;  ///< replace read-only output files
  Shown Show = Shown::Run;
  std::string ItemsCsv, SpeedsCsv, Plot, SweepCsv;  ///< "" when not asked for
  double SampleMs = 0;                              ///< 0: a speeds row every tick
  std::vector<SweepAxis> Sweeps;
  unsigned Jobs = 0;  ///< 0: one per hardware thread
  /// Consecutive seeds from Run.Seed on, each run with the same settings.
  std::size_t Seeds = 1;
  Shard Part;                      ///< of the sweep grid; 1/1 is all of it
  std::vector<std::string> Merge;  ///< shard files to join; empty: no merge
  std::string SweepPlot;           ///< "" when not asked for
  std::string SweepMetric;         ///< the figure drawn; "" for the share within the first tolerance
  std::optional<double> SweepTarget;       ///< the figure's target drawn in the sweep picture
  std::optional<bool> SweepTargetAtLeast;  ///< given as >= or <=; unset: at least for a share
  std::string SweepSeries;                 ///< the sweep drawn as one line per value; "" for none
  /// The driven rolls' length to reach by choosing the panel width, mm.
  std::optional<double> RollLengthMm;
  /// --compare: these correctors on the identical input, side by side; empty: none.
  std::vector<CorrectorKind> Compare;
  /// --in-rate, --out-rate: items per minute, which set the input speed from
  /// the mean distance and the output speed from the output distance.
  std::optional<double> InRatePerMin, OutRatePerMin;
  /// A search instead of a run, for every combination of the For axes.
  std::optional<FindSearch> Find;
  std::vector<SweepAxis> For;
  std::optional<Target> Goal;  ///< --target
  /// --line: the physical line's file; "" for none.
  std::string LineFile;
  /// --save-line: where the line in force goes; "" for nowhere.
  std::string SaveLine;
  /// What the line options give, each overriding its field of the line; one
  /// value stands for every roll. An infinite limit is none.
  struct LineEdits {
    std::optional<double> CycleMs;
    std::vector<double> RollLengthsMm;                        ///< driven rolls
    std::optional<double> ItemLengthMm;
    std::vector<std::pair<double, double>> SpeedRangesMMin;   ///< First, each driven roll, Last
    std::vector<double> MaxAccMMinS, MaxJerkMMinS2;           ///< First, each driven roll, Last
    std::optional<double> GripMu;
    std::optional<double> SensorNoiseMm, SensorLatencyMs;
    std::optional<std::vector<double>> SensorAtMm;  ///< mm from First's entry end
    /// Some option of a physical line is given (--line too).
    bool Any = false;
  } Edits;
  /// --input-model and its parameters as given; Run.Input once checked.
  struct InputEdits {
    std::optional<SpacingKind> Spacing;
    std::optional<double> SigmaMm, GroupSize, GroupGapMm, MissingShare;
  } InputGiven;
  /// --flight-pitch, --flight-phase and --flight-tolerance as given; Run.Flights once checked.
  struct FlightEdits {
    std::optional<double> PitchMm, PhaseMm, ToleranceMm;
  } FlightsGiven;
  /// The line in force once the options are read: Run.Line on a physical
  /// line, the designed run's line with --save-line; else unset.
  std::optional<LineDescription> LineInForce;
  /// A sweep over a physical line: the --line file as read, and the settings
  /// given as options, from which each combination makes its line.
  std::optional<LineDescription> LineFileRead;
  std::vector<std::string> GivenSettings;
};

/// On a sweep over a physical line, the line of combination `o` (its
/// settings set): the one the command of its run alone, with its swept values
/// given as options, runs. Throws UsageError where that command is refused.
void CombinationLine(const CliOptions& cli, RunOptions& o);

/// Combinations of the sweep axes, counted without building them; past `cap`
/// the count stops and cap + 1 comes back.
std::uint64_t SweepCount(const std::vector<SweepAxis>& axes, std::uint64_t cap);
inline constexpr std::uint64_t kMaxSweepCombinations = 100000;

/// Reads the arguments after the program name. Throws UsageError. Does not read
/// the trace file.
CliOptions ParseArgs(const std::vector<std::string>& args);

/// The usage text (--help), the manual page in roff (--manual) and the bash
/// completion script (--bash-completion), all made from the one option table.
std::string UsageText();
std::string ManualText();
std::string CompletionText();
/// Every name of the options these texts show ("--rolls", "-h", ...).
std::vector<std::string> OptionNames();

/// Checks of a parsed command that no single option shows, such as two
/// tolerances whose figures would get one name. Throws UsageError.
void CheckParsed(const CliOptions& c);

/// The value `text` gives setting `s` (a name for a named setting, else a
/// whole number within its bounds); `opt` names the option in the message.
/// Throws UsageError.
std::int64_t SettingValue(const IntSetting& s, const std::string& opt, std::string_view text);
/// Cross-field checks of one complete option set; `how` names where the values
/// came from in the message. Throws UsageError.
void CheckRun(const RunOptions& o, const std::string& how);

/// The panel width nearest `o.PanelWidth` at which each of o's driven rolls is
/// `rollLengthMm` long within 1 mm (a roll is a whole number of pixels: the
/// panel less a sixth at each end, shared by the rolls). Throws UsageError
/// naming the nearest lengths that can be had.
int PanelWidthForRollLength(double rollLengthMm, const RunOptions& o);

/// "svg" or "png" from the picture's file name; "" for anything else.
std::string PlotFormat(const std::string& path);

}  // namespace batch
