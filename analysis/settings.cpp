#include "analysis/settings.h"

#include <array>
#include <vector>

namespace batch {

namespace {

void SetPanelWidth(RunOptions& o, std::int64_t v) { o.PanelWidth = static_cast<int>(v); }
void SetPanelHeight(RunOptions& o, std::int64_t v) { o.PanelHeight = static_cast<int>(v); }
void SetSeed(RunOptions& o, std::int64_t v) { o.Seed = static_cast<std::uint32_t>(v); }
void SetCorrector(RunOptions& o, std::int64_t v) {
  o.Settings.Corrector = kCorrectorKinds.at(static_cast<std::size_t>(v));
}
std::int64_t Corrector(const RunOptions& o) { return static_cast<std::int64_t>(o.Settings.Corrector); }
/// The correctors' names in the order of their values.
const std::array<const char*, kCorrectorKinds.size()>& CorrectorNames() {
  static const auto names = [] {
    std::array<const char*, kCorrectorKinds.size()> n{};
    for (std::size_t i = 0; i < kCorrectorKinds.size(); ++i) n[i] = CorrectorName(kCorrectorKinds[i]);
    return n;
  }();
  return names;
}
void SetProfile(RunOptions& o, std::int64_t v) {
  o.Settings.Profile = static_cast<std::uint8_t>(v);
  o.ProfileChosen = true;
}
std::int64_t Profile(const RunOptions& o) { return o.Settings.Profile; }
bool ProfileChosen(const RunOptions& o) { return o.ProfileChosen || o.Settings.Profile != 0; }
/// The planner's profiles in the order of their values.
constexpr const char* kProfileNames[] = {"linear", "triangular"};
std::int64_t PanelWidth(const RunOptions& o) { return o.PanelWidth; }
std::int64_t PanelHeight(const RunOptions& o) { return o.PanelHeight; }
std::int64_t Seed(const RunOptions& o) { return o.Seed; }

/// The report name of an option: "max-acc" in m/min per s is max_acc_m_min_s.
std::string Column(std::string_view option, std::string_view unit) {
  std::string c;
  for (char ch : option) c += ch == '-' ? '_' : ch;
  if (unit.empty()) return c;
  c += '_';
  for (std::size_t i = 0; i < unit.size(); ++i) {
    if (unit.substr(i, 5) == " per ") {
      c += '_';
      i += 4;
    } else {
      c += unit[i] == '/' ? '_' : unit[i];
    }
  }
  return c;
}

/// The window's fields in the table's order, then the batch tool's own. The
/// var-dist bound here is the widest one; the bound that depends on the mean
/// is checked once both are known.
const std::vector<IntSetting>& Settings() {
  static const std::vector<IntSetting> settings = [] {
    std::vector<IntSetting> s;
    for (const EntryField& f : kFields)
      s.push_back({f.Option, Column(f.Option, f.Unit), f.Unit, f.Bounds.Min, f.Bounds.Max, &f, nullptr, nullptr});
    s.push_back({"panel-width", "panel_width_px", "px", kPanelWidth.Min, kPanelWidth.Max, nullptr, SetPanelWidth,
                 PanelWidth});
    s.push_back({"panel-height", "panel_height_px", "px", kPanelHeight.Min, kPanelHeight.Max, nullptr,
                 SetPanelHeight, PanelHeight});
    s.push_back({"seed", "seed", "", 0, 4294967295LL, nullptr, SetSeed, Seed});
    s.push_back({"corrector", "corrector", "", 0, static_cast<std::int64_t>(kCorrectorKinds.size()) - 1, nullptr,
                 SetCorrector, Corrector, CorrectorNames()});
    s.push_back({"profile", "profile", "", 0, static_cast<std::int64_t>(std::size(kProfileNames)) - 1, nullptr,
                 SetProfile, Profile, kProfileNames, ProfileChosen});
    return s;
  }();
  return settings;
}

}  // namespace

std::span<const IntSetting> IntSettings() { return Settings(); }

std::string IntSetting::Text(std::int64_t v) const {
  if (!Names.empty() && v >= Min && v - Min < static_cast<std::int64_t>(Names.size()))
    return Names[static_cast<std::size_t>(v - Min)];
  return std::to_string(v);
}

const IntSetting* FindSetting(std::string_view name) {
  for (const IntSetting& s : Settings())
    if (name == s.Name) return &s;
  return nullptr;
}

}  // namespace batch
