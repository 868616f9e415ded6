#include "sim/fields.h"

#include "sim/simulation.h"
#include "text/num_text.h"

namespace {

std::int32_t Read(const FieldTexts& texts, FieldId f) { return ReadField(f, texts[Index(f)]); }

}  // namespace

FieldTexts InitialTexts() {
  FieldTexts t;
  for (const EntryField& f : kFields) t[Index(f.Id)] = numtext::IntToText(f.Initial);
  return t;
}

std::int32_t ReadField(FieldId f, std::string_view text) { return numtext::TextToIntDef(text, FieldOf(f).Fallback); }

Limits ReadLimits(const FieldTexts& texts) { return {Read(texts, FieldId::MaxVel), Read(texts, FieldId::MaxAcc)}; }

std::vector<FieldShows> ApplyField(Simulation& sim, FieldId f, const FieldTexts& texts, bool startingUp) {
  const std::int32_t v = Read(texts, f);
  switch (f) {
    case FieldId::TimeRatio: return {{f, sim.ApplyTimeRatio(v)}};
    case FieldId::SpaceRatio: return {{f, sim.ApplySpaceRatio(v)}};
    case FieldId::NumRolls: {
      const Limits l = ReadLimits(texts);
      return {{f, sim.ApplyNumRolls(v, l.MaxVel, l.MaxAccPerS)}};
    }
    case FieldId::MeanD: {
      const cls_motion* motion = sim.SimMotion.get();
      const std::int32_t varBefore = motion ? motion->VarD : 0;
      std::vector<FieldShows> shows{{f, sim.ApplyMeanD(v)}};
      // A mean lowered to the variation or below takes the variation down with it.
      if (motion && motion->VarD != varBefore) shows.push_back({FieldId::VarD, motion->VarD});
      return shows;
    }
    // During start-up the handlers after this one plan the speeds anyway.
    case FieldId::VarD: return {{f, sim.ApplyVarD(v, !startingUp)}};
    case FieldId::InVel: return {{f, sim.ApplyInVel(v)}};
    case FieldId::OutDist: return {{f, sim.ApplyOutDist(v)}};
    case FieldId::OutVel: return {{f, sim.ApplyOutVel(v)}};
    case FieldId::MaxVel:
    case FieldId::MaxAcc: {
      if (!sim.SimMotion) return {};
      const Limits l = ReadLimits(texts);
      sim.ApplyCorrLimits(l.MaxVel, l.MaxAccPerS);
      // A number out of bounds shows the bound in force; text that is no number
      // stays as typed while 0 is in force.
      std::vector<FieldShows> shows;
      for (const auto& [id, value] : {std::pair{FieldId::MaxVel, l.MaxVel}, std::pair{FieldId::MaxAcc, l.MaxAccPerS}}) {
        const FieldBounds b = FieldOf(id).Bounds;
        if (numtext::IsIntText(texts[Index(id)]) && !b.Holds(value)) shows.push_back({id, b.Clamp(value)});
      }
      return shows;
    }
  }
  return {};
}

void Show(FieldTexts& texts, const std::vector<FieldShows>& shows) {
  for (const FieldShows& s : shows) texts[Index(s.Field)] = numtext::IntToText(s.Value);
}

void StartUpFields(Simulation& sim, FieldTexts& texts) {
  // No line and no stream yet: only the ratios are set.
  Show(texts, ApplyField(sim, FieldId::TimeRatio, texts, true));
  Show(texts, ApplyField(sim, FieldId::SpaceRatio, texts, true));
  // Line, stream, planner, in that order; each field then reads what the previous ones left.
  sim.CreateSimObjects();
  Show(texts, ApplyField(sim, FieldId::NumRolls, texts, true));
  for (FieldId f : kResetAllOrder) Show(texts, ApplyField(sim, f, texts, true));
}
