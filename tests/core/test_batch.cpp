#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "batch/cli.h"
#include "batch/number_text.h"
#include "batch/options.h"
#include "batch/parse.h"
#include "batch/report_csv.h"
#include "batch/run.h"
#include "batch/stats.h"
#include "batch/trace.h"
#include "sim/simulation.h"

namespace fs = std::filesystem;

namespace {

/// What the window's monitor and the observer seat see of a plain run.
struct WindowView : SimListener {
  std::vector<double> outputs, exits, entries;
  std::vector<std::int32_t> spacings;
  void OutputDistance(double mm) override { outputs.push_back(mm); }
  void ItemArrived(double t, std::int32_t s) override {
    entries.push_back(t);
    spacings.push_back(s);
  }
  void ItemLeft(double t, double) override { exits.push_back(t); }
};

/// The window's timer, without the window: seed, start-up, start, ticks.
WindowView TickLikeTheWindow(const SimSettings& st, std::uint32_t seed, double untilMs) {
  Simulation sim(992, 89);
  sim.Seed(seed);
  sim.StartUp(st);
  WindowView view;
  sim.Monitor = &view;
  sim.Observer = &view;
  sim.Start();
  while (sim.SimTime < untilMs) sim.Tick();
  sim.Monitor = nullptr;
  sim.Observer = nullptr;
  return view;
}

/// A scratch folder, removed with everything in it.
struct TempDir {
  fs::path path;
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "quillmere-batch-test-XXXXXX").string();
    path = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  std::string File(const std::string& name) const { return (path / name).string(); }
  std::string Write(const std::string& name, const std::string& text) const {
    std::ofstream(path / name, std::ios::binary) << text;
    return File(name);
  }
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(path)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

struct CliRun {
  int status = -1;
  std::string out, err;
};

CliRun RunCli(const std::vector<std::string>& args, batch::PlotFn plot = {}) {
  std::ostringstream out, err;
  batch::CliEnv env{out, err, false, std::move(plot), {}};
  CliRun r;
  r.status = batch::Main(args, env);
  r.out = out.str();
  r.err = err.str();
  return r;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

/// The settings under which the hand-computed traces are easy to follow: the
/// input conveyor, every driven roll and the output conveyor all at 30 m/min
/// (the plan's speed step is 0), and a speed limit of 0 that clamps every
/// correction to nothing. Items then keep whatever pitch they entered with.
batch::RunOptions StraightLine(std::vector<std::int32_t> trace) {
  batch::RunOptions o;
  o.Settings.InVel = 30;
  o.Settings.OutVel = 30;
  o.Settings.MaxVel = 0;
  o.Trace = std::move(trace);
  return o;
}

}  // namespace

// --- The batch runs the window's tick ---------------------------------------------

TEST(BatchRun, GivesTheWindowsOutputDistancesBitForBit) {
  struct Case {
    const char* what;
    SimSettings st;
    std::uint32_t seed;
  };
  SimSettings tight;
  tight.MaxAcc = 20;
  SimSettings many;
  many.NumRolls = 6;
  many.VarD = 250;
  many.TimeRatio = 333;  // a step of 16.65 ms that the clock cannot add exactly
  const Case cases[] = {{"defaults", SimSettings{}, 1}, {"acceleration-limited", tight, 7}, {"six rolls", many, 99}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    batch::RunOptions o;
    o.Settings = c.st;
    o.Seed = c.seed;
    o.DurationS = 120;
    const batch::RunResult r = batch::Run(o);
    const WindowView w = TickLikeTheWindow(c.st, c.seed, r.Sum.SimTimeS * 1000.0);

    ASSERT_GT(w.outputs.size(), 100u);
    ASSERT_EQ(r.Sum.ItemsLeft, w.outputs.size());
    ASSERT_EQ(r.Sum.ItemsEntered, w.entries.size());
    for (std::size_t i = 0; i < w.outputs.size(); ++i) {
      const batch::ItemRecord& it = r.Items.at(i);
      ASSERT_EQ(it.OutputMm, w.outputs[i]) << "item " << i + 1;
      ASSERT_EQ(it.ExitMs, w.exits[i]) << "item " << i + 1;
      ASSERT_EQ(it.InputMm, w.spacings[i]) << "item " << i + 1;
      ASSERT_EQ(it.EntryMs, w.entries[i]) << "item " << i + 1;
    }
  }
}

TEST(BatchRun, SameSeedSameResultsOtherSeedOthers) {
  const auto json = [](const std::string& seed) {
    return RunCli({"--duration", "60", "--max-acc", "20", "--seed", seed, "--json"});
  };
  const CliRun a = json("5"), b = json("5"), c = json("6");
  ASSERT_EQ(a.status, 0) << a.err;
  EXPECT_EQ(a.out, b.out);
  EXPECT_NE(a.out.substr(a.out.find("\"stopped\"")), c.out.substr(c.out.find("\"stopped\"")));
}

// --- Traces ---------------------------------------------------------------------------

// Hand computation. The step is 50 ms x 500 / 1000 = 25 ms; at 30 m/min an item
// moves 30 / 60000 x 25 m = 12.5 mm per tick. The first item enters in tick 1
// (t = 25 ms, the reset left the next arrival at 0), after that tick's step,
// and takes the first distance, 205 mm: 205 x 60 / 30 = 410 ms, due at 435 ms.
// The first tick at or after it is tick 18 (450 ms); the first item has moved
// in ticks 2 to 18, 17 x 12.5 = 212.5 mm, when the second enters at 0. The
// second takes 190 mm: 380 ms, due at 830 ms, so the third enters in tick 34
// (850 ms), after the second has moved 16 x 12.5 = 200 mm. On the straight line
// the pitches stay, so the items leave 212.5 and 200 mm apart; the last item of
// a trace has no follower and no output distance.
TEST(BatchTrace, ReplaysTheHandComputedDistances) {
  struct Case {
    std::vector<std::int32_t> trace;
    std::vector<double> entriesMs, outputsMm;
  };
  // 205 mm at 30 m/min is due 410 ms after the first item, which entered at
  // 25 ms; it enters at the next tick, 450 ms, already 15 ms (7.5 mm) along, so
  // the line carries the drawn distances. 190 mm is due 380 ms after 435 ms.
  const Case cases[] = {
      {{205}, {25, 450}, {205}},
      {{205, 190}, {25, 450, 825}, {205, 190}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.trace.size());
    const batch::RunResult r = batch::Run(StraightLine(c.trace));
    EXPECT_EQ(r.Sum.Stopped, batch::StopReason::TraceEnd);
    ASSERT_EQ(r.Items.size(), c.entriesMs.size());
    EXPECT_EQ(r.Sum.ItemsLeft, r.Items.size());
    EXPECT_EQ(r.Sum.ItemsOnLine, 0u);
    for (std::size_t i = 0; i < r.Items.size(); ++i) {
      const batch::ItemRecord& it = r.Items[i];
      EXPECT_EQ(it.EntryMs, c.entriesMs[i]) << "item " << i + 1;
      EXPECT_TRUE(it.Left);
      if (i < c.outputsMm.size()) {
        EXPECT_EQ(it.InputMm, c.trace[i]);
        EXPECT_NEAR(it.OutputMm, c.outputsMm[i], 1e-9) << "item " << i + 1;
      } else {
        EXPECT_TRUE(std::isnan(it.InputMm));
        EXPECT_TRUE(std::isnan(it.OutputMm));
        EXPECT_FALSE(it.Measured);
      }
    }
    // Every hand-over past a driven roll was sized and then clamped to nothing.
    EXPECT_EQ(r.Sum.SpeedLimited, r.Sum.Corrections);
  }
}

TEST(BatchTrace, CountsEachTouchOnceAndFindsTheSmallestPitch) {
  // 50 mm at 12.5 mm per tick is exactly 4 ticks: the pitches stay 50, 50, 300, 50.
  const batch::RunResult r = batch::Run(StraightLine({50, 50, 300, 50}));
  EXPECT_EQ(r.Sum.Touches, 3u);
  EXPECT_NEAR(r.Sum.MinDistanceMm, 50, 1e-9);
  const batch::RunResult apart = batch::Run(StraightLine({300, 300}));
  EXPECT_EQ(apart.Sum.Touches, 0u);
  EXPECT_NEAR(apart.Sum.MinDistanceMm, 300, 1e-9);
}

TEST(BatchTrace, ALineThatPassesNothingStopsAsStalled) {
  batch::RunOptions standing = StraightLine({300, 300});
  standing.Settings.InVel = 0;  // nothing ever enters
  standing.StallS = 10;
  const batch::RunResult r = batch::Run(standing);
  EXPECT_EQ(r.Sum.Stopped, batch::StopReason::Stalled);
  EXPECT_EQ(r.Sum.ItemsEntered, 0u);
  EXPECT_NEAR(r.Sum.SimTimeS, 10, 0.05);

  // At 1 pix/m the line is 990 m long, at 10 m/min a ride of over 1.5 hours:
  // arrivals alone do not count as progress, and the automatic limit waits
  // longer than the hour for such rides.
  batch::RunOptions longLine;
  longLine.Settings.SpaceRatio = 1;
  longLine.Settings.InVel = 10;
  longLine.Settings.OutVel = 10;
  longLine.Settings.MeanD = 9999;
  longLine.Settings.TimeRatio = 5000;
  longLine.Items = 2;
  longLine.StallS = 60;
  const batch::RunResult cut = batch::Run(longLine);
  EXPECT_EQ(cut.Sum.Stopped, batch::StopReason::Stalled);
  EXPECT_GT(cut.Sum.ItemsEntered, 1u);
  EXPECT_EQ(cut.Sum.ItemsLeft, 0u);
  longLine.StallS.reset();
  const batch::RunResult waited = batch::Run(longLine);
  EXPECT_EQ(waited.Sum.Stopped, batch::StopReason::Items);
  EXPECT_GT(waited.Sum.SimTimeS, 5900);
}

TEST(BatchTrace, ReadsHeaderBlankLinesAndWindowsLineEnds) {
  std::istringstream in("\xEF\xBB\xBF" "distance_mm\r\n\r\n  205 \r\n\t190\r\n\n");
  EXPECT_EQ(batch::ReadTrace(in, "t.txt"), (std::vector<std::int32_t>{205, 190}));
}

TEST(BatchTrace, BadLinesNameTheLineAndWriteNothing) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"distance_mm\n300\nabc\n", "trace.txt:3: \"abc\" is not a distance in whole mm"},
      {"300\n\n0\n", "trace.txt:3: \"0\""},
      {"300\n12.5\n", "trace.txt:2: \"12.5\""},
      {"300\n-5\n", "trace.txt:2: \"-5\""},
      {"3OO\n300\n", "trace.txt:1: \"3OO\""},  // starts like a number: a typo, not a header
      {"300\nheader\n", "trace.txt:2: \"header\""},
      {"300\n1000000\n", "trace.txt:2: \"1000000\""},
      {"distance_mm\n\n", "trace.txt: no distances in the file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TempDir dir;
    const std::string trace = dir.Write("trace.txt", c.text);
    const CliRun r = RunCli({"--input-distances", trace, "--items-csv", dir.File("items.csv")});
    EXPECT_EQ(r.status, batch::kExitUsage);
    EXPECT_NE(r.err.find(std::string(dir.path.string()) + "/" + c.message), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty());
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"trace.txt"});
  }
}

