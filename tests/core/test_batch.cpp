#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <set>
#include <string>
#include <vector>

#include "analysis/histogram.h"
#include "analysis/report_csv.h"
#include "analysis/stats.h"
#include "batch/cli.h"
#include "batch/figures.h"
#include "batch/number_text.h"
#include "batch/options.h"
#include "batch/parse.h"
#include "batch/runner.h"
#include "batch/seed_stats.h"
#include "batch/sweep.h"
#include "batch/trace.h"
#include "sim/simulation.h"
#include "tests/support/batch_cli.h"

namespace fs = std::filesystem;

namespace {

/// What the window's monitor and the live statistics read of a plain run.
struct WindowView {
  std::vector<double> outputs, exits, entries;
  std::vector<std::int32_t> spacings;
  void Read(const StepEvents& e) {
    for (const StepEvents::Departure& d : e.Departures()) {
      outputs.push_back(d.DistPrevMm);
      exits.push_back(d.TimeMs);
    }
    for (const StepEvents::Arrival& a : e.Arrivals()) {
      entries.push_back(a.TimeMs);
      spacings.push_back(a.NextSpacingMm);
    }
  }
};

/// The window's timer, without the window: seed, start-up, start, ticks.
WindowView TickLikeTheWindow(const SimSettings& st, std::uint32_t seed, double untilMs) {
  Simulation sim(992, 89);
  sim.Seed(seed);
  sim.StartUp(st);
  WindowView view;
  sim.Start();
  while (sim.SimTime < untilMs) view.Read(sim.Tick());
  return view;
}

using batchtest::CliRun;
using batchtest::ReadFile;
using batchtest::RunCli;
using batchtest::TempDir;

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
  o.KeepItems = true;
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
    o.KeepItems = true;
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
  batch::TraceMarks marks;
  EXPECT_EQ(batch::ReadTrace(in, "t.txt", marks), (std::vector<std::int32_t>{205, 190}));
  EXPECT_TRUE(marks.LengthsMm.empty()) << "a trace of distances alone has no marks";
}

