/*
 * Turns a JSON text into a checked LineDescription and back again. Reading goes in a fixed order:
 * parse, refuse repeated and unknown keys, check the format, then take the values, with CheckLine
 * last. The roll lengths come before the per-drive keys, since they decide how many drives those
 * keys must fill. AllKeys serves both directions, as the names allowed on reading and as the order
 * on writing. What is wrong with a text or file leaves as a LineError, to which ReadLineFile adds
 * the path.
 */
#include "analysis/line_file.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <fstream>
#include <set>
#include <vector>
#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;
constexpr double kNone = DriveLimits::kNone;

/// Every key a file may hold, in the order they are written.
std::vector<std::string> AllKeys() {
  // The first four have a fixed place; the loop then adds the scalars and skips a key that already
  // stands here, so no key is listed twice.
  std::vector<std::string> keys = {linekey::kFormat, "cycle_ms", "first_length_mm", linekey::kRollLengths};
  for (const LineScalar& k : LineScalars())
    if (std::find(keys.begin(), keys.end(), k.Key) == keys.end()) keys.emplace_back(k.Key);
  // A key that LineFromJson reads must be in this list too, or it is refused as unknown before its
  // own code is reached.
  for (const char* k : {linekey::kProfile, linekey::kSpeedRange, linekey::kMaxAcc, linekey::kMaxJerk, linekey::kGrip,
                        linekey::kFlightPitch, linekey::kFlightPhase, linekey::kFlightTolerance, linekey::kSensorAt})
    keys.emplace_back(k);
  return keys;
}

[[noreturn]] void Fail(const std::string& key, const std::string& what) {
  throw LineError("key \"" + key + "\": " + what);
}

std::string TypeName(const Json& j) {
  if (j.is_null()) return "null";
  if (j.is_boolean()) return "true or false";
  if (j.is_number()) return "a number";
  if (j.is_string()) return "a text";
  if (j.is_array()) return "a list";
  return "an object";
}

/// The number `j` holds; where a null is allowed (`nullValue` given) it gives that.
double NumberOf(const Json& j, const std::string& key, std::optional<double> nullValue = std::nullopt) {
  // A null passes only where the caller says what it stands for, such as -kNone for a lower speed
  // bound and kNone for an upper one. Elsewhere it falls through to the type error.
  if (j.is_null() && nullValue) return *nullValue;
  if (!j.is_number())
    Fail(key, std::string(nullValue ? "a number or null" : "a number") + " expected, found " + TypeName(j));
  return j.get<double>();
}

/// Edits that turn `a` into `b`; an unknown key this close to a known one names it.
std::size_t EditDistance(const std::string& a, const std::string& b) {
  // One row of the edit table is enough: before step i, row[j] is the distance from the first i -
  // 1 letters of `a` to the first j of `b`. "grp" against "grip" gives 1, the missing i.
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diag = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t up = row[j];
      // The three ways on are dropping a letter of `a`, adding one of `b`, and keeping or
      // replacing one. `diag` is the upper left value of the old row, which the write to row[j -
      // 1] has already replaced.
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diag = up;
    }
  }
  return row[b.size()];
}

/// The per-drive key: one value for every drive, or a list of one a drive. A
/// value that is itself a list (`oneIsList`) is told from the list of them by
/// its first element.
template <class ReadOne>
void ReadPerDrive(const Json& j, const char* key, std::vector<DriveLimits>& drives, bool oneIsList, ReadOne read) {
  // The count includes First and Last, so `drives` must have its final size of at least 2 before
  // the call; n - 2 would wrap otherwise.
  const std::size_t n = drives.size();
  // For speed ranges [0, 90] is one pair for every drive, while [[0, 90], [0, 80], ...] is a list
  // of pairs. An empty list counts as one value there, and `read` then refuses it as no pair.
  const bool perDrive = j.is_array() && (!oneIsList || (!j.empty() && j.front().is_array()));
  if (!perDrive) {
    for (DriveLimits& d : drives) read(j, DriveKey(key, 0, n - 2), d);
    return;
  }
  if (j.size() != n)
    Fail(key, "a list of " + std::to_string(n) + " (First, " + std::to_string(n - 2) +
                  " driven rolls, Last) or one value for every roll expected, found a list of " +
                  std::to_string(j.size()));
  for (std::size_t i = 0; i < n; ++i) read(j[i], DriveKey(key, i, n - 2), drives[i]);
}

