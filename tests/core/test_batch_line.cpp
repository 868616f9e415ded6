// The batch tool on a physical line: the line file and the line options, what
// they refuse, and a designed run's line that repeats it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "analysis/drive_meter.h"
#include "analysis/line_file.h"
#include "batch/cli.h"
#include "batch/parse.h"
#include "batch/sweep.h"
#include "tests/support/batch_cli.h"

namespace {

using batchtest::CliRun;
using batchtest::RunCli;
using batchtest::TempDir;

// Reads the whole file byte for byte; binary mode keeps line ends from being translated, which the
// comparisons by text rely on. A file that is absent or cannot be opened gives an empty string and
// no error, and the refusal test below uses that to tell that no items file was written.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Each case runs the tool twice. The designed run takes its settings from options and saves its
// line; the second run gets that file and must print the same figures. What the line file failed
// to carry would show up as a difference between the two reports.
TEST(BatchLine, ADesignedRunsSavedLineRepeatsItExactly) {
  struct Case {
    const char* what;
    std::vector<std::string> line;  // settings the line file holds
    // These options go to both runs, because the comparison takes them as belonging to the run and
    // not to the line. The options in the field above go to the designed run alone and must reach
    // the second one through the file.
    std::vector<std::string> run;   // the run's own: the corrector, the seed
  };
  const std::vector<Case> cases = {
      {"start-up, draft", {}, {}},
      {"tracking, two rolls, 100 pix/m, 4000 ms/s", {"--rolls", "2", "--space-ratio", "100", "--time-ratio", "4000"},
       {"--corrector", "tracking"}},
      {"triangular plan, other seed", {"--profile", "triangular", "--mean-dist", "350"}, {"--seed", "5"}},
  };
  // Runs whose items never come within an item length: where they do, a
  // physical line's items meet as bodies and the designed line's pass as
  // points (PhysicalLine.ItsItemsAsBodies...).
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::vector<std::string> designed = c.line;
    designed.insert(designed.end(), c.run.begin(), c.run.end());
    // The last options are common to the cases: a fixed duration so that both runs cover the same
    // time, and the files that the second run and the checks on the columns read.
    designed.insert(designed.end(), {"--duration", "120", "--json", "--save-line", dir.File("line.json"),
                                     "--speeds-csv", dir.File("designed.csv")});
    const CliRun d = RunCli(designed);
    ASSERT_EQ(d.status, 0) << d.err;
    // Starts from the run's own options only. Adding the line's settings here too would hide a
    // setting that the saved file loses.
    std::vector<std::string> physical = c.run;
    physical.insert(physical.end(), {"--line", dir.File("line.json"), "--duration", "120", "--json", "--speeds-csv",
                                     dir.File("physical.csv")});
    const CliRun p = RunCli(physical);
    ASSERT_EQ(p.status, 0) << p.err;
    // The reports differ only in the drawing's settings, which the line leaves aside.
    // The figures and the rolls, up to the drives a physical line adds.
    // Not the verdict before the run either: it estimates only the designed line.
    const auto figures = [](const std::string& json) {
      // The cut starts at the figures key and ends at the first closing bracket after the roll
      // named Last, which closes the list of rolls. Settings printed before the figures and the
      // drives after the rolls thus fall outside it.
      const std::size_t from = json.find("\"figures\""), last = json.find("\"name\": \"Last\"");
      std::istringstream lines(json.substr(from, json.find(']', last) - from));
      std::string kept;
      // Nor the run's drive figures, which a designed run has none of.
      const auto driveFigure = [](const std::string& l) {
        // Drops the indentation so that the key starts at position 0. It needs a line with
        // something other than blanks on it, since substr throws when nothing is found.
        const std::string key = l.substr(l.find_first_not_of(' '));
        // A line counts as a drive figure only when it starts with the quoted name and a colon.
        // The closing quote matters: without it a name that is the beginning of a longer key would
        // drop that key's line too.
        for (const batch::DriveFigureField& f : batch::DriveFigureFields())
          if (key.rfind("\"" + std::string(f.Name) + "\":", 0) == 0) return true;
        return false;
      };
      // Keeps the order of the lines and puts a line end after each, so two reports with the same
      // figures give equal strings. The verdict, its estimates, the short gap share, the drive
      // figures and the contact counts are left out, each being tied to one kind of line.
      for (std::string l; std::getline(lines, l);)
        if (l.find("feasibility") == std::string::npos && l.find("estimate_") == std::string::npos &&
            l.find("short_gap_share") == std::string::npos && !driveFigure(l) &&
            l.find("contact") == std::string::npos)
          kept += l + "\n";
      return kept;
    };
    EXPECT_NE(p.out.find("\"drives\""), std::string::npos);
    // Its items are bodies, and none of these runs brings two into contact.
    EXPECT_NE(p.out.find("\"contacts\": 0,"), std::string::npos);
    // The word must not occur anywhere in the designed run's report, not even as a count of 0.
    // That also means the filter above removes contact lines from the physical report alone.
    EXPECT_EQ(d.out.find("contact"), std::string::npos);
    EXPECT_EQ(figures(p.out), figures(d.out));
    // The speeds file gains the asked speeds; the designed file keeps its columns.
    const std::string designedCsv = Slurp(dir.File("designed.csv")), physicalCsv = Slurp(dir.File("physical.csv"));
    // Without this an empty or unwritten file would pass the last check below, as a search in an
    // empty string finds nothing.
    ASSERT_FALSE(designedCsv.empty());
    EXPECT_NE(physicalCsv.find("first_asked_speed_m_min"), std::string::npos);
    EXPECT_EQ(designedCsv.find("asked"), std::string::npos);
  }
}

