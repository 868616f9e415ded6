#pragma once
/// What the report pictures draw, and nothing more: the batch tool fills it
/// from its run and the drawing program (quillmere-batch-plot) draws from it,
/// so the two share this description and not the tool's own structures.
///
/// On its way between them it is a JSON document with a format version
/// (docs/formats.md); every field is written and read by one description
/// of the fields (picture.cpp), so the two directions cannot drift apart.
/// Doubles go through exactly (shortest text that reads back to the same
/// bits); NaN is null, an infinity "inf" or "-inf".

#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "analysis/speed_envelope.h"

namespace batch {

/// The version this build writes. It reads this one and version 2, which has
/// no drives: a picture of version 2 is one of the designed line.
inline constexpr int kPictureVersion = 3;

/// The share of the measured items within one tolerance of the target.
struct ToleranceShare {
  double ToleranceMm = 0;
  double Share = 0;  ///< 0..1
};

/// The items the picture draws, every Stride-th from the first on (item i is
/// number i x Stride + 1), as three columns of the same length.
struct PictureItems {
  std::uint64_t Stride = 1;
  std::vector<double> InputMm;   ///< spacing drawn at its arrival; NaN without a follower
  std::vector<double> OutputMm;  ///< distance to its follower as it left; NaN if none
  std::vector<bool> Measured;    ///< counts in the statistics
};

/// The drives' accelerations over time, thinned like the speeds: each
/// bucket's lowest, highest and summed acceleration per drive, m/min per s.
struct AccelerationBucket {
  double StartMs = 0, EndMs = 0;
  std::vector<double> Min, Max, Sum;
  std::uint64_t Ticks = 0;
};

/// One run's picture: the header's settings and figures, the roll speeds
/// over time, the distances per item and the output error; on a physical
/// line also each drive's acceleration over time against its limits.
struct RunPicture {
  std::string Corrector;  ///< its name, for the heading of runs compared
  // The settings the header names.
  std::int32_t Rolls = 0;
  std::int32_t MeanDistMm = 0;
  std::int32_t VarDistMm = 0;
  std::int32_t InSpeedMMin = 0;
  std::int32_t OutDistMm = 0;  ///< the target the distances and errors are drawn against
  std::int32_t OutSpeedMMin = 0;
  std::int32_t MaxVelMMin = 0;   ///< 0: no correction
  std::int32_t MaxAccMMinS = 0;  ///< 0: no acceleration limit
  double StepMs = 0;             ///< simulated time per tick
  std::uint32_t Seed = 0;
  /// The length of the recorded trace the input came from; unset for random input.
  std::optional<std::uint64_t> TraceDistances;
  // The run's figures.
  double SimTimeS = 0;
  double WarmupEndS = 0;  ///< NaN: the warm-up never ended
  std::uint64_t ItemsEntered = 0;
  std::uint64_t ItemsMeasured = 0;
  double ErrorRmsMm = 0;
  double ErrorP95Mm = 0;
  std::vector<ToleranceShare> ErrorWithin;  ///< per tolerance, in the order given
  std::vector<std::string> RollNames;       ///< First to Last
  /// The roll speeds over time, thinned (SpeedEnvelope): each bucket's
  /// lowest, highest and summed speed per roll, in RollNames' order.
  std::vector<SpeedEnvelope::Bucket> SpeedBuckets;
  std::uint64_t TicksPerBucket = 1;
  PictureItems Items;
  // A physical line's drives, in RollNames' order; all empty on the designed line.
  /// Each drive's acceleration limit, m/min per s; infinite: none.
  std::vector<double> DriveMaxAccMMinS;
  /// The largest acceleration an item follows without slipping, m/min per s; NaN: no grip.
  double GripAccMMinS = std::numeric_limits<double>::quiet_NaN();
  std::vector<AccelerationBucket> AccBuckets;
  std::uint64_t TicksPerAccBucket = 1;
};

/// What the sweep picture is drawn from: one figure over one or two swept settings.
struct SweepPicture {
  std::string Metric;              ///< the figure's name (without mean_ over seeds)
  std::vector<std::string> Axes;   ///< the swept settings' column names, 1 or 2
  std::vector<std::vector<double>> AxisValues;  ///< per axis, ascending
  /// Per combination, the first axis varying slowest: the figure (the mean over
  /// the seeds), and with seeds its 95 % interval; NaN for a skipped combination.
  std::vector<double> Value, Low, High;
  std::size_t Seeds = 1;
  std::string Subtitle;  ///< the settings not swept, for the caption
  /// The figure and the swept settings in words with their units, for titles.
  std::string MetricTitle;
  std::vector<std::string> AxisTitles;
  /// The figure's target (NaN: none), met at or above it when TargetAtLeast,
  /// at or below it otherwise; with seeds a point meets it by the end of its
  /// interval on the far side.
  double Target = std::numeric_limits<double>::quiet_NaN();
  bool TargetAtLeast = true;
  /// The swept setting drawn as one line per value, over the other; unset:
  /// one setting is a line, two a heat map.
  std::optional<std::uint32_t> Series;
  /// What a cross on the axis means where a combination has no figure, and a
  /// line under the picture; empty: the words for a sweep.
  std::string MissingText, Note;
  /// Values the figure's axis holds besides the figures (a search's range); NaN: none.
  double SpanLow = std::numeric_limits<double>::quiet_NaN(), SpanHigh = std::numeric_limits<double>::quiet_NaN();
};

/// Whether a figure meets its target, the one rule for rows and pictures:
/// with seeds the far end of the 95 % interval decides (`bound`, unset when
/// not finite, never the mean), else `value`; unset without a figure.
std::optional<bool> MeetsTarget(double value, double bound, std::size_t seeds, bool atLeast, double target);

/// Whether combination `i` meets the target: unset without a target or
/// without a figure there.
std::optional<bool> MeetsTarget(const SweepPicture& pic, std::size_t i);

/// Throw std::runtime_error for a picture whose parts do not fit together
/// (columns of different lengths, a stride of 0, a sweep's values that do not
/// fill its grid), which no drawing could read without going past an end.
void CheckDescription(const RunPicture& pic);
void CheckDescription(const SweepPicture& pic);

/// Writes the picture of one run, of runs compared (--compare, in order) or of
/// a sweep. Throws std::runtime_error when `out` fails.
void WritePicture(std::ostream& out, const RunPicture& pic);
void WritePicture(std::ostream& out, const std::vector<RunPicture>& compared);
void WritePicture(std::ostream& out, const SweepPicture& pic);

/// Read what the writers wrote. Throw std::runtime_error, saying what is
/// wrong and where, for text that is no JSON, cut short, of another format or
/// version or kind, with a field missing, of the wrong type or out of range,
/// or that CheckDescription refuses.
RunPicture ReadRunPicture(const std::string& text);
std::vector<RunPicture> ReadComparePicture(const std::string& text);
SweepPicture ReadSweepPicture(const std::string& text);

}  // namespace batch
