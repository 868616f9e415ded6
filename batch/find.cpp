/*
 * Turns a target search into batches of simulation runs and writes the outcome as a table or as
 * JSON. Each combination gets a row, and all rows advance together: every phase gathers the values
 * still needed, runs them as one batch and stores the results by row and place for the next phase
 * to read. Bisection starts from the bracket the coarse scan leaves, and only then is a row
 * judged, for gaps, for a steady trend and for its answer. The writers work from the finished rows
 * alone and start no runs. The search settings and the goal must both be set before any of this is
 * called.
 */
#include "batch/find.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "analysis/file_number.h"
#include "batch/figures.h"
#include "batch/number_text.h"
#include "batch/parse.h"

namespace batch {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
/// The coarse scan's values across the range, ends included.
constexpr std::size_t kCoarse = 5;

// The first figure of that name decides. NaN stands both for a missing name and for a figure
// without a value, so callers test with isfinite.
double FigureValue(const std::vector<Figure>& figures, const std::string& name) {
  for (const Figure& f : figures)
    if (f.Name == name) return f.Value;
  return kNaN;
}

/// The searched values in the order the search walks them: ascending for the
/// smallest, descending for the largest, so the target is met from some
/// place on in either case.
std::vector<std::int64_t> Order(const FindSearch& f) {
  std::vector<std::int64_t> v = f.Axis.Values();
  if (f.Largest) std::reverse(v.begin(), v.end());
  return v;
}

/// One phase of the search: these (row, place) pairs run together.
struct Want {
  std::size_t Row, Place;
};

// Places are indexes into order_, not setting values: a higher place is always further towards the
// end where the target should be met, so the bisection needs no separate case for the largest. The
// object keeps a reference to the options, which must outlive it, and Run empties rows_, so it
// serves one search.
class Search {
 public:
  Search(const CliOptions& cli, unsigned jobs, const std::function<void(double)>& progress)
      : cli_(cli), jobs_(jobs), progress_(progress), order_(Order(*cli.Find)) {
    // The grid expansion reads Sweeps, so a copy of the options carries the --for axes there and
    // the caller's options stay as they are.
    CliOptions grid = cli;
    grid.Sweeps = cli.For;
    // The braces fill FindRow by position; a field added or moved in that struct has to be matched
    // here.
    for (Combination& c : SweepGrid(grid)) rows_.push_back({std::move(c), {}, std::nullopt, true, 1, {}});
    points_.assign(rows_.size(), std::vector<std::optional<FindPoint>>(order_.size()));
    // The coarse scan, then at most log2 of the widest gap between two of its places.
    const std::size_t gap = (order_.size() + kCoarse - 2) / (kCoarse - 1);
    // With 101 values the coarse places are 25 apart and gap is 26, so g doubles five times and
    // phases_ is 6: the coarse scan and five halvings (25, 13, 7, 4, 2, 1).
    phases_ = 1;
    for (std::size_t g = 1; g < gap; g *= 2) ++phases_;
  }