// A flight conveyor is part of the line: the line saved with its flights
// repeats the run, and the flight options beside a file override its keys.
TEST(BatchLine, ASavedLineWithFlightsRepeatsTheRun) {
  TempDir dir;
  // The cycle makes this a physical line from the start, which flights need. The run it is
  // compared with is physical as well, so here the whole reports can be compared and no filter is
  // needed.
  const CliRun a = RunCli({"--cycle-ms", "25", "--flight-pitch", "250", "--out-speed", "40", "--flight-phase", "40",
                           "--flight-tolerance", "60", "--corrector", "tracking", "--duration", "120", "--json",
                           "--save-line", dir.File("line.json")});
  ASSERT_EQ(a.status, 0) << a.err;
  const LineDescription saved = ReadLineFile(dir.File("line.json"));
  EXPECT_EQ(saved.FlightPitchMm, 250);
  EXPECT_EQ(saved.FlightPhaseMm, 40);
  // The tolerance is optional in the description. The assertion ends the test before the next line
  // would read a value that is not there.
  ASSERT_TRUE(saved.FlightToleranceMm);
  EXPECT_EQ(*saved.FlightToleranceMm, 60);
  // The corrector and the duration are given again because they are settings of the run; the
  // cycle, the speed and the flights are left to the file.
  const CliRun b = RunCli({"--line", dir.File("line.json"), "--corrector", "tracking", "--duration", "120", "--json"});
  ASSERT_EQ(b.status, 0) << b.err;
  EXPECT_NE(b.out.find("\"in_flight_share\""), std::string::npos);
  EXPECT_EQ(b.out, a.out);

  // Only the phase is overridden, and the line in force is saved again to look at the result. Five
  // seconds are enough, as the check is on the saved file and not on the figures.
  const CliRun c = RunCli({"--line", dir.File("line.json"), "--flight-phase", "10", "--duration", "5", "--save-line",
                           dir.File("in-force.json")});
  ASSERT_EQ(c.status, 0) << c.err;
  const LineDescription inForce = ReadLineFile(dir.File("in-force.json"));
  EXPECT_EQ(inForce.FlightPitchMm, 250) << "the file's pitch stays";
  EXPECT_EQ(inForce.FlightPhaseMm, 10);
  // Compares the optionals themselves, so a tolerance dropped on the way would fail as well as a
  // changed one.
  EXPECT_EQ(inForce.FlightToleranceMm, saved.FlightToleranceMm);
}

// Builds a line in code, writes it with LineToJson, overrides part of it by options and reads back
// the line that the run saved. The checks cover both halves: a given option replaces its field,
// and a field without an option keeps the file's value.
TEST(BatchLine, EveryOptionBesideALineOverridesItsField) {
  TempDir dir;
  LineDescription line;
  line.RollLengthsMm = {900, 1000};
  // A line has one drive more at each end than it has driven rolls: two rolls, First and Last make
  // 4. The limits stand in the order least speed, most speed, acceleration, jerk.
  line.Drives.assign(4, DriveLimits{0, 120, 300, 6000});
  {
    std::ofstream out(dir.File("line.json"));
    out << LineToJson(line);
  }
  // A single roll length stands for both rolls of the file, while the accelerations come one for
  // each of the 4 drives. The word none lifts the limit of its drive, which is read back as
  // DriveLimits::kNone.
  const CliRun r = RunCli({"--line", dir.File("line.json"), "--mean-dist", "320", "--out-speed", "32", "--cycle-ms",
                           "10", "--roll-lengths", "800", "--roll-max-acc", "none,200,200,none", "--grip", "0.4",
                           "--sensor-at", "500,1200.5", "--duration", "5", "--save-line", dir.File("in-force.json")});
  ASSERT_EQ(r.status, 0) << r.err;
  const LineDescription got = ReadLineFile(dir.File("in-force.json"));
  EXPECT_EQ(got.MeanDistMm, 320);
  EXPECT_EQ(got.OutSpeedMMin, 32);
  // The test sets no input speed, so 45 is the description's default, which has to survive the
  // writing, the overriding and the reading.
  EXPECT_EQ(got.InSpeedMMin, 45) << "what no option gives stays the file's";
  EXPECT_EQ(got.CycleMs, 10);
  EXPECT_EQ(got.RollLengthsMm, (std::vector<double>{800, 800}));
  // The size is asserted, not just expected, because the lines below index the list up to drive 3.
  ASSERT_EQ(got.Drives.size(), 4u);
  EXPECT_EQ(got.Drives[0].MaxAccMMinS, DriveLimits::kNone);
  EXPECT_EQ(got.Drives[1].MaxAccMMinS, 200);
  // The acceleration option touches one limit of each drive. The speed range and the jerk of the
  // same drives must come through unchanged.
  EXPECT_EQ(got.Drives[1].MaxSpeedMMin, 120) << "the file's range stays";
  EXPECT_EQ(got.Drives[3].MaxJerkMMinS2, 6000);
  ASSERT_TRUE(got.GripMu);
  EXPECT_EQ(*got.GripMu, 0.4);
  EXPECT_EQ(got.SensorAtMm, (std::vector<double>{500, 1200.5}));
}

// The length column is a physical line's: a designed run's file keeps its
// columns byte for byte.
TEST(BatchLine, APhysicalLinesItemsFileGivesEachItemsLength) {
  TempDir dir;
  // The item length alone is enough to make the line a physical one, which is what brings the two
  // extra columns into the file.
  const CliRun physical =
      RunCli({"--item-length", "95.5", "--duration", "20", "--items-csv", dir.File("physical.csv")});
  ASSERT_EQ(physical.status, 0) << physical.err;
  std::istringstream in(Slurp(dir.File("physical.csv")));
  std::string header, row;
  std::getline(in, header);
  EXPECT_EQ(header,
            "item,entry_time_s,input_distance_mm,exit_time_s,output_distance_mm,error_mm,measured,item_length_mm,"
            "left_in_contact");
  std::size_t rows = 0;
  while (std::getline(in, row)) {
    ++rows;
    // The length is the last column but one. Cutting the row at its last comma removes
    // left_in_contact, and what then follows the new last comma is the length, compared as text so
    // that 95.5 must be written just so.
    const std::string length = row.substr(0, row.rfind(','));
    ASSERT_EQ(length.substr(length.rfind(',') + 1), "95.5") << row;
  }
  // Makes sure that the loop had rows to check; a file with nothing but the header would otherwise
  // pass.
  EXPECT_GT(rows, 40u);
  const CliRun designed = RunCli({"--duration", "5", "--items-csv", dir.File("designed.csv")});
  ASSERT_EQ(designed.status, 0) << designed.err;
  // The header has 84 characters and its line end is the 85th. Taking the line end into the
  // comparison proves that no further column follows measured.
  EXPECT_EQ(Slurp(dir.File("designed.csv")).substr(0, 85),
            "item,entry_time_s,input_distance_mm,exit_time_s,output_distance_mm,error_mm,measured\n");
}