// --- Options ----------------------------------------------------------------------------

TEST(BatchCli, BadOptionsNameTheOptionAndWriteNothing) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{"--max-acc", "100000"}, "--max-acc: 100000 is outside 0 to 99999 m/min per s"},
      {{"--rolls", "0"}, "--rolls: 0 is outside 1 to 9"},
      {{"--out-speed", "0"}, "--out-speed: 0 is outside 1 to 9999 m/min"},
      {{"--rolls=10"}, "--rolls: 10 is outside 1 to 9"},
      {{"--rolls", "3x"}, "--rolls: \"3x\" is not a whole number"},
      {{"--rolls"}, "--rolls needs a value"},
      {{"--mean-dist", "0"}, "--mean-dist: 0 is outside 1 to 9999 mm"},
      {{"--var-dist", "300"}, "--var-dist: 300 is outside 0 to 299 mm (it must stay below --mean-dist 300)"},
      {{"--mean-dist", "100"}, "--var-dist: 100 is outside 0 to 99 mm"},
      {{"--time-ratio", "0"}, "--time-ratio: 0 stops the clock"},
      {{"--space-ratio", "10000"}, "--space-ratio: 10000 is outside 1 to 9999 pix/m"},
      {{"--seed", "-1"}, "--seed: -1 is outside 0 to 4294967295"},
      {{"--duration", "0"}, "--duration: 0 must be above 0 and at most 10000000 s"},
      {{"--duration", "ten"}, "--duration: \"ten\" is not a number"},
      {{"--items", "0"}, "--items: 0 is outside 1 to"},
      {{"--duration", "5", "--warmup", "10"}, "--warmup: 10 s leaves nothing of --duration 5 s"},
      {{"--tolerance", "1,-2"}, "--tolerance: -2 must be above 0"},
      {{"--plot", "run.jpg"}, "--plot: \"run.jpg\" must end in .svg or .png"},
      {{"--plot", "run.png"}, "--plot: this build of quillmere-batch has no plots"},
      {{"--json=yes"}, "--json takes no value"},
      {{"--frobnicate"}, "unknown option \"--frobnicate\""},
      {{"stray"}, "unexpected argument \"stray\""},
      {{"--jobs", "0"}, "--jobs: 0 is outside 1 to 1024"},
      {{"--sweep", "rolls=1:12:1"}, "--sweep rolls TO: 12 is outside 1 to 9"},
      {{"--sweep", "rolls=3:1:1"}, "--sweep rolls: FROM 3 is above TO 1"},
      {{"--sweep", "rolls=1:3:0"}, "--sweep rolls STEP: 0 is outside"},
      {{"--sweep", "rolls=1:3"}, "--sweep rolls: \"1:3\" is not FROM:TO:STEP"},
      {{"--sweep", "speed=1:3:1"}, "--sweep: \"speed\" cannot be swept"},
      {{"--sweep", "rolls=1:3:1", "--sweep", "rolls=1:2:1"}, "--sweep rolls: swept twice"},
      {{"--sweep", "rolls=1:3:1", "--rolls", "4"}, "--sweep rolls: also given as --rolls"},
      {{"--sweep", "rolls=1:3:1", "--json"}, "--json cannot be combined with --sweep"},
      {{"--sweep-csv", "s.csv"}, "--sweep-csv: there is no --sweep"},
      {{"--sweep", "var-dist=0:400:100"}, "--var-dist: 300 is outside 0 to 299 mm (it must stay below --mean-dist 300) "
                                          "in the sweep at var-dist=300"},
      {{"--input-distances", "/nonexistent/trace.txt"}, "--input-distances: cannot read \"/nonexistent/trace.txt\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    TempDir dir;
    std::vector<std::string> args = c.args;
    // An output that must not appear, in single runs and sweeps alike.
    const bool sweep = std::find(args.begin(), args.end(), "--sweep") != args.end();
    if (!sweep) args.insert(args.end(), {"--items-csv", dir.File("items.csv")});
    const CliRun r = RunCli(args);
    EXPECT_EQ(r.status, batch::kExitUsage);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--help"), std::string::npos);
    EXPECT_TRUE(r.out.empty());
    EXPECT_TRUE(dir.Entries().empty());
  }
}

