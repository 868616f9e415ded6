// The picture description between quillmere-batch and its drawing program,
// and the running of that program.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <functional>
#include <limits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "analysis/speed_envelope.h"
#include "analysis/picture.h"
#include "analysis/speed_envelope.h"
#include "batch/cli.h"
#include "batch/output_file.h"
#include "batch/parse.h"
#include "batch/plot_data.h"
#include "batch/plot_program.h"
#include "batch/runner.h"
#include "tests/support/batch_cli.h"

#include <nlohmann/json.hpp>
#include <optional>

namespace fs = std::filesystem;

namespace {

/// A run with every kind of value the picture reads: a trace (so a record
/// without a follower, NaN), a warm-up, thinned speed buckets.
struct TracedRun {
  batch::RunOptions opt;
  batch::SpeedEnvelope speeds{40};
  batch::RunResult result;
  TracedRun() {
    opt.Settings.NumRolls = 4;
    opt.Trace = std::vector<std::int32_t>{250, 180, 400, 300, 120, 600, 200, 200, 95, 333, 71, 1, 300};
    opt.WarmupS = 2.5;
    opt.TolerancesMm = {0.5, 2, 10};
    opt.KeepItems = true;
    result = batch::Run(opt, [this](double t, const std::vector<double>& v, const std::vector<std::string>&) {
      speeds.Add(t, v);
    });
  }
  batch::PlotRequest Request() const { return batch::PlotRequest{opt, result, speeds, 3}; }
  batch::RunPicture Picture() const { return batch::PictureOf(Request()); }
};

template <class T>
std::string Text(const T& pic) {
  std::ostringstream out;
  batch::WritePicture(out, pic);
  return out.str();
}

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }
bool SameBits(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!SameBits(a[i], b[i])) return false;
  return true;
}

/// `text` with the first `from` after `after` replaced by `to`.
std::string Replaced(std::string text, const std::string& after, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from, text.find(after));
  if (at == std::string::npos) return "<" + from + " not found>";
  return text.replace(at, from.size(), to);
}

struct TempDir {
  fs::path path;
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "quillmere-plot-test-XXXXXX").string();
    path = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  std::string Script(const std::string& name, const std::string& body) const {
    const fs::path p = path / name;
    std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
    ::chmod(p.c_str(), 0755);
    return p.string();
  }
};

}  // namespace

// The picture holds what the run gave, every double to the bit (NaN too), and
// written again after reading it is the same text.
TEST(PictureData, ReadsBackExactlyWhatWasWritten) {
  const TracedRun run;
  ASSERT_GT(run.speeds.TicksPerBucket, 1u);
  ASSERT_TRUE(std::isnan(run.result.Items.back().InputMm));
  const std::string text = Text(run.Picture());
  const batch::RunPicture back = batch::ReadRunPicture(text);
  EXPECT_EQ(Text(back), text);

  const batch::Summary& s = run.result.Sum;
  EXPECT_EQ(back.Corrector, "draft");
  EXPECT_EQ(back.Rolls, 4);
  EXPECT_EQ(back.OutDistMm, run.opt.Settings.OutDist);
  EXPECT_EQ(back.StepMs, Simulation::kTimerInterval * run.opt.Settings.TimeRatio / 1000.0);
  EXPECT_EQ(back.TraceDistances, run.opt.Trace->size());
  EXPECT_TRUE(SameBits(back.SimTimeS, s.SimTimeS) && SameBits(back.WarmupEndS, s.WarmupEndS));
  EXPECT_EQ(back.ItemsEntered, s.ItemsEntered);
  EXPECT_EQ(back.ItemsMeasured, s.Output.Count);
  EXPECT_TRUE(SameBits(back.ErrorRmsMm, s.Error.Rms) && SameBits(back.ErrorP95Mm, s.Error.P95));
  ASSERT_EQ(back.ErrorWithin.size(), 3u);
  EXPECT_EQ(back.ErrorWithin[1].ToleranceMm, 2.0);
  EXPECT_TRUE(SameBits(back.ErrorWithin[1].Share, s.Error.Within[1].second));
  ASSERT_EQ(back.RollNames.size(), 6u);
  EXPECT_EQ(back.RollNames.at(5), "Last");

  ASSERT_EQ(back.Items.InputMm.size(), run.result.Items.size());
  EXPECT_EQ(back.Items.Stride, 3u);
  for (std::size_t i = 0; i < run.result.Items.size(); ++i) {
    const batch::ItemRecord& a = run.result.Items[i];
    EXPECT_TRUE(SameBits(a.InputMm, back.Items.InputMm[i]) && SameBits(a.OutputMm, back.Items.OutputMm[i]) &&
                a.Measured == back.Items.Measured[i])
        << "item " << i;
  }
  ASSERT_EQ(back.SpeedBuckets.size(), run.speeds.Buckets.size());
  EXPECT_EQ(back.TicksPerBucket, run.speeds.TicksPerBucket);
  for (std::size_t i = 0; i < back.SpeedBuckets.size(); ++i) {
    const batch::SpeedEnvelope::Bucket &a = run.speeds.Buckets[i], &b = back.SpeedBuckets[i];
    EXPECT_TRUE(SameBits(a.StartMs, b.StartMs) && SameBits(a.EndMs, b.EndMs) && SameBits(a.Min, b.Min) &&
                SameBits(a.Max, b.Max) && SameBits(a.Sum, b.Sum) && a.Ticks == b.Ticks)
        << "bucket " << i;
  }

  // Random input has no trace; a warm-up that never ended is NaN.
  batch::RunPicture random = run.Picture();
  random.TraceDistances.reset();
  random.WarmupEndS = std::nan("");
  const batch::RunPicture again = batch::ReadRunPicture(Text(random));
  EXPECT_FALSE(again.TraceDistances);
  EXPECT_TRUE(std::isnan(again.WarmupEndS));
}

