#include "sim/line.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;
constexpr double kNone = DriveLimits::kNone;

/// A real-valued key of the description with its bounds. Above `Min` (or at
/// it when `MinIncluded`) and at most `Max`; `ZeroMeans` says what 0 does where
/// 0 is allowed and has a meaning of its own, for the usage text.
struct ScalarKey {
  const char* Key;
  double LineDescription::*Field;
  const char* Unit;
  double Min;
  bool MinIncluded;
  double Max;
};

constexpr std::array<ScalarKey, 11> kScalars = {{
    {"cycle_ms", &LineDescription::CycleMs, "ms", 0, false, 60000},
    {"first_length_mm", &LineDescription::FirstLengthMm, "mm", 0, false, 1e6},
    {"last_length_mm", &LineDescription::LastLengthMm, "mm", 0, false, 1e6},
    {"item_length_mm", &LineDescription::ItemLengthMm, "mm", 0, false, 1e6},
    {"mean_dist_mm", &LineDescription::MeanDistMm, "mm", 1, true, 1e6},
    {"var_dist_mm", &LineDescription::VarDistMm, "mm", 0, true, 1e6},
    {"in_speed_m_min", &LineDescription::InSpeedMMin, "m/min", 0, true, 1e5},
    {"out_dist_mm", &LineDescription::OutDistMm, "mm", 0, false, 1e6},
    {"out_speed_m_min", &LineDescription::OutSpeedMMin, "m/min", 0, false, 1e5},
    {"max_vel_m_min", &LineDescription::MaxVelMMin, "m/min", 0, true, 1e5},
    {"max_acc_m_min_s", &LineDescription::MaxAccMMinS, "m/min per s", 0, true, 1e7},
}};

constexpr const char* kFormatKey = "format";
constexpr const char* kRollLengthsKey = "roll_lengths_mm";
constexpr const char* kProfileKey = "profile";
constexpr const char* kSpeedRangeKey = "roll_speed_range_m_min";
constexpr const char* kMaxAccKey = "roll_max_acc_m_min_s";
constexpr const char* kMaxJerkKey = "roll_max_jerk_m_min_s2";
constexpr const char* kGripKey = "grip_mu";
constexpr std::array<const char*, 2> kProfiles = {"linear", "triangular"};
/// Largest speed, acceleration, jerk and friction coefficient a file may give.
constexpr double kMaxDriveSpeed = 1e5, kMaxDriveAcc = 1e7, kMaxDriveJerk = 1e9, kMaxGrip = 100;

/// Every key a file may hold, in the order they are written.
std::vector<std::string> AllKeys() {
  std::vector<std::string> keys = {kFormatKey, "cycle_ms", "first_length_mm", kRollLengthsKey, "last_length_mm"};
  for (const ScalarKey& k : kScalars)
    if (std::find(keys.begin(), keys.end(), k.Key) == keys.end()) keys.emplace_back(k.Key);
  for (const char* k : {kProfileKey, kSpeedRangeKey, kMaxAccKey, kMaxJerkKey, kGripKey}) keys.emplace_back(k);
  return keys;
}

std::string Num(double v) {
  std::ostringstream o;
  o.precision(17);
  o << v;
  return o.str();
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

/// The number `j` holds; null gives `null` where a null is allowed (`nullValue` set).
double NumberOf(const Json& j, const std::string& key, std::optional<double> nullValue = std::nullopt) {
  if (j.is_null() && nullValue) return *nullValue;
  if (!j.is_number())
    Fail(key, std::string(nullValue ? "a number or null" : "a number") + " expected, found " + TypeName(j));
  return j.get<double>();
}

/// Edits that turn `a` into `b`; a key this close to a known one is named as the likely one.
std::size_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diag = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diag = up;
    }
  }
  return row[b.size()];
}

void CheckScalar(const ScalarKey& k, double v) {
  const bool aboveMin = k.MinIncluded ? v >= k.Min : v > k.Min;
  if (!aboveMin || !(v <= k.Max)) {
    const std::string low = std::string(k.MinIncluded ? "from " : "above ") + Num(k.Min);
    Fail(k.Key, "must be " + low + " to " + Num(k.Max) + " " + k.Unit + " (is " + Num(v) + ")");
  }
}