TEST(BatchCli, HelpListsEveryOptionOfTheIssue) {
  const CliRun r = RunCli({"--help"});
  EXPECT_EQ(r.status, 0);
  for (const char* opt : {"--rolls", "--mean-dist", "--var-dist", "--in-speed", "--out-dist", "--out-speed", "--max-vel",
                          "--max-acc", "--time-ratio", "--space-ratio", "--panel-width", "--panel-height", "--duration",
                          "--items", "--warmup", "--seed", "--input-distances", "--json", "--tolerance", "--items-csv",
                          "--speeds-csv", "--sample-ms", "--plot", "--quiet", "--sweep", "--jobs", "--sweep-csv"})
    EXPECT_NE(r.out.find(opt), std::string::npos) << opt;
}

TEST(BatchCli, ALimitOf0IsNamedForWhatItMeans) {
  // A speed limit of 0 stops every correction, an acceleration limit of 0 lifts the limit.
  struct Case {
    std::vector<std::string> args;
    const char* limits;
  };
  const Case cases[] = {
      {{}, "limits 150 m/min and 90 m/min per s,"},
      {{"--max-acc", "0"}, "limits 150 m/min and no acceleration limit,"},
      {{"--max-vel", "0"}, "limits 0 m/min (no correction) and 90 m/min per s,"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--duration", "1"});
    const CliRun r = RunCli(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(c.limits), std::string::npos) << r.out;
  }
  const CliRun help = RunCli({"--help"});
  EXPECT_NE(help.out.find("0 means\n                         no correction at all"), std::string::npos);
  EXPECT_NE(help.out.find("0 means no acceleration limit"), std::string::npos);
}

TEST(BatchCli, DefaultsAreTheWindowsStartUpValues) {
  const batch::CliOptions c = batch::ParseArgs({});
  // The window starts every field with the table's initial text (the window's
  // tests check the window against the table).
  for (const FieldSpec& f : kFields) EXPECT_EQ(Value(c.Run.Settings, f.Id), f.Initial) << f.Option;
  EXPECT_EQ(c.Run.PanelWidth, 992);
  EXPECT_EQ(c.Run.PanelHeight, 89);
  EXPECT_EQ(c.Run.DurationS, 600.0);
  EXPECT_FALSE(c.Run.WarmupS);
  EXPECT_EQ(c.Run.TolerancesMm, (std::vector<double>{1, 5}));
  // A trace or an item count ends the run by itself.
  EXPECT_FALSE(batch::ParseArgs({"--items", "10"}).Run.DurationS);
  EXPECT_FALSE(batch::ParseArgs({"--input-distances", "t.txt"}).Run.DurationS);
  EXPECT_EQ(batch::ParseArgs({"--tolerance", "0.5,2", "--tolerance=10"}).Run.TolerancesMm,
            (std::vector<double>{0.5, 2, 10}));
}

// --- Outputs ------------------------------------------------------------------------------

TEST(BatchCli, WritesCompleteFilesAndNoTemporaries) {
  TempDir dir;
  const CliRun r = RunCli({"--duration", "10", "--items-csv", dir.File("items.csv"), "--speeds-csv",
                           dir.File("speeds.csv"), "--sample-ms", "1000", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"items.csv", "speeds.csv"}));

  std::istringstream items(ReadFile(dir.File("items.csv")));
  std::string line;
  std::getline(items, line);
  EXPECT_EQ(line, "item,entry_time_s,input_distance_mm,exit_time_s,output_distance_mm,error_mm,measured");
  std::getline(items, line);
  EXPECT_EQ(line.rfind("1,0.025,", 0), 0u) << line;
  std::size_t rows = 1;
  while (std::getline(items, line)) ++rows;
  EXPECT_NE(r.out.find("\"entered\": " + std::to_string(rows) + ","), std::string::npos) << r.out;

  // A row at the first tick, then at the first tick of every further second.
  std::istringstream speeds(ReadFile(dir.File("speeds.csv")));
  std::vector<std::string> lines;
  while (std::getline(speeds, line)) lines.push_back(line);
  ASSERT_EQ(lines.size(), 12u);
  EXPECT_EQ(lines.at(0), "time_s,First m/min,Roll 1 m/min,Roll 2 m/min,Roll 3 m/min,Last m/min");
  EXPECT_EQ(lines.at(1).rfind("0.025,45,", 0), 0u) << lines.at(1);
  EXPECT_EQ(lines.at(2).rfind("1,45,", 0), 0u) << lines.at(2);
  EXPECT_EQ(lines.at(11).rfind("10,45,", 0), 0u) << lines.at(11);
}