// A damaged file is refused with a message that says what is wrong, and never
// read past its end: cut anywhere, another document, a field missing, of the
// wrong type or out of range, columns that do not fit together.
TEST(PictureData, RefusesDataThatIsNotWhole) {
  const std::string text = Text(TracedRun().Picture());
  struct Case {
    const char* name;
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"empty", "", "cannot be read as JSON"},
      {"not JSON", "quillmere-plot-data 4 44 40\n", "cannot be read as JSON"},
      {"cut in the items", text.substr(0, text.size() / 2), "cannot be read as JSON"},
      {"its last brace gone", text.substr(0, text.rfind('}')), "cannot be read as JSON"},
      {"more after the end", text + "x", "cannot be read as JSON"},
      {"a number beyond a double", Replaced(text, "\"step_ms\"", ":25.0", ":1e400"), "cannot be read as JSON"},
      {"another format", Replaced(text, "", "quillmere-picture", "quillmere-plot"), "format quillmere-picture"},
      {"another version",
       Replaced(text, "\"version\"", ":" + std::to_string(batch::kPictureVersion),
                ":" + std::to_string(batch::kPictureVersion + 1)),
       "version " + std::to_string(batch::kPictureVersion + 1) + "; this drawing program reads versions 2 to " +
           std::to_string(batch::kPictureVersion)},
      {"a version before any it reads", Replaced(text, "\"version\"", ":" + std::to_string(batch::kPictureVersion), ":1"),
       "version 1; this drawing program reads versions 2"},
      {"a sweep's kind", Replaced(text, "\"kind\"", "\"run\"", "\"sweep\""), "of a sweep picture, not of a run one"},
      {"a field missing", Replaced(text, "", "\"items_entered\"", "\"items_entered_\""),
       "picture.items_entered is missing"},
      {"a text for a number", Replaced(text, "\"step_ms\"", ":25.0", ":\"25\""), "picture.step_ms is not a number"},
      {"a fraction for a count", Replaced(text, "\"stride\"", ":3", ":3.5"), "picture.items.stride is not a whole number"},
      {"a negative seed", Replaced(text, "\"seed\"", ":1", ":-1"), "picture.seed is out of range"},
      {"rolls beyond 32 bits", Replaced(text, "\"rolls\"", ":4", ":4294967296"), "picture.rolls is out of range"},
      {"a number for a flag", Replaced(text, "\"measured\"", "false", "0"), "is not true or false"},
      {"a list for a text", Replaced(text, "", "\"draft\"", "[\"draft\"]"), "picture.corrector is not a text"},
      {"an item short", Replaced(text, "\"input_distance_mm\"", "[250.0,", "["), "item columns differ in length"},
      {"items every 0th", Replaced(text, "\"stride\"", ":3", ":0"), "every 0th"},
  };
  for (const Case& c : cases) {
    try {
      batch::ReadRunPicture(c.text);
      ADD_FAILURE() << c.name << ": read without complaint";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.name << ": " << e.what();
    }
  }

  // Cut at any length, with any byte changed: refused or read, never more.
  for (std::size_t n = 0; n < text.size(); n += 1 + n / 16) {
    EXPECT_THROW(batch::ReadRunPicture(text.substr(0, n)), std::runtime_error) << "cut at " << n;
    std::string changed = text;
    changed[n] = static_cast<char>(changed[n] ^ 0x5a);
    try {
      batch::ReadRunPicture(changed);
    } catch (const std::runtime_error&) {
    }
  }
}

