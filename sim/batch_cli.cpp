/*
 * Runs the batch tool from its arguments to its exit status. Main parses the arguments, loads a
 * recorded trace if one is named, and then does either one run or a grid of runs. Problems with
 * the user's input travel as UsageError and other failures as ordinary exceptions, and Main alone
 * turns them into messages and exit codes. Output files are opened under temporary names before
 * the simulation starts and renamed once written, so a failed run leaves the old files as they
 * were. Grid runs share nothing but two atomic counters and result slots that belong to one run
 * each.
 */
#include "sim/batch_cli.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

namespace batch {

namespace {

constexpr const char* kProgram = "quillmere-batch";

// --- Numbers -----------------------------------------------------------------

std::optional<std::int64_t> ParseInt(std::string_view text) {
  std::int64_t v = 0;
  if (text.empty()) return std::nullopt;
  const char* b = text.data();
  const char* e = b + text.size();
  // from_chars takes a minus sign but no plus, so a leading plus is stepped over by hand.
  if (*b == '+') ++b;
  const auto res = std::from_chars(b, e, v);
  // The whole text has to be used up: "12mm" stops at the m and is refused, and so is a value too
  // large for 64 bits.
  if (res.ec != std::errc{} || res.ptr != e) return std::nullopt;
  return v;
}

/// A decimal number in the C locale's form whatever the user's locale is.
std::optional<double> ParseReal(std::string_view text) {
  double v = 0;
  if (text.empty()) return std::nullopt;
  const char* b = text.data();
  const char* e = b + text.size();
  if (*b == '+') ++b;
  const auto res = std::from_chars(b, e, v);
  // from_chars also reads "inf" and "nan", which would slip through or upset the range
  // comparisons, so only finite values pass.
  if (res.ec != std::errc{} || res.ptr != e || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::string Quote(std::string_view s) { return "\"" + std::string(s) + "\""; }

// --- The window's fields and the other integer settings ------------------------

struct IntSetting {
  const char* Name;  ///< option name without the dashes
  const char* Unit;
  std::int64_t Min, Max;
  // Narrows the value with a plain cast and checks nothing, so a caller has to hold it to Min and
  // Max first, as CheckedInt does.
  void (*Set)(RunOptions&, std::int64_t);
};

/// The panel has to leave room for the line's layout; its largest side is a
/// sanity limit, not a property of the window.
constexpr FieldBounds kPanelWidth{60, 100000};
constexpr FieldBounds kPanelHeight{3, 100000};

// The var-dist bound here is the widest one; the bound that depends on the mean
// is checked once both are known.
const IntSetting Settings[] = {
    {"rolls", "", bounds::NumRolls.Min, bounds::NumRolls.Max,
     [](RunOptions& o, std::int64_t v) { o.Settings.NumRolls = static_cast<std::int32_t>(v); }},
    {"mean-dist", "mm", bounds::MeanD.Min, bounds::MeanD.Max,
     [](RunOptions& o, std::int64_t v) { o.Settings.MeanD = static_cast<std::int32_t>(v); }},
    {"var-dist", "mm", bounds::VarD(bounds::MeanD.Max).Min, bounds::VarD(bounds::MeanD.Max).Max,
     [](RunOptions& o, std::int64_t v) { o.Settings.VarD = static_cast<std::int32_t>(v); }},
    {"in-speed", "m/min", bounds::InVel.Min, bounds::InVel.Max,
     [](RunOptions& o, std::int64_t v) { o.Settings.InVel = static_cast<std::int32_t>(v); }},
    {"out-dist", "mm", bounds::OutDist.Min, bounds::OutDist.Max,
     [](RunOptions& o, std::int64_t v) { o.Settings.OutDist = static_cast<std::int32_t>(v); }},
    {"out-speed", "m/min", bounds::OutVel.Min, bounds::OutVel.Max,
     [](RunOptions& o, std::int64_t v) { o.Settings.OutVel = static_cast<std::int32_t>(v); }},
    {"max-vel", "m/min", bounds::MaxVel.Min, bounds::MaxVel.Max,
     [](RunOptions& o, std::int64_t v) { o.Settings.MaxVel = static_cast<std::int32_t>(v); }},
    {"max-acc", "m/min per s", bounds::MaxAcc.Min, bounds::MaxAcc.Max,
     [](RunOptions& o, std::int64_t v) { o.Settings.MaxAcc = static_cast<std::int32_t>(v); }},
    {"time-ratio", "ms/s", bounds::TimeRatio.Min, bounds::TimeRatio.Max,
     [](RunOptions& o, std::int64_t v) { o.Settings.TimeRatio = static_cast<std::int32_t>(v); }},
    {"space-ratio", "pix/m", bounds::SpaceRatio.Min, bounds::SpaceRatio.Max,
     [](RunOptions& o, std::int64_t v) { o.Settings.SpaceRatio = static_cast<std::int32_t>(v); }},
    {"panel-width", "px", kPanelWidth.Min, kPanelWidth.Max,
     [](RunOptions& o, std::int64_t v) { o.PanelWidth = static_cast<int>(v); }},
    {"panel-height", "px", kPanelHeight.Min, kPanelHeight.Max,
     [](RunOptions& o, std::int64_t v) { o.PanelHeight = static_cast<int>(v); }},
    {"seed", "", 0, 4294967295LL, [](RunOptions& o, std::int64_t v) { o.Seed = static_cast<std::uint32_t>(v); }},
};

// The result points into the static table, so it stays valid for the whole program; an unknown
// name gives nullptr.
const IntSetting* FindSetting(std::string_view name) {
  for (const IntSetting& s : Settings)
    if (name == s.Name) return &s;
  return nullptr;
}

std::string Range(std::int64_t lo, std::int64_t hi, const char* unit) {
  std::string r = std::to_string(lo) + " to " + std::to_string(hi);
  if (unit && *unit) r += std::string(" ") + unit;
  return r;
}

// Both ends of the range are allowed. `opt` only opens the message, which lets ParseSweep name the
// part at fault, such as "--sweep rolls FROM".
std::int64_t CheckedInt(const std::string& opt, std::string_view text, std::int64_t lo, std::int64_t hi,
                        const char* unit) {
  const auto v = ParseInt(text);
  if (!v) throw UsageError(opt + ": " + Quote(text) + " is not a whole number");
  if (*v < lo || *v > hi)
    throw UsageError(opt + ": " + std::to_string(*v) + " is outside " + Range(lo, hi, unit));
  return *v;
}

// With `loOpen` the lower end itself is refused: for a lower end of 0, --duration 0 fails while
// --warmup 0, with a closed end, passes.
double CheckedReal(const std::string& opt, std::string_view text, double lo, bool loOpen, double hi, const char* unit) {
  const auto v = ParseReal(text);
  if (!v) throw UsageError(opt + ": " + Quote(text) + " is not a number");
  if (loOpen && (!(*v > lo) || *v > hi))
    throw UsageError(opt + ": " + Num(*v) + " must be above " + Num(lo) + " and at most " + Num(hi) + " " + unit);
  if (*v < lo || *v > hi)
    throw UsageError(opt + ": " + Num(*v) + " is outside " + Num(lo) + " to " + Num(hi) + " " + unit);
  return *v;
}

/// Cross-field checks of one complete option set; `how` names where the values
/// came from in the message.
void CheckRun(const RunOptions& o, const std::string& how) {
  // The limit on the variation follows from the mean, so it can be tested only on a finished
  // option set; that also makes the order of the two options on the command line irrelevant.
  const FieldBounds v = bounds::VarD(o.Settings.MeanD);
  if (!v.Holds(o.Settings.VarD))
    throw UsageError("--var-dist: " + std::to_string(o.Settings.VarD) + " is outside " + Range(v.Min, v.Max, "mm") +
                     " (it must stay below --mean-dist " + std::to_string(o.Settings.MeanD) + ")" + how);
  if (o.Settings.TimeRatio == 0)
    throw UsageError("--time-ratio: 0 stops the clock, so the run would never end; give 1 to " +
                     std::to_string(bounds::TimeRatio.Max) + " ms/s" + how);
}

std::string Lower(std::string s) {
  // tolower is undefined for negative values, which a plain char can hold for bytes outside ASCII
  // in a path; hence the cast to unsigned char.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Picks the format by the ending in any case, so "A.SVG" gives "svg". An empty result means
// neither ending fits; ParseArgs refuses such a name, and later callers can count on a format.
std::string PlotFormat(const std::string& path) {
  const std::string p = Lower(path);
  if (p.size() > 4 && p.compare(p.size() - 4, 4, ".svg") == 0) return "svg";
  if (p.size() > 4 && p.compare(p.size() - 4, 4, ".png") == 0) return "png";
  return "";
}

// Splits at the first equals sign, looks the name up in the settings table and checks each number
// against that setting's own bounds. "mean-dist=200:400:50" becomes From 200, To 400, Step 50.
SweepAxis ParseSweep(const std::string& text) {
  const auto eq = text.find('=');
  if (eq == std::string::npos)
    throw UsageError("--sweep: " + Quote(text) + " is not NAME=FROM:TO:STEP");
  std::string name = text.substr(0, eq);
  if (name.rfind("--", 0) == 0) name.erase(0, 2);
  const IntSetting* s = FindSetting(name);
  if (!s) {
    std::string names;
    for (const IntSetting& k : Settings) names += std::string(names.empty() ? "" : ", ") + k.Name;
    throw UsageError("--sweep: " + Quote(name) + " cannot be swept; choose one of " + names);
  }
  const std::string range = text.substr(eq + 1);
  const auto c1 = range.find(':');
  // A missing first colon is passed on as npos, so one test of c2 covers both missing colons; a
  // third colon is refused as well.
  const auto c2 = c1 == std::string::npos ? c1 : range.find(':', c1 + 1);
  if (c2 == std::string::npos || range.find(':', c2 + 1) != std::string::npos)
    throw UsageError("--sweep " + name + ": " + Quote(range) + " is not FROM:TO:STEP");
  const std::string opt = "--sweep " + name;
  SweepAxis a;
  a.Name = name;
  a.From = CheckedInt(opt + " FROM", range.substr(0, c1), s->Min, s->Max, s->Unit);
  // For "200:400:50" the colons are at 3 and 7, so the middle part has 7 - 3 - 1 = 3 characters,
  // "400".
  a.To = CheckedInt(opt + " TO", range.substr(c1 + 1, c2 - c1 - 1), s->Min, s->Max, s->Unit);
  // A step of at least 1 is what lets Values() come to an end. The upper limit is the width of the
  // setting's range, 99940 for panel-width, or 1 where the range is a single value.
  a.Step = CheckedInt(opt + " STEP", range.substr(c2 + 1), 1, s->Max - s->Min > 0 ? s->Max - s->Min : 1, s->Unit);
  // Equal ends are fine and give a single value.
  if (a.From > a.To) throw UsageError(opt + ": FROM " + std::to_string(a.From) + " is above TO " + std::to_string(a.To));
  return a;
}

// --- Output files that appear only complete ----------------------------------------

mode_t CreationMode() {
  // umask can only be read by setting it; this runs on the main thread before
  // any run thread exists.
  static const mode_t mode = [] {
    const mode_t m = ::umask(022);
    ::umask(m);
    // mkstemp creates files only their owner can use; this gives them the permissions a newly
    // created file would have. A umask of 027 leaves 0666 & ~027 = 0640.
    return static_cast<mode_t>(0666 & ~m);
  }();
  return mode;
}

/// A file written under a temporary name in its final folder and renamed over
/// the final name by Commit; dropped without a trace otherwise.
class AtomicFile {
 public:
  // Makes the temporary file at once, so an unwritable folder is reported before a long run rather
  // than after it. "out/items.csv" is written as "out/.items.csv.tmp." plus six characters;
  // staying in the same folder keeps the later rename within one file system, where it replaces
  // the target in one step.
  AtomicFile(std::string path, const std::string& option) : path_(std::move(path)) {
    const auto slash = path_.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : path_.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path_ : path_.substr(slash + 1);
    if (base.empty()) throw UsageError(option + ": " + Quote(path_) + " names a folder, not a file");
    std::string tmpl = dir + "." + base + ".tmp.XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    // mkstemp needs a writable, null-terminated buffer, because it puts the name it chose in place
    // of the X's.
    buf.push_back('\0');
    const int fd = ::mkstemp(buf.data());
    if (fd < 0) throw UsageError(option + ": cannot write " + Quote(path_) + ": " + std::strerror(errno));
    ::fchmod(fd, CreationMode());
    ::close(fd);
    temp_.assign(buf.data());
    stream_.open(temp_, std::ios::binary | std::ios::trunc);
    if (!stream_) {
      // The destructor does not run for an object whose constructor throws, so the temporary file
      // has to be removed here.
      std::remove(temp_.c_str());
      throw UsageError(option + ": cannot write " + Quote(path_));
    }
  }
  ~AtomicFile() {
    // Reached without a Rename, for instance while an exception unwinds, this removes the
    // temporary file and leaves the one under the final name alone.
    if (!committed_) {
      stream_.close();
      std::remove(temp_.c_str());
    }
  }
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  std::ostream& Stream() { return stream_; }
  // For a writer that opens the file by name; it calls for CloseStream first and Rename
  // afterwards.
  const std::string& TempPath() const { return temp_; }
  const std::string& Path() const { return path_; }
  /// Closes the stream so that something else can write the file by its name.
  void CloseStream() { stream_.close(); }
  /// Flushes and closes; throws std::runtime_error when the data did not all go out.
  void Finish() {
    // After CloseStream there is nothing left to flush, so for the plot this does nothing.
    if (stream_.is_open()) {
      stream_.flush();
      // A stream keeps its failed state, so this one look after the flush also catches every
      // earlier write that went wrong; closing can fail too and is tested separately.
      const bool ok = static_cast<bool>(stream_);
      stream_.close();
      if (!ok || stream_.fail()) throw std::runtime_error("cannot write " + Quote(path_));
    }
  }
  // Does not flush, so Finish has to come first or buffered data could be missing from the file
  // under its final name.
  void Rename() {
    if (std::rename(temp_.c_str(), path_.c_str()) != 0)
      throw std::runtime_error("cannot write " + Quote(path_) + ": " + std::strerror(errno));
    // Set only after the rename succeeded; after a failure the destructor still clears the
    // temporary file away.
    committed_ = true;
  }

 private:
  std::string path_, temp_;
  std::ofstream stream_;
  bool committed_ = false;
};

// --- Progress -------------------------------------------------------------------

/// A bar on standard error that shows only when the run has taken a second.
class ProgressBar {
 public:
  ProgressBar(std::ostream& err, bool enabled) : err_(err), enabled_(enabled), start_(Clock::now()) {}
  // Wipes the bar even when an exception ends the run, so that the error message starts on an
  // empty line.
  ~ProgressBar() { Finish(); }
  void Update(double fraction) {
    if (!enabled_) return;
    const auto now = Clock::now();
    if (now - start_ < std::chrono::seconds(1)) return;
    // Redraws at most ten times a second, however often the run reports, but lets the final state
    // through at once.
    if (shown_ && now - last_ < std::chrono::milliseconds(100) && fraction < 1.0) return;
    last_ = now;
    shown_ = true;
    constexpr int kWidth = 40;
    const double f = std::clamp(fraction, 0.0, 1.0);
    // Half done gives 20 marks and 20 dots; the clamp above keeps both counts from going negative,
    // which would turn into huge string lengths.
    const int filled = static_cast<int>(f * kWidth);
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    std::string line = "\r" + std::string(kProgram) + " [" + std::string(static_cast<std::size_t>(filled), '#') +
                       std::string(static_cast<std::size_t>(kWidth - filled), '.') + "] ";
    line += std::to_string(static_cast<int>(f * 100)) + "%  " + std::to_string(static_cast<int>(elapsed)) + " s";
    // Assumes the pace so far holds: 10 s at a quarter done gives 10 x 0.75 / 0.25 = 30 s left.
    // Below one per cent the guess would be wild, and at zero a division by zero.
    if (f > 0.01 && f < 1.0) line += ", about " + std::to_string(static_cast<int>(elapsed * (1 - f) / f)) + " s left";
    // Covers the end of a longer line drawn before, since the carriage return does not erase
    // anything.
    line += "   ";
    err_ << line << std::flush;
  }
  void Finish() {
    // Writes nothing if no bar was drawn, and clears the flag below, so the explicit call and the
    // destructor's can both happen.
    if (!shown_) return;
    err_ << "\r" << std::string(100, ' ') << "\r" << std::flush;
    shown_ = false;
  }

 private:
  using Clock = std::chrono::steady_clock;
  std::ostream& err_;
  bool enabled_;
  bool shown_ = false;
  Clock::time_point start_, last_;
};

// Quotes a field only when a comma, quote or line break would split it; quotes inside are doubled,
// so a"b is written as "a""b".
std::string CsvField(const std::string& s) {
  if (s.find_first_of(",\"\n") == std::string::npos) return s;
  std::string q = "\"";
  for (char c : s) q += c == '"' ? std::string("\"\"") : std::string(1, c);
  return q + "\"";
}

void WriteCsvRow(std::ostream& out, const std::vector<std::string>& fields) {
  for (std::size_t i = 0; i < fields.size(); ++i) out << (i ? "," : "") << CsvField(fields[i]);
  out << '\n';
}

}  // namespace

// --- Public -----------------------------------------------------------------------

std::vector<std::int64_t> SweepAxis::Values() const {
  // TO is included only if the steps land on it: 200:400:150 gives 200 and 350. Needs a Step above
  // 0, which ParseSweep ensures.
  std::vector<std::int64_t> v;
  for (std::int64_t x = From; x <= To; x += Step) v.push_back(x);
  return v;
}

// The bounds and defaults are plain text here, so a change to the settings table or to the
// fallbacks in ParseArgs has to be repeated by hand.
std::string UsageText() {
  return R"(Usage: quillmere-batch [OPTION]...
Runs the roll spacer simulation without a window, as fast as the machine allows,
and reports how well the line spaces the items.

Settings (the window's fields, same units and bounds; defaults are its start-up values):
  --rolls N              driven rolls, 1 to 9 (3)
  --mean-dist MM         mean input distance, 1 to 9999 mm (300)
  --var-dist MM          maximum input variation, 0 to mean - 1 mm (100)
  --in-speed M/MIN       input conveyor speed, 0 to 9999 m/min (45)
  --out-dist MM          output distance, 1 to 9999 mm (200)
  --out-speed M/MIN      output conveyor speed, 1 to 9999 m/min (30)
  --max-vel M/MIN        correction speed limit, 0 to 99999 m/min (150); 0 means
                         no correction at all
  --max-acc M/MIN/S      correction acceleration limit, 0 to 99999 m/min per s
                         (90); 0 means no acceleration limit: each correction is
                         a step of speed for one output period
  --time-ratio MS/S      simulated ms per real s, 1 to 99999 (500); sets the step
                         (50 ms x ratio / 1000), so it changes the results
  --space-ratio PIX/M    1 to 9999 pix/m (200)
  --panel-width PX       simulation panel width, the line's geometry (992)
  --panel-height PX      simulation panel height (89)

Length of the run:
  --duration S           simulated seconds (600 when neither this nor --items
                         nor --input-distances is given)
  --items N              stop when N items have left after the warm-up
  --warmup S             seconds left out of the statistics (default: until the
                         first item has left)
  Without --duration a run in which no item leaves for an hour (longer for a
  long, slow line) stops as stalled.

Input distances:
  --seed N               random input, 0 to 4294967295 (1); same seed and
                         settings give the same results
  --input-distances FILE recorded trace: one whole distance in mm per line, a
                         header line and blank lines allowed; the k-th distance
                         separates item k from item k + 1; when it runs out no
                         more items enter and the run ends when the line is empty

Reports:
  --json                 the summary as one JSON object instead of a table
  --tolerance MM[,MM]    share of items within these errors (1,5); repeatable
  --items-csv FILE       one row per item
  --speeds-csv FILE      roll speeds, one row per tick
  --sample-ms MS         a speeds row every MS of simulated time instead
  --plot FILE            .svg or .png: roll speeds, distances per item, error
                         histogram
  --quiet                no progress bar

Sweeps:
  --sweep NAME=FROM:TO:STEP  repeatable, a grid over the settings above (NAME
                         without the dashes, seed included); one CSV row per
                         combination, the first sweep varying slowest
  --jobs N               parallel runs (the number of hardware threads)
  --sweep-csv FILE       where the rows go (standard output)

  --help                 this text

Files appear only complete. Exit status: 0 done, 1 the run or writing failed,
2 bad option, bad trace line or unwritable output.
)";
}

// Works in two stages: the loop reads and checks each option alone, then the tests that involve
// several options run on the finished set, so that their order does not matter. Reads no files;
// Main loads the trace.
CliOptions ParseArgs(const std::vector<std::string>& args) {
  CliOptions c;
  // The first --tolerance replaces the built-in list and later ones add to it: --tolerance 2
  // --tolerance 4 gives 2 and 4.
  bool tolerancesGiven = false;
  // Records which settings were given outright, because their values alone do not show whether
  // they came from the user; needed to find clashes with --sweep.
  std::vector<std::string> fixedSettings;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    std::optional<std::string> inlineValue;
    if (arg.rfind("--", 0) == 0) {
      // Only the first equals sign splits, so "--sweep=rolls=1:3:1" keeps "rolls=1:3:1" whole as
      // its value.
      const auto eq = arg.find('=');
      if (eq != std::string::npos) {
        inlineValue = arg.substr(eq + 1);
        arg.resize(eq);
      }
    } else if (arg != "-h") {
      throw UsageError("unexpected argument " + Quote(arg));
    }
    auto flag = [&] {
      if (inlineValue) throw UsageError(arg + " takes no value");
    };
    auto value = [&]() -> std::string {
      // A single dash is let through as a value, so "--rolls -5" gets a message about the range
      // and not about a missing value.
      if (inlineValue) return *inlineValue;
      // No option value starts with two dashes; that is the next option.
      if (i + 1 >= args.size() || args[i + 1].rfind("--", 0) == 0) throw UsageError(arg + " needs a value");
      // Moves the loop's own index on, so the value is not read again as an option.
      return args[++i];
    };
    auto fileName = [&]() -> std::string {
      std::string v = value();
      if (v.empty()) throw UsageError(arg + " needs a file name");
      return v;
    };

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
      // One branch serves every entry of the settings table, so a new entry needs no code here.
      // Given twice, the later value wins.
      s->Set(c.Run, CheckedInt(arg, value(), s->Min, s->Max, s->Unit));
      fixedSettings.emplace_back(s->Name);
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
      std::stringstream list(value());
      std::string item;
      while (std::getline(list, item, ',')) c.Run.TolerancesMm.push_back(CheckedReal(arg, item, 0, true, 1e6, "mm"));
      // An empty value yields no items at all and so never reaches CheckedReal; without this test
      // the list would end up empty.
      if (c.Run.TolerancesMm.empty()) throw UsageError(arg + " needs a value");
      if (c.Run.TolerancesMm.size() > 16) throw UsageError(arg + ": at most 16 tolerances");
    } else if (arg == "--items-csv") {
      c.ItemsCsv = fileName();
    } else if (arg == "--speeds-csv") {
      c.SpeedsCsv = fileName();
    } else if (arg == "--sample-ms") {
      c.SampleMs = CheckedReal(arg, value(), 0, false, 1e9, "ms");
    } else if (arg == "--plot") {
      c.Plot = fileName();
      if (PlotFormat(c.Plot).empty()) throw UsageError(arg + ": " + Quote(c.Plot) + " must end in .svg or .png");
    } else if (arg == "--sweep") {
      c.Sweeps.push_back(ParseSweep(value()));
    } else if (arg == "--jobs") {
      // 0 cannot be asked for, which leaves it free to mean "not chosen" in RunGrid.
      c.Jobs = static_cast<unsigned>(CheckedInt(arg, value(), 1, 1024, "jobs"));
    } else if (arg == "--sweep-csv") {
      c.SweepCsv = fileName();
    } else {
      throw UsageError("unknown option " + Quote(arg));
    }
  }
  // Help skips the tests below, so it works beside options that contradict each other; an option
  // the loop itself refuses still ends in an error.
  if (c.Help) return c;

  const std::pair<const char*, const std::string*> outputs[] = {
      {"--items-csv", &c.ItemsCsv}, {"--speeds-csv", &c.SpeedsCsv}, {"--plot", &c.Plot}, {"--sweep-csv", &c.SweepCsv}};
  // With one name given twice, the file renamed last would silently replace the other. Options
  // left empty are not compared.
  for (std::size_t a = 0; a < std::size(outputs); ++a)
    for (std::size_t b = a + 1; b < std::size(outputs); ++b)
      if (!outputs[a].second->empty() && *outputs[a].second == *outputs[b].second)
        throw UsageError(std::string(outputs[b].first) + ": " + Quote(*outputs[b].second) + " is also given to " +
                         outputs[a].first);

  if (c.Sweeps.empty()) {
    if (!c.SweepCsv.empty()) throw UsageError("--sweep-csv: there is no --sweep");
  } else {
    for (const auto& [name, path] : outputs)
      if (!path->empty() && std::string(name) != "--sweep-csv")
        throw UsageError(std::string(name) + " describes a single run and cannot be combined with --sweep");
    if (c.Json) throw UsageError("--json cannot be combined with --sweep, whose rows are CSV");
    for (std::size_t a = 0; a < c.Sweeps.size(); ++a) {
      const std::string& n = c.Sweeps[a].Name;
      for (std::size_t b = 0; b < a; ++b)
        if (c.Sweeps[b].Name == n) throw UsageError("--sweep " + n + ": swept twice");
      // The sweep would overwrite the fixed value in every combination, so the user's setting
      // would have no effect.
      if (std::find(fixedSettings.begin(), fixedSettings.end(), n) != fixedSettings.end())
        throw UsageError("--sweep " + n + ": also given as --" + n + "; give one or the other");
    }
  }

  // Equal times are refused too, since the warm-up would take up the whole run.
  if (c.Run.DurationS && c.Run.WarmupS && !(*c.Run.WarmupS < *c.Run.DurationS))
    throw UsageError("--warmup: " + Num(*c.Run.WarmupS) + " s leaves nothing of --duration " +
                     Num(*c.Run.DurationS) + " s to measure");
  // A number of items or a trace already ends the run, so the 600 s apply only when none of the
  // three limits was given.
  if (!c.Run.DurationS && !c.Run.Items && c.InputDistances.empty()) c.Run.DurationS = 600.0;
  // With a sweep the set is still incomplete: --var-dist 500 with mean-dist swept from 600 can be
  // valid, although it does not fit the start-up mean of 300. SweepGrid checks each combination
  // instead.
  if (c.Sweeps.empty()) CheckRun(c.Run, "");
  return c;
}

// Returns the distances in file order, at least one of them; whatever cannot be read as a distance
// stops it with the file name and line number.
std::vector<std::int32_t> ReadTrace(std::istream& in, const std::string& name) {
  constexpr std::int64_t kMaxMm = 999999;
  std::vector<std::int32_t> out;
  std::string line;
  std::size_t lineNo = 0;
  bool seenContent = false;
  while (std::getline(in, line)) {
    ++lineNo;
    // Some editors put a UTF-8 byte order mark in front; left in place, it would make a first
    // distance look like a header and be skipped.
    if (lineNo == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
    const auto b = line.find_first_not_of(" \t\r");
    // Skipped lines are still counted, so the numbers in messages match those in an editor.
    if (b == std::string::npos) continue;
    const auto e = line.find_last_not_of(" \t\r");
    const std::string_view text = std::string_view(line).substr(b, e - b + 1);
    const bool first = !seenContent;
    seenContent = true;
    // A header names the column; anything that starts like a number is data, so
    // a typo in the first distance is not taken for a header.
    const unsigned char c0 = static_cast<unsigned char>(text.front());
    // Only the first line with content can be a header. "distance" is skipped, while "3OO" starts
    // like a number and is reported below.
    if (first && !std::isdigit(c0) && c0 != '+' && c0 != '-' && c0 != '.') continue;
    const auto v = ParseInt(text);
    if (!v || *v < 1 || *v > kMaxMm)
      throw UsageError(name + ":" + std::to_string(lineNo) + ": " + Quote(text) +
                       " is not a distance in whole mm from 1 to " + std::to_string(kMaxMm));
    out.push_back(static_cast<std::int32_t>(*v));
  }
  // The loop ends the same way at the end of the file and on a read error; without this test a
  // trace cut short would pass as complete.
  if (in.bad()) throw UsageError(name + ": read error after line " + std::to_string(lineNo));
  if (out.empty()) throw UsageError(name + ": no distances in the file");
  return out;
}

// Builds the full option set of each combination, with the first axis varying slowest. RunGrid
// labels its rows by counting through the axes in the same order, so the two have to change
// together.
std::vector<RunOptions> SweepGrid(const CliOptions& cli) {
  std::vector<std::vector<std::int64_t>> values;
  std::size_t total = 1;
  for (const SweepAxis& a : cli.Sweeps) {
    values.push_back(a.Values());
    total *= values.back().size();
    // Tested after each axis, before any option set is built, so the product never grows from more
    // than 100000.
    if (total > 100000) throw UsageError("--sweep: more than 100000 combinations");
  }
  std::vector<RunOptions> runs;
  runs.reserve(total);
  std::vector<std::size_t> idx(values.size(), 0);
  for (std::size_t k = 0; k < total; ++k) {
    RunOptions o = cli.Run;
    std::string how;
    for (std::size_t a = 0; a < values.size(); ++a) {
      const std::int64_t v = values[a].at(idx[a]);
      // Never null here, as ParseSweep accepts only names found in the table.
      FindSetting(cli.Sweeps[a].Name)->Set(o, v);
      how += (how.empty() ? " in the sweep at " : ", ") + cli.Sweeps[a].Name + "=" + std::to_string(v);
    }
    // A combination that does not fit ends the whole sweep before its first run, and the message
    // names the values that caused it.
    CheckRun(o, how);
    runs.push_back(std::move(o));
    // The last axis varies fastest.
    for (std::size_t a = values.size(); a-- > 0;) {
      // Counts like an odometer: an axis that reaches its end returns to 0 and moves the one
      // before it. Axes of 2 and 3 values go 0,0 then 0,1 then 0,2 then 1,0.
      if (++idx[a] < values[a].size()) break;
      idx[a] = 0;
    }
  }
  return runs;
}

// Gives the summaries in the order of `runs`, whichever finishes first. One failed run does not
// stop the others, but in the end the call throws and returns no results.
std::vector<Summary> RunSweep(const std::vector<RunOptions>& runs, unsigned jobs,
                              const std::function<void(std::size_t finished)>& done) {
  // Sized in advance, so the slots never move while threads write to them.
  std::vector<Summary> results(runs.size());
  std::vector<std::string> errors(runs.size());
  std::atomic<std::size_t> next{0}, finished{0};
  auto worker = [&] {
    for (;;) {
      // The atomic step hands each index to one thread only; a thread that draws a number past the
      // end has no work left.
      const std::size_t i = next.fetch_add(1);
      if (i >= runs.size()) return;
      // Each slot is written by exactly one thread and read after the joins.
      try {
        results[i] = Run(runs[i]).Sum;
      } catch (const std::exception& e) {
        // An exception that left the thread function would end the whole process, so its text is
        // kept for the calling thread.
        errors[i] = e.what();
      }
      // Counts failed runs as well; otherwise the waiting loop below would never end.
      finished.fetch_add(1);
    }
  };
  // Never more threads than runs, and at least one: 8 jobs for 3 runs start 3 threads.
  const unsigned n = std::max(1u, std::min<unsigned>(jobs, static_cast<unsigned>(runs.size())));
  std::vector<std::thread> threads;
  threads.reserve(n);
  for (unsigned t = 0; t < n; ++t) threads.emplace_back(worker);
  if (done) {
    // The calling thread polls, so `done` is called on that thread alone and needs no locking.
    while (finished.load() < runs.size()) {
      done(finished.load());
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    done(runs.size());
  }
  for (std::thread& t : threads) t.join();
  // Reports the first failure in grid order, counted from 1, so the message does not depend on how
  // the threads were timed.
  for (std::size_t i = 0; i < errors.size(); ++i)
    if (!errors[i].empty()) throw std::runtime_error("combination " + std::to_string(i + 1) + ": " + errors[i]);
  return results;
}

namespace {

int RunSingle(const CliOptions& cli, const CliEnv& env) {
  std::unique_ptr<AtomicFile> itemsFile, speedsFile, plotFile;
  if (!cli.ItemsCsv.empty()) itemsFile = std::make_unique<AtomicFile>(cli.ItemsCsv, "--items-csv");
  if (!cli.SpeedsCsv.empty()) speedsFile = std::make_unique<AtomicFile>(cli.SpeedsCsv, "--speeds-csv");
  if (!cli.Plot.empty()) {
    plotFile = std::make_unique<AtomicFile>(cli.Plot, "--plot");
    // The drawing code writes the picture itself, by the temporary name, so the stream must not
    // hold the file open.
    plotFile->CloseStream();
  }

  std::optional<SpeedsCsv> speedsCsv;
  if (speedsFile) speedsCsv.emplace(speedsFile->Stream(), cli.SampleMs);
  SpeedEnvelope envelope;
  // Stays empty when neither the speeds file nor the plot wants the data.
  SpeedSink sink;
  if (speedsCsv || plotFile)
    sink = [&](double t, const std::vector<double>& v, const std::vector<std::string>& names) {
      if (speedsCsv) speedsCsv->Add(t, v, names);
      if (plotFile) envelope.Add(t, v);
    };

  ProgressBar bar(env.Err, env.ErrIsTerminal && !cli.Quiet);
  const RunResult res = Run(cli.Run, sink, [&](double f) { bar.Update(f); });
  // Takes the bar away before a warning goes to the same stream.
  bar.Finish();
  if (res.Sum.Stopped == StopReason::Stalled)
    env.Err << kProgram << ": warning: no item left the line for a long time; the run was stopped at "
            << Num(res.Sum.SimTimeS) << " s\n";

  if (itemsFile) WriteItemsCsv(itemsFile->Stream(), res, cli.Run.Settings.OutDist);
  // The format is taken from the final name, because the temporary one ends in random characters.
  if (plotFile) env.Plot(plotFile->TempPath(), PlotFormat(cli.Plot), PlotRequest{cli.Run, res, envelope});
  // All files are finished before the first is renamed, so a failed write in one leaves every
  // target as it was.
  for (AtomicFile* f : {itemsFile.get(), speedsFile.get(), plotFile.get()})
    if (f) f->Finish();
  for (AtomicFile* f : {itemsFile.get(), speedsFile.get(), plotFile.get()})
    if (f) f->Rename();

  if (cli.Json)
    WriteJson(env.Out, cli.Run, res.Sum);
  else
    WriteTable(env.Out, cli.Run, res.Sum);
  env.Out.flush();
  return kExitOk;
}

int RunGrid(const CliOptions& cli, const CliEnv& env) {
  // Comes before the file and the threads, so a bad combination costs neither.
  const std::vector<RunOptions> runs = SweepGrid(cli);
  std::unique_ptr<AtomicFile> file;
  if (!cli.SweepCsv.empty()) file = std::make_unique<AtomicFile>(cli.SweepCsv, "--sweep-csv");

  unsigned jobs = cli.Jobs;
  // hardware_concurrency may return 0 when the number is unknown.
  if (jobs == 0) jobs = std::max(1u, std::thread::hardware_concurrency());
  ProgressBar bar(env.Err, env.ErrIsTerminal && !cli.Quiet);
  const std::vector<Summary> rows = RunSweep(runs, jobs, [&](std::size_t finished) {
    // The divisor is never 0, since each axis has at least one value.
    bar.Update(static_cast<double>(finished) / static_cast<double>(runs.size()));
  });
  bar.Finish();

  std::ostream& out = file ? file->Stream() : env.Out;
  std::vector<std::string> header;
  for (const SweepAxis& a : cli.Sweeps) header.push_back(a.Name);
  // These names and the fields from SweepValues have to agree in number and order, as nothing here
  // pairs them.
  for (const std::string& col : SweepColumns(cli.Run.TolerancesMm)) header.push_back(col);
  WriteCsvRow(out, header);
  std::vector<std::vector<std::int64_t>> values;
  for (const SweepAxis& a : cli.Sweeps) values.push_back(a.Values());
  std::vector<std::size_t> idx(values.size(), 0);
  for (const Summary& s : rows) {
    std::vector<std::string> fields;
    // A row is matched to its settings by position alone, with the same counting as in SweepGrid.
    for (std::size_t a = 0; a < values.size(); ++a) fields.push_back(std::to_string(values[a].at(idx[a])));
    for (std::string& v : SweepValues(s)) fields.push_back(std::move(v));
    WriteCsvRow(out, fields);
    for (std::size_t a = values.size(); a-- > 0;) {
      if (++idx[a] < values[a].size()) break;
      idx[a] = 0;
    }
  }
  if (file) {
    file->Finish();
    file->Rename();
  } else {
    out.flush();
  }
  return kExitOk;
}

}  // namespace

int Main(const std::vector<std::string>& args, const CliEnv& env) {
  try {
    CliOptions cli = ParseArgs(args);
    if (cli.Help) {
      env.Out << UsageText();
      env.Out.flush();
      return kExitOk;
    }
    if (!cli.Plot.empty() && !env.Plot)
      throw UsageError("--plot: this quillmere-batch was built without Qt Charts (on Debian install "
                       "qt6-charts-dev, qt6-svg-dev and libqt6opengl6-dev, then build again)");
    // Runs before the simulation, and only when a plot was asked for; a missing setup function is
    // allowed.
    if (!cli.Plot.empty() && env.PlotSetup) env.PlotSetup();
    if (!cli.InputDistances.empty()) {
      std::ifstream in(cli.InputDistances, std::ios::binary);
      if (!in)
        throw UsageError("--input-distances: cannot read " + Quote(cli.InputDistances) + ": " + std::strerror(errno));
      // A bad trace line raises UsageError and so ends with the same status as a bad option.
      cli.Run.Trace = ReadTrace(in, cli.InputDistances);
    }
    return cli.Sweeps.empty() ? RunSingle(cli, env) : RunGrid(cli, env);
  } catch (const UsageError& e) {
    // Handlers are tried from the top, so this one has to stay above the general one to keep its
    // own status and the hint about --help.
    env.Err << kProgram << ": " << e.what() << "\nTry '" << kProgram << " --help'.\n";
    return kExitUsage;
  } catch (const std::exception& e) {
    env.Err << kProgram << ": " << e.what() << "\n";
    return kExitFailure;
  }
}

}  // namespace batch