TEST(BatchCli, AFailingPlotLeavesNoFileBehind) {
  TempDir dir;
  const CliRun r = RunCli({"--duration", "5", "--items-csv", dir.File("items.csv"), "--plot", dir.File("run.png")},
                          [](const std::string& path, const std::string&, const batch::PlotRequest&) {
                            std::ofstream(path) << "half a picture";
                            throw std::runtime_error("--plot: cannot write the PNG picture");
                          });
  EXPECT_EQ(r.status, batch::kExitFailure);
  EXPECT_NE(r.err.find("cannot write the PNG picture"), std::string::npos);
  EXPECT_TRUE(dir.Entries().empty());
}

TEST(BatchRun, WarmUpAndItemCountSetWhatIsMeasured) {
  batch::RunOptions o;
  o.Items = 50;
  const batch::RunResult byItems = batch::Run(o);
  EXPECT_EQ(byItems.Sum.Stopped, batch::StopReason::Items);
  EXPECT_EQ(byItems.Sum.Output.Count, 50u);
  // By default the warm-up ends as the first item leaves; that item is not measured.
  EXPECT_FALSE(byItems.Items.at(0).Measured);
  EXPECT_TRUE(byItems.Items.at(1).Measured);
  EXPECT_DOUBLE_EQ(byItems.Sum.WarmupEndS * 1000, byItems.Items.at(0).ExitMs);

  o.Items.reset();
  o.DurationS = 60;
  o.WarmupS = 20;
  const batch::RunResult r = batch::Run(o);
  EXPECT_EQ(r.Sum.MeasuredSpanS, 40);
  std::uint64_t measured = 0;
  for (const auto& it : r.Items) {
    if (it.Left) {
      EXPECT_EQ(it.Measured, it.ExitMs > 20000) << it.ExitMs;
    }
    measured += it.Measured;
  }
  EXPECT_EQ(r.Sum.Output.Count, measured);
  // About 150 items a minute come in and go out over the 40 measured seconds.
  EXPECT_NEAR(r.Sum.ThroughputOut, 150, 15);
  EXPECT_NEAR(r.Sum.ThroughputIn, 150, 15);
}

