/*
 * Writes the data of run, compare and sweep pictures as one JSON document and reads it back. The
 * Fields overloads name each key with its member once; ToJson and FromJson walk them with a
 * visitor and recurse through lists, optionals and nested structs by overload. Around the picture
 * stands an envelope of format, version and kind, which ReadDocument checks before the contents
 * are touched. The readers then run CheckDescription, which the writers do not. MeetsTarget judges
 * the single cells of a sweep.
 */
#include "analysis/picture.h"

#include <cmath>
#include <concepts>
#include <limits>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

namespace batch {

namespace {

using Json = nlohmann::json;

constexpr const char* kFormat = "quillmere-picture";

// Removing the const lets one Fields overload take a const object for writing and a mutable one
// for reading. The exact match keeps the overloads apart.
template <class S, class T>
concept Is = std::same_as<std::remove_const_t<S>, T>;

// The one description of the fields: each key with its member, for writing
// (S const) and reading alike. Keys are snake_case with the unit as suffix,
// named as the reports name the same figure (docs/formats.md). A key new in a
// version says so (its third argument); reading an older version leaves its
// member as it was made.

template <class V, Is<ToleranceShare> S>
void Fields(V& v, S& x) {
  v("tolerance_mm", x.ToleranceMm);
  v("share", x.Share);
}

// Min, Max and Sum are lists with one value a roll; CheckDescription holds them to one length.
template <class V, Is<SpeedEnvelope::Bucket> S>
void Fields(V& v, S& b) {
  v("start_ms", b.StartMs);
  v("end_ms", b.EndMs);
  v("min_m_min", b.Min);
  v("max_m_min", b.Max);
  v("sum_m_min", b.Sum);
  v("ticks", b.Ticks);
}

template <class V, Is<AccelerationBucket> S>
void Fields(V& v, S& b) {
  v("start_ms", b.StartMs);
  v("end_ms", b.EndMs);
  v("min_m_min_s", b.Min);
  v("max_m_min_s", b.Max);
  v("sum_m_min_s", b.Sum);
  v("ticks", b.Ticks);
}

// Three parallel columns: entry i of each belongs to the same item, so their lengths must agree.
template <class V, Is<PictureItems> S>
void Fields(V& v, S& x) {
  v("stride", x.Stride);
  v("input_distance_mm", x.InputMm);
  v("output_distance_mm", x.OutputMm);
  v("measured", x.Measured);
}

template <class V, Is<RunPicture> S>
void Fields(V& v, S& p) {
  v("corrector", p.Corrector);
  v("rolls", p.Rolls);
  v("mean_dist_mm", p.MeanDistMm);
  v("var_dist_mm", p.VarDistMm);
  v("in_speed_m_min", p.InSpeedMMin);
  v("out_dist_mm", p.OutDistMm);
  v("out_speed_m_min", p.OutSpeedMMin);
  v("max_vel_m_min", p.MaxVelMMin);
  v("max_acc_m_min_s", p.MaxAccMMinS);
  v("step_ms", p.StepMs);
  v("seed", p.Seed);
  v("trace_distances", p.TraceDistances);
  v("sim_time_s", p.SimTimeS);
  v("warmup_end_s", p.WarmupEndS);
  v("items_entered", p.ItemsEntered);
  v("items_measured", p.ItemsMeasured);
  v("err_rms_mm", p.ErrorRmsMm);
  v("err_p95_mm", p.ErrorP95Mm);
  v("within", p.ErrorWithin);
  v("roll_names", p.RollNames);
  v("speed_buckets", p.SpeedBuckets);
  v("ticks_per_bucket", p.TicksPerBucket);
  v("items", p.Items);
  // The 3 is the version that brought the key. From a version 2 document these members keep their
  // initial values, which CheckDescription must accept, so TicksPerAccBucket has to start above 0.
  v("drive_max_acc_m_min_s", p.DriveMaxAccMMinS, 3);
  v("grip_acc_m_min_s", p.GripAccMMinS, 3);
  v("acc_buckets", p.AccBuckets, 3);
  v("ticks_per_acc_bucket", p.TicksPerAccBucket, 3);
}

// No key here has a version, so a document of every readable version must hold them all. A key
// added later needs its version as third argument.
template <class V, Is<SweepPicture> S>
void Fields(V& v, S& p) {
  v("metric", p.Metric);
  v("axes", p.Axes);
  v("axis_values", p.AxisValues);
  v("value", p.Value);
  v("low", p.Low);
  v("high", p.High);
  v("seeds", p.Seeds);
  v("subtitle", p.Subtitle);
  v("metric_title", p.MetricTitle);
  v("axis_titles", p.AxisTitles);
  v("target", p.Target);
  v("target_at_least", p.TargetAtLeast);
  v("series", p.Series);
  v("missing_text", p.MissingText);
  v("note", p.Note);
  v("span_low", p.SpanLow);
  v("span_high", p.SpanHigh);
}

/// Whatever Fields describes.
struct Probe {
  // Takes the same arguments as the real visitors and does nothing; it only lets Described ask
  // whether a Fields overload accepts a type.
  template <class T>
  void operator()(const char*, T&, int = 0) {}
};
template <class T>
concept Described = requires(Probe v, T& x) { Fields(v, x); };

// ---- writing

Json ToJson(double v);
// Declared ahead of the bodies because these call one another. For a list of doubles or optionals,
// argument-dependent lookup searches only std, so an overload not yet declared at the call would
// not be found.
template <std::integral T>
Json ToJson(T v);
Json ToJson(const std::string& s);
template <class T>
Json ToJson(const std::vector<T>& v);
template <class T>
Json ToJson(const std::optional<T>& v);
template <Described T>
Json ToJson(const T& x);

Json ToJson(double v) {
  // JSON has neither NaN nor infinity. NaN becomes null and the infinities become texts, so that
  // FromJson for a double can tell all three apart.
  if (std::isnan(v)) return nullptr;
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  return v;
}
// Takes bool as well, which comes out as true or false and not as a number.
template <std::integral T>
Json ToJson(T v) {
  return v;
}
Json ToJson(const std::string& s) { return s; }
template <class T>
Json ToJson(const std::vector<T>& v) {
  Json a = Json::array();
  // The JSON value has no reserve of its own, so this reaches for the array inside it to avoid
  // regrowing on long lists.
  a.get_ref<Json::array_t&>().reserve(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) {
    // A vector<bool> hands out proxies, not bools.
    if constexpr (std::is_same_v<T, bool>)
      a.push_back(ToJson(static_cast<bool>(v[i])));
    else
      a.push_back(ToJson(v[i]));
  }
  return a;
}
template <class T>
Json ToJson(const std::optional<T>& v) {
  return v ? ToJson(*v) : Json(nullptr);
}
template <Described T>
Json ToJson(const T& x) {
  Json o = Json::object();
  // The version argument is ignored: writing puts down every field, and WriteDocument always
  // states the current version.
  auto put = [&o](const char* key, const auto& value, int = 0) { o[key] = ToJson(value); };
  Fields(put, x);
  return o;
}

template <class T>
void WriteDocument(std::ostream& out, const char* kind, const T& picture) {
  Json doc = Json::object();
  doc["format"] = kFormat;
  doc["version"] = kPictureVersion;
  doc["kind"] = kind;
  doc["picture"] = ToJson(picture);
  try {
    // The text is complete before anything reaches the stream, so a dump that throws, as on a
    // string that is not UTF-8, leaves no half document behind.
    out << doc.dump() << '\n';
  } catch (const Json::exception& e) {
    throw std::runtime_error(std::string("cannot write the picture's data: ") + e.what());
  }
  // Flushed before the test, since a full disk may show only when the buffer is written out.
  out.flush();
  if (!out) throw std::runtime_error("cannot write the picture's data");
}

// ---- reading

/// Where a value sits in the document, spelled out only for a message.
struct Path {
  // Each step down the document adds a Path that points at its caller's, so no text is built while
  // all goes well. A parent must outlive its children, which holds as long as they are only passed
  // down the calls.
  const Path* Parent = nullptr;
  const char* Key = nullptr;  ///< null: an element, at Index
  std::size_t Index = 0;
  int Version = kPictureVersion;  ///< the document's, read at the top
  // Only the topmost Path's version counts; those further down carry just the default.
  int DocVersion() const { return Parent ? Parent->DocVersion() : Version; }
  std::string Text() const {
    // Built from the top down, for example "picture.items.input_distance_mm[3]".
    std::string up = Parent ? Parent->Text() : std::string();
    if (Key) return up.empty() ? Key : up + "." + Key;
    return up + "[" + std::to_string(Index) + "]";
  }
};

[[noreturn]] void Bad(const Path& at, const std::string& what) {
  throw std::runtime_error("the picture's data: " + at.Text() + " " + what);
}

void FromJson(const Json& j, double& v, const Path& at);
void FromJson(const Json& j, bool& v, const Path& at);
template <std::integral T>
void FromJson(const Json& j, T& v, const Path& at);
void FromJson(const Json& j, std::string& v, const Path& at);
template <class T>
void FromJson(const Json& j, std::vector<T>& v, const Path& at);
template <class T>
void FromJson(const Json& j, std::optional<T>& v, const Path& at);
template <Described T>
void FromJson(const Json& j, T& x, const Path& at);

void FromJson(const Json& j, double& v, const Path& at) {
  if (j.is_number()) {
    v = j.get<double>();
  } else if (j.is_null()) {
    v = std::numeric_limits<double>::quiet_NaN();
  } else if (j.is_string() && (j.get_ref<const std::string&>() == "inf" || j.get_ref<const std::string&>() == "-inf")) {
    v = j.get_ref<const std::string&>() == "inf" ? std::numeric_limits<double>::infinity()
                                                 : -std::numeric_limits<double>::infinity();
  } else {
    Bad(at, "is not a number");
  }
}
// For a bool this plain overload wins over the integral template, so 0 and 1 are not taken for
// false and true.
void FromJson(const Json& j, bool& v, const Path& at) {
  if (!j.is_boolean()) Bad(at, "is not true or false");
  v = j.get<bool>();
}
template <std::integral T>
void FromJson(const Json& j, T& v, const Path& at) {
  // Unsigned is asked first because is_number_integer is true for it too, and a value above the
  // signed range would not survive the other branch. in_range compares without converting signs,
  // so -1 for an unsigned member is refused, not wrapped. A number written as 3.0 is no whole
  // number here.
  if (j.is_number_unsigned()) {
    const auto u = j.get<std::uint64_t>();
    if (!std::in_range<T>(u)) Bad(at, "is out of range");
    v = static_cast<T>(u);
  } else if (j.is_number_integer()) {
    const auto i = j.get<std::int64_t>();
    if (!std::in_range<T>(i)) Bad(at, "is out of range");
    v = static_cast<T>(i);
  } else {
    Bad(at, "is not a whole number");
  }
}
void FromJson(const Json& j, std::string& v, const Path& at) {
  if (!j.is_string()) Bad(at, "is not a text");
  v = j.get<std::string>();
}
template <class T>
void FromJson(const Json& j, std::vector<T>& v, const Path& at) {
  if (!j.is_array()) Bad(at, "is not a list");
  v.clear();
  v.reserve(j.size());
  for (std::size_t i = 0; i < j.size(); ++i) {
    // Read into a local first, because an element of a vector<bool> cannot be bound to a bool
    // reference.
    T x{};
    FromJson(j[i], x, Path{&at, nullptr, i});
    v.push_back(std::move(x));
  }
}
template <class T>
void FromJson(const Json& j, std::optional<T>& v, const Path& at) {
  // The null is caught before the inner type sees it; a double would otherwise take it as NaN and
  // the optional would not be empty.
  if (j.is_null()) {
    v.reset();
    return;
  }
  FromJson(j, v.emplace(), at);
}
template <Described T>
void FromJson(const Json& j, T& x, const Path& at) {
  if (!j.is_object()) Bad(at, "is not an object");
  auto get = [&j, &at](const char* key, auto& member, int since = 0) {
    // A key newer than the document is skipped even if it is present. Any other key must be there,
    // while keys Fields does not name are never looked at.
    if (since > at.DocVersion()) return;
    const Path here{&at, key};
    const auto it = j.find(key);
    if (it == j.end()) Bad(here, "is missing");
    FromJson(*it, member, here);
  };
  Fields(get, x);
}

/// The oldest version this build reads.
constexpr int kOldestPictureVersion = 2;

/// The document's picture, once its format, version and kind are this
/// reader's; `version` gets the document's.
Json ReadDocument(const std::string& text, const char* kind, int& version) {
  Json doc;
  try {
    doc = Json::parse(text);
  } catch (const Json::exception& e) {
    // Cut short, not JSON, or a number beyond a double.
    throw std::runtime_error(std::string("the picture's data cannot be read as JSON: ") + e.what());
  }
  const Path top;
  if (!doc.is_object() || !doc.contains("format") || doc["format"] != kFormat)
    throw std::runtime_error("the picture's data is not in the format quillmere-picture");
  version = 0;
  // On a document without a version the brackets insert a null, which then fails as not being a
  // whole number.
  FromJson(doc["version"], version, Path{&top, "version"});
  if (version < kOldestPictureVersion || version > kPictureVersion)
    throw std::runtime_error("the picture's data is of version " + std::to_string(version) +
                             "; this drawing program reads versions " + std::to_string(kOldestPictureVersion) +
                             " to " + std::to_string(kPictureVersion));
  std::string k;
  // A missing kind is passed on as null and so fails as not being a text.
  FromJson(doc.contains("kind") ? doc["kind"] : Json(), k, Path{&top, "kind"});
  if (k != kind) throw std::runtime_error("the picture's data is of a " + k + " picture, not of a " + kind + " one");
  if (!doc.contains("picture")) Bad(Path{&top, "picture"}, "is missing");
  // Moved out of the local document, since returning the element itself would copy the whole tree.
  return std::move(doc["picture"]);
}

}  // namespace

// Types and keys are settled by now; this checks what holds between the members, mainly that lists
// read side by side have the same length.
void CheckDescription(const RunPicture& p) {
  const PictureItems& it = p.Items;
  if (it.Stride == 0) throw std::runtime_error("the picture's items come every 0th");
  if (it.OutputMm.size() != it.InputMm.size() || it.Measured.size() != it.InputMm.size())
    throw std::runtime_error("the picture's item columns differ in length");
  if (p.TicksPerBucket == 0) throw std::runtime_error("the picture's speed buckets hold no ticks");
  for (const SpeedEnvelope::Bucket& b : p.SpeedBuckets)
    if (b.Max.size() != b.Min.size() || b.Sum.size() != b.Min.size())
      throw std::runtime_error("the picture's speed buckets differ in their number of rolls");
  const std::size_t drives = p.DriveMaxAccMMinS.size();
  // No limits at all is allowed, as in a version 2 document; the acceleration buckets' lists must
  // then be empty too.
  if (drives != 0 && drives != p.RollNames.size())
    throw std::runtime_error("the picture's drive limits are not one a roll");
  if (p.TicksPerAccBucket == 0) throw std::runtime_error("the picture's acceleration buckets hold no ticks");
  for (const AccelerationBucket& b : p.AccBuckets)
    if (b.Min.size() != drives || b.Max.size() != drives || b.Sum.size() != drives)
      throw std::runtime_error("the picture's acceleration buckets are not one value a drive");
}

void CheckDescription(const SweepPicture& p) {
  if (p.Axes.empty() || p.Axes.size() > 2 || p.AxisValues.size() != p.Axes.size())
    throw std::runtime_error("one or two swept settings are needed");
  // The grid has one cell for each combination: axes of 4 and 3 values need 12 entries in Value,
  // Low and High alike.
  std::size_t cells = 1;
  for (const auto& v : p.AxisValues) {
    // Divides before multiplying, so that a product too large cannot wrap round to a matching
    // count. The test for empty avoids a division by zero; such an axis makes `cells` 0, which is
    // refused below.
    if (!v.empty() && cells > std::numeric_limits<std::size_t>::max() / v.size())
      throw std::runtime_error("the values do not fill the grid");
    cells *= v.size();
  }
  if (cells == 0 || p.Value.size() != cells || p.Low.size() != cells || p.High.size() != cells)
    throw std::runtime_error("the values do not fill the grid");
  if (!p.AxisTitles.empty() && p.AxisTitles.size() != p.Axes.size())
    throw std::runtime_error("the swept settings' titles do not match the settings");
  // Series is an index into the two axes, so it can only be 0 or 1.
  if (p.Series && (p.Axes.size() != 2 || *p.Series > 1))
    throw std::runtime_error("a series is one of two swept settings");
}

std::optional<bool> MeetsTarget(double value, double bound, std::size_t seeds, bool atLeast, double target) {
  // With seeds the far end of the interval decides, so a pass holds on most inputs, not on the mean.
  const double v = seeds > 1 ? bound : value;
  // No answer without a target (NaN) or a finite figure. Otherwise equality meets the target: with
  // several seeds, a value of 98 whose bound is 96 misses an "at least 97", although 98 alone
  // would pass.
  if (std::isnan(target) || !std::isfinite(v)) return std::nullopt;
  return atLeast ? v >= target : v <= target;
}

std::optional<bool> MeetsTarget(const SweepPicture& p, std::size_t i) {
  // Only Value's length is tested; Low and High are indexed on the strength of CheckDescription,
  // which makes the three equal.
  if (i >= p.Value.size()) return std::nullopt;
  return MeetsTarget(p.Value[i], p.TargetAtLeast ? p.Low[i] : p.High[i], p.Seeds, p.TargetAtLeast, p.Target);
}

// The kind written here must be the one the matching reader asks for, or ReadDocument refuses the
// document.
void WritePicture(std::ostream& out, const RunPicture& pic) { WriteDocument(out, "run", pic); }
void WritePicture(std::ostream& out, const std::vector<RunPicture>& compared) {
  WriteDocument(out, "compare", compared);
}
void WritePicture(std::ostream& out, const SweepPicture& pic) { WriteDocument(out, "sweep", pic); }

RunPicture ReadRunPicture(const std::string& text) {
  RunPicture p;
  int version = 0;
  const Json doc = ReadDocument(text, "run", version);
  // The top Path carries the document's version down to every field. With the default instead, the
  // keys of version 3 would be demanded from a version 2 document.
  FromJson(doc, p, Path{nullptr, "picture", 0, version});
  CheckDescription(p);
  return p;
}

std::vector<RunPicture> ReadComparePicture(const std::string& text) {
  std::vector<RunPicture> runs;
  int version = 0;
  const Json doc = ReadDocument(text, "compare", version);
  FromJson(doc, runs, Path{nullptr, "picture", 0, version});
  // Each run is checked by itself; nothing is compared between runs, and an empty list passes.
  for (const RunPicture& p : runs) CheckDescription(p);
  return runs;
}

SweepPicture ReadSweepPicture(const std::string& text) {
  SweepPicture p;
  int version = 0;
  const Json doc = ReadDocument(text, "sweep", version);
  FromJson(doc, p, Path{nullptr, "picture", 0, version});
  CheckDescription(p);
  return p;
}

}  // namespace batch