// A physical line's picture: each drive's acceleration limit (none is
// infinite), the grip's, and the accelerations the drive meter measures, so
// the highest a bucket holds is the drive's peak in the report; read back to
// the bit. A document of version 2, before the drives, reads as one without.
TEST(PictureData, APhysicalLinesDrivesGoThroughAndTheVersionBeforeReads) {
  std::optional<batch::RunPicture> pic;
  const batchtest::TempDir dir;
  const batchtest::CliRun r = batchtest::RunCli(
      {"--cycle-ms", "25", "--grip", "0.3", "--roll-speed-range", "0:120", "--roll-max-acc", "300,250,300,300,none",
       "--roll-max-jerk", "6000", "--duration", "60", "--json", "--quiet", "--plot", dir.File("line.png")},
      [&pic](const std::string&, const batch::PlotRequest& req) {
        pic = batch::PictureOf(req);
        return std::string();
      });
  ASSERT_TRUE(pic) << r.err;
  const nlohmann::json drives = nlohmann::json::parse(r.out).at("drives");
  ASSERT_EQ(pic->DriveMaxAccMMinS, (std::vector<double>{300, 250, 300, 300, std::numeric_limits<double>::infinity()}));
  EXPECT_EQ(pic->GripAccMMinS, 0.3 * 9.81 * 60);
  EXPECT_EQ(pic->StepMs, 25.0) << "the step is the line's cycle";
  ASSERT_FALSE(pic->AccBuckets.empty());
  for (std::size_t d = 0; d < 5; ++d) {
    double peak = 0;
    for (const batch::AccelerationBucket& b : pic->AccBuckets)
      peak = std::max({peak, std::fabs(b.Min.at(d)), std::fabs(b.Max.at(d))});
    // The report writes it to 1e-6.
    EXPECT_NEAR(peak, drives.at(d).at("peak_acc_m_min_s").get<double>(), 1e-6) << pic->RollNames.at(d);
  }
  const std::string text = Text(*pic);
  const batch::RunPicture back = batch::ReadRunPicture(text);
  EXPECT_EQ(Text(back), text);
  EXPECT_TRUE(SameBits(back.DriveMaxAccMMinS, pic->DriveMaxAccMMinS));
  ASSERT_EQ(back.AccBuckets.size(), pic->AccBuckets.size());
  for (std::size_t i = 0; i < back.AccBuckets.size(); ++i)
    EXPECT_TRUE(SameBits(back.AccBuckets[i].Min, pic->AccBuckets[i].Min) &&
                SameBits(back.AccBuckets[i].Max, pic->AccBuckets[i].Max) &&
                SameBits(back.AccBuckets[i].Sum, pic->AccBuckets[i].Sum))
        << "bucket " << i;

  nlohmann::json old = nlohmann::json::parse(Text(TracedRun().Picture()));
  old["version"] = 2;
  for (const char* key : {"drive_max_acc_m_min_s", "grip_acc_m_min_s", "acc_buckets", "ticks_per_acc_bucket"})
    ASSERT_EQ(old["picture"].erase(key), 1u) << key;
  const batch::RunPicture designed = batch::ReadRunPicture(old.dump());
  EXPECT_TRUE(designed.DriveMaxAccMMinS.empty() && designed.AccBuckets.empty());
  EXPECT_EQ(Text(designed), Text(TracedRun().Picture()));

  // Accelerations of another count of drives than the limits cannot be drawn.
  batch::RunPicture bad = *pic;
  bad.AccBuckets.back().Max.pop_back();
  EXPECT_THROW(batch::ReadRunPicture(Text(bad)), std::runtime_error);
  bad = *pic;
  bad.DriveMaxAccMMinS.pop_back();
  EXPECT_THROW(batch::ReadRunPicture(Text(bad)), std::runtime_error);
}