// Lines of one column among lines of two take no length of their own.
TEST(BatchTrace, ReadsLengthsAndMissingPlacesBesideTheDistances) {
  std::istringstream in("distance_mm,item_length_mm\n300\n250 , 82.5\n\n400,missing\n120,0\n");
  batch::TraceMarks marks;
  EXPECT_EQ(batch::ReadTrace(in, "t.txt", marks), (std::vector<std::int32_t>{300, 250, 400, 120}));
  ASSERT_EQ(marks.LengthsMm.size(), 4u);
  EXPECT_TRUE(std::isnan(marks.LengthsMm[0]));
  EXPECT_EQ(marks.LengthsMm[1], 82.5);
  EXPECT_TRUE(std::isnan(marks.LengthsMm[2]));
  EXPECT_EQ(marks.LengthsMm[3], 0);
  EXPECT_EQ(marks.Empty, (std::vector<std::uint8_t>{0, 0, 1, 0}));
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
      {"300\n300,-5\n", "trace.txt:2: \"-5\" is neither a length in mm from 0 to 1000000 nor missing"},
      {"300,70,2\n", "trace.txt:1: \"300,70,2\" has more than two columns"},
      {"300,absent\n", "trace.txt:1: \"absent\" is neither a length"},
      {"12.5,70\n", "trace.txt:1: \"12.5\" is not a distance in whole mm"},
      {"300,missing\n300,missing\n", "trace.txt: every place is missing"},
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
      {{"--warmup", "700"}, "--warmup: 700 s leaves nothing of the default --duration 600 s"},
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

TEST(BatchCli, ARunThatEndsInItsWarmUpSaysNothingWasMeasured) {
  TempDir dir;
  const std::string trace = dir.Write("trace.txt", "300\n250\n300\n");
  struct Case {
    std::vector<std::string> args;
    const char* warning;  // nullptr: the run measures and warns of no warm-up
  };
  const Case cases[] = {
      {{"--duration", "10"}, "before the line had settled"},
      {{"--input-distances", trace, "--warmup", "100"}, "before the --warmup of 100 s was over"},
      {{"--items", "5", "--warmup", "30"}, nullptr},
      {{"--input-distances", trace, "--warmup", "0"}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    std::vector<std::string> args = c.args;
    args.push_back("--json");
    const CliRun r = RunCli(args);
    EXPECT_EQ(r.status, 0) << r.err;
    if (c.warning) {
      EXPECT_NE(r.err.find(c.warning), std::string::npos) << r.err;
      EXPECT_NE(r.out.find("\"items_measured\": 0,"), std::string::npos) << r.out;
      // A warm-up the run never got past has no end to report.
      EXPECT_NE(r.out.find("\"warmup_end_s\": null,"), std::string::npos) << r.out;
    } else {
      EXPECT_EQ(r.err.find("nothing was measured"), std::string::npos) << r.err;
    }
  }
}

// The draft's counters of its own corrections mean nothing for the tracking
// corrector, which makes none: its column shows no figure, not a 0 that reads
// as a result.
TEST(BatchCli, TheDraftsCountersAreNoFigureForAnotherCorrector) {
  struct Case {
    std::vector<std::string> args;
    const char* corrections;  ///< the line of the table, whitespace folded
  };
  const Case cases[] = {
      {{"--compare", "draft,tracking"}, "corrections 936 -"},
      {{"--corrector", "tracking"}, "corrections -"},
      {{}, "corrections 936"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--duration", "300"});
    const CliRun r = RunCli(args);
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream table(r.out);
    std::string folded;
    for (std::string line; std::getline(table, line);)
      if (line.rfind("  corrections ", 0) == 0 || line.rfind("  acc_limited ", 0) == 0) {
        std::istringstream words(line);
        std::string w, f;
        while (words >> w) f += (f.empty() ? "" : " ") + w;
        folded += f + "\n";
      }
    EXPECT_NE(folded.find(std::string(c.corrections) + "\n"), std::string::npos) << folded;
  }
}

TEST(BatchCli, ALimitOf0IsNamedForWhatItMeans) {
  // A speed limit of 0 stops every correction, an acceleration limit of 0 lifts the limit.
  struct Case {
    std::vector<std::string> args;
    const char* limits;
  };
  const Case cases[] = {
      {{}, "max_vel_m_min                      150\n  max_acc_m_min_s                     90\n"},
      {{"--max-acc", "0"}, "max_acc_m_min_s                      0  (no acceleration limit)\n"},
      {{"--max-vel", "0"}, "max_vel_m_min                        0  (no correction)\n"},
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
  // The window's designed start-up texts, written out here rather than read
  // from the field table, so a wrong initial value in the table shows.
  const std::pair<FieldId, int> startUp[] = {
      {FieldId::NumRolls, 3}, {FieldId::MeanD, 300}, {FieldId::VarD, 100},     {FieldId::InVel, 45},
      {FieldId::OutDist, 200}, {FieldId::OutVel, 30}, {FieldId::MaxVel, 150},  {FieldId::MaxAcc, 90},
      {FieldId::TimeRatio, 500}, {FieldId::SpaceRatio, 200}};
  for (const auto& [id, value] : startUp) EXPECT_EQ(Value(c.Run.Settings, id), value) << static_cast<int>(id);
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
  EXPECT_NE(r.out.find("\"items_entered\": " + std::to_string(rows) + ","), std::string::npos) << r.out;

  // A row at the first tick, then at the first tick of every further second.
  std::istringstream speeds(ReadFile(dir.File("speeds.csv")));
  std::vector<std::string> lines;
  while (std::getline(speeds, line)) lines.push_back(line);
  ASSERT_EQ(lines.size(), 12u);
  EXPECT_EQ(lines.at(0), "time_s,first_speed_m_min,roll_1_speed_m_min,roll_2_speed_m_min,roll_3_speed_m_min,"
                        "last_speed_m_min");
  EXPECT_EQ(lines.at(1).rfind("0.025,45,", 0), 0u) << lines.at(1);
  EXPECT_EQ(lines.at(2).rfind("1,45,", 0), 0u) << lines.at(2);
  EXPECT_EQ(lines.at(11).rfind("10,45,", 0), 0u) << lines.at(11);
}

TEST(BatchCli, AFailingPlotLeavesNoFileBehind) {
  TempDir dir;
  const CliRun r = RunCli({"--duration", "5", "--items-csv", dir.File("items.csv"), "--plot", dir.File("run.png")},
                          [](const std::string&, const batch::PlotRequest&) -> std::string {
                            throw std::runtime_error("--plot: cannot write the PNG picture");
                          });
  EXPECT_EQ(r.status, batch::kExitFailure);
  EXPECT_NE(r.err.find("cannot write the PNG picture"), std::string::npos);
  EXPECT_TRUE(dir.Entries().empty());
}

TEST(BatchRun, WarmUpAndItemCountSetWhatIsMeasured) {
  batch::RunOptions o;
  o.Items = 50;
  o.KeepItems = true;
  const batch::RunResult byItems = batch::Run(o);
  EXPECT_EQ(byItems.Sum.Stopped, batch::StopReason::Items);
  EXPECT_EQ(byItems.Sum.Output.Count, 50u);

  // By default the warm-up ends as ten line-fulls have left: the items that had
  // entered before the first exit are the line-full (an arrival in the tick of
  // the exit comes after it); the item that ends the warm-up is not measured,
  // its follower is.
  std::size_t lineFull = 0;
  for (const auto& it : byItems.Items) lineFull += it.EntryMs < byItems.Items.at(0).ExitMs;
  ASSERT_GT(lineFull, 10u);
  const std::size_t last = batch::kWarmupLineFulls * lineFull - 1;
  EXPECT_DOUBLE_EQ(byItems.Sum.WarmupEndS * 1000, byItems.Items.at(last).ExitMs);
  EXPECT_FALSE(byItems.Items.at(last).Measured);
  EXPECT_TRUE(byItems.Items.at(last + 1).Measured);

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

// At the start-up settings the roll speeds need a while to find their level:
// over many seeds Roll 1's mean speed climbs from about 43 to about 58 m/min in
// the first three minutes, and the share within 1 mm falls from nearly all
// items to about 93 %. The default warm-up has to cover that climb; ending at
// the first exit, as it once did, measured the transient.
TEST(BatchRun, DefaultWarmUpWaitsUntilTheRollsHaveSettled) {
  constexpr int kSeeds = 16;
  constexpr double kBinS = 30, kRunS = 600, kLateS = 300;
  std::vector<double> sum(static_cast<std::size_t>(kRunS / kBinS) + 1, 0.0), ticks(sum.size(), 0.0);
  double latestWarmupEnd = 0, earliestWarmupEnd = kRunS;
  for (std::uint32_t seed = 1; seed <= kSeeds; ++seed) {
    batch::RunOptions o;
    o.Seed = seed;
    o.DurationS = kRunS;
    const batch::RunResult r = batch::Run(o, [&](double t, const std::vector<double>& v, const std::vector<std::string>&) {
      const auto bin = static_cast<std::size_t>(t / 1000.0 / kBinS);
      sum.at(bin) += v.at(1);  // Roll 1
      ticks.at(bin) += 1;
    });
    latestWarmupEnd = std::max(latestWarmupEnd, r.Sum.WarmupEndS);
    earliestWarmupEnd = std::min(earliestWarmupEnd, r.Sum.WarmupEndS);
  }
  double late = 0, lateTicks = 0;
  for (std::size_t b = static_cast<std::size_t>(kLateS / kBinS); b < sum.size(); ++b) {
    late += sum[b];
    lateTicks += ticks[b];
  }
  late /= lateTicks;
  // The end of the last bin whose mean is more than 10 % off the late level.
  double settledS = 0;
  for (std::size_t b = 0; b < static_cast<std::size_t>(kLateS / kBinS); ++b)
    if (std::fabs(sum[b] / ticks[b] - late) > 0.1 * late) settledS = static_cast<double>(b + 1) * kBinS;
  SCOPED_TRACE("settled after " + std::to_string(settledS) + " s, warm-up " + std::to_string(earliestWarmupEnd) +
               " to " + std::to_string(latestWarmupEnd) + " s");
  EXPECT_GE(settledS, 60);  // a real transient, far beyond the first exit at 8 s
  EXPECT_LE(settledS, 240);
  // No seed starts measuring more than a bin before the line has settled, and
  // none waits needlessly long.
  EXPECT_GE(earliestWarmupEnd, settledS - kBinS);
  EXPECT_LE(latestWarmupEnd, 2 * settledS);
}

// --- Sweeps -------------------------------------------------------------------------------

namespace {

/// A CSV text as its header and rows of fields; quoted fields are unquoted.
struct Csv {
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;
  std::size_t Column(const std::string& name) const {
    const auto it = std::find(header.begin(), header.end(), name);
    EXPECT_NE(it, header.end()) << name;
    return static_cast<std::size_t>(it - header.begin());
  }
  const std::string& At(std::size_t row, const std::string& name) const { return rows.at(row).at(Column(name)); }
};

Csv ParseCsv(const std::string& text) {
  Csv csv;
  std::istringstream in(text);
  std::string line;
  bool first = true;
  while (std::getline(in, line)) {
    std::vector<std::string> fields{""};
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
      const char c = line[i];
      if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        fields.back() += '"';
        ++i;
      } else if (c == '"') {
        quoted = !quoted;
      } else if (c == ',' && !quoted) {
        fields.emplace_back();
      } else {
        fields.back() += c;
      }
    }
    if (first)
      csv.header = fields;
    else
      csv.rows.push_back(fields);
    first = false;
  }
  return csv;
}

}  // namespace

// The file is the same whatever the threads, also where runs of very unequal
// length are started longest first, out of the grid's order.
TEST(BatchSweep, SameFileWhateverTheJobs) {
  struct Case {
    const char* what;
    std::vector<std::string> grid;
    std::vector<const char*> jobs;
    std::size_t rows;
  };
  const Case cases[] = {
      {"two settings", {"--sweep", "max-acc=10:90:40", "--sweep", "rolls=2:3:1", "--duration", "120", "--warmup", "20"},
       {"1", "4"}, 6},
      {"runs of unequal length, with seeds",
       {"--sweep", "corrector=draft,tracking", "--sweep", "rolls=1:9:4", "--sweep", "max-acc=10:90:40", "--seeds", "2",
        "--duration", "40", "--warmup", "5"},
       {"1", "3", "15"}, 18},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> files;
    for (const char* jobs : c.jobs) {
      std::vector<std::string> a = c.grid;
      a.insert(a.end(), {"--jobs", jobs});
      const CliRun r = RunCli(a);
      ASSERT_EQ(r.status, 0) << r.err;
      files.push_back(r.out);
    }
    for (std::size_t i = 1; i < files.size(); ++i) EXPECT_EQ(files[0], files[i]) << c.jobs[i] << " jobs";
    EXPECT_EQ(ParseCsv(files[0]).rows.size(), c.rows);
  }
}

TEST(BatchSweep, RowsInTheGridsOrderAreTheSingleRuns) {
  const CliRun one = RunCli({"--sweep", "max-acc=10:90:40", "--sweep", "rolls=2:3:1", "--duration", "120", "--warmup",
                             "20", "--jobs", "4"});
  ASSERT_EQ(one.status, 0) << one.err;

  const Csv csv = ParseCsv(one.out);
  EXPECT_EQ(csv.header.front(), "combination");
  ASSERT_EQ(csv.rows.size(), 6u);
  std::vector<std::string> keys;
  for (std::size_t i = 0; i < csv.rows.size(); ++i)
    keys.push_back(csv.At(i, "combination") + ":" + csv.At(i, "max_acc_m_min_s") + "," + csv.At(i, "rolls"));
  EXPECT_EQ(keys, (std::vector<std::string>{"1:10,2", "2:10,3", "3:50,2", "4:50,3", "5:90,2", "6:90,3"}));

  // A row is the single run with those settings, under the same names.
  const CliRun single = RunCli({"--max-acc", "50", "--rolls", "3", "--duration", "120", "--warmup", "20", "--json"});
  ASSERT_EQ(single.status, 0) << single.err;
  for (const char* name : {"err_rms_mm", "within_1_mm_share", "items_measured", "driven_max_speed_m_min", "stopped"}) {
    const std::string key = std::string("\"") + name + "\": ";
    const auto at = single.out.find(key);
    ASSERT_NE(at, std::string::npos) << name;
    std::string value = single.out.substr(at + key.size(), single.out.find_first_of(",\n}", at) - at - key.size());
    if (value.front() == '"') value = value.substr(1, value.size() - 2);
    EXPECT_EQ(csv.At(3, name), value) << name;
  }
}

// The order of the runs rests on the estimate: each setting that lengthens a
// run must raise it.
TEST(BatchSweep, RunCostGrowsWithWhatLengthensARun) {
  const auto with = [](auto change) {
    batch::RunOptions o;
    o.DurationS = 600.0;
    change(o);
    return batch::RunCost(o);
  };
  const double base = with([](batch::RunOptions&) {});
  struct Case {
    const char* what;
    double cost;
  } cases[] = {
      {"longer", with([](batch::RunOptions& o) { o.DurationS = 3600.0; })},
      {"more rolls", with([](batch::RunOptions& o) { o.Settings.NumRolls = 9; })},
      {"closer items", with([](batch::RunOptions& o) { o.Settings.MeanD = 100; })},
      {"tracking", with([](batch::RunOptions& o) { o.Settings.Corrector = CorrectorKind::Tracking; })},
      {"shorter ticks", with([](batch::RunOptions& o) { o.Settings.TimeRatio = 100; })},
      {"a physical line's drives", with([](batch::RunOptions& o) { o.Line = LineDescription{}; })},
      {"a physical line's shorter cycle", with([](batch::RunOptions& o) {
         o.Line = LineDescription{};
         o.Line->CycleMs = 5;
       })},
      {"items beyond the duration", with([](batch::RunOptions& o) {
         o.DurationS.reset();
         o.Items = 100000;
       })},
  };
  EXPECT_GT(base, 0.0);
  for (const Case& c : cases) EXPECT_GT(c.cost, base) << c.what;
  // A count reached before the duration ends the run sooner.
  EXPECT_LT(with([](batch::RunOptions& o) { o.Items = 10; }), base);
}

// The costliest run starts first; once a run of a kind has finished, that
// kind's estimates are scaled by what it took, so a corrector much slower than
// its estimate goes before the other's runs that it would follow by the
// estimates alone.
TEST(BatchSweep, TheQueueStartsTheCostliestAndLearnsEachKindsCost) {
  const auto run = [](CorrectorKind k, double durationS) {
    batch::RunOptions o;
    o.Settings.Corrector = k;
    o.DurationS = durationS;
    return o;
  };
  const std::vector<batch::RunOptions> runs = {run(CorrectorKind::Tracking, 60), run(CorrectorKind::Draft, 3600),
                                               run(CorrectorKind::Draft, 1800), run(CorrectorKind::Tracking, 30),
                                               run(CorrectorKind::Draft, 300)};
  std::vector<double> cost;
  for (const batch::RunOptions& r : runs) cost.push_back(batch::RunCost(r));
  // The fixture: by the estimates the draft's runs come first, the shortest of them before the shorter tracking run.
  ASSERT_GT(cost[2], cost[0]);
  ASSERT_GT(cost[4], cost[3]);
  ASSERT_GT(cost[0], cost[4]);
  struct Case {
    const char* what;
    double trackingPerUnit;  ///< CPU s per unit of estimate the first tracking run takes; 0: it has not finished
    std::vector<std::size_t> order;
  };
  const Case cases[] = {
      {"by the estimates", 0, {1, 2, 0, 4, 3}},
      {"tracking a thousand times its estimate", 1e-6, {1, 2, 0, 3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    batch::RunQueue q(runs);
    std::vector<std::size_t> order;
    for (std::optional<std::size_t> i = q.Next(); i; i = q.Next()) {
      order.push_back(*i);
      if (runs[*i].Settings.Corrector == CorrectorKind::Draft) q.Finished(*i, cost[*i] * 1e-9);
      if (*i == 0 && c.trackingPerUnit > 0) q.Finished(*i, cost[*i] * c.trackingPerUnit);
    }
    EXPECT_EQ(order, c.order);
  }
}

// A caller that draws no progress (a benchmark, a library user) gets every run
// too, each the single run with its options, with the CPU time it took.
TEST(BatchSweep, EveryRunIsRunWithOrWithoutAProgressCallback) {
  batch::RunOptions o;
  o.DurationS = 30.0;
  o.WarmupS = 5.0;
  o.Settings.MeanD = 150;
  const std::vector<batch::RunOptions> runs = batch::SeedRuns(o, 7);
  std::vector<std::uint64_t> left;
  for (const batch::RunOptions& r : runs) left.push_back(batch::Run(r).Sum.ItemsLeft);
  for (const bool withProgress : {false, true}) {
    SCOPED_TRACE(withProgress ? "with a progress callback" : "without one");
    std::size_t last = 0;
    const std::vector<batch::RunOutcome> out =
        withProgress ? batch::RunAll(runs, 3, [&last](std::size_t finished) { last = finished; })
                     : batch::RunAll(runs, 3);
    ASSERT_EQ(out.size(), runs.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
      EXPECT_EQ(out[i].Error, "") << i;
      EXPECT_EQ(out[i].Sum.SimTimeS, 30.0) << i;
      EXPECT_EQ(out[i].Sum.ItemsLeft, left[i]) << i;
      EXPECT_GT(out[i].CpuS, 0.0) << i;
    }
    if (withProgress) {
      EXPECT_EQ(last, runs.size());
    }
  }
}

// The nominal profile is a setting like the others once chosen: a sweep over
// it names it in its header and every row, and a row is the single run with
// that profile. A run that does not choose it names no profile at all, as
// before it could be chosen.
TEST(BatchSweep, TheProfileIsNamedOnceChosenAndReachesTheRun) {
  const std::vector<std::string> common = {"--duration", "400", "--warmup", "100"};
  auto with = [&](std::vector<std::string> a) {
    a.insert(a.end(), common.begin(), common.end());
    const CliRun r = RunCli(a);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  };
  const Csv csv = ParseCsv(with({"--sweep", "profile=linear,triangular"}));
  ASSERT_EQ(csv.rows.size(), 2u);
  for (const auto& row : csv.rows) EXPECT_EQ(row.size(), csv.header.size());
  EXPECT_EQ(csv.At(0, "profile"), "linear");
  EXPECT_EQ(csv.At(1, "profile"), "triangular");
  for (std::size_t i = 0; i < 2; ++i) {
    const std::string json = with({"--profile", csv.At(i, "profile"), "--json"});
    EXPECT_NE(json.find("\"profile\": \"" + csv.At(i, "profile") + "\""), std::string::npos);
    for (const char* name : {"items_measured", "err_rms_mm", "overtakes"}) {
      const std::string key = std::string("\"") + name + "\": ";
      const auto at = json.find(key);
      ASSERT_NE(at, std::string::npos) << name;
      EXPECT_EQ(csv.At(i, name), json.substr(at + key.size(), json.find_first_of(",\n}", at) - at - key.size()))
          << name << " " << csv.At(i, "profile");
    }
  }
  // The triangular plan moves the items otherwise than the linear one.
  EXPECT_NE(csv.At(0, "err_rms_mm"), csv.At(1, "err_rms_mm"));
  for (const std::vector<std::string>& plain : {std::vector<std::string>{"--json"}, std::vector<std::string>{}})
    EXPECT_EQ(with(plain).find("profile"), std::string::npos);
  EXPECT_EQ(ParseCsv(with({"--sweep", "rolls=2:3:1"})).header,
            [&] {
              std::vector<std::string> h = csv.header;
              h.erase(std::find(h.begin(), h.end(), "profile"));
              return h;
            }())
      << "a sweep that does not choose the profile has the columns it always had";
}

TEST(BatchSweep, ACombinationOutsideTheBoundsKeepsTheOtherRows) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> status;  ///< per row
  };
  const Case cases[] = {
      {{"--sweep", "var-dist=0:400:100"}, {"ok", "ok", "ok", "skipped", "skipped"}},
      {{"--sweep", "mean-dist=100:300:200", "--sweep", "var-dist=50:150:100"}, {"ok", "skipped", "ok", "ok"}},
      {{"--sweep", "var-dist=0:100:100"}, {"ok", "ok"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.at(1));
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--duration", "100", "--warmup", "20"});
    const CliRun r = RunCli(args);
    const bool anySkipped = std::count(c.status.begin(), c.status.end(), "skipped") > 0;
    EXPECT_EQ(r.status, anySkipped ? batch::kExitSkipped : batch::kExitOk) << r.err;
    if (anySkipped) {
      EXPECT_NE(r.err.find("have no figures"), std::string::npos) << r.err;
    }
    const Csv csv = ParseCsv(r.out);
    ASSERT_EQ(csv.rows.size(), c.status.size());
    for (std::size_t i = 0; i < csv.rows.size(); ++i) {
      EXPECT_EQ(csv.rows[i].size(), csv.header.size());
      EXPECT_EQ(csv.At(i, "status"), c.status[i]);
      // Every row carries every setting, swept or not.
      EXPECT_EQ(csv.At(i, "max_acc_m_min_s"), "90");
      EXPECT_EQ(csv.At(i, "duration_s"), "100");
      EXPECT_EQ(csv.At(i, "warmup_s"), "20");
      EXPECT_FALSE(csv.At(i, "mean_dist_mm").empty());
      if (c.status[i] == "ok") {
        EXPECT_TRUE(csv.At(i, "skip_reason").empty());
        EXPECT_FALSE(csv.At(i, "err_rms_mm").empty());
      } else {
        EXPECT_NE(csv.At(i, "skip_reason").find("--var-dist: " + csv.At(i, "var_dist_mm") + " is outside"),
                  std::string::npos)
            << csv.At(i, "skip_reason");
        EXPECT_TRUE(csv.At(i, "err_rms_mm").empty());
        EXPECT_TRUE(csv.At(i, "stopped").empty());
      }
    }
  }
}

TEST(BatchSweep, MergedShardsAreTheWholeSweepByteForByte) {
  struct Case {
    std::vector<std::string> args;
    int parts;
  };
  const Case cases[] = {
      {{"--sweep", "max-acc=10:90:40", "--sweep", "var-dist=100:300:100"}, 4},  // with skipped rows
      {{"--sweep", "rolls=1:3:1", "--seeds", "2"}, 2},
      {{"--sweep", "seed=1:5:1"}, 7},  // more parts than combinations
      // A physical line's rows with its drives' columns.
      {{"--grip", "0.3", "--roll-max-acc", "300", "--sweep", "max-acc=60:90:30", "--sweep", "rolls=2:3:1"}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.at(1));
    TempDir dir;
    std::vector<std::string> base = c.args;
    base.insert(base.end(), {"--duration", "100"});
    std::vector<std::string> whole = base;
    whole.insert(whole.end(), {"--sweep-csv", dir.File("whole.csv")});
    const CliRun all = RunCli(whole);
    ASSERT_NE(all.status, batch::kExitUsage) << all.err;
    std::vector<std::string> merge{"--merge"};
    for (int k = c.parts; k >= 1; --k) {
      const std::string part = dir.File("part" + std::to_string(k) + ".csv");
      std::vector<std::string> a = base;
      a.insert(a.end(), {"--shard", std::to_string(k) + "/" + std::to_string(c.parts), "--sweep-csv", part});
      const CliRun r = RunCli(a);
      ASSERT_NE(r.status, batch::kExitUsage) << r.err;
      merge.push_back(part);
    }
    merge.insert(merge.end(), {"--sweep-csv", dir.File("merged.csv")});
    const CliRun m = RunCli(merge);
    EXPECT_EQ(m.status, all.status) << m.err;
    EXPECT_EQ(ReadFile(dir.File("merged.csv")), ReadFile(dir.File("whole.csv")));
  }
  const CliRun gap = RunCli({"--merge", "/nonexistent/part1.csv"});
  EXPECT_EQ(gap.status, batch::kExitUsage);
  EXPECT_NE(gap.err.find("--merge: cannot read \"/nonexistent/part1.csv\""), std::string::npos) << gap.err;
}

TEST(BatchSweep, MergeRefusesAFileAboveItsCap) {
  TempDir dir;
  const std::string part = dir.File("part.csv");
  std::ofstream(part) << "seed,status\n1,ok\n";
  struct Case {
    std::uint64_t cap;
    bool refused;
  };
  for (const Case c : {Case{17, false}, Case{16, true}}) {
    SCOPED_TRACE(c.cap);
    std::ostringstream out, err;
    batch::CliEnv env{out, err, 0, {}, {}, {}, -1};
    env.MergeMaxBytes = c.cap;
    const int status = batch::Main({"--merge", part}, env);
    const std::string tooLarge = "--merge: \"" + part + "\" is larger than 16 bytes, too large for a shard";
    if (c.refused) {
      EXPECT_EQ(status, batch::kExitUsage);
      EXPECT_NE(err.str().find(tooLarge), std::string::npos) << err.str();
      EXPECT_TRUE(out.str().empty());
    } else {
      EXPECT_EQ(err.str().find("too large"), std::string::npos) << err.str();
    }
  }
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

TEST(BatchSweep, ThePictureGetsTheFigureOfEveryCombination) {
  batch::SweepPicture seen;
  const auto draw = [&](const std::string& format, const batch::SweepPicture& pic) -> std::string {
    EXPECT_EQ(format, "svg");
    seen = pic;
    return "<svg/>";
  };
  TempDir dir;
  const std::vector<std::string> args = {"--sweep",        "var-dist=100:300:100", "--seeds", "2",
                                         "--duration",     "100",                  "--warmup", "20",
                                         "--sweep-metric", "err_rms_mm",           "--sweep-plot", dir.File("sweep.svg"),
                                         "--sweep-target", "<=3"};
  std::vector<std::string> withCsv = args;
  withCsv.insert(withCsv.end(), {"--sweep-csv", dir.File("sweep.csv")});
  const CliRun r = RunCli(withCsv, {}, draw);
  EXPECT_EQ(r.status, batch::kExitSkipped) << r.err;
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"sweep.csv", "sweep.svg"}));
  EXPECT_TRUE(r.out.empty());
  const Csv csv = ParseCsv(ReadFile(dir.File("sweep.csv")));
  EXPECT_EQ(seen.Target, 3.0);
  EXPECT_FALSE(seen.TargetAtLeast);
  EXPECT_EQ(seen.MetricTitle, "RMS output error, mean over 2 seeds (mm)");
  EXPECT_EQ(seen.AxisTitles, std::vector<std::string>{"Maximum input variation (mm)"});
  // Without a file for the rows the terminal gets the figure per combination, not the rows.
  const CliRun glance = RunCli(args, {}, draw);
  EXPECT_EQ(glance.status, batch::kExitSkipped) << glance.err;
  EXPECT_EQ(glance.out.find("combination,"), std::string::npos) << glance.out;
  EXPECT_EQ(std::count(glance.out.begin(), glance.out.end(), '\n'), 5) << glance.out;
  EXPECT_NE(glance.out.find("mean err_rms_mm; * meets the target <= 3 by its 95 % bound"), std::string::npos)
      << glance.out;
  EXPECT_NE(glance.out.find("no figure"), std::string::npos) << glance.out;
  // The target the rows are marked against is the picture's, and its figure the one drawn.
  const CliRun marked = RunCli({"--sweep", "var-dist=100:200:100", "--duration", "100", "--warmup", "20", "--target",
                                "err_rms_mm<=2.5", "--sweep-plot", dir.File("marked.svg"), "--sweep-csv",
                                dir.File("marked.csv")},
                               {}, [&](const std::string&, const batch::SweepPicture& pic) -> std::string {
                                 EXPECT_EQ(pic.Metric, "err_rms_mm");
                                 EXPECT_EQ(pic.Target, 2.5);
                                 EXPECT_FALSE(pic.TargetAtLeast);
                                 return "<svg/>";
                               });
  EXPECT_EQ(marked.status, 0) << marked.err;
  EXPECT_EQ(seen.Metric, "err_rms_mm");
  EXPECT_EQ(seen.Axes, std::vector<std::string>{"var_dist_mm"});
  ASSERT_EQ(seen.Value.size(), 3u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_NEAR(seen.Value[i], std::stod(csv.At(i, "mean_err_rms_mm")), 1e-6);
    EXPECT_NEAR(seen.Low[i], std::stod(csv.At(i, "ci95_low_err_rms_mm")), 1e-6);
    EXPECT_NEAR(seen.High[i], std::stod(csv.At(i, "ci95_high_err_rms_mm")), 1e-6);
  }
  EXPECT_TRUE(std::isnan(seen.Value[2]));  // 300 is not below the mean: skipped

  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case bad[] = {
      {{"--sweep-plot", "s.png"}, "--sweep-plot: there is no --sweep"},
      {{"--sweep", "rolls=1:2:1", "--sweep", "max-acc=1:2:1", "--sweep", "seed=1:2:1", "--sweep-plot", "s.png"},
       "--sweep-plot draws one or two swept settings, not 3"},
      {{"--sweep", "rolls=1:2:1", "--sweep-plot", "s.jpg"}, "must end in .svg or .png"},
      {{"--sweep", "rolls=1:2:1", "--sweep-plot", "s.png", "--sweep-metric", "speed"}, "\"speed\" is no figure"},
      {{"--sweep", "rolls=1:2:1", "--sweep-plot", "s.png", "--shard", "1/2"}, "--sweep-plot needs the whole grid"},
      {{"--sweep", "rolls=1:2:1", "--sweep-plot", "s.png"}, "--sweep-plot: this build of quillmere-batch has no plots"},
  };
  for (const Case& c : bad) {
    const CliRun b = RunCli(c.args);
    EXPECT_EQ(b.status, batch::kExitUsage);
    EXPECT_NE(b.err.find(c.message), std::string::npos) << b.err;
  }
}

// --- Names ---------------------------------------------------------------------------------

namespace {

/// The figure names of a table: the first word of every line indented by two
/// spaces, up to the per-roll table.
std::vector<std::string> TableNames(const std::string& table) {
  std::vector<std::string> names;
  std::istringstream in(table);
  std::string line;
  while (std::getline(in, line) && line.rfind("Every roll", 0) != 0) {
    if (line.rfind("  ", 0) != 0 || line.size() < 3 || line[2] == ' ') continue;
    names.push_back(line.substr(2, line.find(' ', 2) - 2));
  }
  return names;
}

/// The keys of the JSON object under `section` ("settings", "figures"), in order.
std::vector<std::string> JsonKeys(const std::string& json, const std::string& section) {
  std::vector<std::string> keys;
  auto at = json.find("\"" + section + "\": {");
  EXPECT_NE(at, std::string::npos) << section;
  const auto end = json.find('}', at);
  at = json.find('{', at) + 1;
  while (true) {
    const auto q = json.find('"', at);
    if (q == std::string::npos || q > end) break;
    const auto e = json.find('"', q + 1);
    keys.push_back(json.substr(q + 1, e - q - 1));
    // Past the value: a text value is the only one with quotes.
    const auto colon = json.find(':', e);
    at = json.find_first_of(",}", json[colon + 2] == '"' ? json.find('"', colon + 3) + 1 : colon);
    if (at == std::string::npos || at >= end) break;
  }
  return keys;
}

/// The value of the table's line for `name`.
std::string TableValue(const std::string& table, const std::string& name) {
  const auto at = table.find("\n  " + name + " ");
  if (at == std::string::npos) return "";
  std::istringstream line(table.substr(at + 3 + name.size(), table.find('\n', at + 1) - at - 3 - name.size()));
  std::string value;
  line >> value;
  return value;
}

std::vector<std::string> Slice(const std::vector<std::string>& v, std::size_t from, std::size_t to) {
  return {v.begin() + static_cast<std::ptrdiff_t>(from), v.begin() + static_cast<std::ptrdiff_t>(to)};
}

}  // namespace

// The designed line, and a physical line with every figure of its items as
// bodies: contacts, drawn lengths, missing places and flights.
TEST(BatchNames, OneNameForEveryFigureInTableJsonAndSweepFile) {
  const std::vector<std::string> designed = {"--duration", "120", "--tolerance", "0.5,2"};
  std::vector<std::string> physical = designed;
  physical.insert(physical.end(), {"--cycle-ms", "25", "--item-length", "40:100", "--missing-share", "0.05",
                                   "--flight-pitch", "200"});
  for (const std::vector<std::string>& run : {designed, physical}) {
    SCOPED_TRACE(run == designed ? "designed line" : "physical line");
    std::vector<std::string> a = run;
    const CliRun table = RunCli(a);
    a.push_back("--json");
    const CliRun json = RunCli(a);
    a = run;
    a.insert(a.end(), {"--sweep", "max-acc=90:90:1"});
    const CliRun sweep = RunCli(a);
    ASSERT_EQ(table.status, 0) << table.err;
    ASSERT_EQ(json.status, 0) << json.err;
    ASSERT_EQ(sweep.status, 0) << sweep.err;

    const std::vector<std::string> settings = JsonKeys(json.out, "settings"), figures = JsonKeys(json.out, "figures");
    std::vector<std::string> both = settings;
    both.insert(both.end(), figures.begin(), figures.end());
    EXPECT_EQ(TableNames(table.out), both);
    const std::vector<std::string> header = ParseCsv(sweep.out).header;
    ASSERT_EQ(header.size(), 3 + both.size());
    EXPECT_EQ(header.at(0), "combination");
    EXPECT_EQ(Slice(header, 1, 1 + settings.size()), settings);
    EXPECT_EQ(header.at(1 + settings.size()), "status");
    EXPECT_EQ(header.at(2 + settings.size()), "skip_reason");
    EXPECT_EQ(Slice(header, 3 + settings.size(), header.size()), figures);
    EXPECT_NE(std::find(figures.begin(), figures.end(), "within_0p5_mm_share"), figures.end());

    // Over seeds: the table shows each figure once, the files STATISTIC_FIGURE.
    a = run;
    a.insert(a.end(), {"--seeds", "2", "--json"});
    const CliRun seedsJson = RunCli(a);
    a.pop_back();
    const CliRun seedsTable = RunCli(a);
    a.insert(a.end(), {"--sweep", "max-acc=90:90:1"});
    const CliRun seedsSweep = RunCli(a);
    ASSERT_EQ(seedsSweep.status, 0) << seedsSweep.err;
    std::vector<std::string> expanded;
    for (const std::string& f : figures) {
      if (f == "stopped" || f == "feasibility" || f == "feasibility_reason") {
        expanded.push_back(f);
        continue;
      }
      if (f == "any_backwards") {
        expanded.push_back(batch::SeedCountName(f));
        continue;
      }
      for (const char* stat : batch::kSeedStats) expanded.push_back(std::string(stat) + "_" + f);
    }
    EXPECT_EQ(JsonKeys(seedsJson.out, "figures"), expanded);
    const std::vector<std::string> seedsHeader = ParseCsv(seedsSweep.out).header;
    EXPECT_EQ(Slice(seedsHeader, 3 + settings.size(), seedsHeader.size()), expanded);
    EXPECT_EQ(TableNames(seedsTable.out), both);

    // Every name is in the schema, the per-roll ones and the other files' too.
    const std::string schema = ReadFile(std::string(QUILLMERE_SOURCE_DIR) + "/docs/formats.md");
    ASSERT_FALSE(schema.empty());
    std::vector<std::string> all = both;
    for (const char* n : {"name", "length_m", "min_speed_m_min", "max_speed_m_min", "backwards", "per_seed", "combination",
                          "status", "skip_reason", "time_s", "first_speed_m_min", "roll_N_speed_m_min", "last_speed_m_min",
                          "item", "entry_time_s", "input_distance_mm", "exit_time_s", "output_distance_mm", "error_mm",
                          "measured", "within_1_mm_share", "within_5_mm_share", "offset_peak_m_min", "offset_rate_peak_m_min_s",
                          "speed_violation_ticks", "acc_violation_ticks", "compare", "paired",
                          "mean_diff", "ci95_low_diff", "ci95_high_diff", "wins", "against", "better"})
      all.emplace_back(n);
    for (const std::string& n : all) {
      if (n.rfind("within_", 0) == 0 && n != "within_1_mm_share" && n != "within_5_mm_share") continue;
      if (n.rfind("estimate_within_", 0) == 0 && n != "estimate_within_1_mm_share" && n != "estimate_within_5_mm_share")
        continue;
      if (n.rfind("vs_estimate_within_", 0) == 0 && n != "vs_estimate_within_1_mm" && n != "vs_estimate_within_5_mm")
        continue;
      if (n.rfind("pitch_within_", 0) == 0 && n != "pitch_within_1_mm_share" && n != "pitch_within_5_mm_share") continue;
      EXPECT_NE(schema.find("`" + n + "`"), std::string::npos) << n << " is not in docs/formats.md";
    }
    if (run == designed) continue;
    for (const char* n : {"contacts", "contact_time_s", "items_in_contact", "inputs_at_contact", "left_in_contact",
                          "empty_places", "length_mean_mm", "length_std_mm", "length_min_mm", "length_max_mm",
                          "in_flight_share", "items_in_flight", "flight_misses", "flight_doubles", "empty_flights"})
      EXPECT_NE(std::find(figures.begin(), figures.end(), n), figures.end()) << n;
    for (const char* n : {"missing_share", "flight_pitch_mm", "item_length_model", "item_length_min_mm",
                          "item_length_max_mm"})
      EXPECT_NE(std::find(settings.begin(), settings.end(), n), settings.end()) << n;
  }
}

TEST(BatchSeeds, IntervalsOverSeedsAreThoseOfTheSingleRuns) {
  // A wide variation, so the seeds' errors differ.
  const std::vector<std::string> run = {"--duration", "300", "--var-dist", "250", "--json"};
  std::vector<double> rms;
  for (const char* seed : {"4", "5", "6"}) {
    std::vector<std::string> a = run;
    a.insert(a.end(), {"--seed", seed});
    const CliRun r = RunCli(a);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto at = r.out.find("\"err_rms_mm\": ");
    rms.push_back(std::stod(r.out.substr(at + 14)));
  }
  const batch::SeedInterval expected = batch::OverSeeds(rms, batch::FigureRange::NonNegative);
  ASSERT_GT(expected.Std, 0);
  auto json = [&](std::vector<std::string> extra) {
    std::vector<std::string> a = run;
    a.insert(a.end(), extra.begin(), extra.end());
    return RunCli(a);
  };
  const CliRun byCount = json({"--seed", "4", "--seeds", "3", "--jobs", "1"});
  const CliRun byRange = json({"--seeds", "4-6", "--jobs", "3"});
  ASSERT_EQ(byCount.status, 0) << byCount.err;
  EXPECT_EQ(byCount.out, byRange.out);
  const auto value = [&](const std::string& key) {
    const auto at = byCount.out.find("\"" + key + "\": ");
    EXPECT_NE(at, std::string::npos) << key;
    return std::stod(byCount.out.substr(at + key.size() + 4));
  };
  // The single runs' figures are rounded to 1e-6 mm in their files.
  EXPECT_NEAR(value("mean_err_rms_mm"), expected.Mean, 2e-6);
  EXPECT_NEAR(value("std_err_rms_mm"), expected.Std, 2e-6);
  EXPECT_NEAR(value("ci95_low_err_rms_mm"), expected.Low, 1e-5);
  EXPECT_NEAR(value("ci95_high_err_rms_mm"), expected.High, 1e-5);
  EXPECT_NE(byCount.out.find("\"per_seed\": ["), std::string::npos);
  EXPECT_NE(byCount.out.find("{\"seed\": 6,"), std::string::npos);

  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case bad[] = {
      {{"--seeds", "0"}, "--seeds: 0 is outside 1 to 100000"},
      {{"--seeds", "5-3"}, "--seeds: the range \"5-3\" ends before it starts"},
      {{"--seeds", "1-3", "--seed", "2"}, "--seeds FIRST-LAST: also given --seed"},
      {{"--seeds", "2", "--items-csv", "i.csv"}, "--items-csv describes a single run and cannot be combined with --seeds"},
      {{"--seeds", "2", "--sweep", "seed=1:3:1"}, "--sweep seed: --seeds already repeats"},
      {{"--seeds", "3", "--seed", "4294967294"}, "--seeds: the seeds from 4294967294 on run past 4294967295"},
  };
  for (const Case& c : bad) {
    const CliRun r = RunCli(c.args);
    EXPECT_EQ(r.status, batch::kExitUsage);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

TEST(BatchLine, RollLengthChoosesThePanelWidth) {
  // At 200 pix/m a pixel is 5 mm; 3 rolls share the panel less a sixth at each end.
  struct Case {
    std::vector<std::string> args;
    const char* panel;  ///< the chosen width in the table, or null for an error
    const char* text;   ///< roll_length_m in the table, or the message
  };
  const Case cases[] = {
      {{"--roll-length", "1100"}, "992", "1.100"},
      // 898 to 902 px give rolls of 200 px; the one nearest the window's 992.
      {{"--roll-length", "1000"}, "902", "1.000"},
      {{"--roll-length", "999.2"}, "902", "1.000"},
      {{"--roll-length", "1500", "--rolls", "1", "--space-ratio", "100"}, "224", "1.500"},
      {{"--roll-length", "1002"}, nullptr,
       "--roll-length: no whole pixel width gives 1002 mm within 1 mm at 200 pix/m and 3 rolls; the nearest are "
       "1000 mm (--panel-width 902) or 1005 mm (--panel-width 907)"},
      {{"--roll-length", "1000", "--panel-width", "902"}, nullptr, "give it or --panel-width, not both"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.at(1));
    std::vector<std::string> a = c.args;
    a.insert(a.end(), {"--duration", "1"});
    const CliRun r = RunCli(a);
    if (!c.panel) {
      EXPECT_EQ(r.status, batch::kExitUsage);
      EXPECT_NE(r.err.find(c.text), std::string::npos) << r.err;
      continue;
    }
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(TableValue(r.out, "panel_width_px"), c.panel);
    EXPECT_EQ(TableValue(r.out, "roll_length_m"), c.text);
  }
  // In a sweep over the roll count, each combination gets its own panel.
  const CliRun sweep = RunCli({"--roll-length", "1000", "--sweep", "rolls=2:4:1", "--duration", "1"});
  const Csv csv = ParseCsv(sweep.out);
  ASSERT_EQ(csv.rows.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(csv.At(i, "roll_length_m"), "1") << csv.At(i, "panel_width_px");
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

// The error figures rank the values without sorting them all; they must be
// those of the sorted sample to the bit, ties, one value and every size in
// between included.
TEST(BatchStats, ErrorPercentilesAndSharesAreThoseOfTheSortedSample) {
  std::mt19937 rng(5);
  const std::vector<double> tolerances{0, 0.5, 1, 5};
  for (std::size_t size : {1u, 2u, 3u, 4u, 7u, 20u, 99u, 100u, 101u, 1000u}) {
    for (int ties : {0, 1}) {
      std::vector<double> errors;
      for (std::size_t i = 0; i < size; ++i) {
        const double v = ties ? static_cast<double>(static_cast<int>(rng() % 7) - 3)
                              : (static_cast<double>(rng() % 100000) - 50000) / 7919.0;
        errors.push_back(v);
      }
      std::vector<double> sorted;
      for (double v : errors) sorted.push_back(std::fabs(v));
      std::sort(sorted.begin(), sorted.end());
      const batch::ErrorStats e = batch::DescribeErrors(errors, tolerances);
      const std::string at = "size " + std::to_string(size) + (ties ? " with ties" : "");
      EXPECT_EQ(e.P50, batch::Percentile(sorted, 50)) << at;
      EXPECT_EQ(e.P95, batch::Percentile(sorted, 95)) << at;
      EXPECT_EQ(e.P99, batch::Percentile(sorted, 99)) << at;
      ASSERT_EQ(e.Within.size(), tolerances.size());
      for (std::size_t t = 0; t < tolerances.size(); ++t) {
        const auto inside = std::upper_bound(sorted.begin(), sorted.end(), tolerances[t]) - sorted.begin();
        EXPECT_EQ(e.Within[t].second, static_cast<double>(inside) / static_cast<double>(size)) << at;
      }
    }
  }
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

TEST(BatchStats, HistogramBinsAreCentredOnZeroAndCountStrays) {
  // 40 exact hits, 20 at +0.3 mm, 20 at -0.3 mm, one stray at -500 mm. With the
  // tolerances 1 and 4 mm the bins span -4.8 to +4.8 mm (1.2 times the widest
  // tolerance), in 20 bins of a round width: 9.6 / 20 = 0.48, so 0.5 mm.
  std::vector<double> errors(40, 0.0);
  errors.insert(errors.end(), 20, 0.3);
  errors.insert(errors.end(), 20, -0.3);
  errors.push_back(-500);
  const batch::Histogram h = batch::PictureHistogram(errors, {1, 4});
  EXPECT_EQ(h.Width, 0.5);
  EXPECT_EQ(h.Below, 1u);
  EXPECT_EQ(h.Above, 0u);
  // The bin of 0 reaches from -0.25 to +0.25 mm: all the exact hits, and both
  // neighbours hold 20, so the picture is symmetric about 0.
  ASSERT_LE(h.First, -1);
  const auto zero = static_cast<std::size_t>(-h.First);
  ASSERT_LT(zero + 1, h.Counts.size());
  EXPECT_EQ(h.Counts.at(zero), 40);
  EXPECT_EQ(h.Counts.at(zero - 1), 20);
  EXPECT_EQ(h.Counts.at(zero + 1), 20);
  EXPECT_DOUBLE_EQ(h.Low(), (static_cast<double>(h.First) - 0.5) * 0.5);
  EXPECT_EQ(h.Low(), -5.25);  // the bin of -4.8 mm, from -5.25 to -4.75
  EXPECT_EQ(h.High(), 5.25);  // fitted to the data, not a fixed span
  // Nothing measured: the tolerances alone set the span.
  const batch::Histogram none = batch::PictureHistogram({}, {1});
  EXPECT_EQ(none.Below + none.Above, 0u);
  EXPECT_LT(none.Low(), -1.0);
  EXPECT_GT(none.High(), 1.0);
}

// --compare over seeds: each corrector's figures are those of its own --seeds
// run, and the paired difference is that of the seeds' single runs.
TEST(BatchSeeds, ComparedCorrectorsOverSeedsArePairedSeedBySeed) {
  const std::vector<std::string> base = {"--duration", "300", "--var-dist", "250", "--seeds", "3", "--json"};
  auto with = [&](std::vector<std::string> extra) {
    std::vector<std::string> a = base;
    a.insert(a.end(), extra.begin(), extra.end());
    const CliRun r = RunCli(a);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  };
  const std::string compared = with({"--compare", "draft,tracking"});
  const auto number = [](const std::string& text, const std::string& key, std::size_t from = 0) {
    const auto at = text.find("\"" + key + "\": ", from);
    EXPECT_NE(at, std::string::npos) << key;
    return at == std::string::npos ? std::nan("") : std::stod(text.substr(at + key.size() + 4));
  };
  const auto figures = [](const std::string& text, std::size_t from) {
    const auto at = text.find("\"figures\": {", from);
    std::string f = text.substr(at, text.find('}', at) - at);
    std::erase_if(f, [](char c) { return c == ' ' || c == '\n'; });
    return f;
  };
  const auto paired = compared.find("\"paired\"");
  ASSERT_NE(paired, std::string::npos);
  for (const char* corrector : {"draft", "tracking"}) {
    SCOPED_TRACE(corrector);
    const std::string alone = with({"--corrector", corrector});
    const auto at = compared.find("{\"corrector\": \"" + std::string(corrector) + "\"");
    ASSERT_LT(at, paired);
    EXPECT_EQ(figures(compared, at), figures(alone, 0));
  }
  std::vector<double> diff;
  int trackingWins = 0, draftWins = 0;
  for (const char* seed : {"1", "2", "3"}) {
    double share[2];
    for (int k = 0; k < 2; ++k) {
      const CliRun r = RunCli({"--duration", "300", "--var-dist", "250", "--seed", seed, "--json", "--corrector",
                               k ? "tracking" : "draft"});
      share[k] = number(r.out, "within_1_mm_share");
    }
    diff.push_back(share[1] - share[0]);
    trackingWins += share[1] > share[0];
    draftWins += share[0] > share[1];
  }
  const batch::SeedInterval expected = batch::OverSeeds(diff);
  const auto entry = compared.find("\"within_1_mm_share\": {", paired);
  ASSERT_NE(entry, std::string::npos);
  EXPECT_NEAR(number(compared, "mean_diff", entry), expected.Mean, 3e-6);
  EXPECT_NEAR(number(compared, "ci95_low_diff", entry), std::max(-1.0, expected.Low), 1e-5);
  EXPECT_NEAR(number(compared, "ci95_high_diff", entry), std::min(1.0, expected.High), 1e-5);
  EXPECT_EQ(number(compared, "draft", entry), draftWins);
  EXPECT_EQ(number(compared, "tracking", entry), trackingWins);
  EXPECT_NE(compared.find("\"seeds_any_backwards\": "), std::string::npos);
}

// A rate sets the speed from the distance it goes with, per combination of a
// sweep too; the summary gives the speed among the settings and the rate
// under the verdict.
TEST(BatchRates, ARateSetsTheSpeedFromItsDistance) {
  const CliRun r = RunCli({"--in-rate", "120", "--mean-dist", "250", "--out-rate", "150", "--out-dist", "180",
                           "--duration", "60", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto number = [&r](const std::string& key) {
    const auto at = r.out.find("\"" + key + "\": ");
    EXPECT_NE(at, std::string::npos) << key;
    return std::stod(r.out.substr(at + key.size() + 4));
  };
  EXPECT_EQ(number("in_speed_m_min"), 30);  // 120 x 250 / 1000
  EXPECT_EQ(number("out_speed_m_min"), 27);  // 150 x 180 / 1000
  EXPECT_EQ(number("in_rate_theory_per_min"), 120);
  EXPECT_EQ(number("out_rate_theory_per_min"), 150);

  const CliRun sweep = RunCli({"--in-rate", "100", "--sweep", "mean-dist=300:310:5", "--duration", "60"});
  EXPECT_EQ(sweep.status, batch::kExitSkipped) << sweep.err;
  const Csv rows = ParseCsv(sweep.out);
  ASSERT_EQ(rows.rows.size(), 3u);
  EXPECT_EQ(rows.At(0, "in_speed_m_min"), "30");
  EXPECT_EQ(rows.At(1, "status"), "skipped");  // 30.5 m/min
  EXPECT_EQ(rows.At(2, "in_speed_m_min"), "31");
}

// --- Searches -----------------------------------------------------------------------------

// The search's answer is the sweep's over the same values, where the figure
// moves one way with the setting (each case checks that its sweep does).
TEST(BatchFind, TheSearchFindsWhatTheSweepOverItsValuesShows) {
  const std::vector<std::string> common = {"--duration", "200", "--warmup", "60", "--corrector", "tracking"};
  const auto run = [&common](std::vector<std::string> a) {
    a.insert(a.end(), common.begin(), common.end());
    const CliRun r = RunCli(a);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  };
  // Each sweep once, for the cases over its values.
  const Csv byAcc = ParseCsv(run({"--sweep", "rolls=2:3:1", "--sweep", "max-acc=10:100:15"}));
  const Csv byVar = ParseCsv(run({"--sweep", "rolls=3:3:1", "--sweep", "var-dist=0:200:50"}));
  struct Case {
    const char* what;
    std::vector<std::string> search;  // --find-..., --target and --for
    const Csv& sweep;
    std::vector<std::string> rolls;
    std::string column, figure;
    bool largest, atLeast;
    double value;
  };
  const Case cases[] = {
      {"smallest Max Acc for a share",
       {"--find-min", "max-acc=10:100:15", "--target", "within_1_mm_share>=0.95", "--for", "rolls=2:3:1"}, byAcc,
       {"2", "3"}, "max_acc_m_min_s", "within_1_mm_share", false, true, 0.95},
      {"smallest Max Acc for an error",
       {"--find-min", "max-acc=10:100:15", "--target", "err_p95_mm<=5", "--for", "rolls=3:3:1"}, byAcc, {"3"},
       "max_acc_m_min_s", "err_p95_mm", false, false, 5},
      {"largest variation for a share",
       {"--find-max", "var-dist=0:200:50", "--target", "within_1_mm_share>=0.95", "--for", "rolls=3:3:1"}, byVar,
       {"3"}, "var_dist_mm", "within_1_mm_share", true, true, 0.95},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> a = c.search;
    a.push_back("--json");
    const std::string found = run(a);
    std::size_t at = found.find("\"rows\": [");
    for (const std::string& rolls : c.rolls) {
      // The sweep's answer, from its rows of these rolls in the order of the setting.
      std::vector<std::pair<long, bool>> met;
      for (std::size_t r = 0; r < c.sweep.rows.size(); ++r)
        if (c.sweep.At(r, "rolls") == rolls) {
          const double v = std::stod(c.sweep.At(r, c.figure));
          met.emplace_back(std::stol(c.sweep.At(r, c.column)), c.atLeast ? v >= c.value : v <= c.value);
        }
      if (c.largest) std::reverse(met.begin(), met.end());
      std::string expected = "null";
      for (std::size_t i = 0; i < met.size(); ++i) {
        if (i > 0) {
          ASSERT_TRUE(!met[i - 1].second || met[i].second) << "the fixture's sweep is not one-way";
        }
        if (met[i].second && expected == "null") expected = std::to_string(met[i].first);
      }
      at = found.find("{\"combination\": ", at + 1);
      ASSERT_NE(at, std::string::npos);
      const std::string row = found.substr(at, found.find("\"values\"", at) - at);
      EXPECT_NE(row.find("\"rolls\": " + rolls + ","), std::string::npos) << row;
      EXPECT_NE(row.find("\"" + c.column + "\": " + expected + ","), std::string::npos) << rolls << ": " << row;
      EXPECT_NE(row.find("\"rises\": true"), std::string::npos) << row;
    }
  }
}

// --plot draws the search's answers over its --for settings: each answer the
// table gives, no answer where none is within the range, the range in view.
TEST(BatchFind, ThePictureOfTheFrontierHoldsEveryAnswer) {
  batch::SweepPicture seen;
  const auto draw = [&](const std::string&, const batch::SweepPicture& pic) -> std::string {
    seen = pic;
    return "<svg/>";
  };
  TempDir dir;
  const CliRun r = RunCli({"--find-min", "max-acc=10:100:10", "--target", "within_1_mm_share>=0.95", "--for",
                           "rolls=1:3:1", "--duration", "300", "--corrector", "tracking", "--json", "--plot",
                           dir.File("frontier.svg")},
                          {}, draw);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"frontier.svg"});
  EXPECT_EQ(seen.Metric, "max_acc_m_min_s");
  EXPECT_EQ(seen.Axes, std::vector<std::string>{"rolls"});
  EXPECT_EQ(seen.AxisValues, (std::vector<std::vector<double>>{{1, 2, 3}}));
  EXPECT_EQ(seen.SpanLow, 10);
  EXPECT_EQ(seen.SpanHigh, 100);
  EXPECT_FALSE(seen.Series.has_value());
  ASSERT_EQ(seen.Value.size(), 3u);
  std::size_t at = r.out.find("\"rows\": [");
  for (std::size_t i = 0; i < 3; ++i) {
    at = r.out.find("{\"combination\": ", at + 1);
    ASSERT_NE(at, std::string::npos);
    const std::string row = r.out.substr(at, r.out.find("\"values\"", at) - at);
    const std::string expected = std::isnan(seen.Value[i]) ? "null" : std::to_string(static_cast<long>(seen.Value[i]));
    EXPECT_NE(row.find("\"max_acc_m_min_s\": " + expected + ","), std::string::npos) << row;
  }
}

TEST(BatchFind, ASearchSaysWhenItsFigureDoesNotMoveItsWay) {
  // The share falls as the variation grows, so the smallest variation that
  // keeps it is the first value, and the values above it miss.
  const CliRun r = RunCli({"--find-min", "var-dist=0:200:50", "--target", "within_1_mm_share>=0.99", "--duration",
                           "300", "--corrector", "tracking", "--rolls", "2"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("does not rise with var_dist_mm"), std::string::npos) << r.out;
  // Out of reach: no answer, and the best value run.
  const CliRun none = RunCli({"--find-min", "max-acc=10:30:10", "--target", "within_1_mm_share>=0.999", "--duration",
                              "300", "--corrector", "tracking", "--rolls", "2", "--json"});
  ASSERT_EQ(none.status, 0) << none.err;
  EXPECT_NE(none.out.find("\"max_acc_m_min_s\": null"), std::string::npos) << none.out;
  EXPECT_NE(none.out.find("\"status\": \"not_within_range\""), std::string::npos);
  EXPECT_NE(none.out.find("\"best_max_acc_m_min_s\": 30"), std::string::npos) << none.out;
}

// A value that cannot run, or that measures nothing, is no miss: the search
// must not bisect past it to an answer the values around it do not give.
TEST(BatchFind, AValueWithoutAFigureLeavesItsRowWithoutAnAnswer) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* gap;
  };
  const Case cases[] = {
      {"a rate that no whole speed gives at some distances",
       {"--find-min", "mean-dist=250:400", "--in-rate", "150", "--target", "within_1_mm_share>=0.9", "--duration",
        "60", "--warmup", "0"},
       "mean_dist_mm 250: --in-rate"},
      {"runs too short to measure anything",
       {"--find-max", "var-dist=0:299", "--target", "within_1_mm_share>=0.9", "--duration", "5"},
       "var_dist_mm 299: it measured nothing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const CliRun r = RunCli(c.args);
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_NE(r.out.find(std::string("no answer: ") + c.gap), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("have no answer"), std::string::npos) << r.err;
    std::vector<std::string> json = c.args;
    json.push_back("--json");
    const CliRun j = RunCli(json);
    EXPECT_NE(j.out.find("\"status\": \"incomplete\""), std::string::npos) << j.out;
  }
}

// With --target a sweep row says whether it meets it, by the same rule as the
// search: over seeds by the 95 % bound.
TEST(BatchFind, SweepRowsSayWhetherTheyMeetTheTarget) {
  const CliRun r = RunCli({"--sweep", "max-acc=10:90:40", "--seeds", "2", "--duration", "300", "--corrector",
                           "tracking", "--target", "err_p95_mm<=5"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Csv csv = ParseCsv(r.out);
  ASSERT_EQ(csv.header.back(), "meets_target");
  ASSERT_EQ(csv.rows.size(), 3u);
  std::set<std::string> seen;
  for (std::size_t i = 0; i < csv.rows.size(); ++i) {
    const bool met = std::stod(csv.At(i, "ci95_high_err_p95_mm")) <= 5;
    EXPECT_EQ(csv.At(i, "meets_target"), met ? "1" : "0") << i;
    seen.insert(csv.At(i, "meets_target"));
  }
  EXPECT_EQ(seen.size(), 2u) << "the fixture should hold a row of each";
}

// The sweep picture draws a yes/no figure over seeds as the share of seeds it
// held on, as its mean, though the row holds the count.
TEST(BatchSeeds, AYesNoFigureOverSeedsIsDrawnAsTheShareOfSeeds) {
  batch::CliOptions cli;
  cli.Seeds = 4;
  batch::SweepRow row;
  for (bool backwards : {true, false, true, true}) {
    batch::RunOutcome o;
    o.Sum.AnyBackwards = backwards;
    row.PerSeed.push_back(o);
  }
  EXPECT_EQ(batch::SweepValue(cli, row, batch::SeedCountName("any_backwards")), 3);
  EXPECT_EQ(batch::SweepValue(cli, row, "mean_any_backwards"), 0.75);
}
