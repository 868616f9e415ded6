#include "batch/options.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "batch/figures.h"
#include "batch/number_text.h"
#include "batch/parse.h"
#include "batch/runner.h"

namespace batch {

namespace {

/// The clock must move for a run to end, so the batch tool takes no time ratio of 0.
constexpr std::int64_t kMinTimeRatio = 1;

/// The option's value name in the usage text: the unit in capitals, N for a count.
std::string Metavar(std::string_view unit) {
  if (unit.empty()) return "N";
  std::string m;
  for (std::size_t i = 0; i < unit.size(); ++i) {
    if (unit.substr(i, 5) == " per ") {
      m += '/';
      i += 4;
    } else {
      m += static_cast<char>(std::toupper(static_cast<unsigned char>(unit[i])));
    }
  }
  return m;
}

/// `head` padded to the text column, then `text` wrapped at 80 columns.
std::string UsageEntry(std::string head, const std::string& text) {
  constexpr std::size_t kTextColumn = 25, kWidth = 80;
  head.resize(std::max(head.size() + 1, kTextColumn), ' ');
  std::string out, line = head;
  bool lineHasWord = false;
  std::istringstream words(text);
  std::string w;
  while (words >> w) {
    if (lineHasWord && line.size() + 1 + w.size() > kWidth) {
      out += line + "\n";
      line = std::string(kTextColumn, ' ');
      lineHasWord = false;
    }
    line += (lineHasWord ? " " : "") + w;
    lineHasWord = true;
  }
  return out + line + "\n";
}

/// One line (or more) per field of the window, from the field table.
std::string FieldUsage() {
  std::string out;
  for (const EntryField& f : kFields) {
    const std::string lo = std::to_string(f.Id == FieldId::TimeRatio ? kMinTimeRatio : f.Bounds.Min);
    const std::string hi = f.Id == FieldId::VarD ? std::string("mean - 1") : std::to_string(f.Bounds.Max);
    std::string text = std::string(f.Help) + ", " + lo + " to " + hi + (*f.Unit ? std::string(" ") + f.Unit : "") +
                       " (" + std::to_string(f.Initial) + ")";
    if (*f.Note) text += std::string("; ") + f.Note;
    out += UsageEntry("  --" + std::string(f.Option) + " " + Metavar(f.Unit), text);
  }
  return out;
}

std::string Range(std::int64_t lo, std::int64_t hi, const char* unit) {
  std::string r = std::to_string(lo) + " to " + std::to_string(hi);
  if (unit && *unit) r += std::string(" ") + unit;
  return r;
}

std::int64_t CheckedInt(const std::string& opt, std::string_view text, std::int64_t lo, std::int64_t hi,
                        const char* unit) {
  const IntText t = ParseIntText(text);
  if (t.TooLarge)
    throw UsageError(opt + ": " + Quote(text) + " is too " + (t.Negative ? "small" : "large") + "; give " +
                     Range(lo, hi, unit));
  const auto v = t.Value;
  if (!v) throw UsageError(opt + ": " + Quote(text) + " is not a whole number");
  if (*v < lo || *v > hi)
    throw UsageError(opt + ": " + std::to_string(*v) + " is outside " + Range(lo, hi, unit));
  return *v;
}

double CheckedReal(const std::string& opt, std::string_view text, double lo, bool loOpen, double hi, const char* unit) {
  bool tooLarge = false;
  const auto v = ParseReal(text, &tooLarge);
  if (tooLarge) throw UsageError(opt + ": " + Quote(text) + " is too large; give at most " + Num(hi) + " " + unit);
  if (!v) throw UsageError(opt + ": " + Quote(text) + " is not a number");
  if (loOpen && (!(*v > lo) || *v > hi))
    throw UsageError(opt + ": " + Num(*v) + " must be above " + Num(lo) + " and at most " + Num(hi) + " " + unit);
  if (*v < lo || *v > hi)
    throw UsageError(opt + ": " + Num(*v) + " is outside " + Num(lo) + " to " + Num(hi) + " " + unit);
  return *v;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

SweepAxis ParseSweep(const std::string& text) {
  const auto eq = text.find('=');
  if (eq == std::string::npos)
    throw UsageError("--sweep: " + Quote(text) + " is not NAME=FROM:TO:STEP");
  std::string name = text.substr(0, eq);
  if (name.rfind("--", 0) == 0) name.erase(0, 2);
  const IntSetting* s = FindSetting(name);
  if (!s) {
    std::string names;
    for (const IntSetting& k : IntSettings()) names += std::string(names.empty() ? "" : ", ") + k.Name;
    throw UsageError("--sweep: " + Quote(name) + " cannot be swept; choose one of " + names);
  }
  std::string range = text.substr(eq + 1);
  if (!s->Names.empty() && range.find(',') != std::string::npos && range.find(':') == std::string::npos) {
    // A list of names, which the grid runs in the order of their values.
    std::vector<std::int64_t> picked;
    std::size_t at = 0;
    while (at <= range.size()) {
      const auto comma = std::min(range.find(',', at), range.size());
      picked.push_back(SettingValue(*s, "--sweep " + name, range.substr(at, comma - at)));
      at = comma + 1;
    }
    std::sort(picked.begin(), picked.end());
    picked.erase(std::unique(picked.begin(), picked.end()), picked.end());
    if (picked.size() > 2 && picked.back() - picked.front() != static_cast<std::int64_t>(picked.size()) - 1)
      throw UsageError("--sweep " + name + ": " + Quote(range) + " leaves gaps; give FROM:TO:STEP");
    const std::int64_t step = picked.size() == 2 ? picked[1] - picked[0] : 1;
    range = s->Text(picked.front()) + ":" + s->Text(picked.back()) + ":" + std::to_string(step);
  }
  const auto c1 = range.find(':');
  const auto c2 = c1 == std::string::npos ? c1 : range.find(':', c1 + 1);
  if (c2 == std::string::npos || range.find(':', c2 + 1) != std::string::npos)
    throw UsageError("--sweep " + name + ": " + Quote(range) + " is not FROM:TO:STEP");
  const std::string opt = "--sweep " + name;
  SweepAxis a;
  a.Name = name;
  a.From = SettingValue(*s, opt + " FROM", range.substr(0, c1));
  a.To = SettingValue(*s, opt + " TO", range.substr(c1 + 1, c2 - c1 - 1));
  a.Step = CheckedInt(opt + " STEP", range.substr(c2 + 1), 1, s->Max - s->Min > 0 ? s->Max - s->Min : 1, s->Unit);
  if (a.From > a.To) throw UsageError(opt + ": FROM " + std::to_string(a.From) + " is above TO " + std::to_string(a.To));
  return a;
}

}  // namespace

std::int64_t SettingValue(const IntSetting& s, const std::string& opt, std::string_view text) {
  if (s.Names.empty()) return CheckedInt(opt, text, s.Min, s.Max, s.Unit);
  for (std::size_t i = 0; i < s.Names.size(); ++i)
    if (text == s.Names[i]) return s.Min + static_cast<std::int64_t>(i);
  std::string names;
  for (const char* n : s.Names) names += std::string(names.empty() ? "" : ", ") + n;
  throw UsageError(opt + ": " + Quote(text) + " is none of " + names);
}

void CheckRun(const RunOptions& o, const std::string& how) {
  const FieldBounds v = VarDBounds(o.Settings.MeanD);
  if (!v.Holds(o.Settings.VarD))
    throw UsageError("--var-dist: " + std::to_string(o.Settings.VarD) + " is outside " + Range(v.Min, v.Max, "mm") +
                     " (it must stay below --mean-dist " + std::to_string(o.Settings.MeanD) + ")" + how);
  if (o.Settings.TimeRatio == 0)
    throw UsageError("--time-ratio: 0 stops the clock, so the run would never end; give " + std::to_string(kMinTimeRatio) + " to " +
                     std::to_string(FieldOf(FieldId::TimeRatio).Bounds.Max) + " ms/s" + how);
  // Without --duration a run ends by its items, its trace or the stall rule;
  // a warm-up past the stall time would run that long without measuring.
  if (!o.DurationS && o.WarmupS) {
    const double stallS = StallLimitMs(o) / 1000.0;
    if (*o.WarmupS > stallS)
      throw UsageError("--warmup: " + Num(*o.WarmupS) + " s is longer than the " + Num(stallS) +
                       " s after which a run without --duration that measures nothing is stopped; give --duration "
                       "too" + how);
  }
}

int PanelWidthForRollLength(double rollLengthMm, const RunOptions& o) {
  const int n = o.Settings.NumRolls;
  const double ratio = o.Settings.SpaceRatio;
  // The rolls' layout: First and Last a sixth of the panel each, the rest shared.
  const auto rollPx = [n](int pw) { return (pw - 2 * (pw / 6)) / n; };
  const double wantedPx = rollLengthMm * ratio / 1000.0;
  int best = -1;
  int below = -1, above = -1;  // the nearest roll widths that some panel gives
  for (int pw = static_cast<int>(kPanelWidth.Min); pw <= kPanelWidth.Max; ++pw) {
    const int r = rollPx(pw);
    if (r < 1) continue;
    if (std::fabs(r * 1000.0 / ratio - rollLengthMm) <= 1.0 &&
        (best < 0 || std::abs(pw - o.PanelWidth) < std::abs(best - o.PanelWidth)))
      best = pw;
    if (r <= wantedPx && (below < 0 || r > below)) below = r;
    if (r >= wantedPx && (above < 0 || r < above)) above = r;
  }
  if (best >= 0) return best;
  std::string nearest;
  for (int r : {below, above})
    if (r >= 0) {
      int pw = -1;
      for (int w = static_cast<int>(kPanelWidth.Min); w <= kPanelWidth.Max; ++w)
        if (rollPx(w) == r && (pw < 0 || std::abs(w - o.PanelWidth) < std::abs(pw - o.PanelWidth))) pw = w;
      nearest += std::string(nearest.empty() ? "" : " or ") + Num(std::round(r * 1000.0 / ratio * 10) / 10) +
                 " mm (--panel-width " + std::to_string(pw) + ")";
    }
  throw UsageError("--roll-length: no whole pixel width gives " + Num(rollLengthMm) + " mm within 1 mm at " +
                   std::to_string(o.Settings.SpaceRatio) + " pix/m and " + std::to_string(n) +
                   (n == 1 ? " roll" : " rolls") + "; the nearest are " + nearest);
}

std::string PlotFormat(const std::string& path) {
  const std::string p = Lower(path);
  if (p.size() > 4 && p.compare(p.size() - 4, 4, ".svg") == 0) return "svg";
  if (p.size() > 4 && p.compare(p.size() - 4, 4, ".png") == 0) return "png";
  return "";
}

std::uint64_t SweepCount(const std::vector<SweepAxis>& axes, std::uint64_t cap) {
  std::uint64_t total = 1;
  for (const SweepAxis& a : axes) {
    const auto n = static_cast<std::uint64_t>((a.To - a.From) / a.Step) + 1;
    if (n > cap || total > cap / n) return cap + 1;
    total *= n;
  }
  return total;
}

std::vector<std::int64_t> SweepAxis::Values() const {
  std::vector<std::int64_t> v;
  for (std::int64_t x = From; x <= To; x += Step) v.push_back(x);
  return v;
}

std::string UsageText() {
  return R"(Usage: quillmere-batch [OPTION]...
Runs the roll spacer simulation without a window, as fast as the machine allows,
and reports how well the line spaces the items.

Settings (the window's fields, same units and bounds; defaults are its start-up values):
)" + FieldUsage() + R"(  --panel-width PX       simulation panel width, the line's geometry (992)
  --panel-height PX      simulation panel height (89)
  --roll-length MM       choose the panel width so that each driven roll is MM
                         long (within 1 mm; the summary lists every roll's
                         length in m)
  --corrector NAME       how the driven rolls' offsets are chosen (draft):
                         draft, the window's designed correction (one ramp per
                         hand-over); tracking, re-planned every step within
                         both limits, releasing slots in whole pitches
                         (docs/correctors.md); sweepable as corrector=draft,tracking
  --compare NAME,NAME    run these correctors on the identical input (same seed
                         or trace) and report them side by side; with --seeds,
                         over those seeds, with the paired difference of every
                         figure against the first corrector

Length of the run:
  --duration S           simulated seconds (600 when neither this nor --items
                         nor --input-distances is given)
  --items N              stop when N items have left after the warm-up
  --warmup S             seconds left out of the statistics. By default the
                         warm-up lasts until 20 line-fulls of items have left
                         (20 times as many as were on the line when the first
                         one left), the time the roll speeds need to settle:
                         about 170 s at the start-up settings
  Without --duration a run in which no item leaves for an hour (longer for a
  long, slow line) stops as stalled; with --items, one in which no item leaves
  with a follower behind it, so that nothing can be measured, does too.
  Without --duration, --warmup may not be longer than that stall time.

Input distances:
  --seed N               random input, 0 to 4294967295 (1); same seed and
                         settings give the same results
  --seeds N | FIRST-LAST the same settings over N seeds from --seed on (or over
                         FIRST to LAST), in parallel; every figure is reported
                         as its mean, standard deviation and 95 % confidence
                         interval over the seeds (Student's t, a share's on
                         the logit scale, a size's on the log scale); a yes/no
                         figure as the number of seeds it held on
  --input-distances FILE recorded trace: one whole distance in mm per line, a
                         header line and blank lines allowed; the k-th distance
                         separates item k from item k + 1; when it runs out no
                         more items enter and the run ends when the line is empty

Reports:
  --json                 the summary as one JSON object instead of a table
  --tolerance MM[,MM]    share of items within these errors (1,5); repeatable,
                         each value once
  --items-csv FILE       one row per item
  --speeds-csv FILE      roll speeds, one row per tick
  --sample-ms MS         a speeds row every MS of simulated time instead (with
                         --speeds-csv)
  --plot FILE            .svg or .png: roll speeds, distances per item, error
                         histogram; with --compare each corrector's, one below
                         the other
  --quiet                no progress bar

Sweeps:
  --sweep NAME=FROM:TO:STEP  repeatable, a grid over the settings above (NAME
                         without the dashes, seed included); one CSV row per
                         combination with every setting, the first sweep
                         varying slowest; with --seeds, over the seeds. A
                         combination that breaks a bound is a row with its
                         reason and no figures, and the rest still runs
  --jobs N               parallel runs of a sweep, of --seeds or of --compare
                         (the number of hardware threads)
  --sweep-csv FILE       where the rows go (standard output)
  --sweep-plot FILE      .svg or .png: one swept setting gives a line of the
                         figure (with the seeds' 95 % band), two a heat map
  --sweep-metric NAME    the figure drawn (the share within the first tolerance,
                         within_1_mm_share); any figure of docs/formats.md
  --shard K/N            run only part K of N of the grid (every N-th
                         combination from the K-th on), for a job array
  --merge FILE...        join the parts' files into the file of the whole
                         sweep, byte for byte (to --sweep-csv or standard output)

  --help                 this text

Every option is given at most once, but for --tolerance and --sweep.

Output files: "-" is standard output (the summary then goes to standard error).
A regular file appears only complete, with the permissions of the file it
replaces; a device or a FIFO is written as it goes; a symbolic link is followed
and stays. Outputs are checked before the run: a folder, a missing folder, the
trace, and two names for one file are refused. Ctrl-C and the other ending
signals leave no temporary file.

Column and key names, units and the resolution of the numbers (1e-6 of the
unit) are listed in docs/formats.md. Exit status: 0 done, 1 the run or writing
a result failed (standard output included), 2 bad option, bad trace line, bad
shard file or unwritable output, 3 a sweep whose file is written but some of
whose combinations have no figures, 128 + N when ended by signal N.
)";
}

CliOptions ParseArgs(const std::vector<std::string>& args) {
  CliOptions c;
  bool tolerancesGiven = false;
  bool jobsGiven = false, sampleGiven = false;
  std::vector<std::string> fixedSettings;
  bool seedRange = false;
  std::string besideMerge;  // the first option that a merge cannot take
  std::vector<std::string> seen;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    std::optional<std::string> inlineValue;
    if (arg.rfind("--", 0) == 0) {
      const auto eq = arg.find('=');
      if (eq != std::string::npos) {
        inlineValue = arg.substr(eq + 1);
        arg.resize(eq);
      }
    } else if (arg != "-h") {
      throw UsageError("unexpected argument " + Quote(arg));
    }
    // A second value would silently replace the first; only the lists take more.
    const std::string key = arg == "-h" ? "--help" : arg;
    if (key != "--tolerance" && key != "--sweep") {
      if (std::find(seen.begin(), seen.end(), key) != seen.end())
        throw UsageError(key + ": given twice; give each option once");
      seen.push_back(key);
    }
    auto flag = [&] {
      if (inlineValue) throw UsageError(arg + " takes no value");
    };
    auto value = [&]() -> std::string {
      if (inlineValue) return *inlineValue;
      // No option value starts with two dashes; that is the next option.
      if (i + 1 >= args.size() || args[i + 1].rfind("--", 0) == 0) throw UsageError(arg + " needs a value");
      return args[++i];
    };
    auto fileName = [&]() -> std::string {
      std::string v = value();
      if (v.empty()) throw UsageError(arg + " needs a file name");
      return v;
    };

    if (arg != "--merge" && arg != "--sweep-csv" && arg != "--quiet" && arg != "--help" && arg != "-h" &&
        besideMerge.empty())
      besideMerge = arg;

    if (arg == "--help" || arg == "-h") {
      flag();
      c.Help = true;
    } else if (arg == "--json") {
      flag();
      c.Json = true;
    } else if (arg == "--quiet") {
      flag();
      c.Quiet = true;
    } else if (const IntSetting* s = arg.size() > 2 ? FindSetting(std::string_view(arg).substr(2)) : nullptr) {
      s->Set(c.Run, SettingValue(*s, arg, value()));
      fixedSettings.emplace_back(s->Name);
    } else if (arg == "--compare") {
      const std::string list = value();
      const IntSetting& corrector = *FindSetting("corrector");
      std::size_t at = 0;
      while (at <= list.size()) {
        const auto comma = std::min(list.find(',', at), list.size());
        const auto k = kCorrectorKinds.at(static_cast<std::size_t>(SettingValue(corrector, arg, list.substr(at, comma - at))));
        if (std::find(c.Compare.begin(), c.Compare.end(), k) != c.Compare.end())
          throw UsageError(arg + ": " + CorrectorName(k) + " is listed twice");
        c.Compare.push_back(k);
        at = comma + 1;
      }
      if (c.Compare.size() < 2) throw UsageError(arg + ": name at least two correctors, e.g. draft,tracking");
    } else if (arg == "--duration") {
      c.Run.DurationS = CheckedReal(arg, value(), 0, true, 1e7, "s");
    } else if (arg == "--items") {
      c.Run.Items = static_cast<std::uint64_t>(CheckedInt(arg, value(), 1, 1000000000, "items"));
    } else if (arg == "--warmup") {
      c.Run.WarmupS = CheckedReal(arg, value(), 0, false, 1e7, "s");
    } else if (arg == "--input-distances") {
      c.InputDistances = fileName();
    } else if (arg == "--tolerance") {
      if (!tolerancesGiven) c.Run.TolerancesMm.clear();
      tolerancesGiven = true;
      const std::string list = value();
      if (list.empty()) throw UsageError(arg + " needs a value");
      // Every comma separates two values: "5," and ",5" both lack one.
      for (std::size_t from = 0;;) {
        const std::size_t comma = list.find(',', from);
        const std::string item = list.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
        if (item.empty()) throw UsageError(arg + ": " + Quote(list) + " has an empty value between its commas");
        const double tol = CheckedReal(arg, item, 0, true, 1e6, "mm");
        // Two equal tolerances would give two columns of the same name.
        if (std::find(c.Run.TolerancesMm.begin(), c.Run.TolerancesMm.end(), tol) != c.Run.TolerancesMm.end())
          throw UsageError(arg + ": " + Num(tol) + " mm is given twice");
        c.Run.TolerancesMm.push_back(tol);
        if (comma == std::string::npos) break;
        from = comma + 1;
      }
      if (c.Run.TolerancesMm.size() > 16) throw UsageError(arg + ": at most 16 tolerances");
    } else if (arg == "--items-csv") {
      c.ItemsCsv = fileName();
    } else if (arg == "--speeds-csv") {
      c.SpeedsCsv = fileName();
    } else if (arg == "--sample-ms") {
      c.SampleMs = CheckedReal(arg, value(), 0, false, 1e9, "ms");
      sampleGiven = true;
    } else if (arg == "--plot") {
      c.Plot = fileName();
      if (PlotFormat(c.Plot).empty()) throw UsageError(arg + ": " + Quote(c.Plot) + " must end in .svg or .png");
    } else if (arg == "--sweep") {
      c.Sweeps.push_back(ParseSweep(value()));
    } else if (arg == "--jobs") {
      c.Jobs = static_cast<unsigned>(CheckedInt(arg, value(), 1, 1024, "jobs"));
      jobsGiven = true;
    } else if (arg == "--sweep-csv") {
      c.SweepCsv = fileName();
    } else if (arg == "--seeds") {
      const std::string v = value();
      const auto dash = v.find('-', 1);
      if (dash == std::string::npos) {
        c.Seeds = static_cast<std::size_t>(CheckedInt(arg, v, 1, kMaxSeeds, "seeds"));
      } else {
        const std::int64_t from = CheckedInt(arg + " FIRST", v.substr(0, dash), 0, 4294967295LL, "");
        const std::int64_t to = CheckedInt(arg + " LAST", v.substr(dash + 1), 0, 4294967295LL, "");
        if (to < from) throw UsageError(arg + ": the range " + Quote(v) + " ends before it starts");
        if (to - from + 1 > kMaxSeeds) throw UsageError(arg + ": " + Quote(v) + " is more than " +
                                                        std::to_string(kMaxSeeds) + " seeds");
        c.Run.Seed = static_cast<std::uint32_t>(from);
        c.Seeds = static_cast<std::size_t>(to - from + 1);
        seedRange = true;
      }
    } else if (arg == "--shard") {
      const std::string v = value();
      const auto part = ParseShard(v);
      if (!part) throw UsageError(arg + ": " + Quote(v) + " is not K/N with 1 <= K <= N <= " +
                                  std::to_string(kMaxShards));
      c.Part = *part;
    } else if (arg == "--merge") {
      if (inlineValue) c.Merge.push_back(*inlineValue);
      while (i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0) c.Merge.push_back(args[++i]);
      if (c.Merge.empty()) throw UsageError(arg + " needs the shard files");
      for (const std::string& f : c.Merge)
        if (f.empty()) throw UsageError(arg + " needs file names, not an empty one");
    } else if (arg == "--sweep-plot") {
      c.SweepPlot = fileName();
      if (PlotFormat(c.SweepPlot).empty())
        throw UsageError(arg + ": " + Quote(c.SweepPlot) + " must end in .svg or .png");
    } else if (arg == "--sweep-metric") {
      c.SweepMetric = value();
    } else if (arg == "--roll-length") {
      c.RollLengthMm = CheckedReal(arg, value(), 0, true, 1e7, "mm");
    } else {
      throw UsageError("unknown option " + Quote(arg));
    }
  }
  if (c.Help) return c;

  if (!c.Merge.empty()) {
    if (!besideMerge.empty())
      throw UsageError("--merge joins finished files and takes only --sweep-csv beside it, not " + besideMerge);
    return c;
  }

  const std::pair<const char*, const std::string*> outputs[] = {{"--items-csv", &c.ItemsCsv},
                                                                {"--speeds-csv", &c.SpeedsCsv},
                                                                {"--plot", &c.Plot},
                                                                {"--sweep-csv", &c.SweepCsv},
                                                                {"--sweep-plot", &c.SweepPlot}};
  for (std::size_t a = 0; a < std::size(outputs); ++a)
    for (std::size_t b = a + 1; b < std::size(outputs); ++b)
      if (!outputs[a].second->empty() && *outputs[a].second == *outputs[b].second)
        throw UsageError(std::string(outputs[b].first) + ": " + Quote(*outputs[b].second) + " is also given to " +
                         outputs[a].first);

  // An option that has nothing to act on is a mistake in the command, not a no-op.
  if (sampleGiven && c.SpeedsCsv.empty()) throw UsageError("--sample-ms: there is no --speeds-csv");
  if (c.Sweeps.empty()) {
    if (!c.SweepCsv.empty()) throw UsageError("--sweep-csv: there is no --sweep");
    if (!c.SweepPlot.empty()) throw UsageError("--sweep-plot: there is no --sweep");
    if (c.Part.N > 1)
      throw UsageError("--shard splits a sweep; to spread seeds over machines, sweep them: --sweep seed=1:100:1");
    if (jobsGiven && c.Seeds <= 1 && c.Compare.empty())
      throw UsageError("--jobs: there is no --sweep, --seeds or --compare; a single run uses one thread");
  } else {
    // Counted before any combination is built: a seed axis alone can have four billion.
    if (SweepCount(c.Sweeps, kMaxSweepCombinations) > kMaxSweepCombinations)
      throw UsageError("--sweep: more than " + std::to_string(kMaxSweepCombinations) + " combinations");
    for (const auto& [name, path] : outputs)
      if (!path->empty() && std::string(name) != "--sweep-csv" && std::string(name) != "--sweep-plot")
        throw UsageError(std::string(name) + " describes a single run and cannot be combined with --sweep");
    if (c.Json) throw UsageError("--json cannot be combined with --sweep, whose rows are CSV");
    for (std::size_t a = 0; a < c.Sweeps.size(); ++a) {
      const std::string& n = c.Sweeps[a].Name;
      for (std::size_t b = 0; b < a; ++b)
        if (c.Sweeps[b].Name == n) throw UsageError("--sweep " + n + ": swept twice");
      if (std::find(fixedSettings.begin(), fixedSettings.end(), n) != fixedSettings.end())
        throw UsageError("--sweep " + n + ": also given as --" + n + "; give one or the other");
      if (n == "seed" && (c.Seeds > 1 || seedRange))
        throw UsageError("--sweep seed: --seeds already repeats every combination over seeds; give one or the other");
      if (n == "panel-width" && c.RollLengthMm)
        throw UsageError("--sweep panel-width: --roll-length sets the panel width; give one or the other");
    }
    if (!c.SweepPlot.empty() && c.Sweeps.size() > 2)
      throw UsageError("--sweep-plot draws one or two swept settings, not " + std::to_string(c.Sweeps.size()));
    if (!c.SweepPlot.empty() && c.Part.N > 1)
      throw UsageError("--sweep-plot needs the whole grid; draw it from the merged file's run, not from --shard");
  }
  if (!c.SweepMetric.empty() && c.SweepPlot.empty()) throw UsageError("--sweep-metric: there is no --sweep-plot");
  if (!c.SweepMetric.empty()) {
    bool known = false;
    std::string names;
    for (const Figure& f : RunFigures(c.Run, Summary{}))
      if (f.Kind != FigureKind::Text) {
        known = known || f.Name == c.SweepMetric;
        names += (names.empty() ? "" : ", ") + f.Name;
      }
    if (!known) throw UsageError("--sweep-metric: " + Quote(c.SweepMetric) + " is no figure; choose one of " + names);
  }

  if (c.Seeds > 1 || seedRange) {
    if (seedRange && std::find(fixedSettings.begin(), fixedSettings.end(), "seed") != fixedSettings.end())
      throw UsageError("--seeds FIRST-LAST: also given --seed; give one or the other");
    if (!c.InputDistances.empty())
      throw UsageError("--seeds repeats the random input; a trace from --input-distances has no seed");
    if (static_cast<std::uint64_t>(c.Run.Seed) + c.Seeds - 1 > 4294967295ULL)
      throw UsageError("--seeds: the seeds from " + std::to_string(c.Run.Seed) + " on run past 4294967295");
    if (c.Seeds > 1)
      for (const auto& [name, path] : outputs)
        if (!path->empty() && std::string(name) != "--sweep-csv" && std::string(name) != "--sweep-plot")
          throw UsageError(std::string(name) + " describes a single run and cannot be combined with --seeds");
  }
  if (c.RollLengthMm && std::find(fixedSettings.begin(), fixedSettings.end(), "panel-width") != fixedSettings.end())
    throw UsageError("--roll-length sets the panel width; give it or --panel-width, not both");
  if (!c.Compare.empty()) {
    if (!c.Sweeps.empty()) throw UsageError("--compare cannot be combined with --sweep; sweep corrector=draft,tracking");
    if (std::find(fixedSettings.begin(), fixedSettings.end(), "corrector") != fixedSettings.end())
      throw UsageError("--compare chooses the correctors; give it or --corrector, not both");
    for (const auto& [name, path] : outputs)
      if (!path->empty() && std::string(name) != "--plot")
        throw UsageError(std::string(name) + " describes one corrector's run and cannot be combined with --compare");
  }

  // The default length is a bound like a given one, so a warm-up past it is refused too.
  const bool defaultDuration = !c.Run.DurationS && !c.Run.Items && c.InputDistances.empty();
  if (defaultDuration) c.Run.DurationS = 600.0;
  if (c.Run.DurationS && c.Run.WarmupS && !(*c.Run.WarmupS < *c.Run.DurationS))
    throw UsageError("--warmup: " + Num(*c.Run.WarmupS) + " s leaves nothing of " +
                     (defaultDuration ? "the default " : "") + "--duration " + Num(*c.Run.DurationS) +
                     " s to measure");
  if (c.Sweeps.empty()) {
    if (c.RollLengthMm) c.Run.PanelWidth = PanelWidthForRollLength(*c.RollLengthMm, c.Run);
    CheckRun(c.Run, "");
  }
  return c;
}

}  // namespace batch
