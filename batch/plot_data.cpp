#include "batch/plot_data.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

namespace batch {

namespace {

// A field added to one of these must be written and read below as well; the
// sizes are in the layout tag, so an old drawing program refuses new bytes.
static_assert(sizeof(SimSettings) == 44 && std::is_trivially_copyable_v<SimSettings>,
              "SimSettings changed: check WritePlotData and ReadPlotData");
static_assert(sizeof(RunOptions) == 192, "RunOptions changed: write and read the new field in plot_data.cpp");
static_assert(sizeof(Summary) == 488, "Summary changed: write and read the new field in plot_data.cpp");
static_assert(sizeof(ItemRecord) == 40, "ItemRecord changed: write and read the new field in plot_data.cpp");
static_assert(sizeof(SampleStats) == 40 && std::is_trivially_copyable_v<SampleStats>,
              "SampleStats changed: check plot_data.cpp");
static_assert(sizeof(RollStats) == 96, "RollStats changed: write and read the new field in plot_data.cpp");

constexpr char kTag[] = "quillmere-plot-data 4";
constexpr char kSweepTag[] = "quillmere-sweep-plot-data 1\n";
constexpr char kCompareTag[] = "quillmere-compare-plot-data 1\n";

/// The layout tag: the format's name and the sizes of the structures copied whole.
std::string Tag() {
  return std::string(kTag) + " " + std::to_string(sizeof(SimSettings)) + " " + std::to_string(sizeof(SampleStats)) +
         "\n";
}

class Writer {
 public:
  explicit Writer(std::ostream& out) : out_(out) {}
  template <typename T>
  void Raw(const T& v) {
    static_assert(std::is_trivially_copyable_v<T>);
    out_.write(reinterpret_cast<const char*>(&v), sizeof v);
  }
  void Raw(bool v) { Raw(static_cast<std::uint8_t>(v)); }
  void Size(std::size_t n) { Raw(static_cast<std::uint64_t>(n)); }
  void Text(const std::string& s) {
    Size(s.size());
    out_.write(s.data(), static_cast<std::streamsize>(s.size()));
  }
  template <typename T>
  void Optional(const std::optional<T>& v) {
    Raw(static_cast<std::uint8_t>(v.has_value()));
    if (v) Raw(*v);
  }
  template <typename T>
  void Array(const std::vector<T>& v) {
    Size(v.size());
    out_.write(reinterpret_cast<const char*>(v.data()), static_cast<std::streamsize>(v.size() * sizeof(T)));
  }

 private:
  std::ostream& out_;
};

class Reader {
 public:
  explicit Reader(const std::string& bytes) : p_(bytes.data()), end_(bytes.data() + bytes.size()) {}
  void Tag(const std::string& tag) {
    if (static_cast<std::size_t>(end_ - p_) < tag.size() || std::memcmp(p_, tag.data(), tag.size()) != 0)
      throw std::runtime_error("the picture's data is not of this build's layout");
    p_ += tag.size();
  }
  template <typename T>
  void Raw(T& v) {
    static_assert(std::is_trivially_copyable_v<T>);
    Take(&v, sizeof v);
  }
  /// A flag as one byte, so no byte read can be an invalid bool.
  void Raw(bool& v) { v = Get<std::uint8_t>() != 0; }
  template <typename T>
  T Get() {
    T v{};
    Raw(v);
    return v;
  }
  /// A count of `elementSize` elements that the rest of the bytes can hold.
  std::size_t Size(std::size_t elementSize) {
    const std::uint64_t n = Get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(end_ - p_) / (elementSize ? elementSize : 1)) Short();
    return static_cast<std::size_t>(n);
  }
  std::string Text() {
    std::string s(Size(1), '\0');
    Take(s.data(), s.size());
    return s;
  }
  template <typename T>
  void Optional(std::optional<T>& v) {
    if (Get<std::uint8_t>()) v = Get<T>();
    else v.reset();
  }
  template <typename T>
  void Array(std::vector<T>& v) {
    v.resize(Size(sizeof(T)));
    Take(v.data(), v.size() * sizeof(T));
  }
  std::vector<double> Doubles() {
    std::vector<double> v;
    Array(v);
    return v;
  }
  void End() const {
    if (p_ != end_) throw std::runtime_error("the picture's data goes on past its end");
  }