  std::vector<FindRow> Run() {
    std::vector<std::size_t> coarse;
    for (std::size_t k = 0; k < kCoarse; ++k) {
      // Adding half the divisor rounds to the nearest place. Four values give 0, 1, 2, 2, 3, and
      // the repeated 2 is dropped below, so that no value is run twice.
      const std::size_t p = order_.size() <= 1 ? 0 : (k * (order_.size() - 1) + (kCoarse - 1) / 2) / (kCoarse - 1);
      if (coarse.empty() || coarse.back() != p) coarse.push_back(p);
    }
    std::vector<Want> want;
    for (std::size_t r = 0; r < rows_.size(); ++r)
      if (rows_[r].Point.SkipReason.empty())
        for (std::size_t p : coarse) want.push_back({r, p});
    Evaluate(want);
    // Per row: the bracket [lo, hi] of places, hi the first coarse place that meets.
    std::vector<std::optional<std::pair<std::size_t, std::size_t>>> bracket(rows_.size());
    for (std::size_t r = 0; r < rows_.size(); ++r) {
      // A skipped row has no points, so reading one here would dereference an empty optional. A
      // row where no coarse place meets keeps an empty bracket, is not bisected and ends without
      // an answer.
      if (!rows_[r].Point.SkipReason.empty()) continue;
      for (std::size_t k = 0; k < coarse.size(); ++k)
        if (points_[r][coarse[k]]->Met) {
          // When the first place already meets, both ends are that place and there is nothing left
          // to bisect.
          bracket[r] = std::pair{k == 0 ? coarse[0] : coarse[k - 1], coarse[k]};
          break;
        }
    }
    // The low end misses and the high end meets, and each step moves one of them to the middle.
    // From [25, 50] place 37 runs; if it meets, the bracket becomes [25, 37], otherwise [37, 50].
    // A middle exists only while the ends are more than one apart, so every step narrows the
    // bracket and the loop ends with the high end as the first place found to meet.
    for (;;) {
      want.clear();
      for (std::size_t r = 0; r < rows_.size(); ++r)
        if (bracket[r] && bracket[r]->second > bracket[r]->first + 1)
          want.push_back({r, (bracket[r]->first + bracket[r]->second) / 2});
      if (want.empty()) break;
      Evaluate(want);
      for (const Want& w : want) (points_[w.Row][w.Place]->Met ? bracket[w.Row]->second : bracket[w.Row]->first) = w.Place;
    }
    for (std::size_t r = 0; r < rows_.size(); ++r) Finish(r, bracket[r] ? std::optional(bracket[r]->second) : std::nullopt);
    if (progress_) progress_(1.0);
    // Moved out rather than copied, which leaves the member empty.
    return std::move(rows_);
  }

 private:
  // Runs one phase and fills points_ for each pair in `want`. The runs of all pairs go into one
  // flat list, seeds side by side, and are read back in the same order.
  void Evaluate(const std::vector<Want>& want) {
    const FindSearch& f = *cli_.Find;
    const Target& g = *cli_.Goal;
    const IntSetting& setting = *FindSetting(f.Axis.Name);
    std::vector<RunOptions> runs;
    std::vector<RunOptions> opts(want.size());
    std::vector<std::string> reasons(want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
      opts[i] = rows_[want[i].Row].Point.Opt;
      setting.Set(opts[i], order_[want[i].Place]);
      try {
        // A setting value that breaks a rule throws before any of its runs is queued. The reason
        // is kept and the other values of the phase still run.
        CompleteRun(cli_, opts[i]);
        for (RunOptions& o : SeedRuns(opts[i], cli_.Seeds)) runs.push_back(std::move(o));
      } catch (const UsageError& e) {
        reasons[i] = e.what();
      }
    }
    // The phase number is taken before the runs start, so progress moves within this phase's
    // share: in the second of 6 phases, half the runs done gives (1 + 0.5) / 6 = 0.25.
    const double phase = static_cast<double>(phase_++);
    const std::vector<RunOutcome> outcomes = RunAll(runs, jobs_, [&](std::size_t finished) {
      if (progress_ && !runs.empty())
        progress_(std::min(1.0, (phase + static_cast<double>(finished) / static_cast<double>(runs.size())) /
                                    static_cast<double>(phases_)));
    });
    // No seed count still means one run.
    const std::size_t seeds = std::max<std::size_t>(cli_.Seeds, 1);
    const std::string mean = cli_.Seeds > 1 ? "mean_" + g.Figure : g.Figure;
    std::size_t next = 0;
    for (std::size_t i = 0; i < want.size(); ++i) {
      FindPoint p;
      p.Setting = order_[want[i].Place];
      p.Reason = reasons[i];
      p.Mean = p.Bound = kNaN;
      if (p.Reason.empty()) {
        std::vector<std::vector<Figure>> perSeed;
        // `next` moves on only for pairs that queued runs, and through all their seeds even after
        // one has failed; stopping early would give the following pairs the wrong outcomes. The
        // first error is the one kept.
        for (std::size_t s = 0; s < seeds; ++s, ++next) {
          const RunOutcome& o = outcomes.at(next);
          if (!o.Error.empty() && p.Reason.empty()) p.Reason = o.Error;
          perSeed.push_back(RunFigures(opts[i], o.Sum));
        }
        if (p.Reason.empty()) {
          const std::vector<Figure> figures = cli_.Seeds > 1 ? OverSeedFigures(perSeed) : perSeed.front();
          p.Mean = FigureValue(figures, mean);
          p.Bound = FigureValue(figures, TargetBoundName(cli_));
          // A figure without a value counts as a miss, which keeps the bisection going; Finish
          // later withholds the answer for such a row.
          p.Met = MeetsTarget(cli_, figures).value_or(false);
          if (cli_.Seeds > 1)
            p.Half = (FigureValue(figures, "ci95_high_" + g.Figure) - FigureValue(figures, "ci95_low_" + g.Figure)) / 2;
        }
      }
      points_[want[i].Row][want[i].Place] = p;
    }
  }