/// One line per key, a list on its key's line; whole numbers without a decimal
/// point, others in the shortest form that reads back to the same bits.
void WriteValue(std::string& out, const OrderedJson& v) {
  if (v.is_array()) {
    out += '[';
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (i) out += ", ";
      WriteValue(out, v[i]);
    }
    out += ']';
    return;
  }
  if (v.is_number_float()) {
    const double x = v.get<double>();
    // So 30.0 is written as 30. Below 1e15 a double holds whole numbers exactly and the cast fits,
    // and the bound also keeps infinity away from it. Values with a sign, -0.0 included, go to
    // dump, which keeps the sign.
    if (std::trunc(x) == x && std::fabs(x) < 1e15 && !std::signbit(x)) {
      out += std::to_string(static_cast<std::int64_t>(x));
      return;
    }
  }
  out += v.dump();
}

// JSON has no infinity, so an infinite limit of either sign becomes null; on reading, the place of
// the null decides between kNone and -kNone.
OrderedJson LimitJson(double v) { return std::isinf(v) ? OrderedJson(nullptr) : OrderedJson(v); }

}  // namespace

LineDescription LineFromJson(std::string_view text) {
  // A repeated key would otherwise leave the last one in force without a word.
  std::vector<std::set<std::string>> open;
  std::string repeated;
  // Each open object has its own set of keys, so the same name in two different objects is no
  // repeat. Only the first repeated key is kept for the message.
  const auto noteKeys = [&](int /*depth*/, Json::parse_event_t event, Json& parsed) {
    if (event == Json::parse_event_t::object_start) open.emplace_back();
    if (event == Json::parse_event_t::object_end && !open.empty()) open.pop_back();
    if (event == Json::parse_event_t::key && !open.empty() && !open.back().insert(parsed.get<std::string>()).second &&
        repeated.empty())
      repeated = parsed.get<std::string>();
    // True keeps the value: the callback only watches and drops nothing from the result.
    return true;
  };
  Json j;
  try {
    j = Json::parse(text.begin(), text.end(), noteKeys);
  } catch (const Json::exception& e) {
    std::string what = e.what();
    // Cuts the library's own prefix, so "[json.exception.parse_error.101] parse error at ..."
    // starts at "parse error".
    if (const std::size_t close = what.find("] "); what.rfind("[json.exception", 0) == 0 && close != std::string::npos)
      what.erase(0, close + 2);
    throw LineError("not JSON: " + what);
  }
  if (!j.is_object()) throw LineError("a JSON object of keys expected, found " + TypeName(j));
  if (!repeated.empty()) Fail(repeated, "given twice");
  const std::vector<std::string> keys = AllKeys();
  for (const auto& [key, value] : j.items()) {
    if (std::find(keys.begin(), keys.end(), key) != keys.end()) continue;
    std::string near;
    // The first key that fits in AllKeys order wins, not the closest. "cycle_m" is one edit from
    // "cycle_ms"; "first_len" is too far from "first_length_mm" in edits but is its beginning.
    // Beginnings under four letters are too vague to count.
    for (const std::string& k : keys)
      if (near.empty() && (EditDistance(key, k) <= 2 || (key.size() >= 4 && k.rfind(key, 0) == 0))) near = k;
    throw LineError("unknown key \"" + key + "\"" + (near.empty() ? "" : " (did you mean \"" + near + "\"?)"));
  }

  if (!j.contains(linekey::kFormat)) Fail(linekey::kFormat, "missing: a line file starts with \"format\": 1");
  const Json& format = j[linekey::kFormat];
  // The number must be stored as an integer, so 1.0 is refused as well. This stands before the
  // values, so that a file of another format fails on its format and not on some key.
  if (!format.is_number_integer() || format.get<std::int64_t>() != LineDescription::kFormat)
    Fail(linekey::kFormat, "this program reads format " + std::to_string(LineDescription::kFormat) + ", found " +
                               (format.is_number() ? format.dump() : TypeName(format)));

  LineDescription line;
  // Each entry holds a pointer to its member, so one loop fills all the scalars, and a key not in
  // the file leaves its member untouched. A null is an error here.
  for (const LineScalar& k : LineScalars())
    if (j.contains(k.Key)) line.*k.Field = NumberOf(j[k.Key], k.Key);

  if (j.contains(linekey::kRollLengths)) {
    const Json& lengths = j[linekey::kRollLengths];
    if (!lengths.is_array())
      Fail(linekey::kRollLengths, "a list of the driven rolls' lengths expected, found " + TypeName(lengths));
    if (lengths.empty() || lengths.size() > LineDescription::kMaxRolls)
      Fail(linekey::kRollLengths, "a list of 1 to " + std::to_string(LineDescription::kMaxRolls) +
                                      " lengths expected, found " + std::to_string(lengths.size()));
    // The new description comes with lengths of its own; without the clear the file's would be
    // appended to them.
    line.RollLengthsMm.clear();
    for (std::size_t i = 0; i < lengths.size(); ++i)
      line.RollLengthsMm.push_back(NumberOf(lengths[i], std::string(linekey::kRollLengths) + "[" + std::to_string(i) +
                                                            "] (Roll " + std::to_string(i + 1) + ")"));
  }
  // Must follow the roll lengths and precede every per-drive key, because ReadPerDrive takes the
  // expected list length from here. Three driven rolls make five drives, each starting from the
  // default limits.
  line.Drives.assign(line.Rolls() + 2, LineDescription{}.Drives.front());

  if (j.contains(linekey::kProfile)) {
    const Json& p = j[linekey::kProfile];
    // Anything but a text gives the end iterator too, so a wrong type and an unknown name share
    // one error branch.
    const auto* it = p.is_string() ? std::find(kProfileNames.begin(), kProfileNames.end(), p.get<std::string>())
                                   : kProfileNames.end();
    if (it == kProfileNames.end())
      Fail(linekey::kProfile,
           "\"linear\" or \"triangular\" expected, found " + (p.is_string() ? p.dump() : TypeName(p)));
    // The position in kProfileNames is the stored value, and LineToJson looks the name up by it;
    // reordering the names would change what Profile means.
    line.Profile = static_cast<std::uint8_t>(it - kProfileNames.begin());
  }
  if (j.contains(linekey::kSpeedRange))
    ReadPerDrive(j[linekey::kSpeedRange], linekey::kSpeedRange, line.Drives, true,
                 [](const Json& v, const std::string& key, DriveLimits& d) {
                   if (!v.is_array() || v.size() != 2)
                     Fail(key, "a pair [least, most] in m/min expected (null for no bound), found " + TypeName(v));
                   d.MinSpeedMMin = NumberOf(v[0], key, -kNone);
                   d.MaxSpeedMMin = NumberOf(v[1], key, kNone);
                 });
  if (j.contains(linekey::kMaxAcc))
    ReadPerDrive(j[linekey::kMaxAcc], linekey::kMaxAcc, line.Drives, false,
                 [](const Json& v, const std::string& key, DriveLimits& d) { d.MaxAccMMinS = NumberOf(v, key, kNone); });
  if (j.contains(linekey::kMaxJerk))
    ReadPerDrive(j[linekey::kMaxJerk], linekey::kMaxJerk, line.Drives, false,
                 [](const Json& v, const std::string& key, DriveLimits& d) { d.MaxJerkMMinS2 = NumberOf(v, key, kNone); });
  // A null is passed over before NumberOf, which would refuse it, and GripMu stays as the new
  // description has it.
  if (j.contains(linekey::kGrip) && !j[linekey::kGrip].is_null()) line.GripMu = NumberOf(j[linekey::kGrip], linekey::kGrip);
  if (j.contains(linekey::kFlightPitch)) line.FlightPitchMm = NumberOf(j[linekey::kFlightPitch], linekey::kFlightPitch);
  if (j.contains(linekey::kFlightPhase)) line.FlightPhaseMm = NumberOf(j[linekey::kFlightPhase], linekey::kFlightPhase);
  if (j.contains(linekey::kFlightTolerance) && !j[linekey::kFlightTolerance].is_null())
    line.FlightToleranceMm = NumberOf(j[linekey::kFlightTolerance], linekey::kFlightTolerance, 0.0);
  if (j.contains(linekey::kSensorAt)) {
    const Json& at = j[linekey::kSensorAt];
    if (!at.is_array()) Fail(linekey::kSensorAt, "a list of the sensors' places expected, found " + TypeName(at));
    // Set before the loop, so an empty list still counts as given, unlike a key left out.
    line.SensorAtMm.emplace();
    for (std::size_t i = 0; i < at.size(); ++i)
      line.SensorAtMm->push_back(NumberOf(at[i], std::string(linekey::kSensorAt) + "[" + std::to_string(i) + "]"));
  }
  // The code above looks at types and list lengths; the values are checked here, once the
  // description is complete.
  CheckLine(line);
  return line;
}