TEST(PictureData, ABucketShortOfARollIsRefused) {
  batch::RunPicture pic = TracedRun().Picture();
  ASSERT_GT(pic.SpeedBuckets.size(), 1u);
  pic.SpeedBuckets[1].Max.pop_back();
  try {
    batch::ReadRunPicture(Text(pic));
    ADD_FAILURE() << "read without complaint";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("differ in their number of rolls"), std::string::npos) << e.what();
  }
}

TEST(PictureData, SweepPictureReadsBackExactly) {
  batch::SweepPicture pic;
  pic.Metric = "out_std_mm";
  pic.Axes = {"max_acc", "rolls"};
  pic.AxisValues = {{10, 20, 30}, {1, 2}};
  const double nan = std::nan("");
  const double inf = std::numeric_limits<double>::infinity();
  pic.Value = {1.5, nan, 2.25, 3, -0.0, 1e300};
  pic.Low = {1, nan, 2, -inf, -1, 1e299};
  pic.High = {2, nan, 2.5, inf, 1, 1e301};
  pic.Seeds = 5;
  pic.Subtitle = "input 300 \xc2\xb1 100 mm";
  pic.MetricTitle = "output spread (mm)";
  pic.AxisTitles = {"Correction acceleration limit (m/min per s)", "Driven rolls"};
  pic.Target = 2.5;
  pic.TargetAtLeast = false;
  pic.Series = 1;
  const batch::SweepPicture back = batch::ReadSweepPicture(Text(pic));
  EXPECT_EQ(back.Metric, pic.Metric);
  EXPECT_EQ(back.Axes, pic.Axes);
  EXPECT_EQ(back.AxisValues, pic.AxisValues);
  EXPECT_TRUE(SameBits(back.Value, pic.Value) && SameBits(back.Low, pic.Low) && SameBits(back.High, pic.High));
  EXPECT_EQ(back.Seeds, 5u);
  EXPECT_EQ(back.Subtitle, pic.Subtitle);
  EXPECT_EQ(back.MetricTitle, pic.MetricTitle);
  EXPECT_EQ(back.AxisTitles, pic.AxisTitles);
  EXPECT_EQ(back.Target, 2.5);
  EXPECT_FALSE(back.TargetAtLeast);
  EXPECT_EQ(back.Series, std::optional<std::uint32_t>(1));
  // Without a target nothing is judged; a series is one of two settings.
  pic.Target = nan;
  EXPECT_TRUE(std::isnan(batch::ReadSweepPicture(Text(pic)).Target));
  batch::SweepPicture lone = pic;
  lone.Series = 2;
  EXPECT_THROW(batch::ReadSweepPicture(Text(lone)), std::runtime_error);
  // A run's picture is not a sweep's, nor the other way round.
  EXPECT_THROW(batch::ReadRunPicture(Text(pic)), std::runtime_error);
  EXPECT_THROW(batch::ReadSweepPicture(Text(TracedRun().Picture())), std::runtime_error);
  // Values that do not fill the grid are refused as they are read.
  batch::SweepPicture torn = pic;
  torn.High.pop_back();
  EXPECT_THROW(batch::ReadSweepPicture(Text(torn)), std::runtime_error);
}

