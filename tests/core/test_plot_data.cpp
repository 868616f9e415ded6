// The picture's data between quillmere-batch and its drawing program, and the
// running of that program.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "batch/cli.h"
#include "batch/output_file.h"
#include "batch/parse.h"
#include "batch/plot_data.h"
#include "batch/plot_program.h"
#include "batch/runner.h"
#include "batch/speed_envelope.h"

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
};

std::string Bytes(const batch::PlotRequest& req) {
  std::ostringstream out;
  batch::WritePlotData(out, req);
  return out.str();
}

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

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

TEST(PlotData, ReadsBackExactlyWhatWasWritten) {
  const TracedRun run;
  ASSERT_GT(run.speeds.TicksPerBucket, 1u);
  ASSERT_TRUE(std::isnan(run.result.Items.back().InputMm));
  const std::string bytes = Bytes(run.Request());
  const batch::PlotData back = batch::ReadPlotData(bytes);
  // Written again, the data is the same to the byte: nothing was lost or rounded.
  EXPECT_EQ(Bytes(back.Request()), bytes);

  EXPECT_EQ(back.Opt.Settings.NumRolls, 4);
  ASSERT_TRUE(back.Opt.Trace);
  EXPECT_EQ(*back.Opt.Trace, *run.opt.Trace);
  EXPECT_EQ(back.Opt.WarmupS, 2.5);
  EXPECT_FALSE(back.Opt.DurationS);
  EXPECT_EQ(back.Opt.TolerancesMm, run.opt.TolerancesMm);
  EXPECT_EQ(back.Result.Sum.Stopped, batch::StopReason::TraceEnd);
  ASSERT_EQ(back.Result.Sum.Rolls.size(), 6u);
  EXPECT_EQ(back.Result.Sum.Rolls.at(5).Name, "Last");
  EXPECT_EQ(back.Result.Sum.Error.Within.size(), 3u);
  ASSERT_EQ(back.Result.Items.size(), run.result.Items.size());
  for (std::size_t i = 0; i < back.Result.Items.size(); ++i) {
    const batch::ItemRecord &a = run.result.Items[i], &b = back.Result.Items[i];
    EXPECT_TRUE(SameBits(a.EntryMs, b.EntryMs) && SameBits(a.InputMm, b.InputMm) && SameBits(a.ExitMs, b.ExitMs) &&
                SameBits(a.OutputMm, b.OutputMm) && a.Left == b.Left && a.Measured == b.Measured &&
                a.Passed == b.Passed)
        << "item " << i;
  }
  EXPECT_EQ(back.ItemStride, 3u);
  EXPECT_EQ(back.Result.Sum.Overtakes, run.result.Sum.Overtakes);
  EXPECT_EQ(back.Result.Sum.ErrorUnpassed.Within.size(), 3u);
  ASSERT_EQ(back.Speeds.Buckets.size(), run.speeds.Buckets.size());
  EXPECT_EQ(back.Speeds.TicksPerBucket, run.speeds.TicksPerBucket);
  EXPECT_EQ(back.Speeds.Buckets.back().Max, run.speeds.Buckets.back().Max);
  EXPECT_EQ(back.Speeds.Buckets.front().Sum, run.speeds.Buckets.front().Sum);  // the picture's mean line
}

TEST(PlotData, RefusesBytesThatAreNotWhole) {
  const TracedRun run;
  const std::string bytes = Bytes(run.Request());
  struct Case {
    const char* name;
    std::string bytes;
    const char* message;
  };
  const Case cases[] = {
      {"empty", "", "not of this build's layout"},
      {"another layout", "quillmere-plot-data 0 44 40\n" + bytes.substr(bytes.find('\n') + 1), "layout"},
      {"cut in the header", bytes.substr(0, 30), "cut short"},
      {"cut in the items", bytes.substr(0, bytes.size() / 2), "cut short"},
      {"one byte short", bytes.substr(0, bytes.size() - 1), "cut short"},
      {"one byte more", bytes + "x", "past its end"},
  };
  for (const Case& c : cases) {
    try {
      batch::ReadPlotData(c.bytes);
      ADD_FAILURE() << c.name << ": read without complaint";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.name << ": " << e.what();
    }
  }
  // A count that claims more than the bytes hold is refused, not allocated.
  std::string huge = bytes;
  const std::size_t tagEnd = huge.find('\n') + 1;
  // The first count after the settings, sizes and three optionals: the trace's.
  // The settings go field by field: the ten fields, the profile, the corrector.
  std::size_t at = tagEnd + kFieldCount * sizeof(std::int32_t) + 2 + 2 * sizeof(int);
  for (int i = 0; i < 3; ++i) at += 1 + (huge[at] ? 8 : 0);
  at += sizeof(std::uint32_t) + 1;
  const std::uint64_t lots = ~std::uint64_t{0} / 8;
  std::memcpy(huge.data() + at, &lots, sizeof lots);
  EXPECT_THROW(batch::ReadPlotData(huge), std::runtime_error);
}

