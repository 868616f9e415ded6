// Flights on the output conveyor: which flight an item lands in, and the
// figures a run with flights reports, against a hand count and its items file.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "analysis/flights.h"
#include "analysis/run.h"
#include "motion/Unt_motion.h"
#include "sim/simulation.h"
#include "tests/support/batch_cli.h"

namespace {

// Flights 200 mm apart, flight k's centre at 50 + 200 k, a pocket of +-20 mm.
TEST(Flights, EachItemLandsInItsNearestFreeFlightOrMissesIt) {
  batch::FlightMeter m(batch::FlightTarget{200, 50, 20});
  struct Case {
    double atMm;
    bool counted;
    std::int64_t flight;
    double offsetMm;
    bool inFlight;
  };
  const std::vector<Case> cases = {
      {260, false, 1, -10, true},   // in the warm-up: takes flight 1, counts nothing
      {445, true, 2, 5, true},      // ahead of flight 2's centre (450)
      {470, true, 2, -20, false},   // flight 2 taken: a double, a miss
      {879, true, 4, -29, false},   // 29 mm behind flight 4: outside the pocket; flight 3 empty
      {1230, true, 6, 20, true},    // on the pocket's edge; flights 4 and 5 empty
      {1449, true, 7, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.atMm);
    const batch::FlightLanding l = m.Land(c.atMm, c.counted);
    EXPECT_EQ(l.Flight, c.flight);
    EXPECT_DOUBLE_EQ(l.OffsetMm, c.offsetMm);
    EXPECT_EQ(l.InFlight, c.inFlight);
  }
  EXPECT_EQ(m.InFlight(), 3u);
  EXPECT_EQ(m.Missed(), 2u);
  EXPECT_EQ(m.Doubles(), 1u);
  // Flights 2 to 7 counted, 2, 6 and 7 filled.
  EXPECT_EQ(m.EmptyFlights(), 3u);
}

// The report's figures are the items file's landings, counted after the
// warm-up; the draft at a phase that shifts its grid misses some, so both
// sides of the count are exercised.
TEST(Flights, TheReportedFiguresAreTheItemsFilesLandings) {
  batchtest::TempDir dir;
  const batchtest::CliRun r =
      batchtest::RunCli({"--cycle-ms", "25", "--flight-pitch", "200", "--flight-phase", "30", "--flight-tolerance",
                         "30", "--corrector", "draft", "--duration", "300", "--warmup", "60", "--json",
                         "--items-csv", dir.File("items.csv")});
  ASSERT_EQ(r.status, 0) << r.err;
  std::ifstream file(dir.File("items.csv"));
  std::string line;
  std::getline(file, line);
  const std::vector<std::string> header = batchtest::CsvFields(line);
  ASSERT_GE(header.size(), 3u);
  ASSERT_EQ(header[header.size() - 3], "flight");
  ASSERT_EQ(header[header.size() - 2], "flight_offset_mm");
  ASSERT_EQ(header[header.size() - 1], "in_flight");
  std::uint64_t in = 0, missed = 0;
  std::int64_t lastTaken = -1000000;
  while (std::getline(file, line)) {
    const std::vector<std::string> f = batchtest::CsvFields(line);
    ASSERT_EQ(f.size(), header.size()) << line;
    if (f[3].empty()) continue;  // still on the line
    const std::int64_t flight = std::stoll(f[f.size() - 3]);
    const double offset = std::stod(f[f.size() - 2]);
    const bool inFlight = f.back() == "1";
    EXPECT_EQ(inFlight, std::fabs(offset) <= 30 && flight > lastTaken) << line;
    if (inFlight) lastTaken = flight;
    if (std::stod(f[3]) > 60) (inFlight ? in : missed) += 1;
  }
  ASSERT_GT(in, 0u);
  ASSERT_GT(missed, 0u);
  const auto num = [&r](const std::string& key) {
    const auto at = r.out.find("\"" + key + "\": ");
    EXPECT_NE(at, std::string::npos) << key;
    return std::stod(r.out.substr(at + key.size() + 4));
  };
  EXPECT_EQ(num("items_in_flight"), static_cast<double>(in));
  EXPECT_EQ(num("flight_misses"), static_cast<double>(missed));
  EXPECT_NEAR(num("in_flight_share"), static_cast<double>(in) / static_cast<double>(in + missed), 1e-6);
}

}  // namespace