  // Judges a row once all its places are known. `answer` is the bracket's high end, or empty when
  // nothing met. The pointers in `walked` stay good because points_ no longer changes.
  void Finish(std::size_t r, std::optional<std::size_t> answer) {
    FindRow& row = rows_[r];
    const double better = cli_.Goal->AtLeast ? 1.0 : -1.0;
    std::vector<const FindPoint*> walked;
    for (const auto& p : points_[r])
      if (p) walked.push_back(&*p);
    // The met values must be one run at the end the search walks towards, and
    // no mean may fall back by more than the two values' intervals.
    bool metBefore = false;
    for (std::size_t i = 0; i < walked.size(); ++i) {
      if (metBefore && !walked[i]->Met) row.Rises = false;
      metBefore = metBefore || walked[i]->Met;
      for (std::size_t j = 0; j < i && cli_.Seeds > 1; ++j) {
        // Positive when the later value is worse. For an at-least target, means of 5.0 then 4.7
        // fall back by 0.3; with half widths of 0.1 each the slack is 0.2, so the row does not
        // rise. A NaN mean compares false and has no effect.
        const double fallBack = better * (walked[j]->Mean - walked[i]->Mean);
        const double slack = (std::isfinite(walked[i]->Half) ? walked[i]->Half : 0) +
                             (std::isfinite(walked[j]->Half) ? walked[j]->Half : 0);
        if (fallBack > slack) row.Rises = false;
      }
    }
    // The first gap in search order is reported, and any gap withholds the answer, even one away
    // from the bracket.
    for (const FindPoint* p : walked)
      if (row.Gap.empty() && (!p->Reason.empty() || !std::isfinite(p->Bound)))
        row.Gap = FindSetting(cli_.Find->Axis.Name)->Column + " " + std::to_string(p->Setting) + ": " +
                  (p->Reason.empty() ? "it measured nothing" : p->Reason);
    if (answer && row.Gap.empty()) row.Answer = order_[*answer];
    for (const FindPoint* p : walked) row.Evaluated.push_back(*p);
    // The walk runs downwards for a largest search, while readers expect ascending settings.
    std::sort(row.Evaluated.begin(), row.Evaluated.end(),
              [](const FindPoint& a, const FindPoint& b) { return a.Setting < b.Setting; });
    row.Better = better;
  }

  const CliOptions& cli_;
  unsigned jobs_;
  std::function<void(double)> progress_;
  std::vector<std::int64_t> order_;
  std::vector<FindRow> rows_;
  std::vector<std::vector<std::optional<FindPoint>>> points_;  ///< per row, per place of order_
  std::size_t phase_ = 0, phases_ = 1;
};

std::string Bool(bool b) { return b ? "true" : "false"; }

}  // namespace

const FindPoint* FindRow::Best() const {
  const FindPoint* best = nullptr;
  // Points without a bound are passed over. The comparison is strict, so of equal bounds the
  // lowest setting wins.
  for (const FindPoint& p : Evaluated)
    if (std::isfinite(p.Bound) && (!best || Better * (p.Bound - best->Bound) > 0)) best = &p;
  return best;
}

const FindPoint* FindRow::At(std::int64_t setting) const {
  for (const FindPoint& p : Evaluated)
    if (p.Setting == setting) return &p;
  return nullptr;
}

std::vector<FindRow> RunFind(const CliOptions& cli, unsigned jobs, const std::function<void(double)>& progress) {
  return Search(cli, jobs, progress).Run();
}