std::string DriveKey(const char* key, std::size_t i, std::size_t rolls) {
  return std::string(key) + "[" + std::to_string(i) + "] (" + DriveName(i, rolls) + ")";
}

/// A drive limit that must be above 0 where it is given.
void CheckLimit(const std::string& key, double v, double max, const char* unit) {
  if (v == kNone) return;
  if (!(v > 0) || !(v <= max))
    Fail(key, "must be above 0 and at most " + Num(max) + " " + unit + ", or null for no limit (is " + Num(v) + ")");
}

/// The per-roll list at `key`: one value for every roll, or a list of rolls + 2.
template <class ReadOne>
void ReadPerDrive(const Json& j, const char* key, std::vector<DriveLimits>& drives, bool oneIsList, ReadOne read) {
  const std::size_t n = drives.size();
  const bool perDrive = j.is_array() && (!oneIsList || (!j.empty() && j.front().is_array()));
  if (!perDrive) {
    for (std::size_t i = 0; i < n; ++i) read(j, key, drives[i]);
    return;
  }
  if (j.size() != n)
    Fail(key, "a list of " + std::to_string(n) + " (First, " + std::to_string(n - 2) +
                  " driven rolls, Last) or one value for every roll expected, found a list of " +
                  std::to_string(j.size()));
  for (std::size_t i = 0; i < n; ++i) read(j[i], DriveKey(key, i, n - 2), drives[i]);
}

/// One line per key, a list on the key's line; whole numbers without a
/// decimal point, others in the shortest form that reads back to the same bits.
void WriteValue(std::string& out, const OrderedJson& v) {
  if (v.is_array()) {
    out += '[';
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (i) out += ", ";
      WriteValue(out, v[i]);
    }
    out += ']';
  } else if (v.is_number_float() && std::trunc(v.get<double>()) == v.get<double>() && std::fabs(v.get<double>()) < 1e15 &&
             !std::signbit(v.get<double>())) {
    out += std::to_string(static_cast<std::int64_t>(v.get<double>()));
  } else {
    out += v.dump();
  }
}

OrderedJson LimitJson(double v) { return v == kNone || v == -kNone ? OrderedJson(nullptr) : OrderedJson(v); }

}  // namespace

std::string DriveName(std::size_t i, std::size_t rolls) {
  if (i == 0) return "First";
  if (i == rolls + 1) return "Last";
  return "Roll " + std::to_string(i);
}

