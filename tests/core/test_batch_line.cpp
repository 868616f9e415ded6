// The batch tool on a physical line: the line file and the line options, what
// they refuse, and a designed run's line that repeats it.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "analysis/line_file.h"
#include "batch/cli.h"
#include "batch/parse.h"
#include "tests/support/batch_cli.h"

namespace {

using batchtest::CliRun;
using batchtest::RunCli;
using batchtest::TempDir;

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(BatchLine, ADesignedRunsSavedLineRepeatsItExactly) {
  struct Case {
    const char* what;
    std::vector<std::string> line;  // settings the line file holds
    std::vector<std::string> run;   // the run's own: the corrector, the seed
  };
  const std::vector<Case> cases = {
      {"start-up, draft", {}, {}},
      {"tracking, two rolls, 100 pix/m, 4000 ms/s", {"--rolls", "2", "--space-ratio", "100", "--time-ratio", "4000"},
       {"--corrector", "tracking"}},
      {"triangular plan, other seed", {"--profile", "triangular", "--mean-dist", "280"}, {"--seed", "5"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::vector<std::string> designed = c.line;
    designed.insert(designed.end(), c.run.begin(), c.run.end());
    designed.insert(designed.end(), {"--duration", "120", "--json", "--save-line", dir.File("line.json"),
                                     "--speeds-csv", dir.File("designed.csv")});
    const CliRun d = RunCli(designed);
    ASSERT_EQ(d.status, 0) << d.err;
    std::vector<std::string> physical = c.run;
    physical.insert(physical.end(), {"--line", dir.File("line.json"), "--duration", "120", "--json", "--speeds-csv",
                                     dir.File("physical.csv")});
    const CliRun p = RunCli(physical);
    ASSERT_EQ(p.status, 0) << p.err;
    // The reports differ only in the drawing's settings, which the line leaves aside.
    const auto figures = [](const std::string& json) { return json.substr(json.find("\"figures\"")); };
    EXPECT_EQ(figures(p.out), figures(d.out));
    // The speeds file gains the asked speeds; the designed file keeps its columns.
    const std::string designedCsv = Slurp(dir.File("designed.csv")), physicalCsv = Slurp(dir.File("physical.csv"));
    ASSERT_FALSE(designedCsv.empty());
    EXPECT_NE(physicalCsv.find("first_asked_speed_m_min"), std::string::npos);
    EXPECT_EQ(designedCsv.find("asked"), std::string::npos);
  }
}

TEST(BatchLine, EveryOptionBesideALineOverridesItsField) {
  TempDir dir;
  LineDescription line;
  line.RollLengthsMm = {900, 1000};
  line.Drives.assign(4, DriveLimits{0, 120, 300, 6000});
  {
    std::ofstream out(dir.File("line.json"));
    out << LineToJson(line);
  }
  const CliRun r = RunCli({"--line", dir.File("line.json"), "--mean-dist", "320", "--out-speed", "32", "--cycle-ms",
                           "10", "--roll-lengths", "800", "--roll-max-acc", "none,200,200,none", "--grip", "0.4",
                           "--duration", "5", "--save-line", dir.File("in-force.json")});
  ASSERT_EQ(r.status, 0) << r.err;
  const LineDescription got = ReadLineFile(dir.File("in-force.json"));
  EXPECT_EQ(got.MeanDistMm, 320);
  EXPECT_EQ(got.OutSpeedMMin, 32);
  EXPECT_EQ(got.InSpeedMMin, 45) << "what no option gives stays the file's";
  EXPECT_EQ(got.CycleMs, 10);
  EXPECT_EQ(got.RollLengthsMm, (std::vector<double>{800, 800}));
  ASSERT_EQ(got.Drives.size(), 4u);
  EXPECT_EQ(got.Drives[0].MaxAccMMinS, DriveLimits::kNone);
  EXPECT_EQ(got.Drives[1].MaxAccMMinS, 200);
  EXPECT_EQ(got.Drives[1].MaxSpeedMMin, 120) << "the file's range stays";
  EXPECT_EQ(got.Drives[3].MaxJerkMMinS2, 6000);
  ASSERT_TRUE(got.GripMu);
  EXPECT_EQ(*got.GripMu, 0.4);
}

TEST(BatchLine, BadLinesAndLineOptionsAreRefusedAndNothingRuns) {
  TempDir dir;
  const std::string notJson = dir.Write("not.json", "cycle_ms = 25\n");
  const std::string wrongType = dir.Write("type.json", R"({"format": 1, "cycle_ms": "fast"})");
  const std::string negative = dir.Write("negative.json", R"({"format": 1, "roll_lengths_mm": [1000, -2]})");
  const std::string minAboveMax =
      dir.Write("range.json", R"({"format": 1, "roll_speed_range_m_min": [130, 120]})");
  const std::string wrongLength =
      dir.Write("length.json", R"({"format": 1, "roll_max_acc_m_min_s": [300, 300]})");
  const std::string zero = dir.Write("zero.json", R"({"format": 1, "roll_max_jerk_m_min_s2": 0})");
  const std::string misspelt = dir.Write("misspelt.json", R"({"format": 1, "grip": 0.3})");
  const std::string threeRolls = dir.Write("three.json", R"({"format": 1})");
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"--line", notJson}, "--line: " + notJson + ": not JSON"},
      {{"--line", wrongType}, "key \"cycle_ms\": a number expected, found a text"},
      {{"--line", negative}, "key \"roll_lengths_mm[1] (Roll 2)\": must be above 0"},
      {{"--line", minAboveMax}, "key \"roll_speed_range_m_min[0] (First)\": the least speed 130 m/min is above"},
      {{"--line", wrongLength}, "key \"roll_max_acc_m_min_s\": a list of 5"},
      {{"--line", zero}, "key \"roll_max_jerk_m_min_s2[0] (First)\": must be above 0"},
      {{"--line", misspelt}, "unknown key \"grip\" (did you mean \"grip_mu\"?)"},
      {{"--line", dir.File("missing.json")}, "cannot be read"},
      {{"--line", threeRolls, "--rolls", "4"}, "--rolls: the line of --line has 3 driven rolls"},
      {{"--cycle-ms", "0"}, "--cycle-ms: 0 must be above 0"},
      {{"--grip", "0"}, "--grip: \"0\" is no friction coefficient above 0"},
      {{"--grip", "x"}, "--grip: \"x\" is no friction coefficient"},
      {{"--roll-lengths", "1000,,1000"}, "--roll-lengths: \"1000,,1000\" has an empty value"},
      {{"--roll-lengths", "1000,1000", "--rolls", "3"}, "--roll-lengths: 2 lengths, but --rolls 3"},
      {{"--roll-speed-range", "0-120"}, "--roll-speed-range: \"0-120\" is not MIN:MAX"},
      {{"--roll-speed-range", "130:120"}, "the least speed 130 m/min is above the most 120 m/min"},
      {{"--roll-max-acc", "0"}, "--roll-max-acc: 0 must be above 0"},
      {{"--roll-max-acc", "300,300"}, "--roll-max-acc: 2 values for 5 drives"},
      {{"--roll-max-jerk", "-1"}, "--roll-max-jerk: -1 must be above 0"},
      {{"--grip", "0.3", "--sweep", "max-acc=10:90:40"}, "--sweep runs the designed line only"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front() + " " + c.args[1]);
    std::vector<std::string> args = c.args;
    if (std::find(args.begin(), args.end(), "--sweep") == args.end())
      args.insert(args.end(), {"--duration", "5", "--items-csv", dir.File("items.csv")});
    const CliRun r = RunCli(args);
    EXPECT_EQ(r.status, batch::kExitUsage);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty());
    EXPECT_TRUE(Slurp(dir.File("items.csv")).empty()) << "nothing ran";
  }
}

}  // namespace