namespace {

// The tracking corrector aims at the flights themselves, not at a distance
// behind the item ahead: items land on their flights' centres, from the first
// on, whatever the item ahead did, and on a line whose Last runs up along its
// drive the flights are where Last's run puts them, not where its speed would
// have.
TEST(Flights, TheTrackingCorrectorLandsItemsOnTheirFlightsCentres) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
  };
  const std::vector<std::string> limited = {"--grip", "0.3", "--roll-speed-range", "0:120", "--roll-max-acc", "300",
                                            "--roll-max-jerk", "6000"};
  std::vector<Case> cases = {
      {"a phase that puts the pitch grid 40 mm off the flights", {"--flight-phase", "40"}},
      {"a Last that runs up along its drive", limited},
  };
  cases.back().args.insert(cases.back().args.end(), {"--flight-phase", "120"});
  // The flights govern the corrector's period: the output distance (200 mm,
  // 200 items a minute at 40 m/min) means nothing to it then.
  cases.push_back({"flights 250 mm apart, a 200 mm output distance", {"--flight-pitch", "250", "--out-speed", "40"}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    batchtest::TempDir dir;
    std::vector<std::string> args = {"--cycle-ms", "25", "--corrector", "tracking", "--duration", "600", "--json",
                                     "--items-csv", dir.File("items.csv")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    if (std::find(args.begin(), args.end(), "--flight-pitch") == args.end())
      args.insert(args.end(), {"--flight-pitch", "200"});
    const batchtest::CliRun r = batchtest::RunCli(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto at = r.out.find("\"in_flight_share\": ");
    ASSERT_NE(at, std::string::npos);
    EXPECT_GE(std::stod(r.out.substr(at + 19)), 0.99);
    std::ifstream file(dir.File("items.csv"));
    std::string line;
    std::getline(file, line);
    const std::size_t offsetAt = batchtest::CsvFields(line).size() - 2;
    std::size_t landed = 0, centred = 0;
    while (std::getline(file, line)) {
      const std::vector<std::string> f = batchtest::CsvFields(line);
      if (f.size() <= offsetAt || f[offsetAt].empty()) continue;
      ++landed;
      if (std::fabs(std::stod(f[offsetAt])) <= 1) ++centred;
    }
    ASSERT_GT(landed, 1000u);
    EXPECT_GE(static_cast<double>(centred) / static_cast<double>(landed), 0.95) << centred << " of " << landed;
  }
}

}  // namespace

namespace {

// One item a flight is the most: flights that pass less often than the items
// come are said before the run with the most that can land, and the
// theoretical output rate is the flights'.
TEST(Flights, FewerFlightsThanItemsAreSaidBeforeTheRun) {
  struct Case {
    std::vector<std::string> args;
    double outRatePerMin;
    const char* warning;  ///< nullptr: no word about the flights
  };
  const std::vector<Case> cases = {
      {{"--flight-pitch", "200"}, 150, nullptr},
      {{"--flight-pitch", "250"}, 120,
       "flights 250 mm apart at 30 m/min pass 120 a minute, fewer than the 150 items that come a minute on "
       "average: at most 80 % of them can land in a flight"},
      {{"--flight-pitch", "300"}, 100, "at most 66.7 % of them"},
      {{"--flight-pitch", "250", "--out-speed", "40"}, 160, nullptr},
      {{"--flight-pitch", "300", "--missing-share", "0.4"}, 100, nullptr},
      {{"--flight-pitch", "300", "--missing-share", "0.2"}, 100, "fewer than the 120 items"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1] + (c.args.size() > 2 ? " " + c.args[2] + " " + c.args[3] : ""));
    std::vector<std::string> args = {"--cycle-ms", "25", "--duration", "5", "--json"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const batchtest::CliRun r = batchtest::RunCli(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string key = "\"out_rate_theory_per_min\": ";
    const auto at = r.out.find(key);
    ASSERT_NE(at, std::string::npos);
    EXPECT_DOUBLE_EQ(std::stod(r.out.substr(at + key.size())), c.outRatePerMin);
    if (c.warning)
      EXPECT_NE(r.err.find(c.warning), std::string::npos) << r.err;
    else
      EXPECT_EQ(r.err.find("flights"), std::string::npos) << r.err;
  }
}

}  // namespace

namespace {

/// The number a JSON report gives for `key`; NaN when it has none.
double Figure(const std::string& json, const std::string& key) {
  const auto at = json.find("\"" + key + "\": ");
  return at == std::string::npos ? std::nan("") : std::stod(json.substr(at + key.size() + 4));
}

// End to end on a physical line with flights, tracking: a trace that gives
// each item's length and one that leaves places empty. Every item of the
// trace leaves at its own length, each counted item lands in a flight or is
// counted as a miss, and the empty places are counted.
TEST(Flights, TracesWithLengthsAndWithEmptyPlacesRunEndToEnd) {
  const std::vector<int> distances = {240, 360, 300, 220, 380, 310, 290, 260, 340};  // mean 300 mm
  const std::vector<int> lengths = {50, 110, 70, 90, 60, 100, 80, 65, 95};
  struct Case {
    const char* what;
    bool lengths, empty;
  };
  for (const Case& c : {Case{"a length beside each distance", true, false}, Case{"every ninth place empty", false, true}}) {
    SCOPED_TRACE(c.what);
    batchtest::TempDir dir;
    std::string trace = "distance_mm,item_length_mm\n";
    std::vector<double> expected = {70};  // the first item, which no line describes, at the line's length
    std::size_t empty = 0;
    for (std::size_t i = 0; i < 540; ++i) {
      trace += std::to_string(distances[i % distances.size()]);
      if (c.empty && i % 9 == 4) {
        trace += ",missing\n";
        ++empty;
        continue;
      }
      const int length = c.lengths ? lengths[(i * 4) % lengths.size()] : 70;
      if (c.lengths) trace += "," + std::to_string(length);
      trace += "\n";
      expected.push_back(length);
    }
    const batchtest::CliRun r = batchtest::RunCli(
        {"--cycle-ms", "25", "--flight-pitch", "200", "--corrector", "tracking", "--input-distances",
         dir.Write("trace.csv", trace), "--warmup", "0", "--json", "--items-csv", dir.File("items.csv")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\"stopped\": \"trace-end\""), std::string::npos);
    std::ifstream file(dir.File("items.csv"));
    std::string line;
    std::getline(file, line);
    const std::vector<std::string> header = batchtest::CsvFields(line);
    const auto column = [&header](const char* name) {
      return static_cast<std::size_t>(std::find(header.begin(), header.end(), name) - header.begin());
    };
    const std::size_t exitAt = column("exit_time_s"), lengthAt = column("item_length_mm"), inAt = column("in_flight");
    ASSERT_LT(std::max({exitAt, lengthAt, inAt}), header.size());
    std::size_t items = 0, in = 0;
    while (std::getline(file, line)) {
      const std::vector<std::string> f = batchtest::CsvFields(line);
      ASSERT_EQ(f.size(), header.size()) << line;
      ASSERT_LT(items, expected.size());
      EXPECT_FALSE(f[exitAt].empty()) << "still on the line: " << line;
      EXPECT_EQ(std::stod(f[lengthAt]), expected[items]) << line;
      if (f[inAt] == "1") ++in;
      ++items;
    }
    EXPECT_EQ(items, expected.size());
    EXPECT_EQ(Figure(r.out, "items_in_flight"), static_cast<double>(in));
    EXPECT_EQ(Figure(r.out, "flight_misses"), static_cast<double>(items - in));
    EXPECT_GE(Figure(r.out, "in_flight_share"), 0.99);
    if (c.empty) {
      EXPECT_EQ(Figure(r.out, "empty_places"), static_cast<double>(empty));
    }
  }
}

}  // namespace

namespace {

// What the tracking corrector keeps with flights (each plan's crossing that
// of its flight, where Last's run puts the flights) holds after every tick,
// also when Last's speed, and with it every flight's crossing, changes under
// the plans: on its own, or along its drive's limits.
TEST(Flights, TheTrackingCorrectorsFlightsHoldAfterEveryTick) {
  for (const bool limited : {false, true}) {
    SCOPED_TRACE(limited ? "drives and grip that bind" : "no drive limits");
    batch::RunOptions o;
    o.Settings.Corrector = CorrectorKind::Tracking;
    LineDescription line;
    line.FlightPitchMm = 200;
    line.FlightPhaseMm = 120;
    if (limited) {
      line.Drives.assign(line.Rolls() + 2, DriveLimits{0, 120, 300, 6000});
      line.GripMu = 0.3;
    }
    o.Line = line;
    o.Flights = batch::FlightsOf(line, o.Lengths);
    Simulation sim(992, 89);
    sim.Seed(2);
    batch::StartUpRun(sim, o);
    sim.Start();
    for (int tick = 0; tick < 8000; ++tick) {
      if (tick == 4000) sim.ApplyOutVel(33);
      sim.Tick();
      ASSERT_NO_THROW(sim.Validate()) << tick;
      ASSERT_NO_THROW(sim.SimMotion->Validate()) << tick;
    }
  }
}

}  // namespace