// The lengths' figures are those of the measured items' rows of the items
// file, where the lengths differ: drawn, or given by the trace. One length
// for all leaves the reports as they were.
TEST(BatchLine, TheLengthFiguresAreThoseOfTheMeasuredItems) {
  TempDir dir;
  {
    // The trace is made by remainders, so it varies without a random source. Distances run from
    // 250 to 369 mm and lengths from 50 to 94 mm, so no item is longer than the distance beside
    // it. Row 4, for instance, gives 250 + 148 % 120 = 278 and 50 + 52 % 45 = 57.
    std::ofstream out(dir.File("trace.csv"));
    out << "distance_mm,item_length_mm\n";
    for (int i = 0; i < 80; ++i) out << 250 + (i * 37) % 120 << "," << 50 + (i * 13) % 45 << "\n";
  }
  const struct {
    const char* what;
    std::vector<std::string> args;
    // Whether the report must name the length figures: true where the lengths differ from item to
    // item, false where one length holds for all of them.
    bool named;
  } cases[] = {
      {"drawn uniform", {"--item-length", "40:100", "--duration", "60"}, true},
      {"drawn normal", {"--item-length", "40:100:12", "--duration", "60"}, true},
      {"from the trace", {"--cycle-ms", "25", "--input-distances", dir.File("trace.csv")}, true},
      {"one length", {"--item-length", "95.5", "--duration", "60"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--warmup", "0", "--json", "--items-csv", dir.File("items.csv")});
    const CliRun r = RunCli(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json figures = nlohmann::json::parse(r.out).at("figures");
    EXPECT_EQ(figures.contains("length_mean_mm"), c.named);
    // With one length the absence of the figures is the whole check; the rest would ask for keys
    // that are not there.
    if (!c.named) continue;
    std::istringstream in(Slurp(dir.File("items.csv")));
    std::string row;
    std::getline(in, row);
    // Works the figures out afresh from the items file, so that the report is held to an
    // independent result and not to its own arithmetic.
    std::vector<double> lengths;
    while (std::getline(in, row)) {
      std::vector<std::string> f;
      std::istringstream fields(row);
      for (std::string x; std::getline(fields, x, ',');) f.push_back(x);
      // Field 6 is the measured flag and field 7 the item length, counted from 0. Eight fields are
      // asked for and not nine because splitting with getline drops an empty field at the end of a
      // row.
      ASSERT_GE(f.size(), 8u) << row;
      if (f[6] == "1") lengths.push_back(std::stod(f[7]));
    }
    ASSERT_GT(lengths.size(), 30u);
    double sum = 0, sq = 0;
    for (double v : lengths) sum += v;
    const double mean = sum / static_cast<double>(lengths.size());
    for (double v : lengths) sq += (v - mean) * (v - mean);
    // The sample deviation, divided by one less than the count. The choice matters at this size:
    // for 31 items dividing by 31 instead would change the result by about 1.6 %, far beyond the
    // tolerance below.
    const double sd = std::sqrt(sq / static_cast<double>(lengths.size() - 1));
    const auto [lo, hi] = std::minmax_element(lengths.begin(), lengths.end());
    // The reports and the file both round to their resolution.
    const auto near = [](double got, double want) { EXPECT_NEAR(got, want, 1e-5 * std::max(1.0, std::fabs(want))); };
    near(figures.at("length_mean_mm").get<double>(), mean);
    near(figures.at("length_std_mm").get<double>(), sd);
    near(figures.at("length_min_mm").get<double>(), *lo);
    near(figures.at("length_max_mm").get<double>(), *hi);
    // Guards the test itself. If the lengths hardly varied, the mean, the least and the greatest
    // would agree whatever items had been counted.
    EXPECT_GT(*hi - *lo, 20.0);
  }
}

// Drives of their own cannot be carried over to another roll count, but a
// value for every drive of the new count says all there is to know.
TEST(BatchLine, ANewRollCountTakesDrivesGivenForEachOfItsRolls) {
  TempDir dir;
  LineDescription line;
  line.RollLengthsMm = {900, 1000, 1100};
  // Three driven rolls with First and Last make 5 drives. The next line gives one of them a limit
  // of its own, so the list can no longer be read as one value for all and spread over another
  // number of rolls.
  line.Drives.assign(5, DriveLimits{0, 120, 300, 6000});
  line.Drives[2].MaxAccMMinS = 200;
  {
    std::ofstream out(dir.File("line.json"));
    out << LineToJson(line);
  }
  const std::vector<std::string> base = {"--line", dir.File("line.json"), "--roll-lengths", "1000,1000",
                                         "--duration", "5", "--save-line", dir.File("in-force.json")};
  // Two rolls need 4 drives, so each of the three options brings 4 values. Together they replace
  // the speed range, the acceleration and the jerk of the whole list, and nothing of the file's 5
  // drives is needed any more.
  std::vector<std::string> each = base;
  each.insert(each.end(), {"--roll-max-acc", "300,250,250,300", "--roll-max-jerk", "6000,6000,6000,6000",
                           "--roll-speed-range", "0:120,0:120,0:120,0:120"});
  const CliRun r = RunCli(each);
  ASSERT_EQ(r.status, 0) << r.err;
  std::ifstream in(dir.File("in-force.json"));
  const LineDescription got = LineFromJson(std::string(std::istreambuf_iterator<char>(in), {}));
  ASSERT_EQ(got.Drives.size(), 4u);
  EXPECT_EQ(got.Drives[1].MaxAccMMinS, 250);
  EXPECT_EQ(got.Drives[3].MaxAccMMinS, 300);
  // Without them the drives of three rolls have no meaning for two.
  const CliRun missing = RunCli(base);
  EXPECT_EQ(missing.status, batch::kExitUsage);
  EXPECT_NE(missing.err.find("give --roll-speed-range, --roll-max-acc and --roll-max-jerk for every drive too"),
            std::string::npos)
      << missing.err;
}

// A table of commands that must fail before a run starts. Each is checked for the exit status for
// wrong usage, for a message that names the option or key at fault, for silence on the standard
// output and for the absence of an items file.
TEST(BatchLine, BadLinesAndLineOptionsAreRefusedAndNothingRuns) {
  TempDir dir;
  const std::string notJson = dir.Write("not.json", "cycle_ms = 25\n");
  const std::string wrongType = dir.Write("type.json", R"({"format": 1, "cycle_ms": "fast"})");
  // The index in the message counts from 0 while the name in brackets is the roll's: entry 1 of
  // the roll lengths is Roll 2. In the lists over the drives entry 0 is First instead.
  const std::string negative = dir.Write("negative.json", R"({"format": 1, "roll_lengths_mm": [1000, -2]})");
  const std::string minAboveMax =
      dir.Write("range.json", R"({"format": 1, "roll_speed_range_m_min": [130, 120]})");
  // The file names no rolls, so the default of three applies and the list must have 5 values; two
  // are given.
  const std::string wrongLength =
      dir.Write("length.json", R"({"format": 1, "roll_max_acc_m_min_s": [300, 300]})");
  const std::string zero = dir.Write("zero.json", R"({"format": 1, "roll_max_jerk_m_min_s2": 0})");
  const std::string misspelt = dir.Write("misspelt.json", R"({"format": 1, "grip": 0.3})");
  // A file with nothing but its format is valid, and what it leaves out takes the defaults. The
  // cases use it as a plain line with three driven rolls.
  const std::string threeRolls = dir.Write("three.json", R"({"format": 1})");
  // A cycle or a length the micrometre layout and the tick count cannot carry.
  const std::string tinyCycle = dir.Write("cycle.json", R"({"format": 1, "cycle_ms": 1e-300})");
  const std::string tinyRoll = dir.Write("tiny.json", R"({"format": 1, "roll_lengths_mm": [1000, 1e-300]})");
  const std::string plainTrace = dir.Write("plain.txt", "300\n250\n");
  // A trace that gives one item a length, beside its second distance. The designed line refuses it
  // for having lengths at all, while a line with flights refuses it because the item of 80 mm is
  // longer than a pitch of 75 mm.
  const std::string lengthsTrace = dir.Write("lengths.txt", "300\n250,80\n");
  const std::string noisy = dir.Write("noisy.json", R"({"format": 1, "sensor_noise_mm": -0.5})");
  const std::string late = dir.Write("late.json", R"({"format": 1, "sensor_latency_ms": "one cycle"})");
  const std::string misspeltSensor = dir.Write("sensor.json", R"({"format": 1, "sensor_noise": 0.5})");
  const std::string flights = dir.Write(
      "flights.json", R"({"format": 1, "flight_pitch_mm": 250, "flight_phase_mm": 40, "flight_tolerance_mm": 60})");
  const std::string phaseAlone = dir.Write("phase.json", R"({"format": 1, "flight_phase_mm": 40})");
  const std::string noPlaces = dir.Write("noplaces.json", R"({"format": 1, "sensor_at_mm": []})");
  const std::string onePlace = dir.Write("oneplace.json", R"({"format": 1, "sensor_at_mm": 900})");
  const std::string textPlace = dir.Write("textplace.json", R"({"format": 1, "sensor_at_mm": [900, "end"]})");
  const std::string pastEnd = dir.Write("pastend.json", R"({"format": 1, "sensor_at_mm": [900, 4950]})");
  const std::string backwards = dir.Write("backwards.json", R"({"format": 1, "sensor_at_mm": [900, 800]})");
  // Valid by itself, as 4000 mm lies within the default line of 4950 mm. It is refused only
  // together with shorter rolls, which shows that the places are checked against the line in force
  // and not just against the file.
  const std::string farPlace = dir.Write("farplace.json", R"({"format": 1, "sensor_at_mm": [4000]})");
  struct Case {
    std::vector<std::string> args;
    // A part of the expected error text. It is searched for and not compared whole, so the wording
    // around it may change.
    std::string message;
  };
  // Many cases add a cycle of 25 ms only to make the line physical; without it they would be
  // refused for needing such a line before their own fault is reached. Limits are tried close to
  // the edge: a pitch of 200 mm allows a tolerance up to 100 mm, so 100.5 fails. Where two rules
  // are broken, the message shows which is checked first: the file's flights with a pitch of 30 mm
  // break both the item length of 70 mm and half the pitch, and the length is reported.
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
      {{"--cycle-ms", "0"}, "--cycle-ms: 0 is outside 0.05 to 60000 ms"},
      {{"--cycle-ms", "1e-9"}, "--cycle-ms: 1e-09 is outside 0.05 to 60000 ms"},
      {{"--line", tinyCycle}, "key \"cycle_ms\": must be from 0.05 to 60000 ms (is 1e-300)"},
      {{"--line", tinyRoll}, "key \"roll_lengths_mm[1] (Roll 2)\": must be above 0, from 0.001"},
      {{"--grip", "0"}, "--grip: \"0\" is no friction coefficient above 0"},
      {{"--grip", "x"}, "--grip: \"x\" is no friction coefficient"},
      {{"--roll-lengths", "1000,,1000"}, "--roll-lengths: \"1000,,1000\" has an empty value"},
      {{"--roll-lengths", "1000,1000", "--rolls", "3"}, "--roll-lengths: 2 lengths, but --rolls 3"},
      {{"--roll-speed-range", "0-120"}, "--roll-speed-range: \"0-120\" is not MIN:MAX"},
      {{"--roll-speed-range", "130:120"}, "the least speed 130 m/min is above the most 120 m/min"},
      {{"--roll-max-acc", "0"}, "--roll-max-acc: 0 must be above 0"},
      {{"--roll-max-acc", "300,300"}, "--roll-max-acc: 2 values for 5 drives"},
      {{"--roll-max-jerk", "-1"}, "--roll-max-jerk: -1 must be above 0"},
      {{"--item-length", "-1"}, "--item-length: -1 is outside 0 to 1000000 mm"},
      {{"--item-length", "7O"}, "--item-length: \"7O\""},
      {{"--grip", "0.3", "--sweep", "time-ratio=100:500:400"},
       "--sweep time-ratio: a physical line's run does not depend on it"},
      {{"--grip", "0.3", "--sweep", "max-acc=10:90:40", "--save-line", dir.File("saved.json")},
       "--save-line describes one run and cannot be combined with --sweep"},
      {{"--line", threeRolls, "--sweep", "rolls=2:4:1"}, "--sweep rolls: the line of --line has 3 driven rolls"},
      {{"--grip", "0.3", "--find-min", "max-acc=10:90", "--target", "within_1_mm_share>=0.9"},
       "the search runs the designed line only"},
      {{"--item-length", "60:x"}, "--item-length MAX: \"x\" is not a number"},
      {{"--item-length", "90:60"}, "--item-length: MIN 90 mm is above MAX 60 mm"},
      {{"--item-length", "60:90:0"}, "--item-length: a σ of 0 mm gives no spread to a normal"},
      {{"--item-length", "60:90:40"}, "--item-length: a σ of 40 mm is more than MAX - MIN (30 mm)"},
      {{"--input-model", "gamma"}, "--input-model: \"gamma\" is none of whole-mm, uniform, normal, bunched"},
      {{"--input-model", "uniform"}, "--input-model uniform: its distances are real-valued, which need a physical line"},
      {{"--input-model", "normal", "--cycle-ms", "25"}, "--input-model normal needs --input-sigma MM"},
      {{"--input-model", "normal", "--input-sigma", "0", "--cycle-ms", "25"}, "--input-sigma: 0 mm gives no spread"},
      {{"--input-model", "normal", "--input-sigma", "300", "--cycle-ms", "25"},
       "--input-sigma: 300 mm is more than twice --var-dist 100 mm"},
      {{"--input-sigma", "30", "--cycle-ms", "25"}, "--input-sigma: a parameter of --input-model normal, not of whole-mm"},
      {{"--input-model", "bunched", "--group-gap", "80", "--cycle-ms", "25"}, "needs --group-size N and --group-gap MM"},
      {{"--input-model", "bunched", "--group-size", "0.5"}, "--group-size: 0.5 is outside 1 to 1000000 items"},
      {{"--input-model", "bunched", "--group-size", "3", "--group-gap", "300", "--cycle-ms", "25"},
       "--group-gap: 300 mm is not above 0 and below --mean-dist 300 mm"},
      {{"--missing-share", "1"}, "--missing-share: \"1\" is no share from 0 to 0.999 (1 would leave every place empty)"},
      {{"--missing-share", "0.9999"}, "--missing-share: \"0.9999\" is no share from 0 to 0.999"},
      {{"--missing-share", "-0.1"}, "--missing-share: \"-0.1\" is no share"},
      // A swept variation is held to the model at its least value.
      {{"--cycle-ms", "25", "--input-model", "normal", "--input-sigma", "30", "--sweep", "var-dist=0:100:50"},
       "--input-sigma: 30 mm is more than twice --var-dist 0 mm"},
      {{"--missing-share", "0.1", "--input-distances", plainTrace}, "--missing-share: the trace of --input-distances gives the places"},
      {{"--input-distances", lengthsTrace}, "gives item lengths (the first beside distance 2), which only a physical line's"},
      {{"--flight-pitch", "0", "--cycle-ms", "25"}, "--flight-pitch: 0 must be above 0"},
      {{"--flight-pitch", "-200", "--cycle-ms", "25"}, "--flight-pitch: -200 must be above 0"},
      {{"--flight-pitch", "200"}, "--flight-pitch: flights need a physical line"},
      {{"--flight-pitch", "69.5", "--cycle-ms", "25"}, "--flight-pitch: 69.5 mm is shorter than the longest item, 70 mm"},
      {{"--flight-pitch", "100", "--item-length", "60:110", "--cycle-ms", "25"},
       "--flight-pitch: 100 mm is shorter than the longest item, 110 mm"},
      {{"--flight-pitch", "75", "--cycle-ms", "25", "--input-distances", lengthsTrace},
       "--flight-pitch: 75 mm is shorter than an item of " + lengthsTrace + ", 80 mm"},
      {{"--flight-pitch", "200", "--flight-tolerance", "100.5", "--cycle-ms", "25"},
       "--flight-tolerance: 100.5 mm is above half the pitch, 100 mm"},
      {{"--flight-pitch", "200", "--flight-tolerance", "-1", "--cycle-ms", "25"}, "--flight-tolerance: -1 is outside"},
      {{"--flight-pitch", "200", "--flight-phase", "200", "--cycle-ms", "25"},
       "--flight-phase: 200 mm is not below the pitch, 200 mm"},
      {{"--flight-pitch", "200", "--flight-phase", "-1", "--cycle-ms", "25"}, "--flight-phase: -1 is outside"},
      {{"--flight-phase", "5", "--cycle-ms", "25"}, "--flight-phase needs --flight-pitch MM"},
      {{"--flight-tolerance", "5", "--cycle-ms", "25"}, "--flight-tolerance needs --flight-pitch MM"},
      {{"--sensor-noise", "-0.5"}, "--sensor-noise: -0.5 is outside 0 to 1000 mm"},
      {{"--sensor-noise", "half"}, "--sensor-noise: \"half\" is not a number"},
      {{"--sensor-noise", "nan"}, "--sensor-noise: \"nan\" is not a number"},
      {{"--sensor-noise", "1001"}, "--sensor-noise: 1001 is outside 0 to 1000 mm"},
      {{"--sensor-latency", "-25"}, "--sensor-latency: -25 is outside 0 to 60000 ms"},
      {{"--sensor-latency", "25ms"}, "--sensor-latency: \"25ms\" is not a number"},
      {{"--sensor-latency", "1e300"}, "--sensor-latency: 1e+300 is outside 0 to 60000 ms"},
      {{"--line", noisy}, "key \"sensor_noise_mm\": must be from 0 to 1000 mm (is -0.5)"},
      {{"--line", late}, "key \"sensor_latency_ms\": a number expected, found a text"},
      {{"--line", misspeltSensor}, "unknown key \"sensor_noise\" (did you mean \"sensor_noise_mm\"?)"},
      {{"--line", phaseAlone}, "key \"flight_phase_mm\": a phase needs flights: flight_pitch_mm is 0"},
      // The start-up line is 825 + 3 x 1100 + 825 = 4950 mm long.
      {{"--sensor-at", "900,abc"}, "--sensor-at: \"abc\" is not a number"},
      {{"--sensor-at", "nan"}, "--sensor-at: \"nan\" is not a number"},
      {{"--sensor-at", ""}, "--sensor-at: \"\" has an empty value"},
      {{"--sensor-at", "900,,1900"}, "--sensor-at: \"900,,1900\" has an empty value"},
      {{"--sensor-at", "0"}, "--sensor-at: 0 must be above 0"},
      {{"--sensor-at", "900,4950"},
       "--sensor-at: place 2 (4950 mm) is outside the line: above 0 and below its length, 4950 mm"},
      {{"--sensor-at", "900,800"}, "--sensor-at: place 2 (800 mm) is before place 1 (900 mm): ascending places"},
      {{"--sensor-at", "900,900"}, "--sensor-at: place 2 (900 mm) is given twice"},
      {{"--line", noPlaces}, "key \"sensor_at_mm\": a list of 1 to 1000 places expected, found 0"},
      {{"--line", onePlace}, "key \"sensor_at_mm\": a list of the sensors' places expected, found a number"},
      {{"--line", textPlace}, "key \"sensor_at_mm[1]\": a number expected, found a text"},
      {{"--line", pastEnd}, "key \"sensor_at_mm\": place 2 (4950 mm) is outside the line"},
      {{"--line", backwards}, "key \"sensor_at_mm\": place 2 (800 mm) is before place 1 (900 mm)"},
      // A shorter line than the file's leaves its sensor beyond the end.
      {{"--line", farPlace, "--roll-lengths", "500"}, "--line: key \"sensor_at_mm\": place 1 (4000 mm) is outside"},
      // The options over the file's flights, each message naming where the value came from.
      {{"--line", flights, "--item-length", "60:260"},
       "--line: flight_pitch_mm: 250 mm is shorter than the longest item, 260 mm"},
      {{"--line", flights, "--flight-phase", "250"}, "--flight-phase: 250 mm is not below the pitch, 250 mm"},
      {{"--line", flights, "--flight-pitch", "100"},
       "--line: flight_tolerance_mm: 60 mm is above half the pitch, 50 mm"},
      {{"--line", flights, "--flight-pitch", "30"}, "--flight-pitch: 30 mm is shorter than the longest item, 70 mm"},
  };
  for (const Case& c : cases) {
    // Names the case by its first option and value, so a case needs at least two arguments.
    SCOPED_TRACE(c.args.front() + " " + c.args[1]);
    std::vector<std::string> args = c.args;
    // Sweeps and searches are run just as listed. The other cases get a short duration, should one
    // run after all, and an items file whose absence shows that it did not.
    if (std::find(args.begin(), args.end(), "--sweep") == args.end() &&
        std::find(args.begin(), args.end(), "--find-min") == args.end())
      args.insert(args.end(), {"--duration", "5", "--items-csv", dir.File("items.csv")});
    const CliRun r = RunCli(args);
    EXPECT_EQ(r.status, batch::kExitUsage);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty());
    // An unwritten file reads as empty. The folder is shared by all the cases, so a file left by
    // one that ran would make the later cases fail here too.
    EXPECT_TRUE(Slurp(dir.File("items.csv")).empty()) << "nothing ran";
  }
}

}  // namespace