// --- Sweeps -------------------------------------------------------------------------------

TEST(BatchSweep, SameRowsInTheSameOrderWhateverTheJobs) {
  const std::vector<std::string> base = {"--sweep", "max-acc=10:90:40", "--sweep", "rolls=2:3:1", "--duration", "30"};
  auto with = [&](const char* jobs) {
    std::vector<std::string> a = base;
    a.insert(a.end(), {"--jobs", jobs});
    return RunCli(a);
  };
  const CliRun one = with("1"), four = with("4");
  ASSERT_EQ(one.status, 0) << one.err;
  ASSERT_EQ(four.status, 0) << four.err;
  EXPECT_EQ(one.out, four.out);

  std::istringstream rows(one.out);
  std::string line;
  std::getline(rows, line);
  EXPECT_EQ(line.rfind("max-acc,rolls,stopped,", 0), 0u) << line;
  std::vector<std::string> keys;
  while (std::getline(rows, line)) keys.push_back(line.substr(0, line.find(',', line.find(',') + 1)));
  EXPECT_EQ(keys, (std::vector<std::string>{"10,2", "10,3", "50,2", "50,3", "90,2", "90,3"}));

  // A row is the single run with those settings.
  batch::RunOptions o;
  o.Settings.MaxAcc = 50;
  o.Settings.NumRolls = 3;
  o.DurationS = 30;
  std::string expected = "50,3";
  for (const std::string& v : batch::SweepValues(batch::Run(o).Sum)) expected += "," + v;
  std::istringstream again(one.out);
  std::getline(again, line);
  for (int i = 0; i < 4; ++i) std::getline(again, line);
  EXPECT_EQ(line, expected);
}

