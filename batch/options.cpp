/*
 * Turns the words of a command line into a complete, consistent CliOptions, or throws UsageError
 * with the message to show. A table of option declarations fills the values through handlers while
 * CLI11 parses; the usage, manual, completion and option names come from the same declarations,
 * built afresh. ParseArgs then checks the options against one another, which has to wait until all
 * words are read, as options may come in any order. After that it completes the values in a fixed
 * order: line file, rates, panel width, bounds, line in force, input model, flights. With a sweep,
 * CombinationLine remakes the line for one combination from the edits kept in CliOptions.
 */
#include "batch/options.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <functional>
#include <optional>
#include <stdexcept>
#include <tuple>
#include <vector>

#include <CLI/CLI.hpp>

#include "analysis/command_line.h"
#include "analysis/line_file.h"
#include "batch/figures.h"
#include "batch/number_text.h"
#include "batch/parse.h"
#include "batch/rates.h"
#include "batch/runner.h"
#include "text/command_help.h"
#include "text/version.h"

namespace batch {

namespace {

/// The clock must move for a run to end, so the batch tool takes no time ratio of 0.
constexpr std::int64_t kMinTimeRatio = 1;

/// The option's value name in the usage text: the unit in capitals, N for a count.
std::string Metavar(std::string_view unit) {
  // An empty unit is answered here, since the loop below would give an empty name, and Table::Add
  // takes an empty value name as the mark of a flag.
  if (unit.empty()) return "N";
  std::string m;
  for (std::size_t i = 0; i < unit.size(); ++i) {
    // " per " becomes a slash: "m/min per s" gives "M/MIN/S". The five characters are skipped by i
    // += 4 and the loop's own ++i. Near the end substr returns fewer than five characters, which
    // simply do not match.
    if (unit.substr(i, 5) == " per ") {
      m += '/';
      i += 4;
    } else {
      // The cast to unsigned char is needed because toupper is undefined for negative values,
      // which a plain char may hold for bytes above 127.
      m += static_cast<char>(std::toupper(static_cast<unsigned char>(unit[i])));
    }
  }
  // The result is for display in the usage text; reading a value does not depend on it.
  return m;
}

// The bounds as messages and help lines show them: 1, 50 and "mm" give "1 to 50 mm". A null or
// empty unit leaves no trailing space.
std::string Range(std::int64_t lo, std::int64_t hi, const char* unit) {
  std::string r = std::to_string(lo) + " to " + std::to_string(hi);
  if (unit && *unit) r += std::string(" ") + unit;
  return r;
}

// Reads a whole number and holds it to [lo, hi], both ends included. `opt` is only the label that
// opens the message, so callers extend it, as in "--sweep in-speed STEP", to say which part of a
// value is wrong.
std::int64_t CheckedInt(const std::string& opt, std::string_view text, std::int64_t lo, std::int64_t hi,
                        const char* unit) {
  const IntText t = ParseIntText(text);
  // Asked before the value itself, so that a number too long for the integer type is answered with
  // the permitted range and not with "is not a whole number". The sign decides between "too small"
  // and "too large".
  if (t.TooLarge)
    throw UsageError(opt + ": " + Quote(text) + " is too " + (t.Negative ? "small" : "large") + "; give " +
                     Range(lo, hi, unit));
  const auto v = t.Value;
  if (!v) throw UsageError(opt + ": " + Quote(text) + " is not a whole number");
  // The message prints the number as it was read, which shows the user what the text was taken
  // for.
  if (*v < lo || *v > hi)
    throw UsageError(opt + ": " + std::to_string(*v) + " is outside " + Range(lo, hi, unit));
  return *v;
}

// The counterpart of CheckedInt for decimal numbers. `hi` belongs to the range in both forms;
// `loOpen` takes `lo` itself out of it, as lengths and rates that must be above 0 need.
double CheckedReal(const std::string& opt, std::string_view text, double lo, bool loOpen, double hi, const char* unit) {
  bool tooLarge = false;
  const auto v = ParseReal(text, &tooLarge);
  // The flag says only that the magnitude did not fit, so the sign is taken from the text: a
  // number that starts with '-' went past the lower end, and the message names that bound.
  if (tooLarge && !text.empty() && text.front() == '-')
    throw UsageError(opt + ": " + Quote(text) + " is too small; give " + (loOpen ? "more than " : "at least ") +
                     Num(lo) + " " + unit);
  if (tooLarge) throw UsageError(opt + ": " + Quote(text) + " is too large; give at most " + Num(hi) + " " + unit);
  if (!v) throw UsageError(opt + ": " + Quote(text) + " is not a number");
  // With lo 0 and hi 1e7, the value 0 is refused and 1e7 is accepted. Writing the test as !(v >
  // lo) also refuses a NaN, for which every comparison is false.
  if (loOpen && (!(*v > lo) || *v > hi))
    throw UsageError(opt + ": " + Num(*v) + " must be above " + Num(lo) + " and at most " + Num(hi) + " " + unit);
  if (*v < lo || *v > hi)
    throw UsageError(opt + ": " + Num(*v) + " is outside " + Num(lo) + " to " + Num(hi) + " " + unit);
  return *v;
}

// Works on a copy, so the caller's text keeps its case; PlotFormat uses it to compare file
// endings. tolower needs the cast to unsigned char for bytes above 127.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

/// NAME=FROM:TO:STEP for `option` (--sweep, --for, and --find-min/--find-max,
/// whose STEP is the resolution and may be left out for 1).
SweepAxis ParseSweep(const std::string& text, const std::string& option = "--sweep", bool stepOptional = false) {
  // The first '=' separates the name from the range. The result has From <= To and Step >= 1;
  // SweepCount and SweepAxis::Values rely on both, the one to divide and the other to come to an
  // end.
  const auto eq = text.find('=');
  if (eq == std::string::npos)
    throw UsageError(option + ": " + Quote(text) + " is not NAME=FROM:TO:STEP");
  std::string name = text.substr(0, eq);
  // The name may be typed with its dashes, so "--in-speed=10:20:5" means the same as
  // "in-speed=10:20:5". They are dropped here because later checks compare the bare name with
  // other axes and with the settings given as options.
  if (name.rfind("--", 0) == 0) name.erase(0, 2);
  const IntSetting* s = FindSetting(name);
  // Only an entry of IntSettings can be swept, and the message lists them all. Options that are
  // not in that table, such as --in-rate, end here too.
  if (!s) {
    std::string names;
    for (const IntSetting& k : IntSettings()) names += std::string(names.empty() ? "" : ", ") + k.Name;
    throw UsageError(option + ": " + Quote(name) + " cannot be swept; choose one of " + names);
  }
  // Held as a changeable copy: a list of names and a search range without its step are both
  // rewritten below into FROM:TO:STEP, so that one piece of code reads all forms.
  std::string range = text.substr(eq + 1);
  // Applies only to a setting whose values have names, and only if there is a comma and no colon.
  // "draft:tracking:1" is thus still read as a range, and a single name without a comma is refused
  // further down as not being FROM:TO:STEP.
  if (!s->Names.empty() && range.find(',') != std::string::npos && range.find(':') == std::string::npos) {
    // A list of names, which the grid runs in the order of their values.
    std::vector<std::int64_t> picked;
    // The test is `<=` so that a trailing comma counts: in "draft," the comma is at 5, `at`
    // becomes 6, which equals the length, and the empty last item goes to SettingValue to be
    // judged like any other instead of being dropped.
    std::size_t at = 0;
    while (at <= range.size()) {
      const auto comma = std::min(range.find(',', at), range.size());
      picked.push_back(SettingValue(*s, option + " " + name, range.substr(at, comma - at)));
      at = comma + 1;
    }
    // Sorted because a SweepAxis can hold only an ascending range with one step; the order in
    // which the names were typed is lost.
    std::sort(picked.begin(), picked.end());
    // A name listed twice counts once, so "draft,draft" becomes an axis with a single value.
    picked.erase(std::unique(picked.begin(), picked.end()), picked.end());
    // Three or more values must follow one another without a gap to fit one step. The values 0, 1
    // and 2 pass, as 2 - 0 equals 3 - 1; the values 0, 1 and 3 do not, as 3 - 0 is not 2.
    if (picked.size() > 2 && picked.back() - picked.front() != static_cast<std::int64_t>(picked.size()) - 1)
      throw UsageError(option + " " + name + ": " + Quote(range) + " leaves gaps; give FROM:TO:STEP");
    // Two values fit in any case, with their difference as the step: 0 and 2 become a range with
    // step 2. One value, or a run of neighbours, takes step 1.
    const std::int64_t step = picked.size() == 2 ? picked[1] - picked[0] : 1;
    // Put back into words with the setting's own Text, because the ends are read again below by
    // SettingValue, which takes names and not numbers for such a setting.
    range = s->Text(picked.front()) + ":" + s->Text(picked.back()) + ":" + std::to_string(step);
  }
  // Only the form with one colon is completed: "10:50" becomes "10:50:1". Other counts of colons
  // are left for the check below to accept or refuse.
  if (stepOptional && std::count(range.begin(), range.end(), ':') == 1) range += ":1";
  const auto c1 = range.find(':');
  // If there is no first colon, c2 takes over npos, so the single test on c2 covers both a missing
  // first and a missing second colon.
  const auto c2 = c1 == std::string::npos ? c1 : range.find(':', c1 + 1);
  // Exactly two colons are accepted; a third one is refused here and does not end up inside the
  // step.
  if (c2 == std::string::npos || range.find(':', c2 + 1) != std::string::npos)
    throw UsageError(option + " " + name + ": " + Quote(range) + " is not FROM:TO:STEP");
  // From here on the messages name the axis and the part as well, for example "--sweep in-speed
  // FROM".
  const std::string opt = option + " " + name;
  SweepAxis a;
  a.Name = name;
  // The ends go through the same reader as the option itself, so an axis cannot leave the
  // setting's bounds and takes value names where the option does.
  a.From = SettingValue(*s, opt + " FROM", range.substr(0, c1));
  a.To = SettingValue(*s, opt + " TO", range.substr(c1 + 1, c2 - c1 - 1));
  // The step is at most the width of the setting's range, but that limit is kept at 1 or more, so
  // that a setting with a single possible value still has a valid step. The lower bound of 1 keeps
  // the grid from standing still.
  a.Step = CheckedInt(opt + " STEP", range.substr(c2 + 1), 1, s->Max - s->Min > 0 ? s->Max - s->Min : 1, s->Unit);
  // Equal ends are allowed and give one value. A descending range is refused because SweepCount
  // converts the difference to an unsigned number.
  if (a.From > a.To) throw UsageError(opt + ": FROM " + std::to_string(a.From) + " is above TO " + std::to_string(a.To));
  return a;
}

/// Whether `name` is a run figure of a kind `kind` accepts or, on a physical
/// line, a drive figure (known before its line is made); `names` gets them all.
template <typename KindOk>
bool KnownFigure(const CliOptions& c, const std::string& name, std::string& names, KindOk kind) {
  // The figures are made from an empty Summary, as only their names and kinds are wanted. The
  // check therefore runs before any simulation does.
  bool known = false;
  for (const Figure& f : RunFigures(c.Run, Summary{}))
    if (kind(f.Kind)) {
      // The loop goes on after a match because `names` is to hold the complete list, which the
      // callers print when the name is not known.
      known = known || f.Name == name;
      names += (names.empty() ? "" : ", ") + f.Name;
    }
  // Edits.Any stands for the physical line here, since this runs before ApplyLine has set
  // Run.Line. The drive figures are added without asking `kind`, which sees only the run figures.
  if (c.Edits.Any)
    for (const DriveFigureField& d : DriveFigureFields()) {
      known = known || d.Name == name;
      names += std::string(", ") + d.Name;
    }
  return known;
}

/// The checks of a search, --find-min or --find-max with --target and --for.
template <typename Outputs>
void CheckFind(CliOptions& c, const std::vector<std::string>& fixedSettings, const Outputs& outputs) {
  // The target is checked first and also without a search, because --sweep takes a --target too.
  // Only Real and Count figures can be compared with a number as a target.
  if (c.Goal) {
    std::string names;
    const bool known = KnownFigure(c, c.Goal->Figure, names, [](FigureKind k) {
      return k == FigureKind::Real || k == FigureKind::Count;
    });
    if (!known)
      throw UsageError("--target: " + Quote(c.Goal->Figure) + " is no figure a target can hold; choose one of " +
                       names);
  }
  // Without a search the other options of this group have nothing to act on. A --target is still
  // in place beside --sweep; --for is not.
  if (!c.Find) {
    if (c.Goal && c.Sweeps.empty()) throw UsageError("--target: there is no --find-min, --find-max or --sweep");
    if (!c.For.empty()) throw UsageError("--for: there is no --find-min or --find-max");
    return;
  }
  // Messages name the option the user typed; both searches share the remaining checks.
  const std::string opt = c.Find->Largest ? "--find-max" : "--find-min";
  const std::string& name = c.Find->Axis.Name;
  if (!c.Goal) throw UsageError(opt + " needs a --target, e.g. --target within_1_mm_share>=0.99");
  // The seed and the corrector are in IntSettings, so ParseSweep accepts them as an axis. They are
  // ruled out here with a message that points to the option meant for them.
  if (name == "seed")
    throw UsageError(opt + " seed: the seeds are what a search averages each value over; give their number with "
                     "--seeds");
  if (name == "corrector")
    throw UsageError(opt + " corrector: searches a setting of the line; compare correctors with --compare");
  if (!c.Sweeps.empty()) throw UsageError(opt + " cannot be combined with --sweep; give the other settings to --for");
  if (!c.Compare.empty()) throw UsageError(opt + " cannot be combined with --compare; search with one --corrector");
  if (c.Part.N > 1)
    throw UsageError("--shard splits a sweep; a search chooses each value from the figures of the last, so split "
                     "it by its --for values instead, one command each");
  // --plot is the one output a search can fill, with the answers over the --for settings.
  // `outputs` holds pointers into `c`, so an empty string there means that the option was not
  // given.
  for (const auto& [output, path] : outputs)
    if (!path->empty() && std::string(output) != "--plot")
      throw UsageError(std::string(output) + " cannot be combined with " + opt);
  // With no --for axis there is one answer and nothing to draw it over; with three or more the
  // picture has no room for them.
  if (!c.Plot.empty() && (c.For.empty() || c.For.size() > 2))
    throw UsageError("--plot with " + opt + " draws the answers over one or two --for settings, not " +
                     std::to_string(c.For.size()));
  // The search itself sets this value in each trial, so a fixed value for the same setting would
  // contradict it.
  if (std::find(fixedSettings.begin(), fixedSettings.end(), name) != fixedSettings.end())
    throw UsageError(opt + " " + name + ": also given as --" + name + "; give one or the other");
  // A rate is turned into the speed of the same end of the line, so a search over that speed would
  // compete with the rate for one setting.
  if ((name == "in-speed" && c.InRatePerMin) || (name == "out-speed" && c.OutRatePerMin))
    throw UsageError(opt + " " + name + ": " + (name == "in-speed" ? "--in-rate" : "--out-rate") + " sets it");
  // The same conflict as with the rates, here between --roll-length and the panel width that is
  // derived from it.
  if (name == "panel-width" && c.RollLengthMm)
    throw UsageError(opt + " panel-width: --roll-length sets the panel width; give one or the other");
  // Only the --for axes are counted: they say how often the search is repeated. SweepCount stops
  // at the cap, so the product cannot overflow.
  if (SweepCount(c.For, kMaxSweepCombinations) > kMaxSweepCombinations)
    throw UsageError("--for: more than " + std::to_string(kMaxSweepCombinations) + " combinations");
  // Each axis is compared with those before it, which finds a pair once and reports the later one.
  // After that it goes through the conflicts tested above for the searched setting.
  for (std::size_t a = 0; a < c.For.size(); ++a) {
    const std::string& n = c.For[a].Name;
    for (std::size_t b = 0; b < a; ++b)
      if (c.For[b].Name == n) throw UsageError("--for " + n + ": given twice");
    if (n == name) throw UsageError("--for " + n + ": is the setting " + opt + " searches");
    if (std::find(fixedSettings.begin(), fixedSettings.end(), n) != fixedSettings.end())
      throw UsageError("--for " + n + ": also given as --" + n + "; give one or the other");
    if ((n == "in-speed" && c.InRatePerMin) || (n == "out-speed" && c.OutRatePerMin))
      throw UsageError("--for " + n + ": " + (n == "in-speed" ? "--in-rate" : "--out-rate") + " sets it");
    // Only a true repetition clashes with a seed axis here; a --seeds value of 1 leaves a single
    // seed per combination.
    if (n == "seed" && c.Seeds > 1)
      throw UsageError("--for seed: --seeds already repeats every value over seeds; give one or the other");
  }
}

/// What the checks of the whole command need to know besides the values.
struct Given {
  // These flags record that an option was given, which the value alone may not tell. SeedRange,
  // for instance, is set by "--seeds 7-7" too, where Seeds is 1 and yet the range has chosen the
  // seed.
  bool Tolerances = false, Jobs = false, Sample = false, SeedRange = false;
  std::vector<std::string> FixedSettings;  ///< the IntSettings given as options
  std::string BesideMerge;                 ///< the first option a merge cannot take
};

/// The options a merge takes beside it.
constexpr std::array<std::string_view, 5> kBesideMerge = {"--merge", "--sweep-csv", "--quiet", "--help", "--force"};

/// The option table of quillmere-batch. Each Add declares one option with its
/// value name, help line (bounds, unit and default included) and what its value
/// does; CLI11 reads the command line and the usage, manual and completion are
/// made from the same declarations.
class Table {
 public:
  /// What an option does with its value (or values), named as given.
  using Handler = std::function<void(const std::string& opt, const std::vector<std::string>& values)>;