void CheckLine(const LineDescription& line) {
  for (const ScalarKey& k : kScalars) CheckScalar(k, line.*k.Field);
  if (!(line.VarDistMm <= line.MeanDistMm - 1))
    Fail("var_dist_mm", "must be at most mean_dist_mm - 1 = " + Num(line.MeanDistMm - 1) +
                            " mm, so that every distance drawn is at least 1 mm (is " + Num(line.VarDistMm) + ")");
  const std::size_t rolls = line.Rolls();
  if (rolls < 1 || rolls > LineDescription::kMaxRolls)
    Fail(kRollLengthsKey, "a list of 1 to " + std::to_string(LineDescription::kMaxRolls) +
                              " driven rolls' lengths expected, found " + std::to_string(rolls));
  for (std::size_t i = 0; i < rolls; ++i) {
    const double v = line.RollLengthsMm[i];
    if (!(v > 0) || !(v <= 1e6))
      Fail(std::string(kRollLengthsKey) + "[" + std::to_string(i) + "] (Roll " + std::to_string(i + 1) + ")",
           "must be above 0 to 1000000 mm (is " + Num(v) + ")");
  }
  if (line.Profile >= kProfiles.size()) Fail(kProfileKey, "must be \"linear\" or \"triangular\"");
  if (line.Drives.size() != rolls + 2)
    Fail(kSpeedRangeKey, "a drive for First, each driven roll and Last expected: " + std::to_string(rolls + 2) +
                             ", found " + std::to_string(line.Drives.size()));
  for (std::size_t i = 0; i < line.Drives.size(); ++i) {
    const DriveLimits& d = line.Drives[i];
    const std::string range = DriveKey(kSpeedRangeKey, i, rolls);
    const bool minOk = d.MinSpeedMMin == -kNone || std::fabs(d.MinSpeedMMin) <= kMaxDriveSpeed;
    const bool maxOk = d.MaxSpeedMMin == kNone || std::fabs(d.MaxSpeedMMin) <= kMaxDriveSpeed;
    if (!minOk || !maxOk)
      Fail(range, "speeds from -" + Num(kMaxDriveSpeed) + " to " + Num(kMaxDriveSpeed) +
                      " m/min, or null for no bound, expected (is " + Num(d.MinSpeedMMin) + ":" +
                      Num(d.MaxSpeedMMin) + ")");
    if (!(d.MinSpeedMMin <= d.MaxSpeedMMin))
      Fail(range, "the least speed " + Num(d.MinSpeedMMin) + " m/min is above the most " + Num(d.MaxSpeedMMin) +
                      " m/min");
    CheckLimit(DriveKey(kMaxAccKey, i, rolls), d.MaxAccMMinS, kMaxDriveAcc, "m/min per s");
    CheckLimit(DriveKey(kMaxJerkKey, i, rolls), d.MaxJerkMMinS2, kMaxDriveJerk, "m/min per s^2");
  }
  if (line.GripMu && (!(*line.GripMu > 0) || !(*line.GripMu <= kMaxGrip)))
    Fail(kGripKey, "must be above 0 and at most " + Num(kMaxGrip) + ", or null for a grip that never slips (is " +
                       Num(*line.GripMu) + ")");
}

LineDescription LineFromJson(std::string_view text) {
  // Repeated keys would otherwise leave the last one in force without a word.
  std::vector<std::set<std::string>> open;
  std::string repeated;
  const auto noteKeys = [&](int /*depth*/, Json::parse_event_t event, Json& parsed) {
    if (event == Json::parse_event_t::object_start) open.emplace_back();
    if (event == Json::parse_event_t::object_end && !open.empty()) open.pop_back();
    if (event == Json::parse_event_t::key && !open.empty() && !open.back().insert(parsed.get<std::string>()).second &&
        repeated.empty())
      repeated = parsed.get<std::string>();
    return true;
  };
  Json j;
  try {
    j = Json::parse(text.begin(), text.end(), noteKeys);
  } catch (const Json::exception& e) {
    std::string what = e.what();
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
    for (const std::string& k : keys)
      if (EditDistance(key, k) <= 2) near = k;
    throw LineError("unknown key \"" + key + "\"" + (near.empty() ? "" : " (did you mean \"" + near + "\"?)"));
  }

  if (!j.contains(kFormatKey)) Fail(kFormatKey, "missing: a line file starts with \"format\": 1");
  const Json& format = j[kFormatKey];
  if (!format.is_number_integer() || format.get<std::int64_t>() != LineDescription::kFormat)
    Fail(kFormatKey, "this program reads format " + std::to_string(LineDescription::kFormat) + ", found " +
                         (format.is_number() ? format.dump() : TypeName(format)));

  LineDescription line;
  for (const ScalarKey& k : kScalars)
    if (j.contains(k.Key)) line.*k.Field = NumberOf(j[k.Key], k.Key);

  if (j.contains(kRollLengthsKey)) {
    const Json& lengths = j[kRollLengthsKey];
    if (!lengths.is_array()) Fail(kRollLengthsKey, "a list of the driven rolls' lengths expected, found " + TypeName(lengths));
    line.RollLengthsMm.clear();
    for (std::size_t i = 0; i < lengths.size(); ++i)
      line.RollLengthsMm.push_back(NumberOf(lengths[i], std::string(kRollLengthsKey) + "[" + std::to_string(i) + "]"));
    if (line.RollLengthsMm.empty() || line.RollLengthsMm.size() > LineDescription::kMaxRolls)
      Fail(kRollLengthsKey, "a list of 1 to " + std::to_string(LineDescription::kMaxRolls) +
                                " lengths expected, found " + std::to_string(line.RollLengthsMm.size()));
  }
  line.Drives.assign(line.Rolls() + 2, LineDescription{}.Drives.front());

  if (j.contains(kProfileKey)) {
    const Json& p = j[kProfileKey];
    const auto it = p.is_string() ? std::find(kProfiles.begin(), kProfiles.end(), p.get<std::string>()) : kProfiles.end();
    if (it == kProfiles.end()) Fail(kProfileKey, "\"linear\" or \"triangular\" expected, found " + (p.is_string() ? p.dump() : TypeName(p)));
    line.Profile = static_cast<std::uint8_t>(it - kProfiles.begin());
  }
  if (j.contains(kSpeedRangeKey))
    ReadPerDrive(j[kSpeedRangeKey], kSpeedRangeKey, line.Drives, true,
                 [](const Json& v, const std::string& key, DriveLimits& d) {
                   if (!v.is_array() || v.size() != 2)
                     Fail(key, "a pair [least, most] in m/min expected (null for no bound), found " + TypeName(v));
                   d.MinSpeedMMin = NumberOf(v[0], key, -kNone);
                   d.MaxSpeedMMin = NumberOf(v[1], key, kNone);
                 });
  if (j.contains(kMaxAccKey))
    ReadPerDrive(j[kMaxAccKey], kMaxAccKey, line.Drives, false,
                 [](const Json& v, const std::string& key, DriveLimits& d) { d.MaxAccMMinS = NumberOf(v, key, kNone); });
  if (j.contains(kMaxJerkKey))
    ReadPerDrive(j[kMaxJerkKey], kMaxJerkKey, line.Drives, false, [](const Json& v, const std::string& key, DriveLimits& d) {
      d.MaxJerkMMinS2 = NumberOf(v, key, kNone);
    });
  if (j.contains(kGripKey) && !j[kGripKey].is_null()) line.GripMu = NumberOf(j[kGripKey], kGripKey);
  CheckLine(line);
  return line;
}