namespace {

std::string Column(const std::string& option) { return FindSetting(option)->Column; }

std::string Number(double v) { return std::isfinite(v) ? FileNum(v) : "-"; }

// Right-aligns by bytes; text already wider than the column is kept whole and pushes the rest of
// the line along.
std::string Pad(std::string s, std::size_t width) {
  if (s.size() < width) s.insert(0, width - s.size(), ' ');
  return s;
}

// The order matters: a row with a gap has no answer either, and must not be reported as searched
// in full without success.
std::string Status(const FindRow& r) {
  if (!r.Point.SkipReason.empty()) return "skipped";
  if (!r.Gap.empty()) return "incomplete";
  return r.Answer ? "found" : "not_within_range";
}

}  // namespace

void WriteFindTable(std::ostream& out, const CliOptions& cli, const std::vector<FindRow>& rows) {
  const FindSearch& f = *cli.Find;
  const Target& g = *cli.Goal;
  const IntSetting& s = *FindSetting(f.Axis.Name);
  const std::string bound = TargetBoundName(cli);
  out << (f.Largest ? "Largest " : "Smallest ") << s.Column << " from " << f.Axis.From << " to " << f.Axis.To
      << " (to " << f.Axis.Step << (*s.Unit ? std::string(" ") + s.Unit : "") << ") at which " << bound
      << (cli.Seeds > 1 ? " over " + std::to_string(cli.Seeds) + " seeds, " + std::to_string(cli.Run.Seed) + " to " +
                              std::to_string(cli.Run.Seed + cli.Seeds - 1) + ","
                        : "")
      << " is " << (g.AtLeast ? "at least " : "at most ") << Num(g.Value) << "; corrector "
      << CorrectorName(cli.Run.Settings.Corrector) << "\n";
  out << " ";
  for (const SweepAxis& a : cli.For) out << Pad(Column(a.Name), Column(a.Name).size() + 2);
  const std::string mean = cli.Seeds > 1 ? "mean_" + g.Figure : g.Figure;
  out << Pad(s.Column, s.Column.size() + 2) << Pad(bound, bound.size() + 2);
  if (cli.Seeds > 1) out << Pad(mean, mean.size() + 2);
  out << "  values_run  rises\n";
  for (const FindRow& r : rows) {
    out << " ";
    for (const SweepAxis& a : cli.For) {
      const IntSetting& fs = *FindSetting(a.Name);
      out << Pad(fs.Text(fs.Get(r.Point.Opt)), Column(a.Name).size() + 2);
    }
    if (!r.Point.SkipReason.empty()) {
      out << "  skipped: " << r.Point.SkipReason << "\n";
      continue;
    }
    // An answer is always among the evaluated points, so `at` is null only without one, when no
    // point has a finite bound.
    const FindPoint* at = r.Answer ? r.At(*r.Answer) : r.Best();
    if (!r.Gap.empty()) {
      out << "  no answer: " << r.Gap << "\n";
      continue;
    }
    if (r.Answer) {
      out << Pad(s.Text(*r.Answer), s.Column.size() + 2) << Pad(Number(at->Bound), bound.size() + 2);
      if (cli.Seeds > 1) out << Pad(Number(at->Mean), mean.size() + 2);
    } else {
      out << "  not within the range";
      if (at) out << ": best " << bound << " " << Number(at->Bound) << " at " << s.Text(at->Setting);
    }
    // The widths 12 and 7 are the headings values_run and rises with their two leading blanks.
    out << Pad(std::to_string(r.Evaluated.size()), 12) << Pad(r.Rises ? "yes" : "no", 7) << "\n";
  }
  // One note covers the whole table, however many rows it applies to.
  for (const FindRow& r : rows)
    if (r.Point.SkipReason.empty() && !r.Rises) {
      out << "Where rises is no, " << g.Figure << " does not " << (g.AtLeast ? "rise" : "fall") << " with "
          << s.Column << " over the values run, and the answer, which assumes it does, may not be the "
          << (f.Largest ? "largest" : "smallest") << "; a sweep over the range shows where\n";
      break;
    }
}

