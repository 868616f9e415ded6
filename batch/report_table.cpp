/*
 * Prints run summaries as aligned text for one run, several seeds, several correctors, or both at
 * once. Each form gets lists of figures, prints a heading whenever the section changes, and pads
 * every cell to a column width. The forms over seeds walk a second, flattened list of statistics
 * beside the figure list, and their cursors must advance by exactly as many entries as each kind
 * of figure takes up. Values that are missing or do not apply print as "-".
 */
#include "batch/report_table.h"

#include <charconv>
#include <cmath>
#include <string>

#include "analysis/file_number.h"
#include "batch/figures.h"
#include "batch/number_text.h"
#include "batch/paired.h"

namespace batch {

namespace {

/// Fixed-point text with `decimals` digits, independent of the C locale (a Qt
/// application switches LC_NUMERIC to the user's); "-" for no value.
std::string Fixed(double v, int decimals) {
  if (!std::isfinite(v)) return "-";
  // Fixed notation writes out every digit: the largest double has 309 before the point, so 400
  // leaves room for the sign, the point and the few decimals used here.
  char buf[400];
  const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  if (res.ec != std::errc{}) return "-";
  std::string t(buf, res.ptr);
  // A tiny negative value rounds to a signed zero: -0.0001 at three decimals gives "-0.000",
  // printed as "0.000". Only the three- and four-decimal forms are matched.
  return t == "-0.000" || t == "-0.0000" ? t.substr(1) : t;
}

// With `right` the spaces go in front, so Pad("ab", 5) gives three spaces and then ab. The width
// is a minimum: longer text is never cut and pushes the rest of its line along.
std::string Pad(std::string s, std::size_t width, bool right = true) {
  if (s.size() >= width) return s;
  const std::string fill(width - s.size(), ' ');
  return right ? fill + s : s + fill;
}

// The length test comes first because size() - 6 is unsigned and would wrap on a shorter name.
bool IsShare(const Figure& f) { return f.Name.size() > 6 && f.Name.compare(f.Name.size() - 6, 6, "_share") == 0; }

std::string Value(const Figure& f) {
  switch (f.Kind) {
    case FigureKind::Text: return f.Text;
    // Counts are held as doubles, so they are rounded to print without a fraction.
    case FigureKind::Count: return std::isfinite(f.Value) ? FileNum(std::round(f.Value)) : "-";
    case FigureKind::Flag: return std::isfinite(f.Value) ? (f.Value != 0 ? "yes" : "no") : "-";
    case FigureKind::Real: return Fixed(f.Value, IsShare(f) ? 4 : 3);
  }
  return "-";
}

/// The draft's own counters (its corrections and the limits that cut them):
/// another corrector makes no such corrections, so a 0 there would read as a
/// result.
bool AppliesTo(const Figure& f, CorrectorKind corrector) {
  const bool draftOnly = f.Name == "corrections" || f.Name == "speed_limited" || f.Name == "acc_limited";
  return !draftOnly || corrector == CorrectorKind::Draft;
}

constexpr std::size_t kNameWidth = 26;
constexpr std::size_t kValueWidth = 12;

/// One line per figure under its section's heading.
void Figures(std::ostream& out, const std::vector<Figure>& figures, CorrectorKind corrector = CorrectorKind::Draft) {
  // A share of a handful of items says little against an estimate.
  constexpr double kFewToCompare = 100;
  // Stays NaN if the list has no items_measured, as may be with settings. Comparing NaN with the
  // threshold is false, so no "too few" note appears then.
  double measured = std::nan("");
  for (const Figure& f : figures)
    if (f.Name == "items_measured") measured = f.Value;
  const char* section = nullptr;
  for (const Figure& f : figures) {
    // Compares the text, not the pointers, since equal section names need not share an address.
    // The null start makes the first figure print its heading. Figures of one section have to be
    // adjacent, or the heading is repeated.
    if (!section || std::string(section) != f.Section) {
      section = f.Section;
      out << section << "\n";
    }
    out << "  " << Pad(f.Name, kNameWidth, false) << Pad(AppliesTo(f, corrector) ? Value(f) : "-", kValueWidth);
    // A share of 0.25 prints as 0.2500 (25.0 %).
    if (IsShare(f) && std::isfinite(f.Value)) out << "  (" << Fixed(f.Value * 100, 1) << " %)";
    // A limit of 0 does not limit to nothing alike: no correction at all, or
    // corrections without an acceleration limit.
    if (f.Name == "max_vel_m_min" && f.Value == 0) out << "  (no correction)";
    if (f.Name == "max_acc_m_min_s" && f.Value == 0) out << "  (no acceleration limit)";
    // rfind from position 0 can match only at the start, so this is a prefix test. A value of
    // 0.031 reads as "measured 3.1 points above the estimate"; the sign turns into the word, hence
    // the fabs.
    if (f.Name.rfind("vs_estimate_", 0) == 0 && std::isfinite(f.Value)) {
      out << "  (measured " << Fixed(std::fabs(f.Value) * 100, 1) << " points "
          << (f.Value >= 0 ? "above" : "below") << " the estimate";
      if (measured < kFewToCompare)
        out << ", from only " << FileNum(measured) << (measured == 1 ? " measured item" : " measured items")
            << ": too few to tell";
      out << ")";
    }
    out << "\n";
  }
}

/// Every roll's length, and with `speeds` its speed range over the run.
void Rolls(std::ostream& out, const Summary& s, bool speeds) {
  // The speed columns belong to one run only. Over several seeds they would differ from seed to
  // seed, so those tables print just the names and lengths.
  out << (speeds ? "Every roll (whole run)\n" : "Every roll (the same layout for every seed)\n");
  out << "  " << Pad("roll", 8, false) << Pad("length_m", 10);
  if (speeds)
    out << Pad("min_speed_m_min", 17) << Pad("max_speed_m_min", 17) << Pad("backwards", 11)
        << Pad("offset_peak_m_min", 19) << Pad("offset_rate_peak_m_min_s", 26) << Pad("speed_violation_ticks", 23)
        << Pad("acc_violation_ticks", 21);
  out << "\n";
  for (std::size_t i = 0; i < s.Rolls.size(); ++i) {
    const RollStats& r = s.Rolls[i];
    out << "  " << Pad(r.Name, 8, false) << Pad(Fixed(r.LengthM, 3), 10);
    if (speeds) {
      // Same rule as in the JSON: the first and last rolls show "-" for the violation counts,
      // where a 0 would look like a result.
      const bool driven = i > 0 && i + 1 < s.Rolls.size();
      out << Pad(Fixed(r.MinSpeed, 3), 17) << Pad(Fixed(r.MaxSpeed, 3), 17) << Pad(r.Backwards ? "yes" : "no", 11)
          << Pad(Fixed(r.OffsetPeakMMin, 3), 19) << Pad(Fixed(r.OffsetRatePeakMMinS, 3), 26)
          << Pad(driven ? std::to_string(r.SpeedViolationTicks) : "-", 23)
          << Pad(driven ? std::to_string(r.AccViolationTicks) : "-", 21);
    }
    out << "\n";
  }
}

}  // namespace

/// A physical line's drives: what to size each from, then the run's.
void Drives(std::ostream& out, const Summary& s) {
  if (s.Drives.empty()) return;
  out << "Every drive (physical line, whole run)\n";
  out << "  " << Pad("drive", 8, false);
  // Each column is as wide as its name plus two spaces. The rows below repeat the same sum, and
  // the two must stay equal for the values to sit under their names.
  for (const DriveFigureField& f : DriveFigureFields()) out << Pad(f.Name, std::string(f.Name).size() + 2);
  out << "\n";
  const auto row = [&out](const DriveFigures& d) {
    out << "  " << Pad(d.Name, 8, false);
    for (const DriveFigureField& f : DriveFigureFields())
      out << Pad(f.Count ? std::to_string(d.*f.Count) : Fixed(d.*f.Real, 3), std::string(f.Name).size() + 2);
    out << "\n";
  };
  for (const DriveFigures& d : s.Drives) row(d);
  row(s.DriveRun);
}

void WriteTable(std::ostream& out, const RunOptions& opt, const Summary& s) {
  Figures(out, SettingFigures(opt));
  // The corrector is passed so that counters that do not apply to it print as "-". The settings
  // above need no such filter and use the default.
  Figures(out, RunFigures(opt, s), opt.Settings.Corrector);
  Rolls(out, s, true);
  Drives(out, s);
}

void WriteCompareTable(std::ostream& out, const std::vector<RunOptions>& runs, const std::vector<Summary>& sums) {
  if (runs.empty() || runs.size() != sums.size()) return;
  const std::vector<Figure> settings = CompareSettingFigures(runs);
  Figures(out, settings);
  std::vector<std::vector<Figure>> figures;
  for (std::size_t i = 0; i < runs.size(); ++i) figures.push_back(RunFigures(runs[i], sums[i]));
  // Texts (the verdicts) may be longer than a number.
  constexpr std::size_t kColumn = 14;
  out << "Compared on the identical input\n  " << Pad("", kNameWidth, false);
  for (const RunOptions& r : runs) out << Pad(CorrectorName(r.Settings.Corrector), kColumn);
  out << "\n";
  const char* section = nullptr;
  // The first corrector's figures name the rows, and the others are read at the same index, so all
  // lists need the same order. A shorter list shows "-" for the rows it lacks.
  for (std::size_t k = 0; k < figures.front().size(); ++k) {
    const Figure& f = figures.front()[k];
    if (!section || std::string(section) != f.Section) {
      section = f.Section;
      out << section << "\n";
    }
    out << "  " << Pad(f.Name, kNameWidth, false);
    for (std::size_t c = 0; c < figures.size(); ++c) {
      const std::vector<Figure>& col = figures[c];
      const bool shown = k < col.size() && AppliesTo(col[k], runs[c].Settings.Corrector);
      out << Pad(shown ? Value(col[k]) : "-", kColumn);
    }
    out << "\n";
  }
}

void WriteTable(std::ostream& out, const RunOptions& opt, const std::vector<Summary>& perSeed) {
  if (perSeed.size() == 1) return WriteTable(out, opt, perSeed.front());
  Figures(out, SettingFigures(opt, perSeed.size()));
  std::vector<std::vector<Figure>> figures;
  for (const Summary& s : perSeed) figures.push_back(RunFigures(opt, s));
  const std::vector<Figure> over = OverSeedFigures(figures);
  // The last seed is first + count - 1: three seeds from 5 run from 5 to 7.
  out << "Over " << perSeed.size() << " seeds, " << opt.Seed << " to " << opt.Seed + perSeed.size() - 1
      << " (a file names each column STATISTIC_FIGURE, e.g. mean_err_rms_mm)\n";
  out << "  " << Pad("", kNameWidth, false);
  for (const char* stat : kSeedStats) out << Pad(stat, kValueWidth);
  out << "\n";
  const char* section = nullptr;
  const std::vector<Figure>& names = figures.front();
  // Cursor into `over`, which holds one entry for a text or a flag and one per statistic for a
  // number. With four statistics, a number, a flag and a number take entries 0 to 3, 4, and 5 to
  // 8. Each branch below must advance it by its own amount, or every later row shows another
  // figure's values; at() throws if it runs past the end.
  std::size_t k = 0;
  for (const Figure& f : names) {
    if (!section || std::string(section) != f.Section) {
      section = f.Section;
      out << section << "\n";
    }
    out << "  " << Pad(f.Name, kNameWidth, false);
    if (f.Kind == FigureKind::Text) {
      out << Pad(over.at(k++).Text, kValueWidth) << "\n";
      continue;
    }
    if (f.Kind == FigureKind::Flag) {
      // A flag's single entry is the number of seeds on which it was set, not a mean.
      out << "  on " << FileNum(over.at(k++).Value) << " of " << perSeed.size() << " seeds\n";
      continue;
    }
    for (std::size_t i = 0; i < std::size(kSeedStats); ++i) {
      const double v = over.at(k++).Value;
      out << Pad(Fixed(v, IsShare(f) ? 4 : 3), kValueWidth);
    }
    out << "\n";
  }
  Rolls(out, perSeed.front(), false);
}

void WriteCompareTable(std::ostream& out, const std::vector<RunOptions>& runs,
                       const std::vector<std::vector<Summary>>& perSeed) {
  // The rows further down are named from the first corrector's first seed, so that list must not
  // be empty.
  if (runs.empty() || runs.size() != perSeed.size() || perSeed.front().empty()) return;
  const std::size_t seeds = perSeed.front().size();
  Figures(out, CompareSettingFigures(runs, seeds));
  std::vector<std::vector<std::vector<Figure>>> figures(runs.size());
  std::vector<std::vector<Figure>> over;
  for (std::size_t c = 0; c < runs.size(); ++c) {
    for (const Summary& s : perSeed[c]) figures[c].push_back(RunFigures(runs[c], s));
    over.push_back(OverSeedFigures(figures[c]));
  }
  std::vector<std::vector<PairedFigure>> paired;
  // Starts at 1, so paired[c - 1] holds corrector c against the first.
  for (std::size_t c = 1; c < runs.size(); ++c) paired.push_back(PairedFigures(figures[0], figures[c]));
  const auto name = [&runs](std::size_t c) { return std::string(CorrectorName(runs[c].Settings.Corrector)); };
  // Mean 1.5 with bounds 1.2 and 1.8 gives "1.500 [1.200, 1.800]", the mean padded to 10. That
  // makes 25 characters, within the column of 34.
  const auto interval = [](double mean, double lo, double hi, int decimals) {
    return Pad(Fixed(mean, decimals), 10) + " [" + Fixed(lo, decimals) + ", " + Fixed(hi, decimals) + "]";
  };
  constexpr std::size_t kColumn = 34;
  out << "Compared over " << seeds << " seeds, " << runs[0].Seed << " to " << runs[0].Seed + seeds - 1
      << ", every corrector on each seed's identical input: mean [95 % interval]; the difference seed by seed, "
         "with the seeds each wins\n  "
      << Pad("", kNameWidth, false);
  for (std::size_t c = 0; c < runs.size(); ++c) out << Pad(name(c), kColumn, false);
  // Differences are the later corrector minus the first, while the wins list the first corrector's
  // count before the later one's.
  for (std::size_t c = 1; c < runs.size(); ++c)
    out << Pad(name(c) + " - " + name(0), kColumn, false) << Pad("wins " + name(0) + "/" + name(c) + "/tie", 26, false);
  out << "\n";
  const char* section = nullptr;
  // One cursor per corrector into its `over` list, and a single one for all the paired lists,
  // which are read at the same position. The two kinds advance differently: numbers take several
  // entries in `over` but one in a paired list.
  std::vector<std::size_t> at(runs.size(), 0);
  std::size_t pairedAt = 0;
  for (const Figure& f : figures[0].front()) {
    if (!section || std::string(section) != f.Section) {
      section = f.Section;
      out << section << "\n";
    }
    out << "  " << Pad(f.Name, kNameWidth, false);
    const int decimals = IsShare(f) ? 4 : 3;
    for (std::size_t c = 0; c < runs.size(); ++c) {
      std::string cell;
      if (f.Kind == FigureKind::Text) {
        cell = over[c].at(at[c]++).Text;
      } else if (f.Kind == FigureKind::Flag) {
        cell = "on " + FileNum(over[c].at(at[c]++).Value) + " of " + std::to_string(seeds) + " seeds";
      } else {
        const std::size_t k = at[c];
        // Entries k, k + 2 and k + 3 are the mean and the interval's two ends; k + 1, the standard
        // deviation, is not shown. This depends on the order of kSeedStats.
        cell = interval(over[c].at(k).Value, over[c].at(k + 2).Value, over[c].at(k + 3).Value, decimals);
        at[c] += std::size(kSeedStats);
      }
      out << Pad(cell, kColumn, false);
    }
    // Texts have no difference and no entry in the paired lists, so `pairedAt` must not move for
    // them.
    if (f.Kind != FigureKind::Text) {
      for (const auto& p : paired) {
        const PairedFigure& d = p.at(pairedAt);
        out << Pad(interval(d.Diff.Mean, d.Diff.Low, d.Diff.High, decimals), kColumn, false);
        out << (d.Better == 0 ? std::string("-")
                              : std::to_string(d.Diff.FirstBetter) + "/" + std::to_string(d.Diff.SecondBetter) + "/" +
                                    std::to_string(d.Diff.Ties));
        if (&p != &paired.back()) out << std::string(d.Better == 0 ? 25 : 0, ' ');
      }
      ++pairedAt;
    }
    out << "\n";
  }
  // One layout is enough, because the rolls are the same for every seed.
  Rolls(out, perSeed.front().front(), false);
}

}  // namespace batch