 private:
  [[noreturn]] static void Short() { throw std::runtime_error("the picture's data is cut short"); }
  void Take(void* to, std::size_t n) {
    if (static_cast<std::size_t>(end_ - p_) < n) Short();
    if (n) std::memcpy(to, p_, n);
    p_ += n;
  }
  const char* p_;
  const char* end_;
};

}  // namespace

void WritePlotData(std::ostream& out, const PlotRequest& req) {
  out << Tag();
  Writer w(out);
  const RunOptions& o = req.Opt;
  // Field by field: the structure's padding bytes are indeterminate and must
  // not reach the file, or the same run would not give the same bytes.
  for (const EntryField& f : kFields) w.Raw(Value(o.Settings, f.Id));
  w.Raw(o.Settings.Profile);
  w.Raw(o.Settings.Corrector);
  w.Raw(o.PanelWidth);
  w.Raw(o.PanelHeight);
  w.Optional(o.DurationS);
  w.Optional(o.Items);
  w.Optional(o.WarmupS);
  w.Raw(o.Seed);
  w.Raw(static_cast<std::uint8_t>(o.Trace.has_value()));
  if (o.Trace) w.Array(*o.Trace);
  w.Array(o.TolerancesMm);
  w.Optional(o.StallS);
  w.Raw(o.KeepItems);

  const Summary& s = req.Result.Sum;
  w.Raw(static_cast<std::int32_t>(s.Stopped));
  w.Raw(s.SimTimeS);
  w.Raw(s.WarmupEndS);
  w.Raw(s.MeasuredSpanS);
  w.Raw(s.ItemsEntered);
  w.Raw(s.ItemsLeft);
  w.Raw(s.ItemsOnLine);
  w.Raw(s.Input);
  w.Raw(s.Output);
  for (double v : {s.Error.Rms, s.Error.MeanAbs, s.Error.P50, s.Error.P95, s.Error.P99}) w.Raw(v);
  w.Size(s.Error.Within.size());
  for (const auto& [tol, share] : s.Error.Within) {
    w.Raw(tol);
    w.Raw(share);
  }
  w.Raw(s.ThroughputIn);
  w.Raw(s.ThroughputOut);
  w.Raw(s.Corrections);
  w.Raw(s.SpeedLimited);
  w.Raw(s.AccLimited);
  w.Size(s.Rolls.size());
  for (const RollStats& r : s.Rolls) {
    w.Text(r.Name);
    w.Raw(r.LengthM);
    w.Raw(r.MinSpeed);
    w.Raw(r.MaxSpeed);
    w.Raw(r.Backwards);
    w.Raw(r.OffsetPeakMMin);
    w.Raw(r.OffsetRatePeakMMinS);
    w.Raw(r.SpeedViolationTicks);
    w.Raw(r.AccViolationTicks);
  }
  w.Raw(s.AnyBackwards);
  w.Raw(s.MinDistanceMm);
  w.Raw(s.Touches);
  w.Raw(s.SpeedViolationTicks);
  w.Raw(s.SpeedViolationPeakMMin);
  w.Raw(s.AccViolationTicks);
  w.Raw(s.AccViolationPeakMMinS);
  w.Size(s.PitchWithin.size());
  for (const auto& [tol, share] : s.PitchWithin) {
    w.Raw(tol);
    w.Raw(share);
  }
  w.Raw(s.EmptySlots);
  w.Raw(s.Overtakes);
  w.Raw(s.MeasuredPassed);
  w.Raw(s.OutputUnpassed);
  for (double v : {s.ErrorUnpassed.Rms, s.ErrorUnpassed.MeanAbs, s.ErrorUnpassed.P50, s.ErrorUnpassed.P95,
                   s.ErrorUnpassed.P99})
    w.Raw(v);
  w.Size(s.ErrorUnpassed.Within.size());
  for (const auto& [tol, share] : s.ErrorUnpassed.Within) {
    w.Raw(tol);
    w.Raw(share);
  }
  w.Raw(s.NothingMeasurable);
  w.Raw(s.StallS);
  w.Size(req.Result.Items.size());
  for (const ItemRecord& it : req.Result.Items) {
    for (double v : {it.EntryMs, it.InputMm, it.ExitMs, it.OutputMm}) w.Raw(v);
    w.Raw(it.Left);
    w.Raw(it.Measured);
    w.Raw(it.Passed);
  }
  w.Raw(req.ItemStride);

  w.Size(req.Speeds.Buckets.size());
  for (const SpeedEnvelope::Bucket& b : req.Speeds.Buckets) {
    w.Raw(b.StartMs);
    w.Raw(b.EndMs);
    w.Array(b.Min);
    w.Array(b.Max);
    w.Array(b.Sum);
    w.Size(b.Ticks);
  }
  w.Size(req.Speeds.TicksPerBucket);
  out.flush();
  if (!out) throw std::runtime_error("cannot write the picture's data");
}