// A point meets its target by its value alone, and with seeds by the end of
// its interval on the far side, so that a mean just past the target is no pass.
TEST(PictureData, APointMeetsItsTargetByTheFarEndOfItsInterval) {
  const double nan = std::nan("");
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    std::size_t seeds;
    double target;
    bool atLeast;
    double value, low, high;
    std::optional<bool> meets;
  };
  const Case cases[] = {
      {"a share above its target", 1, 0.99, true, 0.995, nan, nan, true},
      {"a share just short of it", 1, 0.99, true, 0.9899, nan, nan, false},
      {"exactly on it", 1, 0.99, true, 0.99, nan, nan, true},
      {"a mean past it, its low end not", 5, 0.99, true, 0.995, 0.985, 0.998, false},
      {"the whole interval past it", 5, 0.99, true, 0.996, 0.991, 0.999, true},
      {"seeds with no finite low end, the mean past it", 5, 0.99, true, 0.996, nan, nan, std::nullopt},
      {"seeds with no finite high end, the mean under it", 5, 2.0, false, 1.5, 1.2, inf, std::nullopt},
      {"an error under its ceiling by the high end", 5, 2.0, false, 1.5, 1.2, 1.9, true},
      {"an error whose high end passes the ceiling", 5, 2.0, false, 1.5, 1.2, 2.1, false},
      {"no target", 1, nan, true, 0.5, nan, nan, std::nullopt},
      {"a skipped combination", 1, 0.99, true, nan, nan, nan, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    batch::SweepPicture pic;
    pic.Axes = {"max_acc_m_min_s"};
    pic.AxisValues = {{10}};
    pic.Value = {c.value};
    pic.Low = {c.low};
    pic.High = {c.high};
    pic.Seeds = c.seeds;
    pic.Target = c.target;
    pic.TargetAtLeast = c.atLeast;
    EXPECT_EQ(batch::MeetsTarget(pic, 0), c.meets);
  }
}

TEST(PlotProgram, GetsTheDataAndTheRequestAndItsFailureIsReported) {
  const TempDir dir;
  const TracedRun run;
  // Stands in for the drawing program: keeps the data and the arguments.
  const std::string args = (dir.path / "args").string();
  const std::string copy = dir.Script("copy", "cp \"$2\" \"$3\" && echo \"$2 $1 $4 $3\" > \"" + args + "\"");
  const auto write = [&run](std::ostream& out) { batch::WritePicture(out, run.Picture()); };
  // What the program drew comes back as bytes.
  EXPECT_EQ(batch::RunPlotProgram(copy, "run", "png", write), Text(run.Picture()));
  std::string dataPath, kind, format, picturePath;
  std::ifstream(args) >> dataPath >> kind >> format >> picturePath;
  EXPECT_FALSE(fs::exists(picturePath)) << "the picture's scratch file is left behind";
  EXPECT_EQ(kind, "run");
  EXPECT_EQ(format, "png");
  EXPECT_FALSE(fs::exists(dataPath)) << "the data file is left behind";

  const std::string fails = dir.Script("fails", "exit 3");
  try {
    batch::RunPlotProgram(fails, "run", "png", write);
    ADD_FAILURE() << "a failing program went unnoticed";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("exit status 3"), std::string::npos) << e.what();
  }
  EXPECT_THROW(batch::RunPlotProgram((dir.path / "absent").string(), "run", "png", write),
               std::runtime_error);
}

TEST(PlotProgram, AMissingProgramIsSaidBeforeTheRun) {
  // The test binary has no drawing program beside it.
  std::ostringstream out, err;
  batch::CliEnv env{out, err, 0, {}, {}, {}};
  const char* argv0 = "quillmere_core_tests";
  batch::InstallPlot(env, argv0);
  ASSERT_TRUE(env.PlotSetup);
  ASSERT_TRUE(env.Plot);
  try {
    env.PlotSetup();
    ADD_FAILURE() << "no complaint about the missing program";
  } catch (const batch::UsageError& e) {
    EXPECT_NE(std::string(e.what()).find("quillmere-batch-plot, which draws the pictures, is not beside quillmere-batch"),
              std::string::npos)
        << e.what();
    EXPECT_NE(std::string(e.what()).find(batch::PlotProgramPath(argv0)), std::string::npos) << e.what();
  }
}

// The compared runs' picture carries each run whole, in the order given, and
// is refused cut short like the single run's.
TEST(PictureData, ComparedRunsReadBackInOrder) {
  TracedRun draft, tracking;
  tracking.opt.Settings.Corrector = CorrectorKind::Tracking;
  tracking.result = batch::Run(tracking.opt);
  const std::string text = Text(std::vector<batch::RunPicture>{draft.Picture(), tracking.Picture()});
  const std::vector<batch::RunPicture> back = batch::ReadComparePicture(text);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].Corrector, "draft");
  EXPECT_EQ(back[1].Corrector, "tracking");
  const TracedRun* runs[] = {&draft, &tracking};
  for (std::size_t k = 0; k < 2; ++k) {
    const batch::RunResult& a = runs[k]->result;
    ASSERT_EQ(back[k].Items.OutputMm.size(), a.Items.size());
    for (std::size_t i = 0; i < a.Items.size(); ++i)
      EXPECT_TRUE(SameBits(a.Items[i].OutputMm, back[k].Items.OutputMm[i])) << "run " << k << ", item " << i;
    EXPECT_TRUE(SameBits(a.Sum.Error.Rms, back[k].ErrorRmsMm));
    EXPECT_EQ(back[k].Items.Stride, 3u);
  }
  EXPECT_THROW(batch::ReadComparePicture(text.substr(0, text.size() - 2)), std::runtime_error);
  EXPECT_THROW(batch::ReadComparePicture(text + "x"), std::runtime_error);
  EXPECT_THROW(batch::ReadComparePicture(Text(draft.Picture())), std::runtime_error);
}

