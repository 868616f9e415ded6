#pragma once
/// For the property test, the long run and the simulation fuzz target: drives a
/// Simulation through the window's own field rules (ApplyField on the field
/// texts, the start-up of StartUpFields, the limits re-read by every reset), and
/// checks what must hold after any tick or command. Checks return an empty
/// string when everything holds, otherwise what is wrong, so gtest and
/// libFuzzer can both report it.

#include <cmath>
#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "model/Unt_rolls.h"
#include "model/unt_items.h"
#include "motion/Unt_motion.h"
#include "text/num_text.h"
#include "sim/simulation.h"
#include "tests/support/random_walk.h"

namespace simdrive {

/// True when the text shows a non-finite number in any spelling.
inline bool ShowsNonFinite(std::string_view text) {
  for (const char* bad : {"NAN", "INF", "nan", "inf", "NaN", "Inf"})
    if (text.find(bad) != std::string_view::npos) return true;
  return false;
}

/// What a tick did, and what the distance monitor would have shown of it,
/// formatted as it formats.
class MonitorProbe {
 public:
  /// The events of one tick; the monitor's lines too while `monitorOpen`.
  void Read(const StepEvents& e, bool monitorOpen) {
    for (const StepEvents::Departure& d : e.Departures()) {
      ++Departures;
      if (!std::isfinite(d.TimeMs) || !std::isfinite(d.DistPrevMm)) Note("departure not finite");
      if (monitorOpen) Check("output", d.DistPrevMm);
    }
    for (const StepEvents::Arrival& a : e.Arrivals()) {
      ++Arrivals;
      if (!std::isfinite(a.TimeMs)) Note("arrival time " + std::to_string(a.TimeMs));
      if (a.NextSpacingMm < 1) Note("drawn spacing " + std::to_string(a.NextSpacingMm) + " mm");
      if (monitorOpen && !std::isnan(a.InputMm)) Check("input", a.InputMm);
    }
  }
  std::string Error;
  std::uint64_t Lines = 0, Arrivals = 0, Departures = 0;

 private:
  void Check(const char* list, double mm) {
    ++Lines;
    const std::string line = numtext::FormatGeneral(mm, 6, 6);
    if (!std::isfinite(mm) || ShowsNonFinite(line)) Note(std::string(list) + " line \"" + line + "\"");
  }
  void Note(const std::string& what) {
    if (Error.empty()) Error = what;
  }
};

/// Simulation::Validate (the stream, the rolls' queues, the caches beside
/// them), and a line of First, a driven roll and Last.
inline std::string CheckLine(const Simulation& sim) {
  try {
    sim.Validate();
  } catch (const std::logic_error& e) {
    return e.what();
  }
  if (sim.SimRolls->Count() < 3) return "line without First, a driven roll and Last";
  return {};
}

/// No label, derived display, roll text or (with `hints`) item hint shows a
/// non-finite number.
inline std::string CheckTexts(const Simulation& sim, bool hints = true) {
  const SimLabels l = sim.Labels();
  for (const std::string* t : {&l.SimTime, &l.TotItems, &l.PassingItems, &l.InRateC})
    if (ShowsNonFinite(*t)) return "label \"" + *t + "\"";
  const DerivedTexts d = sim.Derived();
  for (const std::string* t : {&d.CorrTime, &d.InRate, &d.OutRate})
    if (ShowsNonFinite(*t)) return "derived display \"" + *t + "\"";
  if (sim.SimRolls) {
    for (const auto& roll : sim.SimRolls->Rolls) {
      if (ShowsNonFinite(roll->SpeedLabel->Caption())) return "speed label \"" + roll->SpeedLabel->Caption() + "\"";
      if (!std::isfinite(roll->GetSpeed())) return "roll speed not finite";
      const std::string h = roll->Shape->Hint();
      if (ShowsNonFinite(h)) return "roll hint \"" + h + "\"";
    }
  }
  if (hints && sim.SimItems) {
    for (const auto& item : sim.SimItems->Items) {
      const std::string h = item->Hint();
      if (ShowsNonFinite(h)) return "item hint \"" + h + "\"";
    }
  }
  return {};
}

/// The window's handlers over a simulation, with the fields' texts: the same
/// rules the window's handlers call, on texts held here instead of in widgets.
class Driver final : public WalkTarget {
 public:
  explicit Driver(Simulation& sim) : sim_(sim), Text(InitialTexts()) {}

  /// The window's start-up on the texts now in the fields, and its linear profile.
  void StartUp() {
    StartUpFields(sim_, Text);
    sim_.SetProfile(0);
  }

  /// Types `text` into field `f` and leaves it (or presses Enter).
  void Enter(FieldId f, const std::string& text) override {
    Text[Index(f)] = text;
    Exit(f);
  }
  /// The field's exit handler on its current text.
  void Exit(FieldId f) { Show(Text, ApplyField(sim_, f, Text)); }

  void Start() override { sim_.Start(); }
  void Pause() override { sim_.Pause(); }
  void Stop() override {
    const Limits l = ReadLimits(Text);
    sim_.Stop(l.MaxVel, l.MaxAccPerS);
  }
  void Reset() override {
    const Limits l = ReadLimits(Text);
    sim_.ResetSim(l.MaxVel, l.MaxAccPerS);
  }
  /// "Reimposta tutto": the reset, then the process fields and the limits.
  void ResetAll() override {
    Reset();
    for (FieldId f : kResetAllOrder) Exit(f);
  }
  void Profile(std::uint8_t p) override { sim_.SetProfile(p); }
  /// Opens or closes the distance monitor: its lines go to `Probe` while open.
  void ToggleMonitor() override { MonitorOpen = !MonitorOpen; }
  /// The timer's tick: only while the run state says the timer is enabled;
  /// what it did to `Probe`.
  void Tick() override {
    if (!sim_.Running) return;
    const StepEvents& e = sim_.Tick();
    if (Probe) Probe->Read(e, MonitorOpen);
  }

  std::int32_t Read(FieldId f) const { return ReadField(f, Text[Index(f)]); }
  const std::string& TextOf(FieldId f) const { return Text[Index(f)]; }

 private:
  Simulation& sim_;

 public:
  FieldTexts Text;
  MonitorProbe* Probe = nullptr;  ///< not owned
  bool MonitorOpen = false;
};

}  // namespace simdrive