PlotData ReadPlotData(const std::string& bytes) {
  Reader r(bytes);
  r.Tag(Tag());
  PlotData d;
  RunOptions& o = d.Opt;
  for (const EntryField& f : kFields) r.Raw(Value(o.Settings, f.Id));
  r.Raw(o.Settings.Profile);
  r.Raw(o.Settings.Corrector);
  if (static_cast<std::size_t>(o.Settings.Corrector) >= kCorrectorKinds.size())
    throw std::runtime_error("the picture's data names no known corrector");
  r.Raw(o.PanelWidth);
  r.Raw(o.PanelHeight);
  r.Optional(o.DurationS);
  r.Optional(o.Items);
  r.Optional(o.WarmupS);
  r.Raw(o.Seed);
  if (r.Get<std::uint8_t>()) r.Array(o.Trace.emplace());
  r.Array(o.TolerancesMm);
  r.Optional(o.StallS);
  r.Raw(o.KeepItems);

  Summary& s = d.Result.Sum;
  switch (const auto stopped = static_cast<StopReason>(r.Get<std::int32_t>())) {
    case StopReason::Duration:
    case StopReason::Items:
    case StopReason::TraceEnd:
    case StopReason::Stalled: s.Stopped = stopped; break;
    default: throw std::runtime_error("the picture's data names no known stop reason");
  }
  r.Raw(s.SimTimeS);
  r.Raw(s.WarmupEndS);
  r.Raw(s.MeasuredSpanS);
  r.Raw(s.ItemsEntered);
  r.Raw(s.ItemsLeft);
  r.Raw(s.ItemsOnLine);
  r.Raw(s.Input);
  r.Raw(s.Output);
  for (double* v : {&s.Error.Rms, &s.Error.MeanAbs, &s.Error.P50, &s.Error.P95, &s.Error.P99}) r.Raw(*v);
  s.Error.Within.resize(r.Size(2 * sizeof(double)));
  for (auto& [tol, share] : s.Error.Within) {
    r.Raw(tol);
    r.Raw(share);
  }
  r.Raw(s.ThroughputIn);
  r.Raw(s.ThroughputOut);
  r.Raw(s.Corrections);
  r.Raw(s.SpeedLimited);
  r.Raw(s.AccLimited);
  // A roll takes at least its name's length and eight fields.
  s.Rolls.resize(r.Size(3 * sizeof(std::uint64_t) + 5 * sizeof(double) + 1));
  for (RollStats& roll : s.Rolls) {
    roll.Name = r.Text();
    r.Raw(roll.LengthM);
    r.Raw(roll.MinSpeed);
    r.Raw(roll.MaxSpeed);
    r.Raw(roll.Backwards);
    r.Raw(roll.OffsetPeakMMin);
    r.Raw(roll.OffsetRatePeakMMinS);
    r.Raw(roll.SpeedViolationTicks);
    r.Raw(roll.AccViolationTicks);
  }
  r.Raw(s.AnyBackwards);
  r.Raw(s.MinDistanceMm);
  r.Raw(s.Touches);
  r.Raw(s.SpeedViolationTicks);
  r.Raw(s.SpeedViolationPeakMMin);
  r.Raw(s.AccViolationTicks);
  r.Raw(s.AccViolationPeakMMinS);
  s.PitchWithin.resize(r.Size(2 * sizeof(double)));
  for (auto& [tol, share] : s.PitchWithin) {
    r.Raw(tol);
    r.Raw(share);
  }
  r.Raw(s.EmptySlots);
  r.Raw(s.Overtakes);
  r.Raw(s.MeasuredPassed);
  r.Raw(s.OutputUnpassed);
  for (double* v : {&s.ErrorUnpassed.Rms, &s.ErrorUnpassed.MeanAbs, &s.ErrorUnpassed.P50, &s.ErrorUnpassed.P95,
                    &s.ErrorUnpassed.P99})
    r.Raw(*v);
  s.ErrorUnpassed.Within.resize(r.Size(2 * sizeof(double)));
  for (auto& [tol, share] : s.ErrorUnpassed.Within) {
    r.Raw(tol);
    r.Raw(share);
  }
  r.Raw(s.NothingMeasurable);
  r.Raw(s.StallS);
  d.Result.Items.resize(r.Size(4 * sizeof(double) + 3));
  for (ItemRecord& it : d.Result.Items) {
    for (double* v : {&it.EntryMs, &it.InputMm, &it.ExitMs, &it.OutputMm}) r.Raw(*v);
    r.Raw(it.Left);
    r.Raw(it.Measured);
    r.Raw(it.Passed);
  }
  r.Raw(d.ItemStride);
  if (d.ItemStride == 0) throw std::runtime_error("the picture's data has items every 0th");

  d.Speeds.Buckets.resize(r.Size(5 * sizeof(std::uint64_t) + 2 * sizeof(double)));
  for (SpeedEnvelope::Bucket& b : d.Speeds.Buckets) {
    r.Raw(b.StartMs);
    r.Raw(b.EndMs);
    r.Array(b.Min);
    r.Array(b.Max);
    r.Array(b.Sum);
    b.Ticks = static_cast<std::size_t>(r.Get<std::uint64_t>());
  }
  d.Speeds.TicksPerBucket = static_cast<std::size_t>(r.Get<std::uint64_t>());
  r.End();
  return d;
}