// quillmere-batch --compare draft,tracking --plot hands the drawing program
// both runs, on the identical input and with the figures of the table, and
// writes what it draws; a build that can draw one run but not runs compared
// says so instead of leaving the picture out.
TEST(PlotProgram, ComparedRunsGoToThePictureTogether) {
  TempDir dir;
  const std::string picture = (dir.path / "both.png").string();
  const std::vector<std::string> args{"--compare", "draft,tracking", "--duration", "240", "--json",
                                      "--plot",    picture,          "--quiet"};
  // What the picture got; the requests themselves live only as long as the call.
  std::vector<CorrectorKind> correctors;
  std::vector<std::uint32_t> seeds;
  std::vector<std::uint64_t> measured;
  std::ostringstream out, err;
  batch::CliEnv env{out, err, 0, {}, {}, {}, -1};
  env.ComparePlot = [&](const std::string& format, const std::vector<batch::PlotRequest>& runs) {
    EXPECT_EQ(format, "png");
    for (const batch::PlotRequest& r : runs) {
      correctors.push_back(r.Opt.Settings.Corrector);
      seeds.push_back(r.Opt.Seed);
      measured.push_back(r.Result.Sum.Output.Count);
    }
    return std::string("drawn");
  };
  ASSERT_EQ(batch::Main(args, env), 0) << err.str();
  EXPECT_EQ(correctors, (std::vector<CorrectorKind>{CorrectorKind::Draft, CorrectorKind::Tracking}));
  ASSERT_EQ(seeds.size(), 2u);
  EXPECT_EQ(seeds[0], seeds[1]);
  std::ifstream drawn(picture, std::ios::binary);
  std::stringstream bytes;
  bytes << drawn.rdbuf();
  EXPECT_EQ(bytes.str(), "drawn");
  // The table's counts are the picture's.
  const std::string json = out.str();
  for (const std::uint64_t n : measured)
    EXPECT_NE(json.find("\"items_measured\": " + std::to_string(n)), std::string::npos) << json;

  // The picture on standard output (here a file that standard output is, named
  // through a link ending in .png): the summary goes to standard error.
  {
    const std::string stdoutFile = (dir.path / "stdout").string();
    const std::string link = (dir.path / "stdout.png").string();
    const int fd = ::open(stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::symlink(stdoutFile.c_str(), link.c_str()), 0);
    std::ostringstream errPic;
    {
      batch::FdStreamBuf buf(fd, false);
      std::ostream outPic(&buf);
      batch::CliEnv toStdout{outPic, errPic, 0, {}, {}, {}, fd};
      toStdout.ComparePlot = env.ComparePlot;
      std::vector<std::string> onStdout = args;
      ASSERT_EQ(onStdout[5], "--plot");
      onStdout[6] = link;
      EXPECT_EQ(batch::Main(onStdout, toStdout), 0) << errPic.str();
    }
    ::close(fd);
    std::ifstream written(stdoutFile, std::ios::binary);
    std::stringstream got;
    got << written.rdbuf();
    EXPECT_EQ(got.str(), "drawn");
    EXPECT_NE(errPic.str().find("\"compare\""), std::string::npos) << errPic.str();
  }

  std::ostringstream out2, err2;
  batch::CliEnv single{out2, err2, 0, [](const std::string&, const batch::PlotRequest&) { return std::string(); },
                       {}, {}, -1};
  EXPECT_EQ(batch::Main(args, single), 2);
  EXPECT_NE(err2.str().find("--plot"), std::string::npos) << err2.str();
}