  // Keeps references, as do the handlers added later, so the app, the Given and whatever the
  // handlers write to must outlive the parse.
  Table(CLI::App& app, Given& given) : app_(app), given_(given) {}
  /// The options added from here on go into the group `key`. Each group is
  /// a CLI11 option group of its own: CLI11 compares every new option with
  /// those before it in its group, which over one flat table took most of the
  /// tool's parse.
  void Group(const char* key) {
    // Kept as a pointer without a copy, so the key has to outlive the table; Declare passes
    // literals. UsagePage finds its headings by the same keys.
    group_ = key;
    target_ = app_.add_option_group(key);
  }

  /// An option; `value` names its value in the usage, "" for a flag, and one
  /// ending in "..." takes every word up to the next option.
  CLI::Option* Add(const std::string& name, const std::string& value, const std::string& help, Handler handler,
                   bool repeatable = false, std::string missing = "needs a value") {
    // A local reference, so that the stored handler refers to the Given object itself and does not
    // capture the Table through `this`.
    Given& given = given_;
    const std::string opt = "--" + name;
    // Help alone has a short form. Since `opt` stays "--help" for it, the lookup in kBesideMerge
    // and the messages see the long name.
    CLI::Option* o = target_->add_option(
        name == "help" ? "-h,--help" : opt,
        [&given, opt, handler](const CLI::results_t& res) {
          // Notes the first option that a merge cannot take, before its handler runs. Nothing is
          // refused here, because --merge may come later on the command line; ParseArgs decides.
          if (given.BesideMerge.empty() && std::find(kBesideMerge.begin(), kBesideMerge.end(), opt) == kBesideMerge.end())
            given.BesideMerge = opt;
          // A bad value leaves through the handler's UsageError, so returning from the callback
          // means success to CLI11.
          handler(opt, res);
          return true;
        },
        help);
    // trigger_on_parse runs the handler as the option is met, not at the end of the parse. A
    // repeatable option therefore has its handler called once for each occurrence, which the
    // list-building handlers of --sweep, --for and --tolerance rely on.
    o->type_name(value)->group(group_)->trigger_on_parse();
    // TakeAll does double duty: UsagePage looks for this policy to list the options that may be
    // given more than once.
    o->multi_option_policy(repeatable ? CLI::MultiOptionPolicy::TakeAll : CLI::MultiOptionPolicy::Throw);
    // An empty value name makes a flag, which takes no word after it.
    o->expected(value.empty() ? 0 : 1);
    // Keeps the wording for a value that is left out, to be looked up by the option's pointer when
    // Words reports one.
    missing_.emplace_back(o, std::move(missing));
    return o;
  }
  // Passes an empty value name to Add, which makes the option a flag, and drops the name and
  // values that handlers receive.
  CLI::Option* Flag(const std::string& name, const std::string& help, std::function<void()> set) {
    return Add(name, "", help, [set](const std::string&, const std::vector<std::string>&) { set(); });
  }
  /// One value, text as given.
  CLI::Option* Text(const std::string& name, const std::string& value, const std::string& help,
                    std::function<void(const std::string& opt, const std::string& v)> set, bool repeatable = false) {
    // front() is valid because the option is declared with one expected value. For a repeatable
    // option the values come in one call after another.
    return Add(name, value, help,
               [set](const std::string& opt, const std::vector<std::string>& v) { set(opt, v.front()); }, repeatable);
  }
  /// A file name, which may not be empty.
  CLI::Option* File(const std::string& name, const std::string& help, std::string& to,
                    std::function<void(const std::string& opt, const std::string& v)> check = {}) {
    // `to` is held by reference and written during the parse, so it must live as long as the
    // table; Declare passes members of CliOptions.
    return Text(name, "FILE", help, [&to, check](const std::string& opt, const std::string& v) {
      // An empty name is refused because the later checks take an empty string to mean that the
      // option was not given.
      if (v.empty()) throw UsageError(opt + " needs a file name");
      // Stored before `check` runs. A check that throws ends the whole parse, so the stored name
      // is not used then.
      to = v;
      if (check) check(opt, v);
    });
  }
  /// A decimal number within [lo, hi] in `unit` (above lo when `loOpen`).
  CLI::Option* Real(const std::string& name, const std::string& value, const std::string& help, double lo,
                    bool loOpen, double hi, const char* unit, std::function<void(double)> set) {
    // Captures by value, as the bounds and `set` are needed after this call has returned. Of
    // `unit` only the pointer is copied, so it must refer to text that lasts, such as a literal.
    return Text(name, value, help, [=](const std::string& opt, const std::string& v) {
      set(CheckedReal(opt, v, lo, loOpen, hi, unit));
    });
  }
  /// A whole number within [lo, hi] in `unit`.
  CLI::Option* Int(const std::string& name, const std::string& value, const std::string& help, std::int64_t lo,
                   std::int64_t hi, const char* unit, std::function<void(std::int64_t)> set) {
    // Works as Real does, with CheckedInt: `set` is called only with a number inside the bounds,
    // so the setters can narrow the type without a test of their own.
    return Text(name, value, help, [=](const std::string& opt, const std::string& v) {
      set(CheckedInt(opt, v, lo, hi, unit));
    });
  }
  /// One of the IntSettings, the window's fields and the tool's own.
  CLI::Option* Setting(const IntSetting& s, const std::string& help, CliOptions& c) {
    // As in Add, a local reference lets the handler refer to the Given and not to the table.
    Given& given = given_;
    // A setting with named values shows NAME in the usage; otherwise the value name is made from
    // the unit.
    return Text(s.Name, s.Names.empty() ? Metavar(s.Unit) : "NAME", help,
                [&s, &c, &given](const std::string& opt, const std::string& v) {
                  // The value is read and checked before Set is called, so a refused value changes
                  // nothing in `c`. The name is recorded after that, for the conflicts with
                  // sweeps, searches, rates and the line file.
                  s.Set(c.Run, SettingValue(s, opt, v));
                  given.FixedSettings.emplace_back(s.Name);
                });
  }

  /// The command line as CLI11 is to read it (command::Words), and in
  /// `refused` the message for the first word refused as a word, if any.
  std::vector<std::string> Words(const std::vector<std::string>& args, std::string& refused) {
    // The refusal is handed back as text and not thrown. ParseArgs parses the returned words
    // first, so a bad value among them is reported ahead of the refused word.
    command::Refusal r;
    std::vector<std::string> words = command::Words(app_, args, command::Others::Refuse, r);
    using Kind = command::Refusal::Kind;
    // The message follows the kind of refusal. For a missing value the option's own wording is
    // used, so --merge says "needs the shard files" where others say "needs a value".
    switch (r.What) {
      case Kind::None: break;
      case Kind::Stray: refused = "unexpected argument " + Quote(r.Word); break;
      case Kind::Unknown: refused = "unknown option " + Quote(r.Word); break;
      case Kind::Twice: refused = command::LongName(*r.Option) + ": given twice; give each option once"; break;
      case Kind::FlagValue: refused = r.Word + " takes no value"; break;
      case Kind::NoValue: refused = r.Word + " " + Missing(r.Option); break;
    }
    return words;
  }

 private:
  // Compares pointers, so it finds only options made by Add, which stores a row for each. The
  // logic_error marks a mistake in the program, not in the command.
  const std::string& Missing(const CLI::Option* o) const {
    for (const auto& [opt, text] : missing_)
      if (opt == o) return text;
    throw std::logic_error("option without a table row");
  }