TEST(BatchSweep, WritesItsFileWhole) {
  TempDir dir;
  const CliRun r = RunCli({"--sweep", "seed=1:3:1", "--duration", "10", "--sweep-csv", dir.File("sweep.csv")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.empty());
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"sweep.csv"});
  const std::string text = ReadFile(dir.File("sweep.csv"));
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4);
}

// --- Statistics ----------------------------------------------------------------------------

TEST(BatchStats, DescribeKnownSamples) {
  const batch::SampleStats s = batch::Describe({2, 4, 4, 4, 5, 5, 7, 9});
  EXPECT_EQ(s.Count, 8u);
  EXPECT_DOUBLE_EQ(s.Mean, 5);
  EXPECT_DOUBLE_EQ(s.Std, std::sqrt(32.0 / 7.0));  // sample deviation, n - 1
  EXPECT_EQ(s.Min, 2);
  EXPECT_EQ(s.Max, 9);
  // A large offset must not eat the spread.
  const batch::SampleStats big = batch::Describe({1e9 + 1, 1e9 + 2, 1e9 + 3});
  EXPECT_DOUBLE_EQ(big.Std, 1);
  const batch::SampleStats one = batch::Describe({3});
  EXPECT_EQ(one.Std, 0);
  const batch::SampleStats none = batch::Describe({});
  EXPECT_EQ(none.Count, 0u);
  EXPECT_TRUE(std::isnan(none.Mean));
}