void WriteComparePlotData(std::ostream& out, const std::vector<PlotRequest>& runs) {
  out << kCompareTag;
  Writer w(out);
  w.Size(runs.size());
  // Each run as the single picture's data, whole and tagged, behind its length.
  for (const PlotRequest& req : runs) {
    std::ostringstream one;
    WritePlotData(one, req);
    w.Text(one.str());
  }
  out.flush();
  if (!out) throw std::runtime_error("cannot write the picture's data");
}

std::vector<PlotData> ReadComparePlotData(const std::string& bytes) {
  Reader r(bytes);
  r.Tag(kCompareTag);
  std::vector<PlotData> runs(r.Size(sizeof(std::uint64_t)));
  for (PlotData& d : runs) d = ReadPlotData(r.Text());
  r.End();
  return runs;
}

void WriteSweepPictureData(std::ostream& out, const SweepPicture& pic) {
  out << kSweepTag;
  Writer w(out);
  w.Text(pic.Metric);
  w.Size(pic.Axes.size());
  for (const std::string& a : pic.Axes) w.Text(a);
  w.Size(pic.AxisValues.size());
  for (const std::vector<double>& v : pic.AxisValues) w.Array(v);
  w.Array(pic.Value);
  w.Array(pic.Low);
  w.Array(pic.High);
  w.Size(pic.Seeds);
  w.Text(pic.Subtitle);
  out.flush();
  if (!out) throw std::runtime_error("cannot write the picture's data");
}

SweepPicture ReadSweepPictureData(const std::string& bytes) {
  static_assert(sizeof(SweepPicture) == 192, "SweepPicture changed: write and read the new field in plot_data.cpp");
  Reader r(bytes);
  r.Tag(kSweepTag);
  SweepPicture pic;
  pic.Metric = r.Text();
  pic.Axes.resize(r.Size(sizeof(std::uint64_t)));
  for (std::string& a : pic.Axes) a = r.Text();
  pic.AxisValues.resize(r.Size(sizeof(std::uint64_t)));
  for (std::vector<double>& v : pic.AxisValues) v = r.Doubles();
  pic.Value = r.Doubles();
  pic.Low = r.Doubles();
  pic.High = r.Doubles();
  pic.Seeds = static_cast<std::size_t>(r.Get<std::uint64_t>());
  pic.Subtitle = r.Text();
  r.End();
  return pic;
}

}  // namespace batch