  CLI::App& app_;
  // Starts as the app itself, so an option added before the first Group goes there. It is
  // initialised from app_ and must stay declared after it.
  CLI::App* target_ = &app_;
  Given& given_;
  // Empty until Group is called; Add hands it to CLI11 as the option's group.
  const char* group_ = "";
  // Searched from front to back, which is enough because it is needed for one error message only.
  std::vector<std::pair<const CLI::Option*, std::string>> missing_;
};

/// "help, range (default)tail": the usage line of an option.
std::string Describe(const std::string& help, const std::string& range, const std::string& def,
                     const std::string& tail = "") {
  // Empty parts leave out their punctuation too. "length", "1 to 9 mm", "5" and "; note" give
  // "length, 1 to 9 mm (5); note"; with an empty range it is "length (5); note".
  return help + (range.empty() ? "" : ", " + range) + (def.empty() ? "" : " (" + def + ")") + tail;
}

// `last` goes before the final word: a, b and c with ", " and " and " give "a, b and c". A single
// word gets no separator, because the first position is tested before the last one.
std::string Join(const std::vector<std::string>& words, const std::string& sep, const std::string& last) {
  std::string out;
  for (std::size_t i = 0; i < words.size(); ++i)
    out += (i == 0 ? "" : i + 1 == words.size() ? last : sep) + words[i];
  return out;
}

// Used both in the help line of --duration and by ParseArgs, so the text and the behaviour change
// together.
constexpr double kDefaultDurationS = 600.0;

// Everything around the option list: headings, notes, footer and value choices. The options
// themselves are read from `app`, which must have been filled by Declare.
command::Page UsagePage(const CLI::App& app) {
  command::Page p;
  p.Program = kProgram;
  p.Summary = "run the roll spacer simulation without a window";
  p.Synopsis = "[OPTION]...";
  p.Description =
      "Runs the roll spacer simulation without a window, as fast as the machine allows, and reports how well the "
      "line spaces the items.";
  // The first text of an entry is the key that Declare passes to Table::Group, and the second is
  // the heading shown. A key renamed in one place has to be renamed in the other. The hidden group
  // has no entry.
  p.Groups = {
      {"Settings", "Settings (the window's fields, same units and bounds; defaults are its start-up values)", ""},
      {"Physical line", "Physical line (its own units: docs/formats.md, \"Line files\")", ""},
      {"Length of the run", "Length of the run",
       "Without --duration a run in which no item leaves for an hour (longer for a long, slow line) stops as "
       "stalled; with --items, one in which no item leaves with a follower behind it, so that nothing can be "
       "measured, does too. Without --duration, --warmup may not be longer than that stall time."},
      {"Input distances", "Input distances", ""},
      {"Reports", "Reports", ""},
      {"Sweeps", "Sweeps", ""},
      {"Help", "", ""},
  };
  // Gathered from the declarations, so a newly added repeatable option appears in the footer's
  // sentence without a change here.
  std::vector<std::string> lists;
  for (const CLI::Option* o : command::ShownOptions(app))
    if (o->get_multi_option_policy() == CLI::MultiOptionPolicy::TakeAll) lists.push_back(command::LongName(*o));
  p.Footer = {
      "Every option is given at most once, but for " + Join(lists, ", ", " and ") + ".",
      "Output files: \"-\" is standard output (the summary then goes to standard error). A regular file appears "
      "only complete, with the permissions of the file it replaces; a device or a FIFO is written as it goes; a "
      "symbolic link is followed and stays. Outputs are checked before the run: a folder, a missing folder, the "
      "trace, and two names for one file are refused. Ctrl-C and the other ending signals leave no temporary file.",
      "Column and key names, units and the resolution of the numbers (1e-6 of the unit) are listed in "
      "docs/formats.md. Exit status: 0 done, 1 the run or writing a result failed (standard output included), 2 "
      "bad option, bad trace line, bad shard file or unwritable output, 3 a sweep whose file is written but some "
      "of whose combinations have no figures, or a search with a combination it could not answer, 128 + N when ended by signal N.",
  };
  p.SeeAlso = {"quillmere(1)", "quillmere-batch-plot(1)"};
  p.ManualNote =
      "The files under docs/ named above are installed with the README in share/doc/quillmere under the "
      "installation's prefix.";
  // The choices offered for completion come from the settings' own names, so they agree with what
  // SettingValue accepts. The pointer is used without a test, which requires that "corrector" and
  // "profile" exist in the table.
  const std::span<const char* const> names = FindSetting("corrector")->Names;
  std::vector<std::string> correctors(names.begin(), names.end());
  const std::span<const char* const> plans = FindSetting("profile")->Names;
  p.Choices = {{"--corrector", correctors}, {"--profile", std::vector<std::string>(plans.begin(), plans.end())}};
  return p;
}

/// The comma-separated values of a line option, each read by `read`; at most `most` of them.
template <class Read>
auto LineList(const std::string& opt, const std::string& list, Read read,
              std::size_t most = LineDescription::kMaxRolls + 2) {
  // The element type is whatever `read` returns: plain numbers for lengths and limits, pairs for
  // speed ranges.
  std::vector<decltype(read(std::string()))> out;
  // Ends after the item that has no comma behind it. For "5," the first item is "5", `from`
  // becomes 2, and the empty item there is refused, so a stray comma is not ignored.
  for (std::size_t from = 0;;) {
    const std::size_t comma = list.find(',', from);
    const std::string item = list.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
    if (item.empty()) throw UsageError(opt + ": " + Quote(list) + " has an empty value");
    out.push_back(read(item));
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  // The default for `most` is the largest number of rolls plus 2, one value for each drive
  // including First and Last. Whether the count fits the actual line is decided later in PerRoll.
  if (out.size() > most) throw UsageError(opt + ": " + Quote(list) + " has too many values");
  return out;
}

/// A speed bound in m/min from `lo` to -lo, or "none" for `none`.
double LimitValue(const std::string& opt, const std::string& text, double lo, double none, const char* unit) {
  // "none" has a different meaning at the two ends, so the caller passes it: -kNone for a minimum
  // and kNone for a maximum. Since `lo` is negative, -lo is the upper bound; -1e5 permits speeds
  // from -100000 to 100000.
  if (text == "none") return none;
  return CheckedReal(opt, text, lo, false, -lo, unit);
}

/// A limit above 0 and at most `hi`, or "none" for no limit.
double PositiveLimit(const std::string& opt, const std::string& text, double hi, const char* unit) {
  // Zero is refused, so "none" is the one way to ask for no limit; a 0 cannot be mistaken for it.
  if (text == "none") return DriveLimits::kNone;
  return CheckedReal(opt, text, 0, true, hi, unit);
}

/// Declares every option of the tool into `app`, writing what they give into
/// `c` and `given`.
void Declare(CLI::App& app, Table& t, CliOptions& c, Given& given) {
  // A default-constructed RunOptions supplies the defaults shown in the help lines below, which
  // therefore follow the struct.
  const RunOptions defaults;
  // Called without arguments, this removes CLI11's built-in help flag. The table declares its own
  // --help further down, and the two names would clash.
  app.set_help_flag();

  t.Group("Settings");
  for (const EntryField& f : kFields) {
    // The help shows 1 as the least time ratio even if the window's field permits 0. The value is
    // held to that by CheckRun, after the parse.
    const std::string lo = std::to_string(f.Id == FieldId::TimeRatio ? kMinTimeRatio : f.Bounds.Min);
    // The upper bound of the variation depends on the mean, which may be given later or swept, so
    // the help states the rule and CheckRun applies it.
    const std::string hi = f.Id == FieldId::VarD ? std::string("mean - 1") : std::to_string(f.Bounds.Max);
    // The field's option name is looked up in the settings table and used without a test, so a
    // field in kFields needs an entry of the same name there.
    t.Setting(*FindSetting(f.Option),
              Describe(f.Help, lo + " to " + hi + (*f.Unit ? std::string(" ") + f.Unit : ""),
                       std::to_string(f.Initial), *f.Note ? std::string("; ") + f.Note : ""),
              c);
  }
  t.Setting(*FindSetting("panel-width"),
            Describe("simulation panel width, the line's geometry", "", std::to_string(defaults.PanelWidth)), c);
  t.Setting(*FindSetting("panel-height"), Describe("simulation panel height", "", std::to_string(defaults.PanelHeight)),
            c);
  // Only stores the rate. It becomes a speed after the parse, when --mean-dist is final wherever
  // it stood in the command. By the formula in the help, 600 items per minute at 200 mm give 600 x
  // 200 / 1000 = 120 m/min.
  t.Real("in-rate", "N/MIN",
         "input rate in items per minute: sets --in-speed to N x --mean-dist / 1000 m/min (a whole number)", 0, true,
         1e7, "items/min", [&c](double v) { c.InRatePerMin = v; });
  t.Real("out-rate", "N/MIN",
         "output rate in items per minute: sets --out-speed to N x --out-dist / 1000 m/min (a whole number)", 0,
         true, 1e7, "items/min", [&c](double v) { c.OutRatePerMin = v; });
  // Stored for PanelWidthForRollLength, which needs the final roll count and space ratio and so
  // cannot run here.
  t.Real("roll-length", "MM",
         "choose the panel width so that each driven roll is MM long (within 1 mm; the summary lists every roll's "
         "length in m)",
         0, true, 1e7, "mm", [&c](double v) { c.RollLengthMm = v; });
  // Declared as a setting and not as a plain text option, so it can be swept by name and is
  // recorded among the given settings, which --compare checks.
  t.Setting(*FindSetting("corrector"),
            Describe("how the driven rolls' offsets are chosen", "", CorrectorName(defaults.Settings.Corrector),
                     ": draft, the window's designed correction (one ramp per hand-over); tracking, re-planned every "
                     "step within both limits, releasing slots in whole pitches (docs/correctors.md); sweepable as "
                     "corrector=draft,tracking"),
            c);
  t.Setting(*FindSetting("profile"),
            Describe("the nominal speed plan", "", "linear",
                     ": linear, the window's designed plan, even speed steps from the input to the output "
                     "speed; triangular, two steps the other way on Roll 1 first, then even steps to Last; the "
                     "reports name it once it is given; sweepable as profile=linear,triangular"),
            c);
  // Fills a list of its own and leaves Run.Settings.Corrector alone.
  t.Text("compare", "NAME,NAME",
         "run these correctors on the identical input (same seed or trace) and report them side by side; with "
         "--seeds, over those seeds, with the paired difference of every figure against the first corrector",
         [&c](const std::string& opt, const std::string& list) {
           const IntSetting& corrector = *FindSetting("corrector");
           // The `<=` makes a trailing comma yield an empty last item, which is passed to
           // SettingValue like the others.
           std::size_t at = 0;
           while (at <= list.size()) {
             const auto comma = std::min(list.find(',', at), list.size());
             // The setting's value serves as an index into kCorrectorKinds, so the order of the
             // names and of that array must agree. at() throws if the index lies outside it.
             const auto k =
                 kCorrectorKinds.at(static_cast<std::size_t>(SettingValue(corrector, opt, list.substr(at, comma - at))));
             if (std::find(c.Compare.begin(), c.Compare.end(), k) != c.Compare.end())
               throw UsageError(opt + ": " + CorrectorName(k) + " is listed twice");
             // The order given is kept, because the first corrector is the one the others are
             // compared with.
             c.Compare.push_back(k);
             at = comma + 1;
           }
           if (c.Compare.size() < 2) throw UsageError(opt + ": name at least two correctors, e.g. draft,tracking");
         });

  // Most options of this group set Edits.Any, which makes ApplyLine give the run a physical line.
  // --save-line and the three flight options do not: they act on a line but do not turn a designed
  // run into a physical one.
  t.Group("Physical line");
  // Only the name is taken here. The file is read after the parse, since the settings it may
  // supply depend on which ones the command gives.
  t.File("line",
         "run the physical line this file describes (docs/formats.md, \"Line files\"): its own lengths, control "
         "cycle, process, drive and grip limits; every option given beside it overrides its field, and the panel, "
         "the space ratio and the time ratio then change nothing of the run",
         c.LineFile, [&c](const std::string&, const std::string&) { c.Edits.Any = true; });
  t.File("save-line",
         "write the line in force to FILE as a line file, before the run; also for a designed run, whose file "
         "then repeats it",
         c.SaveLine);
  // Sets Edits.Any beside the value, as its neighbours do; without the flag the edit would be
  // stored and ApplyLine would not put a line in force for it.
  t.Real("cycle-ms", "MS", "the control cycle: speeds and corrections are decided every MS (a physical line)", 0.05,
         false, 60000, "ms", [&c](double v) {
           c.Edits.CycleMs = v;
           c.Edits.Any = true;
         });
  t.Text("roll-lengths", "MM[,MM...]",
         "each driven roll's length, upstream first; one value for every roll (a physical line)",
         [&c](const std::string& opt, const std::string& v) {
           // Only the values are checked here. Their number is held to the line in LineOf, because
           // --rolls or --line may follow later in the command.
           c.Edits.RollLengthsMm = LineList(opt, v, [&opt](const std::string& x) {
             return CheckedReal(opt, x, 0, true, 1e6, "mm");
           });
           c.Edits.Any = true;
         });
  t.Text("item-length", "MM | MIN:MAX | MIN:MAX:SIGMA",
         "every item's length along the line: MM for all; MIN:MAX drawn uniform for each item; MIN:MAX:SIGMA "
         "normal around the middle of MIN to MAX with SIGMA, drawn again until within them; mm from 0 to 1000000; "
         "the distances stay from centre to centre (a physical line)",
         [&c](const std::string& opt, const std::string& v) {
           // The number of colons selects the form. One length for all items is an edit of the
           // line; a distribution goes to Run.Lengths.
           const auto first = v.find(':');
           if (first == std::string::npos) {
             c.Edits.ItemLengthMm = CheckedReal(opt, v, 0, false, 1e6, "mm");
           } else {
             const auto second = v.find(':', first + 1);
             LengthModel m;
             // One colon means MIN:MAX and a uniform draw; a second one adds SIGMA and makes it
             // normal.
             m.Kind = second == std::string::npos ? LengthKind::Uniform : LengthKind::Normal;
             m.MinMm = CheckedReal(opt + " MIN", v.substr(0, first), 0, false, 1e6, "mm");
             // For "100:300:20" the colons are at 3 and 7, so MAX is the 3 characters from 4,
             // "300", and SIGMA starts at 8. Without a second colon npos is passed on as the
             // length, which takes the rest of the text.
             m.MaxMm = CheckedReal(opt + " MAX", v.substr(first + 1, second == std::string::npos ? second : second - first - 1),
                                   0, false, 1e6, "mm");
             if (second != std::string::npos)
               m.SigmaMm = CheckedReal(opt + " SIGMA", v.substr(second + 1), 0, false, 1e6, "mm");
             // The three numbers were checked one by one; this checks them together and turns the
             // model's own exception into a UsageError, so the user gets it as a mistake in the
             // command.
             try {
               CheckLengthModel(m);
             } catch (const InputModelError& e) {
               throw UsageError(e.what());
             }
             c.Run.Lengths = m;
           }
           c.Edits.Any = true;
         });
  // Does not set Edits.Any. Flights given to a run without a physical line are refused by
  // ApplyFlights, with a hint at an option that makes one.
  t.Real("flight-pitch", "MM",
         "the output target as flights fixed to Last at MM apart instead of a distance: every item is to land "
         "within --flight-tolerance of a flight's centre, one item a flight (a physical line)",
         0, true, 1e6, "mm", [&c](double v) { c.FlightsGiven.PitchMm = v; });
  // Whether the phase lies below the pitch is tested in ApplyFlights, because the pitch may come
  // later in the command or from the line file.
  t.Real("flight-phase", "MM",
         "flight 0's centre passes the point where items leave Last once Last has run MM since the start, flight "
         "k's at MM + k x --flight-pitch; from 0 to below the pitch (default 0)",
         0, false, 1e6, "mm", [&c](double v) { c.FlightsGiven.PhaseMm = v; });
  // The bound here only limits the size; half the pitch, the real limit, is applied in
  // ApplyFlights once the pitch is known.
  t.Real("flight-tolerance", "MM",
         "how far an item's centre may lie from its flight's centre and still be in it; at most half the pitch "
         "(default: half the pitch less half the longest item, an item wholly inside its pocket)",
         0, false, 1e6, "mm", [&c](double v) { c.FlightsGiven.ToleranceMm = v; });
  t.Text("roll-speed-range", "MIN:MAX[,...]",
         "each drive's speed range, First, each driven roll, Last (none: no bound); one pair for every drive (a "
         "physical line; MIN is 0 unless given)",
         [&c](const std::string& opt, const std::string& v) {
           c.Edits.SpeedRangesMMin = LineList(opt, v, [&opt](const std::string& x) {
             // Exactly one colon is required, so a lone number is refused and not taken for a
             // maximum.
             const auto colon = x.find(':');
             if (colon == std::string::npos || x.find(':', colon + 1) != std::string::npos)
               throw UsageError(opt + ": " + Quote(x) + " is not MIN:MAX");
             // The two ends get opposite meanings of "none". Their order relative to each other is
             // not compared here.
             return std::pair<double, double>{LimitValue(opt, x.substr(0, colon), -1e5, -DriveLimits::kNone, "m/min"),
                                              LimitValue(opt, x.substr(colon + 1), -1e5, DriveLimits::kNone, "m/min")};
           });
           c.Edits.Any = true;
         });
  t.Text("roll-max-acc", "A[,A...]",
         "each drive's largest acceleration in m/min per s, First, each driven roll, Last (none: no limit); one "
         "value for every drive (a physical line)",
         [&c](const std::string& opt, const std::string& v) {
           // Stored as typed, with one value or several; LineOf spreads a single value over the
           // drives through PerRoll.
           c.Edits.MaxAccMMinS = LineList(opt, v, [&opt](const std::string& x) {
             return PositiveLimit(opt, x, 1e7, "m/min per s");
           });
           c.Edits.Any = true;
         });
  t.Text("roll-max-jerk", "J[,J...]",
         "each drive's largest jerk in m/min per s^2, First, each driven roll, Last (none: no limit); one value for "
         "every drive (a physical line)",
         [&c](const std::string& opt, const std::string& v) {
           // The same reading as for the accelerations with a higher upper bound, since a jerk is
           // counted per second squared.
           c.Edits.MaxJerkMMinS2 = LineList(opt, v, [&opt](const std::string& x) {
             return PositiveLimit(opt, x, 1e9, "m/min per s^2");
           });
           c.Edits.Any = true;
         });
  t.Text("grip", "MU",
         "the product's friction coefficient on the rolls: an item follows up to MU x 9.81 m/s^2 and slips beyond "
         "(a physical line)",
         [&c](const std::string& opt, const std::string& v) {
           bool tooLarge = false;
           // Read without CheckedReal to give a message that speaks of a friction coefficient.
           // !(mu > 0) refuses 0 and negative numbers, and a NaN as well.
           const auto mu = ParseReal(v, &tooLarge);
           if (!mu || tooLarge || !(*mu > 0) || *mu > 100)
             throw UsageError(opt + ": " + Quote(v) + " is no friction coefficient above 0 and at most 100");
           c.Edits.GripMu = *mu;
           c.Edits.Any = true;
         });

  // Giving the option makes the line physical even with the value 0, because the flag is set
  // whatever the number is.
  t.Real("sensor-noise", "MM",
         "what the correctors see: a sensor at each hand-over edge (or at each place of --sensor-at) reads an "
         "item's front as it passes, off by a "
         "Gaussian error whose standard deviation is MM (its own random sequence from --seed; the input's stays as it is); the correctors "
         "reckon each item on from its last reading at the speeds the drives report; from 0 to 1000 mm, 0 with "
         "--sensor-latency 0: every place exactly (the default; a physical line)",
         0, false, 1000, "mm", [&c](double v) {
           c.Edits.SensorNoiseMm = v;
           c.Edits.Any = true;
         });
  // Independent of the noise: either of the two can be given alone, and the one left out keeps the
  // line's value.
  t.Real("sensor-latency", "MS",
         "how much later each sensor's reading reaches the correctors; from 0 to 60000 ms, default 0 (a physical "
         "line)",
         0, false, 60000, "ms", [&c](double v) {
           c.Edits.SensorLatencyMs = v;
           c.Edits.Any = true;
         });
  t.Text("sensor-at", "MM[,MM...]",
         "where the sensors are, each MM from First's entry end along the line, upstream first: ascending, each "
         "above 0 and below the whole line's length, none twice; default one at each hand-over edge; in force "
         "only with --sensor-noise or --sensor-latency above 0 (a physical line)",
         [&c](const std::string& opt, const std::string& v) {
           // Limited by the number of sensors and not by the default, which is meant for drives.
           // Ascending order and places within the line are checked in LineOf, when the line's
           // length is known.
           c.Edits.SensorAtMm = LineList(
               opt, v, [&opt](const std::string& x) { return CheckedReal(opt, x, 0, true, 2e6, "mm"); },
               LineDescription::kMaxSensors);
           c.Edits.Any = true;
         });

  t.Group("Length of the run");
  // The setter stores a value only if the option is given. ParseArgs fills in the default
  // afterwards, and only if neither --items nor --input-distances ends the run.
  t.Real("duration", "S",
         Describe("simulated seconds", "",
                  Num(kDefaultDurationS) + " when neither this nor --items nor --input-distances is given"),
         0, true, 1e7, "s", [&c](double v) { c.Run.DurationS = v; });
  // The lower bound of 1 makes the cast to an unsigned type harmless to the value.
  t.Int("items", "N", "stop when N items have left after the warm-up", 1, 1000000000, "items",
        [&c](std::int64_t v) { c.Run.Items = static_cast<std::uint64_t>(v); });
  // 0 is a valid value and differs from leaving the option out: it measures from the start, while
  // the default waits for the line to settle. The comparison with --duration follows in ParseArgs.
  t.Real("warmup", "S",
         "seconds left out of the statistics. By default the warm-up lasts until " + std::to_string(kWarmupLineFulls) +
             " line-fulls of items have left (" + std::to_string(kWarmupLineFulls) +
             " times as many as were on the line when the first one left), the time the roll speeds need to "
             "settle: about 170 s at the start-up settings",
         0, false, 1e7, "s", [&c](double v) { c.Run.WarmupS = v; });

  t.Group("Input distances");
  // A reference into the settings table, used for the bounds in the help and again as the declared
  // setting.
  const IntSetting& seed = *FindSetting("seed");
  t.Setting(seed,
            Describe("random input", Range(seed.Min, seed.Max, seed.Unit), std::to_string(defaults.Seed),
                     "; same seed and settings give the same results"),
            c);
  t.Text("seeds", "N | FIRST-LAST",
         "the same settings over N seeds from --seed on (or over FIRST to LAST), in parallel; every figure is "
         "reported as its mean, standard deviation and 95 % confidence interval over the seeds (Student's t, a "
         "share's on the logit scale, a size's on the log scale); a yes/no figure as the number of seeds it held on",
         [&c, &given](const std::string& opt, const std::string& v) {
           // The search starts at 1, so a leading minus is not taken for the dash of a range: "-5"
           // goes whole to CheckedInt, which refuses it as outside the range. "3-12" is split at
           // position 1.
           const auto dash = v.find('-', 1);
           if (dash == std::string::npos) {
             c.Seeds = static_cast<std::size_t>(CheckedInt(opt, v, 1, kMaxSeeds, "seeds"));
             return;
           }
           // 4294967295 is the largest value of the 32-bit seed, so the casts below lose nothing.
           const std::int64_t from = CheckedInt(opt + " FIRST", v.substr(0, dash), 0, 4294967295LL, "");
           const std::int64_t to = CheckedInt(opt + " LAST", v.substr(dash + 1), 0, 4294967295LL, "");
           if (to < from) throw UsageError(opt + ": the range " + Quote(v) + " ends before it starts");
           // Both ends count: 3-12 is 12 - 3 + 1 = 10 seeds. The difference is taken in 64 bits
           // and after the order was checked, so it is neither negative nor too large.
           if (to - from + 1 > kMaxSeeds)
             throw UsageError(opt + ": " + Quote(v) + " is more than " + std::to_string(kMaxSeeds) + " seeds");
           // A range sets the first seed itself, which is why ParseArgs refuses --seed beside it.
           c.Run.Seed = static_cast<std::uint32_t>(from);
           c.Seeds = static_cast<std::size_t>(to - from + 1);
           // Recorded separately because a range with equal ends leaves Seeds at 1, and the seed
           // is chosen by it all the same.
           given.SeedRange = true;
         });
  t.File("input-distances",
         "recorded trace: one whole distance in mm per line, a header line and blank lines allowed; the k-th "
         "distance separates item k from item k + 1; when it runs out no more items enter and the run ends when "
         "the line is empty. DISTANCE,LENGTH gives that item's length in mm (a physical line), DISTANCE,missing "
         "leaves its place empty",
         c.InputDistances);

  t.Text("input-model", "NAME",
         "how the distances between arriving items are drawn: whole-mm, the window's, a whole mm uniform over "
         "--mean-dist ± --var-dist (the default); uniform, a real-valued uniform over the same range; normal, "
         "around --mean-dist with --input-sigma, drawn again until within ± --var-dist; bunched, groups of "
         "--group-size items on average, --group-gap apart, the gaps before each group such that the mean stays "
         "--mean-dist; all but whole-mm need a physical line (docs/formats.md, \"Input models\")",
         [&c](const std::string& opt, const std::string& v) {
           // The position in kSpacingNames is cast to the enum, so the names must stay in the
           // order of SpacingKind. ApplyInputModel uses the same array in the other direction.
           for (std::size_t i = 0; i < kSpacingNames.size(); ++i)
             if (v == kSpacingNames[i]) {
               c.InputGiven.Spacing = static_cast<SpacingKind>(i);
               return;
             }
           throw UsageError(opt + ": " + Quote(v) + " is none of whole-mm, uniform, normal, bunched");
         });
  // The parameters are stored whatever model is named, since --input-model may follow later;
  // ApplyInputModel matches them to the model.
  t.Real("input-sigma", "MM", "--input-model normal: the standard deviation before the bounds", 0, false, 1e6, "mm",
         [&c](double v) { c.InputGiven.SigmaMm = v; });
  t.Real("group-size", "N", "--input-model bunched: the mean number of items in a group, at least 1", 1, false, 1e6,
         "items", [&c](double v) { c.InputGiven.GroupSize = v; });
  t.Real("group-gap", "MM", "--input-model bunched: the distance between neighbours within a group, below --mean-dist",
         0, true, 1e6, "mm", [&c](double v) { c.InputGiven.GroupGapMm = v; });
  t.Text("missing-share", "S",
         "the share of places where an item was due that stay empty, from 0 to 0.999; with any input model, "
         "the item after an empty place comes at the two distances together",
         [&c](const std::string& opt, const std::string& v) {
           bool tooLarge = false;
           // Read without CheckedReal for the sake of the message. Both comparisons are written in
           // the negative so that a NaN is refused too.
           const auto s = ParseReal(v, &tooLarge);
           if (!s || tooLarge || !(*s >= 0) || !(*s <= kMaxMissingShare))
             throw UsageError(opt + ": " + Quote(v) + " is no share from 0 to " + Num(kMaxMissingShare) +
                              " (1 would leave every place empty)");
           c.InputGiven.MissingShare = *s;
         });

  t.Group("Reports");
  t.Flag("json", "the summary as one JSON object instead of a table", [&c] { c.Json = true; });
  // The defaults are formatted with Num for the help line, in the way the messages write numbers.
  std::vector<std::string> tolerances;
  for (double tol : defaults.TolerancesMm) tolerances.push_back(Num(tol));
  t.Text("tolerance", "MM[,MM]",
         Describe("share of items within these errors", "", Join(tolerances, ",", ","), "; repeatable, each value once"),
         [&c, &given](const std::string& opt, const std::string& list) {
           // The first --tolerance replaces the defaults, and later ones add to the list:
           // "--tolerance 1,2 --tolerance 5" gives 1, 2 and 5. Without the flag each occurrence
           // would wipe the one before it.
           if (!given.Tolerances) c.Run.TolerancesMm.clear();
           given.Tolerances = true;
           if (list.empty()) throw UsageError(opt + " needs a value");
           // Every comma separates two values: "5," and ",5" both lack one.
           for (std::size_t from = 0;;) {
             const std::size_t comma = list.find(',', from);
             const std::string item = list.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
             if (item.empty()) throw UsageError(opt + ": " + Quote(list) + " has an empty value between its commas");
             // Converted before the comparison, so "1" and "1.0" count as the same tolerance.
             const double tol = CheckedReal(opt, item, 0, true, 1e6, "mm");
             // Two equal tolerances would give two columns of the same name.
             if (std::find(c.Run.TolerancesMm.begin(), c.Run.TolerancesMm.end(), tol) != c.Run.TolerancesMm.end())
               throw UsageError(opt + ": " + Num(tol) + " mm is given twice");
             c.Run.TolerancesMm.push_back(tol);
             if (comma == std::string::npos) break;
             from = comma + 1;
           }
           // Counts the whole list built so far, over all occurrences of the option and not only
           // this one.
           if (c.Run.TolerancesMm.size() > 16) throw UsageError(opt + ": at most 16 tolerances");
         },
         true);
  t.File("items-csv", "one row per item", c.ItemsCsv);
  t.File("speeds-csv", "roll speeds, one row per tick", c.SpeedsCsv);
  // The flag is set because ParseArgs has to refuse the option without --speeds-csv.
  t.Real("sample-ms", "MS", "a speeds row every MS of simulated time instead (with --speeds-csv)", 0, false, 1e9, "ms",
         [&c, &given](double v) {
           c.SampleMs = v;
           given.Sample = true;
         });
  // Shared by --plot and --sweep-plot. The ending is tested during the parse, so a name without a
  // usable format is refused before anything runs.
  const auto picture = [](const std::string& opt, const std::string& v) {
    if (PlotFormat(v).empty()) throw UsageError(opt + ": " + Quote(v) + " must end in .svg or .png");
  };
  t.File("plot",
         ".svg or .png: roll speeds, distances per item, error histogram; with --compare each corrector's, one below "
         "the other; with --find-min or --find-max the answers over the --for settings",
         c.Plot, picture);
  t.Flag("quiet", "no progress bar", [&c] { c.Quiet = true; });
  t.Flag("force", "replace output files that are read-only", [&c] { c.Force = true; });

  t.Group("Sweeps");
  // An occurrence adds one axis, and their order in the command is the order of the grid. Repeated
  // names are found in ParseArgs.
  t.Text("sweep", "NAME=FROM:TO:STEP",
         "repeatable, a grid over the settings above (NAME without the dashes, seed included); one CSV row per "
         "combination with every setting, the first sweep varying slowest; with --seeds, over the seeds. A "
         "combination that breaks a bound is a row with its reason and no figures, and the rest still runs",
         [&c](const std::string&, const std::string& v) { c.Sweeps.push_back(ParseSweep(v)); }, true);
  // The flag tells a given --jobs from the default, so that ParseArgs can refuse it where there is
  // nothing to run in parallel.
  t.Int("jobs", "N",
        Describe("parallel runs of a sweep, of --seeds or of --compare", "", "the number of hardware threads"), 1, 1024,
        "jobs", [&c, &given](std::int64_t v) {
          c.Jobs = static_cast<unsigned>(v);
          given.Jobs = true;
        });
  t.File("sweep-csv", Describe("where the rows go", "", "standard output"), c.SweepCsv);
  // Makes the handler for both search options, which differ only in `largest`. The test on c.Find
  // makes them exclude each other in whichever order they come, and ParseSweep is told that the
  // step may be left out.
  const auto find = [&c](bool largest) {
    return [&c, largest](const std::string& opt, const std::string& v) {
      if (c.Find) throw UsageError(opt + ": give one of --find-min and --find-max");
      c.Find = FindSearch{ParseSweep(v, opt, true), largest};
    };
  };
  t.Text("find-min", "NAME=FROM:TO[:RES]",
         "instead of a run: the smallest value of the setting NAME from FROM to TO, to RES (1), that meets "
         "--target, found by a coarse scan and bisection; with --seeds by the target's 95 % bound",
         find(false));
  t.Text("find-max", "NAME=FROM:TO[:RES]", "the same for the largest value", find(true));
  t.Text("target", "FIGURE>=VALUE",
         "what --find-min or --find-max looks for, FIGURE>=VALUE or FIGURE<=VALUE, e.g. within_1_mm_share>=0.99; "
         "with --sweep, each row says whether it meets it (with --seeds by the 95 % bound)",
         [&c](const std::string& opt, const std::string& v) {
           // For "within_1_mm_share>=0.99" the sign is at 17: the figure is the 17 characters
           // before it, and the value starts at 19, after the '='.
           const auto at = v.find_first_of("<>");
           // Refuses a text without a sign, one with nothing before it, and a bare "<" or ">"
           // without the '='.
           if (at == std::string::npos || at + 1 >= v.size() || v[at + 1] != '=' || at == 0)
             throw UsageError(opt + ": " + Quote(v) + " is not FIGURE>=VALUE or FIGURE<=VALUE");
           // The second field is true for ">=" and false for "<=". The figure's name is not known
           // to be valid yet; CheckFind looks it up.
           c.Goal = Target{v.substr(0, at), v[at] == '>', CheckedReal(opt + " VALUE", v.substr(at + 2), -1e12, false, 1e12, "")};
         });
  // Uses the same reader as --sweep but passes its own name for the messages, and requires the
  // step.
  t.Text("for", "NAME=FROM:TO:STEP",
         "repeatable, the search once for every value (every combination) of these settings, one row each",
         [&c](const std::string& opt, const std::string& v) { c.For.push_back(ParseSweep(v, opt)); }, true);
  t.File("sweep-plot",
         ".svg or .png: one swept setting gives a line of the figure (with the seeds' 95 % band), two a heat map",
         c.SweepPlot, picture);
  t.Text("sweep-metric", "NAME",
         Describe("the figure drawn", "", "the share within the first tolerance, within_1_mm_share",
                  "; any figure of docs/formats.md"),
         [&c](const std::string&, const std::string& v) { c.SweepMetric = v; });
  t.Text("sweep-target", "VALUE",
         "draw the target VALUE of the figure (in its own unit, a share as 0.99) and mark each point or cell as "
         "meeting it or not, by the 95 % bound with --seeds; met at or above it for a share, at or below it for any "
         "other figure, or as >=VALUE, <=VALUE; without it the picture draws --target when that is its figure",
         [&c](const std::string& opt, const std::string& v) {
           // A view of the handler's argument, used only within this call. The message below
           // quotes the whole of `v`, sign included.
           std::string_view text = v;
           // A sign fixes the direction. Without one SweepTargetAtLeast is left alone, and the
           // direction depends on the figure, as the help describes.
           if (text.starts_with(">=") || text.starts_with("<=")) {
             c.SweepTargetAtLeast = text.starts_with(">=");
             text.remove_prefix(2);
           }
           const auto value = ParseReal(text);
           if (!value) throw UsageError(opt + ": " + Quote(v) + " is not a number, >=NUMBER or <=NUMBER");
           c.SweepTarget = *value;
         });
  t.Text("sweep-series", "NAME",
         "with two swept settings, draw one line per value of the sweep NAME over the other instead of a heat map",
         [&c](const std::string&, const std::string& v) { c.SweepSeries = v; });
  t.Text("shard", "K/N",
         "run only part K of N of the grid (every N-th combination from the K-th on), for a job array",
         [&c](const std::string& opt, const std::string& v) {
           // ParseShard does the whole check of K and N; an empty result stands for each way of
           // getting it wrong, so one message covers them.
           const auto part = ParseShard(v);
           if (!part)
             throw UsageError(opt + ": " + Quote(v) + " is not K/N with 1 <= K <= N <= " + std::to_string(kMaxShards));
           c.Part = *part;
         });
  // Declared with Add and not with Text, because its handler needs all the file names and Text
  // passes on only one value.
  t.Add("merge", "FILE...",
        "join the parts' files into the file of the whole sweep, byte for byte (to --sweep-csv or standard output)",
        [&c](const std::string& opt, const std::vector<std::string>& files) {
          // A list that is not empty is what tells ParseArgs to merge, and nothing else in `c`
          // marks it.
          c.Merge = files;
          for (const std::string& f : c.Merge)
            if (f.empty()) throw UsageError(opt + " needs file names, not an empty one");
        },
        false, "needs the shard files");

  t.Group("Help");
  // Only a flag is set; ParseArgs returns early for it, before the options are compared with each
  // other.
  t.Flag("help", "this text", [&c] { c.Help = true; });
  t.Flag("version", "the version, build type and source commit", [&c] { c.Show = Shown::Version; });

  // For the build, which makes the manual page and the completion from this table.
  t.Group(command::kHidden);
  // Uses the same member as --version, so of several such flags the last one on the command line
  // decides.
  t.Flag("manual", "the manual page in roff", [&c] { c.Show = Shown::Manual; });
  t.Flag("bash-completion", "the bash completion script", [&c] { c.Show = Shown::Completion; });
}

/// The option table over the options it fills in.
struct Declared {
  // The order of the members matters: the table is built from `app` and `given`, and its handlers
  // refer to `c` and `given`, so these three must exist before it. Those references also tie the
  // handlers to this one object, so its values are moved out only after the parse.
  CliOptions c;
  Given given;
  CLI::App app;
  Table table{app, given};
  Declared() { Declare(app, table, c, given); }
};

/// The process fields of a line, by the setting that holds each.
struct ProcessField {
  // Names one quantity in both places where it is kept, so a single table serves both directions:
  // ReadLineForSettings copies from the line to the settings, and LineOf from the settings to the
  // line.
  const char* Setting;
  double LineDescription::*Field;
  std::int32_t SimSettings::*Value;
};
// The names must match those recorded in FixedSettings, or a value from the command would lose to
// the one in the file. The roll count and the speed plan are not in the table and are copied
// separately.
constexpr std::array<ProcessField, 7> kProcessFields = {{
    {"mean-dist", &LineDescription::MeanDistMm, &SimSettings::MeanD},
    {"var-dist", &LineDescription::VarDistMm, &SimSettings::VarD},
    {"in-speed", &LineDescription::InSpeedMMin, &SimSettings::InVel},
    {"out-dist", &LineDescription::OutDistMm, &SimSettings::OutDist},
    {"out-speed", &LineDescription::OutSpeedMMin, &SimSettings::OutVel},
    {"max-vel", &LineDescription::MaxVelMMin, &SimSettings::MaxVel},
    {"max-acc", &LineDescription::MaxAccMMinS, &SimSettings::MaxAcc},
}};

// Tells whether a setting came from the command. CombinationLine adds the swept names to such a
// list, so there it covers these as well.
bool Has(const std::vector<std::string>& given, const char* name) {
  return std::find(given.begin(), given.end(), name) != given.end();
}

/// The --line file; the settings it holds that no option gives become the
/// run's, so that the checks and the rates work on the values that run.
LineDescription ReadLineForSettings(CliOptions& c, const std::vector<std::string>& given) {
  LineDescription line;
  try {
    // A LineError becomes a UsageError with the option's name in front, so a file that cannot be
    // used is reported like any other bad value.
    line = ReadLineFile(c.LineFile);
  } catch (const LineError& e) {
    throw UsageError(std::string("--line: ") + e.what());
  }
  SimSettings& s = c.Run.Settings;
  // A setting given in the command wins over the file. The others are taken over now, before the
  // rates are applied, because a rate is converted with the distances that will really run.
  for (const ProcessField& f : kProcessFields)
    if (!Has(given, f.Setting)) s.*f.Value = static_cast<std::int32_t>(line.*f.Field);
  // The file holds a length for each of its rolls, and another roll count would leave open how
  // long they are. So --rolls may differ from the file only if --roll-lengths is given too.
  if (Has(given, "rolls") && c.Edits.RollLengthsMm.empty() && static_cast<std::size_t>(s.NumRolls) != line.Rolls())
    throw UsageError("--rolls: the line of --line has " + std::to_string(line.Rolls()) +
                     " driven rolls, each of its own length; give --roll-lengths for " + std::to_string(s.NumRolls));
  if (!Has(given, "rolls")) s.NumRolls = static_cast<std::int32_t>(line.Rolls());
  if (!Has(given, "profile")) s.Profile = line.Profile;
  // Returned as read: the options have changed the settings only, and LineOf puts both together.
  return line;
}

/// `values` for `n` drives or rolls: one stands for all, else exactly n.
template <class T>
std::vector<T> PerRoll(const char* opt, const std::vector<T>& values, std::size_t n, const char* what) {
  // With n = 5, a list of one value yields five copies, a list of five is returned unchanged, and
  // a list of three is refused.
  if (values.size() == 1) return std::vector<T>(n, values.front());
  if (values.size() != n)
    throw UsageError(std::string(opt) + ": " + std::to_string(values.size()) + " values for " + std::to_string(n) +
                     " " + what + "; give one for every one, or one for all");
  return values;
}

/// The line the edits make over `file` (or over the designed line of the
/// panel and `s`) with the settings of `s`, which then holds the line's roll
/// count; `given` names the settings given as options. Throws UsageError.
LineDescription LineOf(const CliOptions::LineEdits& e, const std::optional<LineDescription>& file, int panelWidth,
                       int panelHeight, SimSettings& s, const std::vector<std::string>& given) {
  // The designed line is the starting point where there is no file, so a single option such as
  // --cycle-ms changes one thing and keeps the rest.
  LineDescription line = file ? *file : DesignedLine(panelWidth, panelHeight, s);
  // Written over the file's values too. This loses nothing, because ReadLineForSettings has
  // already put the file's values into `s` where the command gave none.
  for (const ProcessField& f : kProcessFields) line.*f.Field = s.*f.Value;
  line.Profile = s.Profile;
  if (e.CycleMs) line.CycleMs = *e.CycleMs;
  // Two or more lengths also state how many rolls there are; one length stands for all and leaves
  // the count to the settings. "800,800,900" means 3 rolls, "800" means NumRolls.
  const std::size_t rolls = e.RollLengthsMm.size() > 1 ? e.RollLengthsMm.size() : static_cast<std::size_t>(s.NumRolls);
  // Only a roll count that was asked for can contradict the lengths; a default or a count from the
  // file gives way to them.
  if (Has(given, "rolls") && rolls != static_cast<std::size_t>(s.NumRolls))
    throw UsageError("--roll-lengths: " + std::to_string(rolls) + " lengths, but --rolls " + std::to_string(s.NumRolls));
  if (rolls != line.Rolls()) {
    // Drives alike stay alike over another count; each its own cannot be guessed.
    const bool alike = std::all_of(line.Drives.begin(), line.Drives.end(),
                                   [&](const DriveLimits& d) { return d == line.Drives.front(); });
    // Differing drives are no obstacle if the speed ranges, accelerations and jerks are all given,
    // since these then replace what would have been copied.
    if (!alike && (e.SpeedRangesMMin.empty() || e.MaxAccMMinS.empty() || e.MaxJerkMMinS2.empty()))
      throw UsageError("--roll-lengths: " + std::to_string(rolls) + " driven rolls, but the drives of --line are " +
                       "for " + std::to_string(line.Rolls()) + "; give --roll-speed-range, --roll-max-acc and " +
                       "--roll-max-jerk for every drive too");
    // Stretches both lists to the new count with copies of the first entry. The drives are two
    // more than the rolls, for First and Last, so 4 rolls have 6 drives. The edits below overwrite
    // whatever the options give.
    line.RollLengthsMm.assign(rolls, line.RollLengthsMm.front());
    line.Drives.assign(rolls + 2, line.Drives.front());
  }
  // Follows the change of the count above, so PerRoll compares with the final number of rolls.
  if (!e.RollLengthsMm.empty()) line.RollLengthsMm = PerRoll("--roll-lengths", e.RollLengthsMm, rolls, "driven rolls");
  const std::size_t drives = rolls + 2;
  // Spread over the drives before it is stored, so after this block a drive has its own range even
  // if one pair was given for all.
  if (!e.SpeedRangesMMin.empty()) {
    const auto ranges = PerRoll("--roll-speed-range", e.SpeedRangesMMin, drives, "drives (First, each driven roll, Last)");
    for (std::size_t i = 0; i < drives; ++i) {
      line.Drives[i].MinSpeedMMin = ranges[i].first;
      line.Drives[i].MaxSpeedMMin = ranges[i].second;
    }
  }
  if (!e.MaxAccMMinS.empty()) {
    const auto acc = PerRoll("--roll-max-acc", e.MaxAccMMinS, drives, "drives (First, each driven roll, Last)");
    for (std::size_t i = 0; i < drives; ++i) line.Drives[i].MaxAccMMinS = acc[i];
  }
  if (!e.MaxJerkMMinS2.empty()) {
    const auto jerk = PerRoll("--roll-max-jerk", e.MaxJerkMMinS2, drives, "drives (First, each driven roll, Last)");
    for (std::size_t i = 0; i < drives; ++i) line.Drives[i].MaxJerkMMinS2 = jerk[i];
  }
  // Edits that are absent keep the value of the file or of the designed line; only those given are
  // written.
  if (e.GripMu) line.GripMu = *e.GripMu;
  if (e.ItemLengthMm) line.ItemLengthMm = *e.ItemLengthMm;
  if (e.SensorNoiseMm) line.SensorNoiseMm = *e.SensorNoiseMm;
  if (e.SensorLatencyMs) line.SensorLatencyMs = *e.SensorLatencyMs;
  if (e.SensorAtMm) {
    // Comes after the roll lengths are final, because the places have to lie within the line as it
    // will be. The separate test lets the message name --sensor-at.
    line.SensorAtMm = e.SensorAtMm;
    if (const std::optional<std::string> problem = SensorPlacesProblem(line)) throw UsageError("--sensor-at: " + *problem);
  }
  try {
    // The finished line is checked as a whole, as parts that are valid alone may not fit together.
    // The message begins with the file or with the options, depending on where the line started.
    CheckLine(line);
  } catch (const LineError& err) {
    throw UsageError(std::string(file ? "--line: " : "the line of the options: ") + err.what());
  }
  // Hands the count back to the settings, which the lengths may have changed: five lengths without
  // --rolls leave NumRolls at 5.
  s.NumRolls = static_cast<std::int32_t>(line.Rolls());
  return line;
}

/// The line in force: the --line file (or the designed run's line) with the
/// settings and the line options given over it; a physical line when any of
/// those options is given.
void ApplyLine(CliOptions& c, const std::optional<LineDescription>& file, const std::vector<std::string>& given) {
  // A plain designed run needs no line. With --save-line alone the line is made for the file,
  // while Run.Line stays unset and the run remains a designed one.
  if (!c.Edits.Any && c.SaveLine.empty()) return;
  LineDescription line = LineOf(c.Edits, file, c.Run.PanelWidth, c.Run.PanelHeight, c.Run.Settings, given);
  c.LineInForce = line;
  // Copied and not shared: ApplyFlights later changes Run.Line and has to copy it to LineInForce
  // again.
  if (c.Edits.Any) c.Run.Line = line;
}

/// Run.Input from --input-model and its parameters, each given only for the
/// model that takes it; a real-valued model only on a physical line, and a
/// model or a share only without a trace, which gives the places itself.
void ApplyInputModel(CliOptions& c) {
  // Runs after ApplyLine, because it looks at Run.Line to tell whether real-valued distances can
  // be used.
  const CliOptions::InputEdits& g = c.InputGiven;
  InputModel m;
  // Without --input-model the default kind stands, so a parameter such as --input-sigma alone is
  // refused by the tests below.
  if (g.Spacing) m.Spacing = *g.Spacing;
  const std::string name = std::string("--input-model ") + kSpacingNames.at(static_cast<std::size_t>(m.Spacing));
  // Refuses a parameter given for another model than the one in force. In the message
  // name.substr(14) cuts off "--input-model ", which is 14 characters long, and leaves the model's
  // name.
  const auto only = [&](const std::optional<double>& given, const char* opt, SpacingKind kind) {
    if (given && m.Spacing != kind)
      throw UsageError(std::string(opt) + ": a parameter of --input-model " +
                       kSpacingNames.at(static_cast<std::size_t>(kind)) + ", not of " + name.substr(14));
  };
  only(g.SigmaMm, "--input-sigma", SpacingKind::Normal);
  only(g.GroupSize, "--group-size", SpacingKind::Bunched);
  only(g.GroupGapMm, "--group-gap", SpacingKind::Bunched);
  if (m.Spacing == SpacingKind::Normal && !g.SigmaMm) throw UsageError(name + " needs --input-sigma MM");
  if (m.Spacing == SpacingKind::Bunched && (!g.GroupSize || !g.GroupGapMm))
    throw UsageError(name + " needs --group-size N and --group-gap MM");
  // Neutral values for what was not given: no spread, groups of one item, no gap and no empty
  // places.
  m.SigmaMm = g.SigmaMm.value_or(0);
  m.GroupSize = g.GroupSize.value_or(1);
  m.GroupGapMm = g.GroupGapMm.value_or(0);
  m.MissingShare = g.MissingShare.value_or(0);
  // Only an explicit model or share clashes with a trace. The message names the model if both were
  // given.
  if (!c.InputDistances.empty() && (g.Spacing || g.MissingShare))
    throw UsageError(std::string(g.Spacing ? "--input-model" : "--missing-share") +
                     ": the trace of --input-distances gives the places (an empty one as \"DISTANCE,missing\"); "
                     "give one or the other");
  // The missing share is not part of this test, so it can be used with whole distances on the
  // designed line too.
  if (m.RealValued() && !c.Run.Line)
    throw UsageError(name + ": its distances are real-valued, which need a physical line's real arrival times; "
                            "give --line or a line option such as --item-length (the designed line draws whole-mm)");
  // A swept mean or variation is held to the model at its least value, where
  // the model's bounds are tightest.
  double mean = c.Run.Settings.MeanD, var = c.Run.Settings.VarD;
  // The settings' own values stand for what is not swept. An axis over another setting passes
  // through the loop without effect.
  for (const SweepAxis& a : c.Sweeps) {
    const std::vector<std::int64_t> values = a.Values();
    if (values.empty()) continue;
    const double least = static_cast<double>(*std::min_element(values.begin(), values.end()));
    if (a.Name == "mean-dist") mean = least;
    if (a.Name == "var-dist") var = least;
  }
  try {
    // Checked with the least mean and the least variation together, even if the grid also holds
    // larger ones.
    CheckInputModel(m, mean, var);
  } catch (const InputModelError& e) {
    throw UsageError(e.what());
  }
  // Assigned last, so Run.Input changes only if the whole model has passed.
  c.Run.Input = m;
}

/// The line's flights with --flight-pitch, --flight-phase and
/// --flight-tolerance over the --line file's: on a physical line, a pitch no
/// shorter than the longest item, the phase within one pitch. Run.Flights
/// from them; the line in force, which --save-line writes, holds them.
void ApplyFlights(CliOptions& c) {
  const CliOptions::FlightEdits& g = c.FlightsGiven;
  // A pitch above 0 is what marks a line file with flights, so flights can come from the file
  // alone.
  const bool lineHasThem = c.Run.Line && c.Run.Line->FlightPitchMm > 0;
  // Phase and tolerance only adjust flights that exist. Without a pitch from either source they
  // are refused, and without any of the three there is nothing to do.
  if (!g.PitchMm && !lineHasThem) {
    if (g.PhaseMm || g.ToleranceMm)
      throw UsageError(std::string(g.PhaseMm ? "--flight-phase" : "--flight-tolerance") + " needs --flight-pitch MM");
    return;
  }
  if (!c.Run.Line)
    throw UsageError("--flight-pitch: flights need a physical line; give --line or a line option such as --cycle-ms");
  // A reference, so the edits below reach the line the run will use.
  LineDescription& line = *c.Run.Line;
  if (g.PitchMm) line.FlightPitchMm = *g.PitchMm;
  if (g.PhaseMm) line.FlightPhaseMm = *g.PhaseMm;
  if (g.ToleranceMm) line.FlightToleranceMm = *g.ToleranceMm;
  // What the options leave is the file's.
  const auto from = [](bool given, const char* option, const char* key) {
    // Names the source in the message: the option if the value was given there, otherwise the key
    // in the line file.
    return given ? std::string(option) : std::string("--line: ") + key;
  };
  const double pitch = line.FlightPitchMm, phase = line.FlightPhaseMm;
  // A trace's own lengths are held to the pitch as it is read.
  const double item = LongestItemMm(line, c.Run.Lengths);
  if (pitch < item)
    throw UsageError(from(g.PitchMm.has_value(), "--flight-pitch", linekey::kFlightPitch) + ": " + Num(pitch) +
                     " mm is shorter than the longest item, " + Num(item) + " mm: two items cannot lie a flight apart");
  // Written as !(phase < pitch), so a phase equal to the pitch is refused: it would be the same as
  // phase 0 with the flights numbered one on.
  if (!(phase < pitch))
    throw UsageError(from(g.PhaseMm.has_value(), "--flight-phase", linekey::kFlightPhase) + ": " + Num(phase) +
                     " mm is not below the pitch, " + Num(pitch) + " mm");
  // The tolerance in force is read from the result and not from the line, since it has a default
  // that is worked out from the pitch and the longest item.
  const FlightTarget flights = FlightsOf(line, c.Run.Lengths);
  // With a pitch of 300 mm a tolerance of 150 is accepted and 160 is not: the windows of two
  // neighbours would share 20 mm, and an item there would belong to both.
  if (flights.ToleranceMm > pitch / 2)
    throw UsageError(from(g.ToleranceMm.has_value(), "--flight-tolerance", linekey::kFlightTolerance) + ": " +
                     Num(flights.ToleranceMm) + " mm is above half the pitch, " + Num(pitch / 2) +
                     " mm: neighbouring flights would overlap");
  c.Run.Flights = flights;
  // ApplyLine made its copy before the flights were known, so the copy is renewed here; otherwise
  // the line file written would lack them.
  c.LineInForce = line;
}

}  // namespace

// Remakes the line of one combination from the file and the edits with that combination's settings
// in `o`. A combination that cannot have a line throws UsageError from LineOf.
void CombinationLine(const CliOptions& cli, RunOptions& o) {
  if (!o.Line) return;
  // Swept settings count as given, so a swept roll count has to agree with --roll-lengths just as
  // --rolls would. A copy is extended, and `cli` stays as it is for the next combination.
  std::vector<std::string> given = cli.GivenSettings;
  for (const SweepAxis& a : cli.Sweeps) given.push_back(a.Name);
  // LineOf also writes the roll count back into o.Settings, so the settings and the line of a
  // combination agree.
  o.Line = LineOf(cli.Edits, cli.LineFileRead, o.PanelWidth, o.PanelHeight, o.Settings, given);
  // The flights as the options and the file gave them (ApplyFlights): no sweep changes them.
  if (cli.Run.Line) {
    // LineOf knows nothing of the flight options, which ApplyFlights wrote into cli.Run.Line, so
    // the three values are carried over from there.
    o.Line->FlightPitchMm = cli.Run.Line->FlightPitchMm;
    o.Line->FlightPhaseMm = cli.Run.Line->FlightPhaseMm;
    o.Line->FlightToleranceMm = cli.Run.Line->FlightToleranceMm;
  }
}

// The one reader for a setting's text, shared by the option, the ends of an axis, lists of names
// and --compare, so they accept the same values.
std::int64_t SettingValue(const IntSetting& s, const std::string& opt, std::string_view text) {
  if (s.Names.empty()) return CheckedInt(opt, text, s.Min, s.Max, s.Unit);
  // A name stands for its position counted from Min: with Min 0 the second name is 1. The
  // comparison is exact, upper and lower case included.
  for (std::size_t i = 0; i < s.Names.size(); ++i)
    if (text == s.Names[i]) return s.Min + static_cast<std::int64_t>(i);
  std::string names;
  for (const char* n : s.Names) names += std::string(names.empty() ? "" : ", ") + n;
  throw UsageError(opt + ": " + Quote(text) + " is none of " + names);
}

// Checks that need several values at once. `how` is added to the end of each message, so a caller
// can say where the values came from; ParseArgs passes an empty text for a single run.
void CheckRun(const RunOptions& o, const std::string& how) {
  const FieldBounds v = VarDBounds(o.Settings.MeanD);
  if (!v.Holds(o.Settings.VarD))
    throw UsageError("--var-dist: " + std::to_string(o.Settings.VarD) + " is outside " + Range(v.Min, v.Max, "mm") +
                     " (it must stay below --mean-dist " + std::to_string(o.Settings.MeanD) + ")" + how);
  // A ratio of 0 may be within the field's own bounds, so it gets through SettingValue and is
  // stopped here.
  if (o.Settings.TimeRatio == 0)
    throw UsageError("--time-ratio: 0 stops the clock, so the run would never end; give " + std::to_string(kMinTimeRatio) + " to " +
                     std::to_string(FieldOf(FieldId::TimeRatio).Bounds.Max) + " ms/s" + how);
  // Without --duration a run ends by its items, its trace or the stall rule;
  // a warm-up past the stall time would run that long without measuring.
  if (!o.DurationS && o.WarmupS) {
    // The limit is kept in ms and the warm-up in s, hence the division. The test uses `>`, so a
    // warm-up of exactly the stall time is still accepted.
    const double stallS = StallLimitMs(o) / 1000.0;
    if (*o.WarmupS > stallS)
      throw UsageError("--warmup: " + Num(*o.WarmupS) + " s is longer than the " + Num(stallS) +
                       " s after which a run without --duration that measures nothing is stopped; give --duration "
                       "too" + how);
  }
}

// Goes through the possible panel widths and does not invert the layout, because the integer
// divisions in it make several widths give the same roll. The roll count is a divisor and must be
// at least 1.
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
    // A panel too narrow for its rolls gives rolls of 0 pixels, which are no answer and would be a
    // useless suggestion in the message.
    if (r < 1) continue;
    // Of the widths within 1 mm the one nearest to the present panel width is taken, so the panel
    // changes as little as possible. On a tie the narrower one stays, as it is found first and the
    // comparison is strict.
    if (std::fabs(r * 1000.0 / ratio - rollLengthMm) <= 1.0 &&
        (best < 0 || std::abs(pw - o.PanelWidth) < std::abs(best - o.PanelWidth)))
      best = pw;
    // Tracks the closest roll widths on both sides of the wanted one, for the message if nothing
    // fits. A side that no panel reaches stays at -1.
    if (r <= wantedPx && (below < 0 || r > below)) below = r;
    if (r >= wantedPx && (above < 0 || r < above)) above = r;
  }
  if (best >= 0) return best;
  std::string nearest;
  // Leaves out a side that was not found. At least the tolerance of 1 mm lies between the wanted
  // length and the ones listed, or the function would have returned above.
  for (int r : {below, above})
    if (r >= 0) {
      // Finds a panel width that gives this roll, again the one nearest to the present width, so
      // the suggestion can be typed as it stands.
      int pw = -1;
      for (int w = static_cast<int>(kPanelWidth.Min); w <= kPanelWidth.Max; ++w)
        if (rollPx(w) == r && (pw < 0 || std::abs(w - o.PanelWidth) < std::abs(pw - o.PanelWidth))) pw = w;
      // Rounded to a tenth of a millimetre for display: 1783.33 is shown as 1783.3.
      nearest += std::string(nearest.empty() ? "" : " or ") + Num(std::round(r * 1000.0 / ratio * 10) / 10) +
                 " mm (--panel-width " + std::to_string(pw) + ")";
    }
  throw UsageError("--roll-length: no whole pixel width gives " + Num(rollLengthMm) + " mm within 1 mm at " +
                   std::to_string(o.Settings.SpaceRatio) + " pix/m and " + std::to_string(n) +
                   (n == 1 ? " roll" : " rolls") + "; the nearest are " + nearest);
}

