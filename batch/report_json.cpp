/*
 * Writes run summaries as JSON by joining text, with no JSON library, so each function places its
 * own commas and brackets. Settings and figures come as lists from the figure functions and pass
 * through Object; rolls and drives are written straight from the summary. The seed and compare
 * forms reuse the same helpers, and a list of one seed falls back to the single-run form. Runs and
 * summaries are matched by index throughout.
 */
#include "batch/report_json.h"

#include <cmath>
#include <string>

#include "analysis/file_number.h"
#include "batch/figures.h"
#include "batch/paired.h"

namespace batch {

namespace {

// The separator goes before every entry but the first, so an empty list gives {}. `indent` is the
// column just after the opening brace at the call site; it only lines up the later keys, and
// changing a key's text there calls for a new width.
std::string Object(const std::vector<Figure>& figures, const std::string& indent) {
  std::string out = "{";
  for (std::size_t i = 0; i < figures.size(); ++i)
    out += (i ? ",\n" + indent : std::string()) + JsonString(figures[i].Name) + ": " + JsonText(figures[i]);
  return out + "}";
}

// JSON has no NaN or infinity, so a figure without a value becomes null.
std::string Num(double v) { return std::isfinite(v) ? FileNum(v) : "null"; }

std::string Rolls(const Summary& s, const std::string& indent) {
  std::string out = "[";
  // The two violation counts are integers and cannot carry a NaN to say "no value", so `driven`
  // picks null for them. Of four rolls, indexes 1 and 2 are driven.
  for (std::size_t i = 0; i < s.Rolls.size(); ++i) {
    const RollStats& r = s.Rolls[i];
    out += (i ? ",\n" + indent : std::string()) + "{\"name\": " + JsonString(r.Name) +
           ", \"length_m\": " + Num(r.LengthM) + ", \"min_speed_m_min\": " + Num(r.MinSpeed) +
           ", \"max_speed_m_min\": " + Num(r.MaxSpeed) + ", \"backwards\": " + (r.Backwards ? "true" : "false");
    // The offsets are the driven rolls'; First and Last have none.
    const bool driven = i > 0 && i + 1 < s.Rolls.size();
    out += ", \"offset_peak_m_min\": " + Num(r.OffsetPeakMMin) +
           ", \"offset_rate_peak_m_min_s\": " + Num(r.OffsetRatePeakMMinS) + ", \"speed_violation_ticks\": " +
           (driven ? std::to_string(r.SpeedViolationTicks) : "null") + ", \"acc_violation_ticks\": " +
           (driven ? std::to_string(r.AccViolationTicks) : "null") + "}";
  }
  return out + "]";
}

/// A physical line's drives, each with its figures, then the run's.
std::string Drives(const Summary& s) {
  std::string out = "[";
  // Each field describes one member of DriveFigures by a member pointer: if Count is set the value
  // is read as an integer, otherwise through Real. A field added to DriveFigureFields appears here
  // without further change.
  const auto entry = [&out](const DriveFigures& d) {
    out += "{\"drive\": " + JsonString(d.Name);
    for (const DriveFigureField& f : DriveFigureFields())
      out += std::string(", \"") + f.Name + "\": " + (f.Count ? std::to_string(d.*f.Count) : Num(d.*f.Real));
    out += "}";
  };
  // A comma can follow every drive because the run's own entry always comes last.
  for (const DriveFigures& d : s.Drives) {
    entry(d);
    out += ",\n             ";
  }
  entry(s.DriveRun);
  return out + "]";
}

}  // namespace


void WriteJson(std::ostream& out, const RunOptions& opt, const Summary& s) {
  out << "{\n";
  out << "  \"settings\": " << Object(SettingFigures(opt), "               ") << ",\n";
  out << "  \"figures\": " << Object(RunFigures(opt, s), "              ") << ",\n";
  // The comma after the rolls depends on whether "drives" follows, as JSON allows none before a
  // closing brace.
  out << "  \"rolls\": " << Rolls(s, "            ") << (s.Drives.empty() ? "\n" : ",\n");
  if (!s.Drives.empty()) out << "  \"drives\": " << Drives(s) << "\n";
  out << "}\n";
}

void WriteCompareJson(std::ostream& out, const std::vector<RunOptions>& runs, const std::vector<Summary>& sums) {
  // Nothing at all is written on a mismatch, not even an empty object, since runs[i] is read
  // together with sums[i] below.
  if (runs.empty() || runs.size() != sums.size()) return;
  const std::vector<Figure> settings = CompareSettingFigures(runs);
  out << "{\n";
  out << "  \"settings\": " << Object(settings, "               ") << ",\n";
  out << "  \"compare\": [";
  for (std::size_t i = 0; i < runs.size(); ++i) {
    out << (i ? ",\n    " : "\n    ") << "{\"corrector\": " << JsonString(CorrectorName(runs[i].Settings.Corrector))
        << ",\n";
    out << "     \"figures\": " << Object(RunFigures(runs[i], sums[i]), "                  ") << ",\n";
    out << "     \"rolls\": " << Rolls(sums[i], "                ") << "}";
  }
  out << "]\n";
  out << "}\n";
}

void WriteJson(std::ostream& out, const RunOptions& opt, const std::vector<Summary>& perSeed) {
  if (perSeed.size() == 1) return WriteJson(out, opt, perSeed.front());
  std::vector<std::vector<Figure>> figures;
  for (const Summary& s : perSeed) figures.push_back(RunFigures(opt, s));
  out << "{\n";
  out << "  \"settings\": " << Object(SettingFigures(opt, perSeed.size()), "               ") << ",\n";
  out << "  \"figures\": " << Object(OverSeedFigures(figures), "              ") << ",\n";
  out << "  \"per_seed\": [";
  for (std::size_t i = 0; i < perSeed.size(); ++i) {
    // Seeds are numbered by position: with opt.Seed 5, three summaries are labelled 5, 6 and 7, so
    // perSeed has to be in seed order.
    out << (i ? ",\n    " : "\n    ") << "{\"seed\": " << opt.Seed + i << ",\n";
    out << "     \"figures\": " << Object(figures[i], "                  ") << ",\n";
    out << "     \"rolls\": " << Rolls(perSeed[i], "                ") << "}";
  }
  out << "]\n";
  out << "}\n";
}

void WriteCompareJson(std::ostream& out, const std::vector<RunOptions>& runs,
                      const std::vector<std::vector<Summary>>& perSeed) {
  // The seed count reported in the settings is the first corrector's, hence the check that it has
  // at least one summary.
  if (runs.empty() || runs.size() != perSeed.size() || perSeed.front().empty()) return;
  const std::size_t seeds = perSeed.front().size();
  // Indexed by corrector, then seed, then figure. The lists are kept whole because the paired part
  // needs each seed's figures again, not just the statistics over them.
  std::vector<std::vector<std::vector<Figure>>> figures(runs.size());
  for (std::size_t c = 0; c < runs.size(); ++c)
    for (const Summary& s : perSeed[c]) figures[c].push_back(RunFigures(runs[c], s));
  const auto name = [&runs](std::size_t c) { return JsonString(CorrectorName(runs[c].Settings.Corrector)); };
  out << "{\n";
  out << "  \"settings\": " << Object(CompareSettingFigures(runs, seeds), "               ") << ",\n";
  out << "  \"compare\": [";
  for (std::size_t c = 0; c < runs.size(); ++c) {
    out << (c ? ",\n    " : "\n    ") << "{\"corrector\": " << name(c) << ",\n";
    out << "     \"figures\": " << Object(OverSeedFigures(figures[c]), "                  ") << "}";
  }
  out << "],\n";
  out << "  \"paired\": [";
  // The first corrector is the baseline, so pairs start at 1; a single corrector leaves "paired"
  // an empty array.
  for (std::size_t c = 1; c < runs.size(); ++c) {
    out << (c > 1 ? ",\n    " : "\n    ") << "{\"corrector\": " << name(c) << ", \"against\": " << name(0)
        << ",\n     \"figures\": {";
    const std::vector<PairedFigure> paired = PairedFigures(figures[0], figures[c]);
    for (std::size_t k = 0; k < paired.size(); ++k) {
      const PairedFigure& p = paired[k];
      out << (k ? ",\n                  " : "") << JsonString(p.Name) << ": {\"mean_diff\": " << Num(p.Diff.Mean)
          << ", \"ci95_low_diff\": " << Num(p.Diff.Low) << ", \"ci95_high_diff\": " << Num(p.Diff.High)
          << ", \"seeds\": " << p.Diff.Count << ", \"better\": "
          << (p.Better > 0 ? "\"higher\"" : p.Better < 0 ? "\"lower\"" : "null") << ", \"wins\": ";
      // Better is a direction: positive if higher wins, negative if lower wins. At 0 neither side
      // can win, so the counts give way to null.
      if (p.Better == 0)
        out << "null";
      else
        out << "{" << name(0) << ": " << p.Diff.FirstBetter << ", " << name(c) << ": " << p.Diff.SecondBetter
            << ", \"tie\": " << p.Diff.Ties << "}";
      out << "}";
    }
    out << "}}";
  }
  out << "]\n";
  out << "}\n";
}

}  // namespace batch