TEST(BatchStats, PercentilesInterpolateBetweenRanks) {
  const std::vector<double> v{1, 2, 3, 4, 5};
  EXPECT_EQ(batch::Percentile(v, 0), 1);
  EXPECT_EQ(batch::Percentile(v, 50), 3);
  EXPECT_DOUBLE_EQ(batch::Percentile(v, 95), 4.8);
  EXPECT_EQ(batch::Percentile(v, 100), 5);
  EXPECT_EQ(batch::Percentile({7}, 99), 7);
  EXPECT_TRUE(std::isnan(batch::Percentile({}, 50)));
}

TEST(BatchStats, ErrorFiguresOfAKnownSample) {
  const batch::ErrorStats e = batch::DescribeErrors({-3, 0.5, 1, -1, 4}, {1, 5, 0.1});
  EXPECT_DOUBLE_EQ(e.Rms, std::sqrt(27.25 / 5));
  EXPECT_DOUBLE_EQ(e.MeanAbs, 1.9);
  EXPECT_EQ(e.P50, 1);  // |e| sorted: 0.5 1 1 3 4
  EXPECT_DOUBLE_EQ(e.P95, 3.8);
  ASSERT_EQ(e.Within.size(), 3u);
  EXPECT_DOUBLE_EQ(e.Within[0].second, 0.6);  // the bound itself is within
  EXPECT_DOUBLE_EQ(e.Within[1].second, 1.0);
  EXPECT_DOUBLE_EQ(e.Within[2].second, 0.0);
}