// Gives "svg", "png" or an empty text for any other ending; upper case counts too, so "A.SVG" is
// svg. The size must exceed 4, which refuses a name that is nothing but the ending.
std::string PlotFormat(const std::string& path) {
  const std::string p = Lower(path);
  if (p.size() > 4 && p.compare(p.size() - 4, 4, ".svg") == 0) return "svg";
  if (p.size() > 4 && p.compare(p.size() - 4, 4, ".png") == 0) return "png";
  return "";
}

// The number of combinations, or cap + 1 as soon as it would exceed `cap`. It builds no values, so
// a huge axis costs nothing. No axes at all give 1.
std::uint64_t SweepCount(const std::vector<SweepAxis>& axes, std::uint64_t cap) {
  std::uint64_t total = 1;
  for (const SweepAxis& a : axes) {
    // The division drops a remainder, as Values does by stopping: 0 to 10 in steps of 4 is 10 / 4
    // + 1 = 3 values, 0, 4 and 8. It needs Step above 0 and From <= To, which ParseSweep provides.
    const auto n = static_cast<std::uint64_t>((a.To - a.From) / a.Step) + 1;
    // Tested by division before multiplying, so the product cannot overflow. With cap 1000, total
    // 40 and n 30, 1000 / 30 is 33, and 40 is more, so the result is 1001.
    if (n > cap || total > cap / n) return cap + 1;
    total *= n;
  }
  return total;
}