void WriteFindJson(std::ostream& out, const CliOptions& cli, const std::vector<FindRow>& rows) {
  const FindSearch& f = *cli.Find;
  const Target& g = *cli.Goal;
  const IntSetting& s = *FindSetting(f.Axis.Name);
  const std::string bound = TargetBoundName(cli);
  const std::string mean = cli.Seeds > 1 ? "mean_" + g.Figure : g.Figure;
  // The searched setting and the --for settings differ from row to row.
  std::vector<Figure> settings = SettingFigures(cli.Run, cli.Seeds);
  for (Figure& fig : settings) {
    bool varies = fig.Name == s.Column;
    for (const SweepAxis& a : cli.For) varies = varies || fig.Name == Column(a.Name);
    if (varies) {
      // NaN makes JsonText write null. A text figure would be written as a string instead, so its
      // kind is changed as well.
      fig.Value = kNaN;
      fig.Kind = fig.Kind == FigureKind::Text ? FigureKind::Count : fig.Kind;
    }
  }
  out << "{\n  \"settings\": {";
  for (std::size_t i = 0; i < settings.size(); ++i)
    out << (i ? ",\n               " : "") << JsonString(settings[i].Name) << ": " << JsonText(settings[i]);
  out << "},\n";
  out << "  \"find\": {\"setting\": " << JsonString(s.Column) << ", \"direction\": "
      << JsonString(f.Largest ? "largest" : "smallest") << ", \"from\": " << f.Axis.From << ", \"to\": " << f.Axis.To
      << ", \"resolution\": " << f.Axis.Step << ", \"target\": " << JsonString(g.Figure)
      << ", \"op\": " << JsonString(g.AtLeast ? ">=" : "<=") << ", \"value\": " << FileNum(g.Value)
      << ", \"held_by\": " << JsonString(bound) << ", \"for\": [";
  for (std::size_t i = 0; i < cli.For.size(); ++i) out << (i ? ", " : "") << JsonString(Column(cli.For[i].Name));
  out << "]},\n  \"rows\": [";
  const auto num = [](double v) { return std::isfinite(v) ? FileNum(v) : std::string("null"); };
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const FindRow& r = rows[k];
    out << (k ? ",\n    " : "\n    ") << "{\"combination\": " << r.Point.Number;
    for (const Figure& fig : SettingFigures(r.Point.Opt, cli.Seeds)) {
      if (fig.Name == s.Column) {
        out << ", " << JsonString(fig.Name) << ": ";
        // A setting with named values gives its answer as the quoted name, any other as a bare
        // number.
        if (r.Answer && s.Names.empty())
          out << *r.Answer;
        else
          out << (r.Answer ? JsonString(s.Text(*r.Answer)) : std::string("null"));
        continue;
      }
      out << ", " << JsonString(fig.Name) << ": " << JsonText(fig);
    }
    out << ", \"status\": " << JsonString(Status(r)) << ", \"skip_reason\": "
        << JsonString(r.Point.SkipReason.empty() ? r.Gap : r.Point.SkipReason);
    // Unlike the table, the bound and mean here belong to the answer alone and are null without
    // one; the best point has its own keys below, filled even for a row with a gap.
    const FindPoint* at = r.Answer ? r.At(*r.Answer) : nullptr;
    out << ", " << JsonString(bound) << ": " << num(at ? at->Bound : kNaN);
    if (cli.Seeds > 1) out << ", " << JsonString(mean) << ": " << num(at ? at->Mean : kNaN);
    const FindPoint* best = r.Best();
    out << ", " << JsonString("best_" + s.Column) << ": " << (best ? std::to_string(best->Setting) : "null") << ", "
        << JsonString("best_" + bound) << ": " << num(best ? best->Bound : kNaN) << ", \"rises\": " << Bool(r.Rises)
        << ", \"values_run\": " << r.Evaluated.size() << ", \"values\": [";
    for (std::size_t i = 0; i < r.Evaluated.size(); ++i) {
      const FindPoint& p = r.Evaluated[i];
      out << (i ? ", " : "") << "{" << JsonString(s.Column) << ": " << p.Setting << ", " << JsonString(bound) << ": "
          << num(p.Bound) << ", \"met\": " << Bool(p.Met);
      if (!p.Reason.empty()) out << ", \"reason\": " << JsonString(p.Reason);
      out << "}";
    }
    out << "]}";
  }
  out << "]\n}\n";
}

}  // namespace batch