std::string LineToJson(const LineDescription& line) {
  OrderedJson j;
  // Keys that match no branch are added after the loop, in the same order as in AllKeys, since
  // ordered_json writes them as they were inserted.
  for (const std::string& key : AllKeys()) {
    if (key == linekey::kFormat) {
      j[key] = LineDescription::kFormat;
    } else if (key == linekey::kRollLengths) {
      j[key] = line.RollLengthsMm;
    } else {
      // An optional scalar at 0 is left out of the text.
      for (const LineScalar& k : LineScalars())
        if (key == k.Key && !(OptionalScalar(k) && line.*k.Field == 0)) j[key] = line.*k.Field;
    }
  }
  // A Profile beyond the names is written as the first one instead of indexing past the end.
  j[linekey::kProfile] = kProfileNames[line.Profile < kProfileNames.size() ? line.Profile : 0];
  OrderedJson ranges = OrderedJson::array(), accs = OrderedJson::array(), jerks = OrderedJson::array();
  for (const DriveLimits& d : line.Drives) {
    ranges.push_back(OrderedJson::array({LimitJson(d.MinSpeedMMin), LimitJson(d.MaxSpeedMMin)}));
    accs.push_back(LimitJson(d.MaxAccMMinS));
    jerks.push_back(LimitJson(d.MaxJerkMMinS2));
  }
  j[linekey::kSpeedRange] = ranges;
  j[linekey::kMaxAcc] = accs;
  j[linekey::kMaxJerk] = jerks;
  j[linekey::kGrip] = line.GripMu ? OrderedJson(*line.GripMu) : OrderedJson(nullptr);
  // A line without flights is written as before there were any.
  if (line.FlightPitchMm > 0) {
    j[linekey::kFlightPitch] = line.FlightPitchMm;
    j[linekey::kFlightPhase] = line.FlightPhaseMm;
    j[linekey::kFlightTolerance] = line.FlightToleranceMm ? OrderedJson(*line.FlightToleranceMm) : OrderedJson(nullptr);
  }
  // The edges' sensors are the default: a line with them is written as before places could be chosen.
  if (line.SensorAtMm) j[linekey::kSensorAt] = *line.SensorAtMm;

  std::string out = "{\n";
  // Counts down so that every entry but the last gets a comma.
  std::size_t left = j.size();
  for (const auto& [key, value] : j.items()) {
    out += "  \"" + key + "\": ";
    WriteValue(out, value);
    out += --left ? ",\n" : "\n";
  }
  return out + "}\n";
}

LineDescription ReadLineFile(const std::string& path) {
  constexpr std::streamsize kMostBytes = 1 << 20;  // a line file is a few hundred bytes
  std::ifstream in(path, std::ios::binary);
  if (!in) throw LineError(path + ": cannot be read: " + std::strerror(errno));
  std::string text(static_cast<std::size_t>(kMostBytes) + 1, '\0');
  // Asks for one byte more than allowed, which tells a file of exactly 1 MiB from a larger one. A
  // shorter file sets the fail bit at its end, so only bad() means an error, and gcount gives the
  // true length.
  in.read(text.data(), kMostBytes + 1);
  if (in.bad()) throw LineError(path + ": cannot be read");
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (static_cast<std::streamsize>(text.size()) > kMostBytes)
    throw LineError(path + ": larger than 1 MiB, which no line file is");
  try {
    return LineFromJson(text);
  } catch (const LineError& e) {
    throw LineError(path + ": " + e.what());
  }
}