namespace {

/// A CSV file's rows, the header first; no field here holds a comma.
std::vector<std::vector<std::string>> CsvRows(const std::string& path) {
  // A file that cannot be opened gives no rows. Callers that go on to index the rows compare their
  // number first.
  std::ifstream in(path);
  std::vector<std::vector<std::string>> rows;
  for (std::string line; std::getline(in, line);) rows.push_back(batchtest::CsvFields(line));
  return rows;
}

// A row of a sweep must give the same drive figures as its runs made one by one. For each row the
// runs are repeated with the row's settings as plain options, and their reports are compared with
// the row by the name of the column.
TEST(BatchLine, ASweepsRowsCarryTheDriveFiguresOfTheirRunsAlone) {
  // The part of the command that the sweep and the single runs share. The drives' limits and the
  // grip make the line physical, so that there are drive figures to compare.
  const std::vector<std::string> line = {"--cycle-ms", "25", "--grip", "0.3", "--roll-speed-range", "0:120",
                                         "--roll-max-acc", "300", "--roll-max-jerk", "6000", "--duration", "40"};
  struct Case {
    const char* what;
    std::vector<std::string> sweep;
    /// Per row, the options of its runs alone; over seeds one run a seed.
    std::vector<std::vector<std::vector<std::string>>> runs;
  };
  // The rows are listed in the order the file must have: the first sweep varies slowest, so both
  // correctors come at 2 rolls before the first row at 3. The nesting is rows, then the runs of a
  // row, then the options of a run. Two seeds are seeds 1 and 2 and share one row.
  const std::vector<Case> cases = {
      {"the draft and the tracking corrector at two roll counts",
       {"--sweep", "rolls=2:3:1", "--sweep", "corrector=draft,tracking"},
       {{{"--rolls", "2", "--corrector", "draft"}},
        {{"--rolls", "2", "--corrector", "tracking"}},
        {{"--rolls", "3", "--corrector", "draft"}},
        {{"--rolls", "3", "--corrector", "tracking"}}}},
      {"two neighbour limits over two seeds, the mean",
       {"--sweep", "max-acc=60:90:30", "--seeds", "2"},
       {{{"--max-acc", "60", "--seed", "1"}, {"--max-acc", "60", "--seed", "2"}},
        {{"--max-acc", "90", "--seed", "1"}, {"--max-acc", "90", "--seed", "2"}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::vector<std::string> sweep = line;
    sweep.insert(sweep.end(), c.sweep.begin(), c.sweep.end());
    sweep.insert(sweep.end(), {"--quiet", "--sweep-csv", dir.File("sweep.csv")});
    const CliRun r = RunCli(sweep);
    // Only a refused command is ruled out here, since a sweep is not held to a status of 0.
    ASSERT_NE(r.status, batch::kExitUsage) << r.err;
    const auto rows = CsvRows(dir.File("sweep.csv"));
    // One row for each combination and one for the header. Asserted before the loop, which reads
    // row k + 1 for combination k.
    ASSERT_EQ(rows.size(), c.runs.size() + 1);
    const std::vector<std::string>& header = rows.front();
    for (std::size_t k = 0; k < c.runs.size(); ++k) {
      std::vector<nlohmann::json> alone;
      for (const std::vector<std::string>& opts : c.runs[k]) {
        std::vector<std::string> args = line;
        args.insert(args.end(), opts.begin(), opts.end());
        args.insert(args.end(), {"--json", "--quiet"});
        const CliRun one = RunCli(args);
        ASSERT_EQ(one.status, 0) << one.err;
        alone.push_back(nlohmann::json::parse(one.out).at("figures"));
      }
      for (const batch::DriveFigureField& f : batch::DriveFigureFields()) {
        SCOPED_TRACE(std::string(f.Name) + ", row " + std::to_string(k + 1));
        // A row over several seeds holds means, and its columns say so in their names; with a
        // single run the figure keeps its plain name.
        const std::string name = alone.size() > 1 ? "mean_" + std::string(f.Name) : f.Name;
        const auto col = std::find(header.begin(), header.end(), name);
        ASSERT_NE(col, header.end());
        double want = 0;
        // Each run adds its share of the mean, so no division is left for the end: figures of 10
        // and 14 over two seeds give 5 + 7 = 12.
        for (const nlohmann::json& j : alone) want += j.at(f.Name).get<double>() / static_cast<double>(alone.size());
        const double got = std::stod(rows[k + 1].at(static_cast<std::size_t>(col - header.begin())));
        // One run's figure is the same text; a mean is rounded to the file's 1e-6.
        EXPECT_NEAR(got, want, alone.size() > 1 ? 1e-6 * std::max(1.0, std::fabs(want)) : 0.0);
      }
    }
  }
  // The designed line's sweep has no drives and no such columns.
  TempDir dir;
  const CliRun designed = RunCli({"--sweep", "max-acc=60:90:30", "--duration", "40", "--quiet", "--sweep-csv",
                                  dir.File("designed.csv")});
  ASSERT_NE(designed.status, batch::kExitUsage) << designed.err;
  const auto header = CsvRows(dir.File("designed.csv")).front();
  for (const batch::DriveFigureField& f : batch::DriveFigureFields())
    EXPECT_EQ(std::find(header.begin(), header.end(), f.Name), header.end()) << f.Name;
}

// Drive figures must be usable as a sweep's target like the others. The same sweep is judged by
// two bounds on one figure, one that no row meets and one that both do.
TEST(BatchLine, ASweepsTargetMayHoldADriveFigure) {
  const std::vector<std::string> line = {"--cycle-ms", "25", "--grip", "0.3", "--roll-max-acc", "300",
                                         "--sweep", "max-acc=60:90:30", "--duration", "40", "--quiet"};
  struct Case {
    const char* target;
    bool meets;
  };
  // A limited line slides at every acceleration here, so a bound of 0 is missed and a huge one met.
  const std::vector<Case> cases = {{"sliding_ticks<=0", false}, {"sliding_ticks<=1e9", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    TempDir dir;
    std::vector<std::string> args = line;
    args.insert(args.end(), {"--target", c.target, "--sweep-csv", dir.File("sweep.csv")});
    const CliRun r = RunCli(args);
    // A missed target must not count as wrong usage, and the first case misses it on purpose.
    ASSERT_NE(r.status, batch::kExitUsage) << r.err;
    const auto rows = CsvRows(dir.File("sweep.csv"));
    // The header and the accelerations 60 and 90.
    ASSERT_EQ(rows.size(), 3u);
    // Turns the column's name into an index. If the column were missing, the index would be the
    // header's length and at() below would throw, which fails the test as well.
    const auto sliding = std::find(rows[0].begin(), rows[0].end(), "sliding_ticks") - rows[0].begin();
    // The verdict is the last column, which lets the loop read it with back().
    ASSERT_EQ(rows[0].back(), batch::kMeetsTargetColumn);
    for (std::size_t k = 1; k < rows.size(); ++k) {
      // Backs the bound of 0 used above: the target is missed because rows really slide, not
      // because the figure is absent or empty.
      EXPECT_GT(std::stod(rows[k].at(static_cast<std::size_t>(sliding))), 0) << "row " << k;
      EXPECT_EQ(rows[k].back(), c.meets ? "1" : "0") << "row " << k;
    }
  }
}

// The speeds file and the report come from one run. The test recomputes each drive figure from the
// rows of the file, first for each drive and then for the line as a whole, and compares them with
// the report's drives and with its figures.
TEST(BatchLine, EveryDriveFigureIsWhatTheSpeedsFileGives) {
  // The draft on drives and a grip that bind, so every figure has something to count.
  TempDir dir;
  const CliRun r = RunCli({"--duration", "60", "--json", "--cycle-ms", "25", "--grip", "0.3", "--roll-speed-range",
                           "0:120", "--roll-max-acc", "300", "--roll-max-jerk", "6000", "--speeds-csv",
                           dir.File("speeds.csv")});
  ASSERT_EQ(r.status, 0) << r.err;
  const nlohmann::json report = nlohmann::json::parse(r.out);
  const nlohmann::json& drives = report.at("drives");
  std::ifstream in(dir.File("speeds.csv"));
  std::string line;
  std::getline(in, line);
  const std::vector<std::string> header = batchtest::CsvFields(line);
  const std::size_t n = 5;  // First, three driven rolls, Last
  // One column for the time and four blocks with a column for each drive: speed, asked speed,
  // slipping, sliding. With 5 drives that makes 21 columns, the blocks starting at 1, 6, 11 and
  // 16.
  ASSERT_EQ(header.size(), 1 + 4 * n);
  // The loop reads the blocks by position only, so the first column of each is pinned here. A
  // column put in between would otherwise be taken for another figure.
  ASSERT_EQ(header[1 + n], "first_asked_speed_m_min");
  ASSERT_EQ(header[1 + 2 * n], "first_slipping");
  ASSERT_EQ(header[1 + 3 * n], "first_sliding");
  // Worked out afresh from the rows, each drive from standstill before the first.
  const double dt = 0.025, grip = 0.3 * 9.81 * 60;
  struct Drive {
    // The first four are the state after the row before: the speed and acceleration run, then the
    // speed and acceleration asked. Zero stands for standstill. The least and greatest speed start
    // beyond any real value, so the first row sets both.
    double v = 0, a = 0, u = 0, ua = 0, peakAcc = 0, sumAcc2 = 0, peakJerk = 0, lo = 1e300, hi = -1e300;
    // The first three count rows; the others add up seconds.
    double clipped = 0, slipping = 0, sliding = 0, overSpeed = 0, overAcc = 0, overJerk = 0, overGrip = 0;
  };
  std::vector<Drive> d(n);
  // Rows in which at least one drive was affected. They cannot be had from the drives' own counts:
  // two drives clipped in the same row count once here and twice in a sum.
  double rows = 0, anyClipped = 0, anySlipping = 0, anySliding = 0;
  double anyOver[4] = {};  // speed, acceleration, jerk, grip
  while (std::getline(in, line)) {
    const std::vector<std::string> f = batchtest::CsvFields(line);
    ASSERT_EQ(f.size(), header.size());
    // Set afresh for each row and raised by any of its drives.
    bool clippedRow = false, slippingRow = false, slidingRow = false, overRow[4] = {};
    for (std::size_t i = 0; i < n; ++i) {
      Drive& k = d[i];
      const double v = std::stod(f[1 + i]), u = std::stod(f[1 + n + i]);
      // Accelerations as differences over one cycle, for the speed run and the speed asked: a step
      // of 7.5 m/min in 25 ms is 300 m/min per s.
      const double a = (v - k.v) / dt, ua = (u - k.u) / dt;
      k.peakAcc = std::max(k.peakAcc, std::fabs(a));
      k.sumAcc2 += a * a;
      // Needs the acceleration of the row before, so the state may be moved on only at the end of
      // the loop's body.
      k.peakJerk = std::max(k.peakJerk, std::fabs(a - k.a) / dt);
      k.lo = std::min(k.lo, v);
      k.hi = std::max(k.hi, v);
      // Within 1e-5 m/min, ten times the files' resolution, a speed is the one asked.
      const bool clipped = std::fabs(v - u) > 1e-5;
      k.clipped += clipped;
      const bool slipping = f[1 + 2 * n + i] == "1", sliding = f[1 + 3 * n + i] == "1";
      // A roll slipping makes its items' cycle a slip, not a slide.
      EXPECT_FALSE(slipping && sliding) << header[1 + i] << " at " << f[0] << " s";
      k.slipping += slipping;
      k.sliding += sliding;
      clippedRow = clippedRow || clipped;
      slippingRow = slippingRow || slipping;
      slidingRow = slidingRow || sliding;
      // Judged by the asked speed and not by the one run, since the drive has already cut the
      // latter to its limits. The bounds are those given to the tool, each with a margin for the
      // rounding of the file's speeds, which grows with each division by the cycle.
      const bool over[4] = {u < -1e-5 || u > 120 + 1e-5, std::fabs(ua) > 300 + 1e-3,
                            std::fabs(ua - k.ua) / dt > 6000 + 1, std::fabs(ua) > grip + 1e-3};
      k.overSpeed += over[0] ? dt : 0;
      k.overAcc += over[1] ? dt : 0;
      k.overJerk += over[2] ? dt : 0;
      k.overGrip += over[3] ? dt : 0;
      for (int o = 0; o < 4; ++o) overRow[o] = overRow[o] || over[o];
      // Moves the state on to the next row, after all the differences of this one have been taken.
      k.v = v;
      k.a = a;
      k.u = u;
      k.ua = ua;
    }
    anyClipped += clippedRow;
    anySlipping += slippingRow;
    anySliding += slidingRow;
    for (int o = 0; o < 4; ++o) anyOver[o] += overRow[o];
    ++rows;
  }
  // At 25 ms a run of 60 s has about 2400 rows, so a file cut short is noticed here.
  ASSERT_GT(rows, 2000);
  // An entry for each drive in the order of the columns, and a last one for the whole run.
  ASSERT_EQ(drives.size(), n + 1);
  double peakAcc = 0, peakJerk = 0, rms = 0, lo = 1e300, hi = -1e300;
  for (std::size_t i = 0; i < n; ++i) {
    SCOPED_TRACE(header[1 + i]);
    const nlohmann::json& j = drives[i];
    const Drive& k = d[i];
    // The rows are rounded to 1e-6 m/min: over 25 ms that is 4e-5 m/min per s, 1.6e-3 per s^2.
    EXPECT_NEAR(j.at("peak_acc_m_min_s").get<double>(), k.peakAcc, 1e-3);
    EXPECT_NEAR(j.at("rms_acc_m_min_s").get<double>(), std::sqrt(k.sumAcc2 / rows), 1e-3);
    EXPECT_NEAR(j.at("peak_jerk_m_min_s2").get<double>(), k.peakJerk, 0.1);
    EXPECT_NEAR(j.at("min_speed_m_min").get<double>(), k.lo, 1e-6);
    EXPECT_NEAR(j.at("max_speed_m_min").get<double>(), k.hi, 1e-6);
    // The counts are compared exactly, as whole numbers of this size have no rounding in a double.
    // The times allow for the rounding of the report.
    EXPECT_EQ(j.at("clipped_ticks").get<double>(), k.clipped);
    EXPECT_NEAR(j.at("clipped_s").get<double>(), k.clipped * dt, 1e-6);
    EXPECT_EQ(j.at("slipping_ticks").get<double>(), k.slipping);
    EXPECT_NEAR(j.at("slipping_s").get<double>(), k.slipping * dt, 1e-6);
    EXPECT_EQ(j.at("sliding_ticks").get<double>(), k.sliding);
    EXPECT_NEAR(j.at("sliding_s").get<double>(), k.sliding * dt, 1e-6);
    EXPECT_NEAR(j.at("over_speed_s").get<double>(), k.overSpeed, 1e-6);
    EXPECT_NEAR(j.at("over_acc_s").get<double>(), k.overAcc, 1e-6);
    EXPECT_NEAR(j.at("over_jerk_s").get<double>(), k.overJerk, 1e-6);
    EXPECT_NEAR(j.at("over_grip_s").get<double>(), k.overGrip, 1e-6);
    peakAcc = std::max(peakAcc, k.peakAcc);
    peakJerk = std::max(peakJerk, k.peakJerk);
    // The run's value is the largest of the drives' own, not one taken over all their rows
    // together.
    rms = std::max(rms, std::sqrt(k.sumAcc2 / rows));
    lo = std::min(lo, k.lo);
    hi = std::max(hi, k.hi);
  }
  const nlohmann::json& run = drives[n];
  EXPECT_EQ(run.at("drive"), "run");
  EXPECT_NEAR(run.at("peak_acc_m_min_s").get<double>(), peakAcc, 1e-3);
  EXPECT_NEAR(run.at("peak_jerk_m_min_s2").get<double>(), peakJerk, 0.1);
  // Compared with the rows that had at least one drive clipped, not with the sum over the drives.
  EXPECT_EQ(run.at("clipped_ticks").get<double>(), anyClipped);
  EXPECT_EQ(run.at("slipping_ticks").get<double>(), anySlipping);
  EXPECT_EQ(run.at("sliding_ticks").get<double>(), anySliding);
  // The worst drive's RMS, the speeds of any, the rows at which any drive was asked beyond a limit.
  EXPECT_NEAR(run.at("rms_acc_m_min_s").get<double>(), rms, 1e-3);
  EXPECT_NEAR(run.at("min_speed_m_min").get<double>(), lo, 1e-6);
  EXPECT_NEAR(run.at("max_speed_m_min").get<double>(), hi, 1e-6);
  EXPECT_NEAR(run.at("clipped_s").get<double>(), anyClipped * dt, 1e-6);
  EXPECT_NEAR(run.at("slipping_s").get<double>(), anySlipping * dt, 1e-6);
  EXPECT_NEAR(run.at("sliding_s").get<double>(), anySliding * dt, 1e-6);
  // The run's times beyond a limit follow the same rule: a row adds one cycle however many drives
  // were asked too much in it.
  EXPECT_NEAR(run.at("over_speed_s").get<double>(), anyOver[0] * dt, 1e-6);
  EXPECT_NEAR(run.at("over_acc_s").get<double>(), anyOver[1] * dt, 1e-6);
  EXPECT_NEAR(run.at("over_jerk_s").get<double>(), anyOver[2] * dt, 1e-6);
  EXPECT_NEAR(run.at("over_grip_s").get<double>(), anyOver[3] * dt, 1e-6);
  // The run's figures, the sweep file's columns, are the run's entry.
  for (const batch::DriveFigureField& f : batch::DriveFigureFields())
    EXPECT_EQ(report.at("figures").at(f.Name), run.at(f.Name)) << f.Name;
  // The draft asks more than these drives and this grip give, and hands items
  // on between rolls at speeds further apart than the grip closes in a cycle.
  EXPECT_GT(anyClipped, 0);
  EXPECT_GT(anySlipping, 0);
  EXPECT_GT(anySliding, 0);
}

}  // namespace