// To is included only if a step lands on it. Step must be above 0, or the loop would not end, and
// the count should be checked with SweepCount first, since the whole list is stored.
std::vector<std::int64_t> SweepAxis::Values() const {
  std::vector<std::int64_t> v;
  for (std::int64_t x = From; x <= To; x += Step) v.push_back(x);
  return v;
}

namespace {

// Declares the options into a fresh object and parses nothing, so the texts show the defaults
// whatever the actual command holds.
command::Texts Texts() {
  Declared d;
  return command::MakeTexts(d.app, UsagePage(d.app));
}

}  // namespace

// This and the three functions below each build the whole table again and keep one part of it, so
// they suit a single request and not a loop.
std::string UsageText() { return Texts().Usage; }
std::string ManualText() { return Texts().Manual; }
std::string CompletionText() { return Texts().Completion; }
std::vector<std::string> OptionNames() { return Texts().Options; }

void CheckParsed(const CliOptions& c) {
  // A figure's name holds its tolerance at the files' resolution; two that
  // round alike would give two columns and keys of one name.
  const std::vector<double>& tol = c.Run.TolerancesMm;
  // Compares the names and not the numbers: 1 and 1.0000001 pass the test for equal values during
  // the parse but come out alike at the files' resolution. ParseArgs does not make this check
  // itself.
  for (std::size_t a = 0; a < tol.size(); ++a)
    for (std::size_t b = 0; b < a; ++b)
      if (WithinName(tol[a]) == WithinName(tol[b]))
        throw UsageError("--tolerance: " + Num(tol[b]) + " and " + Num(tol[a]) + " mm would both be named " +
                         WithinName(tol[a]) + "; give tolerances that differ by at least 1e-6 mm");
}

