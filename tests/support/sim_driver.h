#pragma once
/// For the property test, the long run and the simulation fuzz target: drives a
/// Simulation the way the main window's handlers do (field texts read with
/// TextToIntDef and their fallbacks, the value in force written back, the two
/// limit fields re-read by every reset), and checks what must hold after any
/// tick or command. Checks return an empty string when everything holds,
/// otherwise what is wrong, so gtest and libFuzzer can both report it.

#include <array>
#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "model/Unt_rolls.h"
#include "model/unt_items.h"
#include "motion/Unt_motion.h"
#include "text/num_text.h"
#include "sim/simulation.h"

namespace simdrive {

enum Field : int { TimeRatio, SpaceRatio, NumRolls, MeanD, VarD, InVel, OutDist, OutVel, MaxVel, MaxAcc, kFieldCount };

struct FieldSpec {
  const char* Name;
  const char* Initial;
  std::int32_t Fallback;
  int MaxChars;  ///< what the field lets the user type
};

inline constexpr std::array<FieldSpec, kFieldCount> kFields = {{
    {"edtTimeRatio", "500", 1000, 5},
    {"edtSpaceRatio", "200", 200, 4},
    {"edtNumRolls", "3", 1, 1},
    {"edtMeanD", "300", 300, 4},
    {"edtVarD", "100", 100, 4},
    {"edtInVel", "45", 45, 4},
    {"edtOutDist", "200", 200, 4},
    {"edtOutVel", "30", 30, 4},
    {"edtMaxVel", "150", 0, 5},
    {"edtMaxAcc", "90", 0, 5},
}};

/// True when the text shows a non-finite number in any spelling.
inline bool ShowsNonFinite(std::string_view text) {
  for (const char* bad : {"NAN", "INF", "nan", "inf", "NaN", "Inf"})
    if (text.find(bad) != std::string_view::npos) return true;
  return false;
}

/// What the distance monitor would have shown, formatted as it formats.
class MonitorProbe : public SimListener {
 public:
  void InputDistance(double mm) override { Check("input", mm); }
  void OutputDistance(double mm) override { Check("output", mm); }
  void ItemArrived(double t, std::int32_t spacing) override {
    ++Arrivals;
    if (!std::isfinite(t)) Note("arrival time " + std::to_string(t));
    if (spacing < 1) Note("drawn spacing " + std::to_string(spacing) + " mm");
  }
  void ItemLeft(double t, double distPrev) override {
    ++Departures;
    if (!std::isfinite(t) || !std::isfinite(distPrev)) Note("departure not finite");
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

/// The step's invariants: every item of the stream in exactly one roll's queue,
/// the one its Roll names; read from Last back to First, and within a roll from
/// back to front, the queues list the stream from oldest to newest. Also one
/// motion record per roll and each roll at the index it names.
inline std::string CheckLine(const Simulation& sim) {
  if (!sim.SimRolls || !sim.SimItems || !sim.SimMotion) return "simulation objects missing";
  const cls_rolls& line = *sim.SimRolls;
  const auto& stream = sim.SimItems->Items;
  if (sim.SimMotion->RollData.size() != line.Count()) return "motion records do not match the rolls";
  if (line.Count() < 3) return "line without First, a driven roll and Last";
  std::size_t k = stream.size();  // walks the stream from its back (oldest)
  for (std::size_t r = line.Count(); r-- > 0;) {
    const cls_roll& roll = *line.At(r);
    if (roll.Index != static_cast<std::int32_t>(r)) return "roll " + std::to_string(r) + " names index " + std::to_string(roll.Index);
    for (auto it = roll.Items.rbegin(); it != roll.Items.rend(); ++it) {
      if (k == 0) return "roll " + std::to_string(r) + " holds an item the stream does not";
      --k;
      if (*it != stream.at(k).get()) return "roll " + std::to_string(r) + " out of stream order at stream " + std::to_string(k);
      if ((*it)->GetRoll() != &roll) return "item on roll " + std::to_string(r) + " names another roll";
    }
  }
  if (k != 0) return std::to_string(k) + " items of the stream lie on no roll";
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

/// The window's handlers over a simulation, with the fields' texts.
class Driver {
 public:
  explicit Driver(Simulation& sim) : sim_(sim) {
    for (int f = 0; f < kFieldCount; ++f) Text[f] = kFields[f].Initial;
  }

  /// The window's start-up: the fields' initial texts through the handlers.
  void StartUp() {
    SimSettings s;
    s.TimeRatio = Read(TimeRatio);
    s.SpaceRatio = Read(SpaceRatio);
    s.NumRolls = Read(NumRolls);
    s.MeanD = Read(MeanD);
    s.VarD = Read(VarD);
    s.InVel = Read(InVel);
    s.OutDist = Read(OutDist);
    s.OutVel = Read(OutVel);
    s.MaxVel = Read(MaxVel);
    s.MaxAcc = Read(MaxAcc);
    sim_.StartUp(s);
    // The window's start-up runs the field handlers, which show what is in force.
    const cls_motion& m = *sim_.SimMotion;
    Show(TimeRatio, bounds::TimeRatio.Clamp(s.TimeRatio));
    Show(SpaceRatio, bounds::SpaceRatio.Clamp(s.SpaceRatio));
    Show(NumRolls, static_cast<std::int32_t>(sim_.SimRolls->Count()) - 2);
    Show(MeanD, m.MeanD);
    Show(VarD, m.VarD);
    Show(InVel, m.GetInVel());
    Show(OutDist, m.GetOutDist());
    Show(OutVel, m.GetOutVel());
    ShowLimitsInForce();
  }

  /// Types `text` into field `f` and leaves it (or presses Enter).
  void Enter(Field f, std::string_view text) {
    Text[f] = std::string(text);
    Exit(f);
  }

  /// The field's exit handler on its current text.
  void Exit(Field f) {
    const std::int32_t v = Read(f);
    switch (f) {
      case TimeRatio: Show(f, sim_.ApplyTimeRatio(v)); break;
      case SpaceRatio: Show(f, sim_.ApplySpaceRatio(v)); break;
      case NumRolls: Show(f, sim_.ApplyNumRolls(v, Read(MaxVel), Read(MaxAcc))); break;
      case MeanD: {
        Show(f, sim_.ApplyMeanD(v));
        Show(VarD, sim_.SimMotion->VarD);
        break;
      }
      case VarD: Show(f, sim_.ApplyVarD(v, true)); break;
      case InVel: Show(f, sim_.ApplyInVel(v)); break;
      case OutDist: Show(f, sim_.ApplyOutDist(v)); break;
      case OutVel: Show(f, sim_.ApplyOutVel(v)); break;
      case MaxVel:
      case MaxAcc:
        sim_.ApplyCorrLimits(Read(MaxVel), Read(MaxAcc));
        ShowLimitsInForce();
        break;
      case kFieldCount: break;
    }
  }

  void Start() { sim_.Start(); }
  void Pause() { sim_.Pause(); }
  void Stop() { sim_.Stop(Read(MaxVel), Read(MaxAcc)); }
  void Reset() { sim_.ResetSim(Read(MaxVel), Read(MaxAcc)); }
  /// "Reimposta tutto": the reset, then the process fields and the limits.
  void ResetAll() {
    Reset();
    for (Field f : {MeanD, VarD, OutDist, OutVel, InVel, MaxVel}) Exit(f);
  }
  void Profile(std::uint8_t p) { sim_.SetProfile(p); }
  /// The timer's tick: only while the run state says the timer is enabled.
  void Tick() {
    if (sim_.Running) sim_.Tick();
  }

  std::int32_t Read(Field f) const { return numtext::TextToIntDef(Text[f], kFields[f].Fallback); }

  std::array<std::string, kFieldCount> Text;

 private:
  void Show(Field f, std::int32_t v) { Text[f] = numtext::IntToText(v); }
  /// A limit typed out of bounds shows the bound in force; text that is no number stays.
  void ShowLimitsInForce() {
    const FieldBounds limits[] = {bounds::MaxVel, bounds::MaxAcc};
    for (int i = 0; i < 2; ++i) {
      const Field lf = i == 0 ? MaxVel : MaxAcc;
      if (numtext::IsIntText(Text[lf]) && !limits[i].Holds(Read(lf))) Show(lf, limits[i].Clamp(Read(lf)));
    }
  }
  Simulation& sim_;
};

}  // namespace simdrive