TEST(PlotData, SweepPictureReadsBackExactly) {
  batch::SweepPicture pic;
  pic.Metric = "out_std_mm";
  pic.Axes = {"max_acc", "rolls"};
  pic.AxisValues = {{10, 20, 30}, {1, 2}};
  const double nan = std::nan("");
  pic.Value = {1.5, nan, 2.25, 3, -0.0, 1e300};
  pic.Low = {1, nan, 2, 2.5, -1, 1e299};
  pic.High = {2, nan, 2.5, 3.5, 1, 1e301};
  pic.Seeds = 5;
  pic.Subtitle = "input 300 \xc2\xb1 100 mm";
  std::ostringstream out;
  batch::WriteSweepPictureData(out, pic);
  const batch::SweepPicture back = batch::ReadSweepPictureData(out.str());
  EXPECT_EQ(back.Metric, pic.Metric);
  EXPECT_EQ(back.Axes, pic.Axes);
  EXPECT_EQ(back.AxisValues, pic.AxisValues);
  ASSERT_EQ(back.Value.size(), pic.Value.size());
  for (std::size_t i = 0; i < pic.Value.size(); ++i)
    EXPECT_TRUE(SameBits(back.Value[i], pic.Value[i]) && SameBits(back.Low[i], pic.Low[i]) &&
                SameBits(back.High[i], pic.High[i]))
        << i;
  EXPECT_EQ(back.Seeds, 5u);
  EXPECT_EQ(back.Subtitle, pic.Subtitle);
  // The run picture's data is not a sweep's, nor the other way round.
  EXPECT_THROW(batch::ReadPlotData(out.str()), std::runtime_error);
  EXPECT_THROW(batch::ReadSweepPictureData(Bytes(TracedRun().Request())), std::runtime_error);
}

TEST(PlotProgram, GetsTheDataAndTheRequestAndItsFailureIsReported) {
  const TempDir dir;
  const TracedRun run;
  // Stands in for the drawing program: keeps the data and the arguments.
  const std::string args = (dir.path / "args").string();
  const std::string copy = dir.Script("copy", "cp \"$2\" \"$3\" && echo \"$2 $1 $4 $3\" > \"" + args + "\"");
  const auto write = [&run](std::ostream& out) { batch::WritePlotData(out, run.Request()); };
  // What the program drew comes back as bytes.
  EXPECT_EQ(batch::RunPlotProgram(copy, "run", "png", write), Bytes(run.Request()));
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

// The compared runs' data carries each run whole, in the order given, and is
// refused cut short like the single run's.
TEST(PlotData, ComparedRunsReadBackInOrder) {
  TracedRun draft, tracking;
  tracking.opt.Settings.Corrector = CorrectorKind::Tracking;
  tracking.result = batch::Run(tracking.opt);
  std::ostringstream out;
  batch::WriteComparePlotData(out, {draft.Request(), tracking.Request()});
  const std::string bytes = out.str();
  const std::vector<batch::PlotData> back = batch::ReadComparePlotData(bytes);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].Opt.Settings.Corrector, CorrectorKind::Draft);
  EXPECT_EQ(back[1].Opt.Settings.Corrector, CorrectorKind::Tracking);
  const TracedRun* runs[] = {&draft, &tracking};
  for (std::size_t k = 0; k < 2; ++k) {
    const batch::RunResult& a = runs[k]->result;
    const batch::RunResult& b = back[k].Result;
    EXPECT_EQ(back[k].Opt.Trace, runs[k]->opt.Trace);
    ASSERT_EQ(b.Items.size(), a.Items.size());
    for (std::size_t i = 0; i < a.Items.size(); ++i)
      EXPECT_TRUE(SameBits(a.Items[i].OutputMm, b.Items[i].OutputMm)) << "run " << k << ", item " << i;
    EXPECT_TRUE(SameBits(a.Sum.Output.Mean, b.Sum.Output.Mean));
    EXPECT_EQ(back[k].ItemStride, 3u);
  }
  EXPECT_THROW(batch::ReadComparePlotData(bytes.substr(0, bytes.size() - 1)), std::runtime_error);
  EXPECT_THROW(batch::ReadComparePlotData(bytes + "x"), std::runtime_error);
  EXPECT_THROW(batch::ReadComparePlotData(Bytes(draft.Request())), std::runtime_error);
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