// The way from words to options: parse, early exits, checks between options, then completion of
// the values. The first problem found is thrown as UsageError, so the order of the checks decides
// which message the user sees.
CliOptions ParseArgs(const std::vector<std::string>& args) {
  Declared d;
  std::string refused;
  // Sorts out words that are not valid as options before CLI11 sees them, so the messages are the
  // tool's own.
  std::vector<std::string> words = d.table.Words(args, refused);
  std::reverse(words.begin(), words.end());  // CLI11 takes the words last first
  try {
    // The handlers run inside this call and throw UsageError for a bad value, which passes the
    // catch below and goes straight to the caller.
    d.app.parse(std::move(words));
  } catch (const CLI::Error& e) {
    // Words leaves CLI11 nothing to refuse; should it refuse something, that still ends the command.
    throw UsageError(e.what());
  }
  // Thrown only now, so that a bad value among the words that were kept is reported first.
  if (!refused.empty()) throw UsageError(refused);
  // From here on the handlers' target is an emptied object, so nothing may be parsed with `d`
  // again. Given is not moved, and the references below stay valid until the function returns.
  CliOptions c = std::move(d.c);
  const Given& given = d.given;
  const bool sampleGiven = given.Sample, jobsGiven = given.Jobs, seedRange = given.SeedRange;
  const std::vector<std::string>& fixedSettings = given.FixedSettings;
  const std::string& besideMerge = given.BesideMerge;
  // Help, version, manual and completion need no consistent command, so they return before options
  // are compared. Values that cannot be read have already been refused by then.
  if (c.Help || c.Show != Shown::Run) return c;

  // A merge runs no simulation, so the result is returned without a default duration, a line or an
  // input model.
  if (!c.Merge.empty()) {
    if (!besideMerge.empty())
      throw UsageError("--merge joins finished files and takes only --sweep-csv beside it, not " + besideMerge);
    return c;
  }

  // Holds pointers into `c`, so `c` must stay in place while the table is used. An empty string
  // means that the output was not asked for.
  const std::pair<const char*, const std::string*> outputs[] = {{"--items-csv", &c.ItemsCsv},
                                                                {"--speeds-csv", &c.SpeedsCsv},
                                                                {"--plot", &c.Plot},
                                                                {"--sweep-csv", &c.SweepCsv},
                                                                {"--sweep-plot", &c.SweepPlot}};
  // Compares the texts as typed, one time per pair. Two outputs sent to "-" are refused as well,
  // since they would be mixed on standard output.
  for (std::size_t a = 0; a < std::size(outputs); ++a)
    for (std::size_t b = a + 1; b < std::size(outputs); ++b)
      if (!outputs[a].second->empty() && *outputs[a].second == *outputs[b].second)
        throw UsageError(std::string(outputs[b].first) + ": " + Quote(*outputs[b].second) + " is also given to " +
                         outputs[a].first);

  // An option that has nothing to act on is a mistake in the command, not a no-op.
  if (sampleGiven && c.SpeedsCsv.empty()) throw UsageError("--sample-ms: there is no --speeds-csv");
  // Without a sweep, the options that act on a grid are refused; with one, those that describe a
  // single run are.
  if (c.Sweeps.empty()) {
    if (!c.SweepCsv.empty()) throw UsageError("--sweep-csv: there is no --sweep");
    if (!c.SweepPlot.empty()) throw UsageError("--sweep-plot: there is no --sweep");
    // N is above 1 only if a real part was asked for, so "1/1" passes as the whole. The message
    // depends on whether a search is being run.
    if (c.Part.N > 1)
      throw UsageError(c.Find ? "--shard splits a sweep; a search chooses each value from the figures of the last, so "
                                "split it by its --for values instead, one command each"
                              : "--shard splits a sweep; to spread seeds over machines, sweep them: --sweep seed=1:100:1");
    // Several seeds, a comparison or a search can use parallel runs. "--seeds 1" cannot, so it
    // does not make --jobs acceptable.
    if (jobsGiven && c.Seeds <= 1 && c.Compare.empty() && !c.Find)
      throw UsageError("--jobs: there is no --sweep, --seeds or --compare; a single run uses one thread");
  } else {
    // Counted before any combination is built: a seed axis alone can have four billion.
    if (SweepCount(c.Sweeps, kMaxSweepCombinations) > kMaxSweepCombinations)
      throw UsageError("--sweep: more than " + std::to_string(kMaxSweepCombinations) + " combinations");
    // Of the outputs only the two made for sweeps remain; the others would need one file per
    // combination.
    for (const auto& [name, path] : outputs)
      if (!path->empty() && std::string(name) != "--sweep-csv" && std::string(name) != "--sweep-plot")
        throw UsageError(std::string(name) + " describes a single run and cannot be combined with --sweep");
    if (c.Json) throw UsageError("--json cannot be combined with --sweep, whose rows are CSV");
    // Each name is compared with the earlier axes and then with the options that fix the same
    // setting, so a setting gets its value from one source.
    for (std::size_t a = 0; a < c.Sweeps.size(); ++a) {
      const std::string& n = c.Sweeps[a].Name;
      for (std::size_t b = 0; b < a; ++b)
        if (c.Sweeps[b].Name == n) throw UsageError("--sweep " + n + ": swept twice");
      if (std::find(fixedSettings.begin(), fixedSettings.end(), n) != fixedSettings.end())
        throw UsageError("--sweep " + n + ": also given as --" + n + "; give one or the other");
      // A range of one seed counts here too, which is why the flag is asked besides the number.
      if (n == "seed" && (c.Seeds > 1 || seedRange))
        throw UsageError("--sweep seed: --seeds already repeats every combination over seeds; give one or the other");
      if (n == "panel-width" && c.RollLengthMm)
        throw UsageError("--sweep panel-width: --roll-length sets the panel width; give one or the other");
      // A setting named only once chosen is chosen by its sweep: every row and the header name it.
      if (const IntSetting* s = FindSetting(n); s && s->Chosen) s->Set(c.Run, s->Get(c.Run));
    }
    if (!c.SweepPlot.empty() && c.Sweeps.size() > 2)
      throw UsageError("--sweep-plot draws one or two swept settings, not " + std::to_string(c.Sweeps.size()));
    // A shard holds only every N-th combination, so a picture from it would have holes.
    if (!c.SweepPlot.empty() && c.Part.N > 1)
      throw UsageError("--sweep-plot needs the whole grid; draw it from the merged file's run, not from --shard");
  }
  if (!c.SweepMetric.empty() && c.SweepPlot.empty()) throw UsageError("--sweep-metric: there is no --sweep-plot");
  if (c.SweepTarget && c.SweepPlot.empty()) throw UsageError("--sweep-target: there is no --sweep-plot");
  // The choice of a series makes sense only for a picture of exactly two axes, as one gives the
  // lines and the other the direction along them.
  if (!c.SweepSeries.empty()) {
    if (c.SweepPlot.empty()) throw UsageError("--sweep-series: there is no --sweep-plot");
    if (c.Sweeps.size() != 2)
      throw UsageError("--sweep-series draws one line per value of one of two swept settings, and there are " +
                       std::to_string(c.Sweeps.size()));
    if (c.SweepSeries != c.Sweeps[0].Name && c.SweepSeries != c.Sweeps[1].Name)
      throw UsageError("--sweep-series: " + Quote(c.SweepSeries) + " is not swept; choose " + c.Sweeps[0].Name +
                       " or " + c.Sweeps[1].Name);
  }
  // Any figure with a number can be drawn, so only Text is excluded here, while a --target is
  // limited to Real and Count.
  if (!c.SweepMetric.empty()) {
    std::string names;
    const bool known = KnownFigure(c, c.SweepMetric, names, [](FigureKind k) { return k != FigureKind::Text; });
    if (!known) throw UsageError("--sweep-metric: " + Quote(c.SweepMetric) + " is no figure; choose one of " + names);
  }

  // Entered for a range of one seed too, because the clashes with --seed and with a trace do not
  // depend on the number of seeds.
  if (c.Seeds > 1 || seedRange) {
    if (seedRange && std::find(fixedSettings.begin(), fixedSettings.end(), "seed") != fixedSettings.end())
      throw UsageError("--seeds FIRST-LAST: also given --seed; give one or the other");
    if (!c.InputDistances.empty())
      throw UsageError("--seeds repeats the random input; a trace from --input-distances has no seed");
    // Added in 64 bits, as the sum could wrap around in 32: seed 4294967290 with 10 seeds would
    // end at 4294967299, which is refused.
    if (static_cast<std::uint64_t>(c.Run.Seed) + c.Seeds - 1 > 4294967295ULL)
      throw UsageError("--seeds: the seeds from " + std::to_string(c.Run.Seed) + " on run past 4294967295");
    // With several seeds a file of one run has no single run to describe. The plot of a search is
    // the exception, as it shows answers and not a run.
    if (c.Seeds > 1)
      for (const auto& [name, path] : outputs)
        if (!path->empty() && std::string(name) != "--sweep-csv" && std::string(name) != "--sweep-plot" &&
            !(c.Find && std::string(name) == "--plot"))
          throw UsageError(std::string(name) + " describes a single run and cannot be combined with --seeds");
  }
  // --roll-length overwrites the panel width further down, so a width given beside it would be
  // lost without a word.
  if (c.RollLengthMm && std::find(fixedSettings.begin(), fixedSettings.end(), "panel-width") != fixedSettings.end())
    throw UsageError("--roll-length sets the panel width; give it or --panel-width, not both");
  // Handles both rates with one body. A rate sets its speed afterwards, so neither a fixed nor a
  // swept value for that speed may stand beside it.
  for (const auto& [rate, given, speed] : {std::tuple{"--in-rate", c.InRatePerMin.has_value(), "in-speed"},
                                           std::tuple{"--out-rate", c.OutRatePerMin.has_value(), "out-speed"}}) {
    if (!given) continue;
    if (std::find(fixedSettings.begin(), fixedSettings.end(), speed) != fixedSettings.end())
      throw UsageError(std::string(rate) + " sets --" + speed + "; give one or the other");
    for (const SweepAxis& a : c.Sweeps)
      if (a.Name == speed) throw UsageError(std::string(rate) + " sets --" + speed + "; do not sweep it too");
  }
  // Comes with its own list of correctors, so a single one chosen by option would have no meaning.
  // Only --plot can show several runs in one file.
  if (!c.Compare.empty()) {
    if (!c.Sweeps.empty()) throw UsageError("--compare cannot be combined with --sweep; sweep corrector=draft,tracking");
    if (std::find(fixedSettings.begin(), fixedSettings.end(), "corrector") != fixedSettings.end())
      throw UsageError("--compare chooses the correctors; give it or --corrector, not both");
    for (const auto& [name, path] : outputs)
      if (!path->empty() && std::string(name) != "--plot")
        throw UsageError(std::string(name) + " describes one corrector's run and cannot be combined with --compare");
  }

  // Called whether or not there is a search, because it also refuses a --target or --for that has
  // nothing to act on.
  CheckFind(c, fixedSettings, outputs);

  // The default length is a bound like a given one, so a warm-up past it is refused too.
  const bool defaultDuration = !c.Run.DurationS && !c.Run.Items && c.InputDistances.empty();
  if (defaultDuration) c.Run.DurationS = kDefaultDurationS;
  // A warm-up equal to the duration is refused as well, as it leaves no time to measure. With a
  // default duration the message says so, since the user did not type that number.
  if (c.Run.DurationS && c.Run.WarmupS && !(*c.Run.WarmupS < *c.Run.DurationS))
    throw UsageError("--warmup: " + Num(*c.Run.WarmupS) + " s leaves nothing of " +
                     (defaultDuration ? "the default " : "") + "--duration " + Num(*c.Run.DurationS) +
                     " s to measure");
  // A search completes and checks every value it runs.
  if (c.Sweeps.empty() && !c.Find) {
    std::optional<LineDescription> file;
    // First of the steps, because the file may supply the distances and the roll count that the
    // next two work with.
    if (!c.LineFile.empty()) file = ReadLineForSettings(c, fixedSettings);
    // Must come before CheckRun and ApplyLine, so that the line is made with the speeds the rates
    // stand for.
    ApplyRates(c.Run, c.InRatePerMin, c.OutRatePerMin);
    // Needs the final roll count and space ratio, and the designed line is drawn from the panel
    // width, so it stands between the two.
    if (c.RollLengthMm) c.Run.PanelWidth = PanelWidthForRollLength(*c.RollLengthMm, c.Run);
    CheckRun(c.Run, "");
    // Last of the steps, when the settings are complete and checked; it may still change the roll
    // count to that of the lengths.
    ApplyLine(c, file, fixedSettings);
  } else if (c.Find && (c.Edits.Any || !c.SaveLine.empty())) {
    // Reached only with a search, since the branch above has taken the single run.
    throw UsageError("the search runs the designed line only; a physical line (--line and its options) and "
                     "--save-line describe one run");
  } else if (!c.SaveLine.empty()) {
    throw UsageError("--save-line describes one run and cannot be combined with --sweep");
  } else if (c.Edits.Any) {
    // Each combination makes its line as the command of its one run would (CombinationLine).
    for (const SweepAxis& a : c.Sweeps)
      for (const char* drawing : {"time-ratio", "space-ratio", "panel-width", "panel-height"})
        if (a.Name == drawing)
          throw UsageError("--sweep " + a.Name + ": a physical line's run does not depend on it (the line has its "
                           "own lengths and cycle)");
    // The file is read once and kept in `c`, so that CombinationLine can start from it again for
    // each combination without reading it anew.
    if (!c.LineFile.empty()) {
      c.LineFileRead = ReadLineForSettings(c, fixedSettings);
      // The file's own lengths fit one roll count only, so sweeping the count needs lengths from
      // the command. That these are one length for all is found out when a combination's line is
      // made.
      const bool rollsSwept = std::any_of(c.Sweeps.begin(), c.Sweeps.end(), [](const SweepAxis& a) { return a.Name == "rolls"; });
      if (rollsSwept && c.Edits.RollLengthsMm.empty())
        throw UsageError("--sweep rolls: the line of --line has " + std::to_string(c.LineFileRead->Rolls()) +
                         " driven rolls, each of its own length; give --roll-lengths with one length for every roll");
    }
    // Kept for CombinationLine, which has to know which settings the command fixed after `given`
    // is gone.
    c.GivenSettings = fixedSettings;
    // Makes a line from the values outside the sweep. The two steps below check against it, and
    // Run.Line being set is what tells CombinationLine to make a line at all.
    ApplyLine(c, c.LineFileRead, fixedSettings);
  }
  // Both steps depend on Run.Line and so follow ApplyLine in each branch. Changing their order
  // with it would refuse real-valued distances and flights on a valid physical line.
  ApplyInputModel(c);
  ApplyFlights(c);
  return c;
}

}  // namespace batch
