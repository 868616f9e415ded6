// Every way the command line can be refused, with the exact message and exit
// status: the messages are the tool's interface, so a parser change must keep them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/command_line.h"
#include "batch/options.h"
#include "batch/parse.h"
#include "tests/support/command_texts.h"
#include "tests/support/batch_cli.h"

namespace {

using batchtest::CliRun;
using batchtest::RunCli;
using batchtest::TempDir;

// One row of the table below: a command line and what refusing it must print and return. It is a
// plain aggregate filled by position, so the order of the fields is part of how each row reads; a
// new field belongs at the end with a default, or the existing rows would fill the wrong members.
struct Refused {
  // One element per word, already split as a shell would do it, so an empty string is a real empty
  // argument: {"--items-csv", ""} passes a word of no length, while {"--speeds-csv"} passes no
  // value at all, and the two get different messages. The placeholder is also replaced in the
  // middle of a word.
  std::vector<std::string> args;  ///< "DIR/" stands for a scratch folder
  // Written without the program name in front and the "Try ... --help" line behind; the test adds
  // both. Paths use the same "DIR/" placeholder as the arguments. Text split over several literals
  // is joined with nothing between, so the space at a break has to stand inside one of them.
  std::string message;            ///< the whole message; one ending in "..." is its beginning
  // The rows below all leave this out and so expect the usage status; a row for another kind of
  // refusal gives its status as a third value.
  int status = batch::kExitUsage;
};

// Rows that give one option also rest on the defaults of the others. "--var-dist 300" is refused
// because the mean distance stands at 300 when not given, and "--mean-dist 100" is refused in the
// name of --var-dist, which stands at 100 and would have to be at most 99. A changed default or
// range therefore changes messages here. Some numbers are worked out: 150 items/min at 333 mm is
// 150 * 0.333 = 49.95 m/min, and the whole speeds beside it, 49 and 50, give back 49 / 0.333 =
// 147.147 and 50 / 0.333 = 150.15 items/min.
const Refused kRefused[] = {
    // The words of the command line.
    {{"stray"}, "unexpected argument \"stray\""},
    {{"-x"}, "unexpected argument \"-x\""},
    {{"-hx"}, "unexpected argument \"-hx\""},
    {{"--frobnicate"}, "unknown option \"--frobnicate\""},
    {{"--frob=3"}, "unknown option \"--frob\""},
    {{"--"}, "unknown option \"--\""},
    {{"--=3"}, "unknown option \"--\""},
    {{"--rolls", "3", "stray"}, "unexpected argument \"stray\""},
    {{"--json", "stray"}, "unexpected argument \"stray\""},
    // The first mistake from the left is the one named.
    {{"--rolls", "0", "--frobnicate"}, "--rolls: 0 is outside 1 to 9"},
    {{"--frobnicate", "--rolls", "0"}, "unknown option \"--frobnicate\""},
    {{"--help", "--rolls", "0"}, "--rolls: 0 is outside 1 to 9"},
    {{"--rolls", "0", "--json=yes"}, "--rolls: 0 is outside 1 to 9"},
    {{"--json=yes", "--rolls", "0"}, "--json takes no value"},
    {{"--rolls", "0", "--mean-dist"}, "--rolls: 0 is outside 1 to 9"},
    // Each option once, but the lists.
    {{"--json", "--json"}, "--json: given twice; give each option once"},
    {{"-h", "--help"}, "--help: given twice; give each option once"},
    {{"--json", "--json=yes"}, "--json: given twice; give each option once"},
    {{"--rolls", "3", "--rolls=4"}, "--rolls: given twice; give each option once"},
    {{"--merge", "DIR/a.csv", "--merge", "DIR/b.csv"}, "--merge: given twice; give each option once"},
    // Flags and values.
    {{"--json=yes"}, "--json takes no value"},
    {{"--quiet="}, "--quiet takes no value"},
    {{"--help=1"}, "--help takes no value"},
    {{"--rolls"}, "--rolls needs a value"},
    {{"--rolls", "--json"}, "--rolls needs a value"},
    {{"--rolls="}, "--rolls: \"\" is not a whole number"},
    {{"--rolls", "-x"}, "--rolls: \"-x\" is not a whole number"},
    {{"--sweep-metric"}, "--sweep-metric needs a value"},
    {{"--items-csv", ""}, "--items-csv needs a file name"},
    {{"--items-csv="}, "--items-csv needs a file name"},
    {{"--speeds-csv"}, "--speeds-csv needs a value"},
    {{"--input-distances", ""}, "--input-distances needs a file name"},
    // The window's fields.
    {{"--rolls", "0"}, "--rolls: 0 is outside 1 to 9"},
    {{"--rolls=10"}, "--rolls: 10 is outside 1 to 9"},
    {{"--rolls", "3x"}, "--rolls: \"3x\" is not a whole number"},
    {{"--rolls", "99999999999999999999"}, "--rolls: \"99999999999999999999\" is too large; give 1 to 9"},
    {{"--rolls", "-99999999999999999999"}, "--rolls: \"-99999999999999999999\" is too small; give 1 to 9"},
    {{"--mean-dist", "0"}, "--mean-dist: 0 is outside 1 to 9999 mm"},
    {{"--var-dist", "300"}, "--var-dist: 300 is outside 0 to 299 mm (it must stay below --mean-dist 300)"},
    {{"--var-dist", "10000"}, "--var-dist: 10000 is outside 0 to 9998 mm"},
    {{"--mean-dist", "100"}, "--var-dist: 100 is outside 0 to 99 mm (it must stay below --mean-dist 100)"},
    {{"--in-speed", "-1"}, "--in-speed: -1 is outside 0 to 9999 m/min"},
    {{"--out-dist", "0"}, "--out-dist: 0 is outside 1 to 9999 mm"},
    {{"--out-speed", "0"}, "--out-speed: 0 is outside 1 to 9999 m/min"},
    {{"--max-vel", "100000"}, "--max-vel: 100000 is outside 0 to 99999 m/min"},
    {{"--max-acc", "100000"}, "--max-acc: 100000 is outside 0 to 99999 m/min per s"},
    {{"--time-ratio", "0"},
     "--time-ratio: 0 stops the clock, so the run would never end; give 1 to 99999 ms/s"},
    {{"--time-ratio", "100000"}, "--time-ratio: 100000 is outside 0 to 99999 ms/s"},
    {{"--space-ratio", "10000"}, "--space-ratio: 10000 is outside 1 to 9999 pix/m"},
    // The tool's own settings.
    {{"--panel-width", "59"}, "--panel-width: 59 is outside 60 to 100000 px"},
    {{"--panel-height", "2"}, "--panel-height: 2 is outside 3 to 100000 px"},
    {{"--seed", "-1"}, "--seed: -1 is outside 0 to 4294967295"},
    {{"--seed", "4294967296"}, "--seed: 4294967296 is outside 0 to 4294967295"},
    {{"--corrector", "fast"}, "--corrector: \"fast\" is none of draft, tracking"},
    {{"--profile", "square"}, "--profile: \"square\" is none of linear, triangular"},
    {{"--profile", "linear", "--sweep", "profile=linear,triangular"},
     "--sweep profile: also given as --profile; give one or the other"},
    {{"--roll-length", "0"}, "--roll-length: 0 must be above 0 and at most 10000000 mm"},
    {{"--roll-length", "1"},
     "--roll-length: no whole pixel width gives 1 mm within 1 mm at 200 pix/m and 3 rolls; the nearest are 65 mm "
     "(--panel-width 61)"},
    {{"--roll-length", "300", "--panel-width", "900"},
     "--roll-length sets the panel width; give it or --panel-width, not both"},
    // Searches.
    {{"--find-min", "max-acc=10:300"}, "--find-min needs a --target, e.g. --target within_1_mm_share>=0.99"},
    {{"--target", "within_1_mm_share>=0.99"}, "--target: there is no --find-min, --find-max or --sweep"},
    {{"--for", "rolls=2:4:1"}, "--for: there is no --find-min or --find-max"},
    {{"--find-min", "max-acc=10:300", "--target", "within_1_mm_share=0.99"},
     "--target: \"within_1_mm_share=0.99\" is not FIGURE>=VALUE or FIGURE<=VALUE"},
    {{"--find-min", "max-acc=10:300", "--target", "shares>=0.99"},
     "--target: \"shares\" is no figure a target can hold; choose one of ..."},
    {{"--find-min", "max-acc=10:300", "--find-max", "max-acc=10:300"}, "--find-max: give one of --find-min and --find-max"},
    {{"--find-min", "max-acc=300:10", "--target", "within_1_mm_share>=0.99"},
     "--find-min max-acc: FROM 300 is above TO 10"},
    {{"--find-min", "max-acc=10:300", "--target", "within_1_mm_share>=0.99", "--max-acc", "90"},
     "--find-min max-acc: also given as --max-acc; give one or the other"},
    {{"--find-min", "max-acc=10:300", "--target", "within_1_mm_share>=0.99", "--for", "max-acc=1:2:1"},
     "--for max-acc: is the setting --find-min searches"},
    {{"--find-min", "max-acc=10:300", "--target", "within_1_mm_share>=0.99", "--shard", "1/2"},
     "--shard splits a sweep; a search chooses each value from the figures of the last, so split it by its --for "
     "values instead, one command each"},
    {{"--find-min", "max-acc=10:300", "--target", "within_1_mm_share>=0.99", "--sweep", "rolls=2:3:1"},
     "--find-min cannot be combined with --sweep; give the other settings to --for"},
    {{"--find-min", "max-acc=10:300", "--target", "within_1_mm_share>=0.99", "--plot", "DIR/f.svg"},
     "--plot with --find-min draws the answers over one or two --for settings, not 0"},
    {{"--find-min", "max-acc=10:300", "--target", "within_1_mm_share>=0.99", "--for", "rolls=2:3:1", "--for",
      "var-dist=0:100:50", "--for", "out-dist=200:300:100", "--plot", "DIR/f.svg"},
     "--plot with --find-min draws the answers over one or two --for settings, not 3"},
    {{"--find-max", "seed=1:9", "--target", "within_1_mm_share>=0.99"},
     "--find-max seed: the seeds are what a search averages each value over; give their number with --seeds"},
    // Rates set a whole speed from a distance.
    {{"--in-rate", "150", "--mean-dist", "333"},
     "--in-rate: 150 items/min at 333 mm needs 49.95 m/min, and the speed is a whole number of m/min; give 147.147 "
     "(49 m/min) or 150.15 items/min (50 m/min)"},
    {{"--out-rate", "1000000"},
     "--out-rate: 1000000 items/min at 200 mm needs 200000 m/min, outside 1 to 9999 m/min; give 5 to 49995 "
     "items/min"},
    {{"--in-rate", "0"}, "--in-rate: 0 must be above 0 and at most 10000000 items/min"},
    {{"--in-rate", "150", "--in-speed", "45"}, "--in-rate sets --in-speed; give one or the other"},
    {{"--out-rate", "150", "--sweep", "out-speed=10:20:5"}, "--out-rate sets --out-speed; do not sweep it too"},
    {{"--compare", "draft"}, "--compare: name at least two correctors, e.g. draft,tracking"},
    {{"--compare", "draft,draft"}, "--compare: draft is listed twice"},
    {{"--compare", "draft,fast"}, "--compare: \"fast\" is none of draft, tracking"},
    {{"--compare", ","}, "--compare: \"\" is none of draft, tracking"},
    {{"--compare", "draft,tracking", "--corrector", "draft"},
     "--compare chooses the correctors; give it or --corrector, not both"},
    {{"--compare", "draft,tracking", "--items-csv", "DIR/i.csv"},
     "--items-csv describes one corrector's run and cannot be combined with --compare"},
    {{"--compare", "draft,tracking", "--sweep", "rolls=1:2:1"},
     "--compare cannot be combined with --sweep; sweep corrector=draft,tracking"},
    // The length of the run.
    {{"--duration", "0"}, "--duration: 0 must be above 0 and at most 10000000 s"},
    {{"--duration", "-.5"}, "--duration: -0.5 must be above 0 and at most 10000000 s"},
    {{"--duration", "ten"}, "--duration: \"ten\" is not a number"},
    {{"--duration", "nan"}, "--duration: \"nan\" is not a number"},
    {{"--duration", "inf"}, "--duration: \"inf\" is too large; give at most 10000000 s"},
    {{"--duration", "1e400"}, "--duration: \"1e400\" is too large; give at most 10000000 s"},
    {{"--items", "0"}, "--items: 0 is outside 1 to 1000000000 items"},
    {{"--warmup", "-1"}, "--warmup: -1 is outside 0 to 10000000 s"},
    {{"--duration", "5", "--warmup", "10"}, "--warmup: 10 s leaves nothing of --duration 5 s to measure"},
    {{"--warmup", "700"}, "--warmup: 700 s leaves nothing of the default --duration 600 s to measure"},
    // The input.
    {{"--input-distances", "/nonexistent/trace.txt"},
     "--input-distances: cannot read \"/nonexistent/trace.txt\": No such file or directory"},
    {{"--input-distances", "DIR/"}, "--input-distances: \"DIR/\" is a folder, not a file"},
    {{"--seeds", "0"}, "--seeds: 0 is outside 1 to 100000 seeds"},
    {{"--seeds", "100001"}, "--seeds: 100001 is outside 1 to 100000 seeds"},
    {{"--seeds", "5-3"}, "--seeds: the range \"5-3\" ends before it starts"},
    {{"--seeds", "0-100000"}, "--seeds: \"0-100000\" is more than 100000 seeds"},
    {{"--seeds", "1-x"}, "--seeds LAST: \"x\" is not a whole number"},
    {{"--seeds", "1-3", "--seed", "4"}, "--seeds FIRST-LAST: also given --seed; give one or the other"},
    {{"--seeds", "3", "--input-distances", "DIR/t.txt"},
     "--seeds repeats the random input; a trace from --input-distances has no seed"},
    {{"--seed", "4294967295", "--seeds", "2"}, "--seeds: the seeds from 4294967295 on run past 4294967295"},
    {{"--seeds", "2", "--speeds-csv", "DIR/s.csv"},
     "--speeds-csv describes a single run and cannot be combined with --seeds"},
    // Reports.
    {{"--tolerance", ""}, "--tolerance needs a value"},
    {{"--tolerance", "5,"}, "--tolerance: \"5,\" has an empty value between its commas"},
    {{"--tolerance", "1,-2"}, "--tolerance: -2 must be above 0 and at most 1000000 mm"},
    {{"--tolerance", "1,1"}, "--tolerance: 1 mm is given twice"},
    {{"--tolerance", "1", "--tolerance", "1"}, "--tolerance: 1 mm is given twice"},
    {{"--tolerance", "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17"}, "--tolerance: at most 16 tolerances"},
    {{"--sample-ms", "-1"}, "--sample-ms: -1 is outside 0 to 1000000000 ms"},
    {{"--sample-ms", "5"}, "--sample-ms: there is no --speeds-csv"},
    {{"--plot", "run.jpg"}, "--plot: \"run.jpg\" must end in .svg or .png"},
    {{"--plot", "DIR/run.png"},
     "--plot: this build of quillmere-batch has no plots: it was built without Qt Charts (on Debian install "
     "qt6-charts-dev, qt6-svg-dev and libqt6opengl6-dev, then build again)"},
    {{"--items-csv", "DIR/a.csv", "--speeds-csv", "DIR/a.csv"},
     "--speeds-csv: \"DIR/a.csv\" is also given to --items-csv"},
    // Sweeps.
    {{"--sweep", "rolls"}, "--sweep: \"rolls\" is not NAME=FROM:TO:STEP"},
    {{"--sweep", "speed=1:3:1"},
     "--sweep: \"speed\" cannot be swept; choose one of rolls, mean-dist, var-dist, in-speed, out-dist, out-speed, "
     "max-vel, max-acc, time-ratio, space-ratio, panel-width, panel-height, seed, corrector, profile"},
    {{"--sweep", "rolls=1:12:1"}, "--sweep rolls TO: 12 is outside 1 to 9"},
    {{"--sweep", "rolls=3:1:1"}, "--sweep rolls: FROM 3 is above TO 1"},
    {{"--sweep", "rolls=1:3:0"}, "--sweep rolls STEP: 0 is outside 1 to 8"},
    {{"--sweep", "rolls=1:3"}, "--sweep rolls: \"1:3\" is not FROM:TO:STEP"},
    {{"--sweep", "rolls=1,2"}, "--sweep rolls: \"1,2\" is not FROM:TO:STEP"},
    {{"--sweep", "corrector=draft,fast"}, "--sweep corrector: \"fast\" is none of draft, tracking"},
    {{"--sweep", "seed=0:200000:1"}, "--sweep: more than 100000 combinations"},
    {{"--sweep", "rolls=1:3:1", "--sweep", "rolls=1:2:1"}, "--sweep rolls: swept twice"},
    {{"--sweep", "rolls=1:3:1", "--rolls", "4"}, "--sweep rolls: also given as --rolls; give one or the other"},
    {{"--sweep", "rolls=1:3:1", "--json"}, "--json cannot be combined with --sweep, whose rows are CSV"},
    {{"--sweep", "rolls=1:3:1", "--items-csv", "DIR/i.csv"},
     "--items-csv describes a single run and cannot be combined with --sweep"},
    {{"--sweep", "seed=1:3:1", "--seeds", "2"},
     "--sweep seed: --seeds already repeats every combination over seeds; give one or the other"},
    {{"--sweep", "panel-width=900:1000:100", "--roll-length", "300"},
     "--sweep panel-width: --roll-length sets the panel width; give one or the other"},
    {{"--sweep-csv", "DIR/s.csv"}, "--sweep-csv: there is no --sweep"},
    {{"--sweep-plot", "DIR/s.svg"}, "--sweep-plot: there is no --sweep"},
    {{"--sweep-plot", "s.pdf"}, "--sweep-plot: \"s.pdf\" must end in .svg or .png"},
    {{"--sweep", "rolls=1:2:1", "--sweep", "max-vel=0:10:10", "--sweep", "max-acc=0:10:10", "--sweep-plot",
      "DIR/s.svg"},
     "--sweep-plot draws one or two swept settings, not 3"},
    {{"--sweep", "rolls=1:2:1", "--shard", "1/2", "--sweep-plot", "DIR/s.svg"},
     "--sweep-plot needs the whole grid; draw it from the merged file's run, not from --shard"},
    {{"--sweep-metric", "err_rms_mm"}, "--sweep-metric: there is no --sweep-plot"},
    {{"--sweep", "rolls=1:2:1", "--sweep-target", "0.99"}, "--sweep-target: there is no --sweep-plot"},
    {{"--sweep", "rolls=1:2:1", "--sweep-plot", "DIR/a.svg", "--sweep-target", "99%"},
     "--sweep-target: \"99%\" is not a number, >=NUMBER or <=NUMBER"},
    {{"--sweep", "rolls=1:2:1", "--sweep-plot", "DIR/a.svg", "--sweep-series", "rolls"},
     "--sweep-series draws one line per value of one of two swept settings, and there are 1"},
    {{"--sweep", "rolls=1:2:1", "--sweep", "max-acc=10:20:10", "--sweep-plot", "DIR/a.svg", "--sweep-series",
      "max-vel"},
     "--sweep-series: \"max-vel\" is not swept; choose rolls or max-acc"},
    {{"--sweep", "rolls=1:2:1", "--sweep", "max-acc=10:20:10", "--sweep-series", "rolls"},
     "--sweep-series: there is no --sweep-plot"},
    {{"--sweep-metric", "foo", "--sweep", "rolls=1:2:1", "--sweep-plot", "DIR/a.svg"},
     "--sweep-metric: \"foo\" is no figure; choose one of sim_time_s, ..."},
    {{"--jobs", "0"}, "--jobs: 0 is outside 1 to 1024 jobs"},
    {{"--jobs", "2"}, "--jobs: there is no --sweep, --seeds or --compare; a single run uses one thread"},
    {{"--shard", "0/2"}, "--shard: \"0/2\" is not K/N with 1 <= K <= N <= 1000000"},
    {{"--shard", "2/2"},
     "--shard splits a sweep; to spread seeds over machines, sweep them: --sweep seed=1:100:1"},
    {{"--merge"}, "--merge needs the shard files"},
    {{"--merge="}, "--merge needs file names, not an empty one"},
    {{"--merge", "DIR/a.csv", ""}, "--merge needs file names, not an empty one"},
    {{"--merge", "DIR/a.csv", "--rolls", "3"},
     "--merge joins finished files and takes only --sweep-csv beside it, not --rolls"},
    {{"--rolls", "3", "--merge", "DIR/a.csv"},
     "--merge joins finished files and takes only --sweep-csv beside it, not --rolls"},
    {{"--merge", "-x"}, "--merge: cannot read \"-x\": No such file or directory"},
    {{"--merge", "DIR/a.csv", "-x"}, "--merge: cannot read \"DIR/a.csv\": No such file or directory"},
    {{"--merge", "/dev/zero"}, "--merge: \"/dev/zero\" is not a regular file"},
};

// Turns the placeholder into the real folder, for arguments and expected messages alike, so that a
// message quoting a path matches what the command was given. With a folder /tmp/x, "DIR/a.csv"
// becomes "/tmp/x/a.csv", and a text without the placeholder comes back unchanged. The string is
// taken by value because it is edited in place.
std::string InDir(std::string s, const TempDir& dir) {
  // Each pass replaces the first "DIR/" left and searches again from the start, until none is
  // found. This relies on the folder's own path not containing "DIR/", since the inserted text is
  // searched too. The 4 is the length of the placeholder with its slash, which is why a slash is
  // put back after the path; a bare "DIR/" thus becomes the folder's path ending in a slash.
  for (std::size_t at; (at = s.find("DIR/")) != std::string::npos;) s.replace(at, 4, dir.path.string() + "/");
  return s;
}

// Runs each row of the table in a folder of its own and compares the status, the error text, the
// standard output and the files left behind. The checks are EXPECT, not ASSERT, so a row that
// fails does not hide the rows after it, and one run shows all messages touched by a parser
// change.
TEST(BatchOptions, EveryRefusedCommandGetsItsMessageAndStatus) {
  // To add a case, add a row to the table; the loop needs no change.
  for (const Refused& c : kRefused) {
    // Made anew for each row, so a file left by one command can neither change the outcome of the
    // next nor be blamed on it. Nothing is put into it: a row that names DIR/a.csv as input names
    // a file that does not exist, which is what the "cannot read" rows for --merge count on.
    TempDir dir;
    // A separate list, because the table is const and its placeholders have to be filled in with a
    // different folder for each row.
    std::vector<std::string> args;
    for (const std::string& a : c.args) args.push_back(InDir(a, dir));
    // The rows share the same few check lines, so a bare failure would not tell which command it
    // came from. The trace adds the arguments, with the real paths filled in, to each failure up
    // to the end of this pass of the loop.
    SCOPED_TRACE(::testing::PrintToString(args));
    // One run serves all the checks below, so the status, the texts and the folder's contents
    // belong to the same refusal.
    const CliRun r = RunCli(args);
    EXPECT_EQ(r.status, c.status);
    // Needs the same folder as the arguments above, since messages such as the one for a file
    // given to two options quote the path as it was passed.
    const std::string message = InDir(c.message, dir);
    // Taken from the program's own constant, so a new name carries over to this part by itself.
    // The row about a build without plots spells the name out in its message and would have to be
    // edited by hand.
    const std::string head = std::string(batch::kProgram) + ": ";
    // The closing line and its newlines are part of the comparison, so extra text after the
    // message fails the row just as a wrong message does.
    const std::string tail = "\nTry '" + std::string(batch::kProgram) + " --help'.\n";
    // A closing "..." marks a message that goes on with a list, such as the figures to choose
    // from, so that the row need not repeat the whole list. Only the program name and the text
    // before the dots are compared then, and the closing line is not looked at: for "choose one of
    // sim_time_s, ..." the match ends after the comma and space. The length test comes first
    // because size() is unsigned and a shorter message would make size() - 3 wrap round to a huge
    // position.
    if (message.size() > 3 && message.compare(message.size() - 3, 3, "...") == 0)
      EXPECT_EQ(r.err.substr(0, head.size() + message.size() - 3), head + message.substr(0, message.size() - 3));
    else
      EXPECT_EQ(r.err, head + message + tail);
    // A refusal goes to the error stream alone, so a script that reads the standard output, as CSV
    // or JSON, gets nothing rather than a part of a report.
    EXPECT_TRUE(r.out.empty());
    // Many rows name output files in the folder, such as --items-csv DIR/i.csv beside --compare.
    // The folder must still be empty after the run, so options have to be checked against each
    // other before an output file is created; opening files while parsing would fail here even
    // with the right message.
    EXPECT_TRUE(dir.Entries().empty());
  }
}

// Compares the three texts a user can ask for with the parser's own list of option names, so that
// an option added to the table but left out of a text is noticed. It also holds the opposite rule
// for the option that prints the manual: it is accepted alone, refused beside another option, and
// not mentioned.
TEST(BatchOptions, UsageManualAndCompletionListEveryOptionOfTheTable) {
  // All three are run before anything is checked, because the comparison below needs their outputs
  // together.
  const CliRun usage = RunCli({"--help"}), manual = RunCli({"--manual"}), completion = RunCli({"--bash-completion"});
  // Goes through pointers so that the results are not copied into the list. The error text is
  // printed with a failure, since a text that could not be produced leaves its reason there.
  for (const CliRun* r : {&usage, &manual, &completion}) EXPECT_EQ(r->status, 0) << r->err;
  // The names come from the options code and not from a list kept here, so a new option is covered
  // without editing this test. The three texts are all strings, so the compiler would not notice
  // if they were passed in another order.
  commandtest::ExpectEveryOptionInEveryText(batch::OptionNames(), usage.out, manual.out, completion.out);
  // The build's own options stand alone and are in none of the texts.
  EXPECT_EQ(RunCli({"--manual", "--quiet"}).status, batch::kExitUsage);
  // Searched with one dash, which finds "--manual" as well as a form where the two dashes do not
  // stand side by side, such as "\-\-manual". The plain word "manual" stays allowed in the texts.
  for (const CliRun* r : {&usage, &manual, &completion}) EXPECT_EQ(r->out.find("-manual"), std::string::npos);
}

// Pins the whole line, punctuation and final newline included, since scripts may read it. The
// expected text is built from the same build macros and program name that identify this build, so
// a new release needs no edit here, but a changed layout does.
TEST(BatchOptions, VersionNamesTheProgramItsVersionBuildAndCommit) {
  // Given alone, with no other option beside it, so the output holds the version line and nothing
  // else.
  const CliRun r = RunCli({"--version"});
  // Asking for the version is a success and not a refusal, so the status is 0 and the text is
  // looked for on the standard output.
  EXPECT_EQ(r.status, 0);
  // The commit is the configure's: "unknown" outside a git checkout.
  EXPECT_EQ(r.out, std::string(batch::kProgram) + " " + QUILLMERE_VERSION + " (" + QUILLMERE_BUILD_TYPE + ", commit " +
                       QUILLMERE_COMMIT + ")\n");
}

}  // namespace