std::string LineToJson(const LineDescription& line) {
  OrderedJson j;
  j[kFormatKey] = LineDescription::kFormat;
  const auto scalar = [&](const char* key) {
    for (const ScalarKey& k : kScalars)
      if (std::string_view(k.Key) == key) j[key] = line.*k.Field;
  };
  scalar("cycle_ms");
  scalar("first_length_mm");
  j[kRollLengthsKey] = line.RollLengthsMm;
  for (const std::string& key : AllKeys())
    if (!j.contains(key)) scalar(key.c_str());
  j[kProfileKey] = line.Profile < kProfiles.size() ? kProfiles[line.Profile] : kProfiles[0];
  OrderedJson ranges = OrderedJson::array(), accs = OrderedJson::array(), jerks = OrderedJson::array();
  for (const DriveLimits& d : line.Drives) {
    ranges.push_back(OrderedJson::array({LimitJson(d.MinSpeedMMin), LimitJson(d.MaxSpeedMMin)}));
    accs.push_back(LimitJson(d.MaxAccMMinS));
    jerks.push_back(LimitJson(d.MaxJerkMMinS2));
  }
  j[kSpeedRangeKey] = ranges;
  j[kMaxAccKey] = accs;
  j[kMaxJerkKey] = jerks;
  j[kGripKey] = line.GripMu ? OrderedJson(*line.GripMu) : OrderedJson(nullptr);
  std::string out = "{\n";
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
  if (!in) throw LineError(path + ": cannot be read");
  std::string text;
  text.resize(static_cast<std::size_t>(kMostBytes) + 1);
  in.read(text.data(), kMostBytes + 1);
  if (in.bad()) throw LineError(path + ": cannot be read");
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (static_cast<std::streamsize>(text.size()) > kMostBytes) throw LineError(path + ": larger than 1 MiB: no line file");
  try {
    return LineFromJson(text);
  } catch (const LineError& e) {
    throw LineError(path + ": " + e.what());
  }
}
