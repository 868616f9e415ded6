// What the correctors see of a physical line: the sensors' readings at the
// hand-over edges, their noise and their latency, and the view the correctors
// read the items' places through.

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "analysis/line_file.h"
#include "sim/line.h"
#include "sim/simulation.h"
#include "tests/support/batch_cli.h"

namespace {

using batchtest::CliRun;
using batchtest::ReadFile;
using batchtest::RunCli;
using batchtest::TempDir;

/// Every output of one batch run: the table, the JSON, the items and speeds files.
struct Outputs {
  int status = 0;
  std::string table, json, items, speeds;
};

Outputs RunBatch(std::vector<std::string> args) {
  TempDir dir;
  Outputs o;
  std::vector<std::string> withFiles = args;
  withFiles.insert(withFiles.end(), {"--quiet", "--items-csv", dir.File("items.csv"), "--speeds-csv",
                                     dir.File("speeds.csv")});
  const CliRun table = RunCli(withFiles);
  o.status = table.status;
  o.table = table.out;
  o.items = ReadFile(dir.File("items.csv"));
  o.speeds = ReadFile(dir.File("speeds.csv"));
  args.insert(args.end(), {"--quiet", "--json"});
  o.json = RunCli(args).out;
  return o;
}

/// Every output of `got` is byte for byte `want`'s.
void ExpectSameOutputs(const Outputs& got, const Outputs& want) {
  EXPECT_EQ(got.status, want.status);
  EXPECT_EQ(got.table, want.table);
  EXPECT_EQ(got.json, want.json);
  EXPECT_EQ(got.items, want.items);
  EXPECT_EQ(got.speeds, want.speeds);
}

/// The items file's column `name`, one value a row.
std::vector<std::string> Column(const std::string& csv, const std::string& name) {
  std::vector<std::string> out;
  std::size_t column = std::string::npos;
  std::size_t from = 0;
  while (from < csv.size()) {
    const std::size_t end = csv.find('\n', from);
    const std::vector<std::string> fields = batchtest::CsvFields(csv.substr(from, end - from));
    from = end == std::string::npos ? csv.size() : end + 1;
    if (column == std::string::npos) {
      for (std::size_t i = 0; i < fields.size(); ++i)
        if (fields[i] == name) column = i;
      if (column == std::string::npos) {
        ADD_FAILURE() << "no column " << name;
        return out;
      }
      continue;
    }
    out.push_back(column < fields.size() ? fields[column] : "");
  }
  return out;
}

const std::vector<std::vector<std::string>> kPhysicalLines = {
    {"--cycle-ms", "25"},
    {"--cycle-ms", "25", "--grip", "0.3", "--roll-speed-range", "0:120", "--roll-max-acc", "300", "--roll-max-jerk",
     "6000"},
    {"--cycle-ms", "25", "--var-dist", "250"},
};

TEST(Sensors, WithoutNoiseAndLatencyEveryOutputOfBothCorrectorsIsUnchanged) {
  for (const auto& line : kPhysicalLines) {
    for (const char* corrector : {"draft", "tracking"}) {
      std::vector<std::string> args = line;
      args.insert(args.end(), {"--corrector", corrector, "--duration", "300", "--seed", "2"});
      SCOPED_TRACE(::testing::PrintToString(args));
      const Outputs plain = RunBatch(args);
      args.insert(args.end(), {"--sensor-noise", "0", "--sensor-latency", "0"});
      const Outputs zero = RunBatch(args);
      ASSERT_EQ(plain.status, 0);
      ExpectSameOutputs(zero, plain);
      EXPECT_EQ(plain.json.find("sensor_"), std::string::npos) << "no sensors, none named";
    }
  }
}

TEST(Sensors, ReadingsChangeWhatTheCorrectorsDoButNotTheInput) {
  for (const char* corrector : {"draft", "tracking"}) {
    SCOPED_TRACE(corrector);
    const std::vector<std::string> args = {"--cycle-ms", "25", "--corrector", corrector, "--duration", "300"};
    const Outputs exact = RunBatch(args);
    std::vector<std::string> sensed = args;
    sensed.insert(sensed.end(), {"--sensor-noise", "0.5", "--sensor-latency", "25"});
    const Outputs seen = RunBatch(sensed);
    ASSERT_EQ(seen.status, 0);
    // The readings' errors come from an engine of their own.
    EXPECT_EQ(Column(seen.items, "input_distance_mm"), Column(exact.items, "input_distance_mm"));
    EXPECT_NE(Column(seen.items, "output_distance_mm"), Column(exact.items, "output_distance_mm"));
    EXPECT_NE(seen.json.find("\"sensor_noise_mm\": 0.5"), std::string::npos) << seen.json;
    EXPECT_NE(seen.json.find("\"sensor_latency_ms\": 25"), std::string::npos) << seen.json;
  }
}

/// A line on which everything runs at 60 m/min (1 mm/ms) and nothing is
/// corrected: the only item's front passes the edge First/Roll 1 at 995 mm.
struct EvenLine {
  SimSettings settings;
  LineDescription line;
  EvenLine(double noiseMm, double latencyMs) {
    settings.InVel = 60;
    settings.OutVel = 60;
    settings.MeanD = 5000;
    settings.VarD = 0;
    settings.OutDist = 5000;
    settings.MaxVel = 0;
    settings.MaxAcc = 0;
    line = DesignedLine(992, 89, settings);
    line.CycleMs = 10;
    line.FirstLengthMm = 995;
    line.RollLengthsMm = {1000};
    line.LastLengthMm = 1000;
    line.Drives.assign(3, line.Drives.front());
    line.ItemLengthMm = 100;
    line.SensorNoiseMm = noiseMm;
    line.SensorLatencyMs = latencyMs;
  }
};

TEST(Sensors, AFrontPassingAnEdgeIsSeenThenAndKnownALatencyLater) {
  // The item enters at 10 ms with its back at 0, its front at 100 mm, and
  // moves from the next tick on: its front reaches 995 mm half way through
  // the tick that ends at 910 ms, seen at 905 ms; 22 ms later is 927 ms,
  // which the controller learns at the tick of 930 ms.
  const EvenLine even(0.5, 22);
  Simulation sim(992, 89);
  sim.StartUp(even.settings);
  sim.Seed(7);
  sim.UseLine(even.line);
  sim.Start();
  double errorMm = NAN;
  for (int tick = 1; tick <= 100; ++tick) {
    const StepEvents& e = sim.Tick();
    sim.Validate();
    ASSERT_EQ(sim.SimItems->Count(), 1u);
    const double nowMs = tick * 10.0;
    const cls_item& item = *sim.SimItems->Items.front();
    const double offMm = (sim.SimMotion->View.PosM(item) - item.GetPos()) * 1000;
    if (nowMs == 910) {
      ASSERT_EQ(e.Readings().size(), 1u);
      const SensorReading& r = e.Readings().front();
      EXPECT_NEAR(r.SeenMs, 905, 1e-6);
      EXPECT_NEAR(r.KnownMs, 927, 1e-6);
      EXPECT_EQ(r.Sensor, 0u);
      errorMm = r.ErrorMm;
      EXPECT_NE(errorMm, 0);
    } else {
      EXPECT_TRUE(e.Readings().empty()) << nowMs;
    }
    // Dead reckoning from where it entered is exact while nothing slides;
    // from 930 ms on the reading's error is in the estimate.
    if (nowMs < 930) EXPECT_NEAR(offMm, 0, 1e-9) << nowMs;
    else EXPECT_NEAR(offMm, errorMm, 1e-6) << nowMs;
  }
  // Without latency the same reading is known at the tick it is made.
  const EvenLine now(0.5, 0);
  Simulation at(992, 89);
  at.StartUp(now.settings);
  at.Seed(7);
  at.UseLine(now.line);
  at.Start();
  for (int tick = 1; tick <= 91; ++tick) at.Tick();
  const cls_item& item = *at.SimItems->Items.front();
  EXPECT_NEAR((at.SimMotion->View.PosM(item) - item.GetPos()) * 1000, errorMm, 1e-6) << "the same error, from the seed";
}

TEST(Sensors, AFrontPassingAChosenPlaceIsSeenThenAndKnownALatencyLater) {
  // As above the front is at 100 mm + (t - 10 ms) x 1 mm/ms. One sensor in
  // the middle of Roll 1 (995 to 1995 mm), one on Last, neither passed at a
  // tick's end: 1503.5 mm is passed at 1413.5 ms, known 22 ms later at
  // 1435.5 ms, learnt at the tick of 1440 ms; 2000.25 mm likewise. The
  // item enters with its front past the one at 30 mm, which never sees it.
  struct Expected {
    std::size_t sensor;
    double seenMs, knownMs, learntMs;
  };
  const Expected expected[] = {{1, 1413.5, 1435.5, 1440}, {2, 1910.25, 1932.25, 1940}};
  EvenLine even(0.5, 22);
  even.line.SensorAtMm = std::vector<double>{30, 1503.5, 2000.25};
  Simulation sim(992, 89);
  sim.StartUp(even.settings);
  sim.Seed(7);
  sim.UseLine(even.line);
  sim.Start();
  std::vector<double> errorsMm;
  for (int tick = 1; tick <= 200; ++tick) {
    const StepEvents& e = sim.Tick();
    sim.Validate();
    ASSERT_EQ(sim.SimItems->Count(), 1u);
    const double nowMs = tick * 10.0;
    for (const SensorReading& r : e.Readings()) {
      ASSERT_LT(errorsMm.size(), std::size(expected)) << nowMs;
      const Expected& x = expected[errorsMm.size()];
      SCOPED_TRACE(x.sensor);
      EXPECT_EQ(r.Sensor, x.sensor);
      EXPECT_NEAR(r.SeenMs, x.seenMs, 1e-6);
      EXPECT_NEAR(r.KnownMs, x.knownMs, 1e-6);
      EXPECT_NE(r.ErrorMm, 0);
      errorsMm.push_back(r.ErrorMm);
    }
    // Exact dead reckoning until a reading is learnt, then off by the last one learnt.
    double wantMm = 0;
    for (std::size_t k = 0; k < errorsMm.size(); ++k)
      if (nowMs >= expected[k].learntMs) wantMm = errorsMm[k];
    const cls_item& item = *sim.SimItems->Items.front();
    EXPECT_NEAR((sim.SimMotion->View.PosM(item) - item.GetPos()) * 1000, wantMm, 1e-6) << nowMs;
  }
  EXPECT_EQ(errorsMm.size(), std::size(expected));
}

TEST(Sensors, SensorsPlacedAtTheEdgesAreTheDefaultOnesAndPlacesAloneSenseNothing) {
  // The start-up line's edges: 825, 1925, 3025 and 4125 mm from First's entry end.
  const std::vector<std::string> edges = {"--sensor-at", "825,1925,3025,4125"};
  struct Case {
    std::vector<std::string> base, placed;
  };
  const std::vector<std::string> sensed = {"--sensor-noise", "0.5", "--sensor-latency", "25"};
  const Case cases[] = {
      {sensed, edges},
      // Without noise and latency the correctors read every place exactly, wherever the sensors are.
      {{}, {"--sensor-at", "2000"}},
  };
  for (const char* corrector : {"draft", "tracking"}) {
    for (const Case& c : cases) {
      std::vector<std::string> args = {"--cycle-ms", "25", "--corrector", corrector, "--duration", "300", "--seed", "2"};
      args.insert(args.end(), c.base.begin(), c.base.end());
      SCOPED_TRACE(::testing::PrintToString(args) + " " + ::testing::PrintToString(c.placed));
      const Outputs plain = RunBatch(args);
      args.insert(args.end(), c.placed.begin(), c.placed.end());
      const Outputs placed = RunBatch(args);
      ASSERT_EQ(plain.status, 0);
      ExpectSameOutputs(placed, plain);
    }
  }
}

TEST(Sensors, TheReadingsErrorsHaveMeanZeroAndTheirSigma) {
  for (const double sigmaMm : {0.5, 3.0}) {
    SCOPED_TRACE(sigmaMm);
    SimSettings settings;
    LineDescription line = DesignedLine(992, 89, settings);
    line.CycleMs = 25;
    line.SensorNoiseMm = sigmaMm;
    line.SensorLatencyMs = 25;
    Simulation sim(992, 89);
    sim.StartUp(settings);
    sim.Seed(3);
    sim.UseLine(line);
    sim.Start();
    double sum = 0, squares = 0;
    std::size_t n = 0;
    std::vector<std::size_t> bySensor(line.Rolls() + 1, 0);
    for (int tick = 0; tick < 40 * 60 * 60; ++tick) {
      if (tick % 97 == 0) sim.Validate();
      for (const SensorReading& r : sim.Tick().Readings()) {
        sum += r.ErrorMm;
        squares += r.ErrorMm * r.ErrorMm;
        ++n;
        ASSERT_LT(r.Sensor, bySensor.size());
        ++bySensor[r.Sensor];
      }
    }
    ASSERT_GT(n, 20000u);
    const double mean = sum / static_cast<double>(n);
    const double sd = std::sqrt(squares / static_cast<double>(n) - mean * mean);
    // Four standard errors of the mean; σ within 3 %.
    EXPECT_LT(std::fabs(mean), 4 * sigmaMm / std::sqrt(static_cast<double>(n)));
    EXPECT_NEAR(sd / sigmaMm, 1.0, 0.03);
    // Every item is seen once at each edge it passes.
    for (std::size_t k = 1; k < bySensor.size(); ++k) EXPECT_NEAR(static_cast<double>(bySensor[k]), static_cast<double>(bySensor[0]), 30.0);
  }
}

TEST(Sensors, TheViewAndTheSensorsHoldAtEveryTickOfABusyLine) {
  // A grip that slips, drives that bind, contacts all along the line, and
  // readings far enough off to put an estimate back across an edge.
  struct Case {
    CorrectorKind corrector;
    double noiseMm, latencyMs;
  };
  const Case cases[] = {{CorrectorKind::Draft, 0.5, 25}, {CorrectorKind::Tracking, 0.5, 25},
                        {CorrectorKind::Draft, 40, 300}, {CorrectorKind::Tracking, 40, 300}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(CorrectorName(c.corrector)) + ", " + std::to_string(c.noiseMm) + " mm");
    SimSettings settings;
    settings.VarD = 250;
    settings.Corrector = c.corrector;
    LineDescription line = DesignedLine(992, 89, settings);
    line.Drives.assign(line.Rolls() + 2, DriveLimits{0, 120, 300, 6000});
    line.GripMu = 0.3;
    line.SensorNoiseMm = c.noiseMm;
    line.SensorLatencyMs = c.latencyMs;
    Simulation sim(992, 89);
    sim.StartUp(settings);
    sim.UseLine(line);
    sim.Start();
    std::size_t readings = 0;
    for (int tick = 0; tick < 40 * 300; ++tick) {
      readings += sim.Tick().Readings().size();
      ASSERT_NO_THROW(sim.Validate()) << tick;
      for (const auto& item : sim.SimItems->Items) ASSERT_TRUE(std::isfinite(sim.SimMotion->View.PosM(*item)));
    }
    EXPECT_GT(readings, 2000u) << "4 edges, 300 s";
  }
}

TEST(Sensors, ALineFileNamesItsSensorsOnlyWhenItHasThem) {
  LineDescription line;
  EXPECT_EQ(LineToJson(line).find("sensor_"), std::string::npos);
  line.SensorNoiseMm = 0.5;
  line.SensorLatencyMs = 25;
  const std::string text = LineToJson(line);
  EXPECT_NE(text.find("\"sensor_noise_mm\": 0.5"), std::string::npos) << text;
  EXPECT_NE(text.find("\"sensor_latency_ms\": 25"), std::string::npos) << text;
  EXPECT_EQ(LineFromJson(text), line);
  EXPECT_EQ(text.find("sensor_at_mm"), std::string::npos) << "the edges' sensors, the default";
  line.SensorAtMm = std::vector<double>{412.5, 3025};
  const std::string placed = LineToJson(line);
  EXPECT_NE(placed.find("\"sensor_at_mm\": [412.5, 3025]"), std::string::npos) << placed;
  EXPECT_EQ(LineFromJson(placed), line);
}

}  // namespace
