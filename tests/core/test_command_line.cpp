#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "analysis/command_line.h"
#include "batch/options.h"
#include "batch/runner.h"

namespace {

std::vector<std::string> WithoutProgram(std::vector<std::string> a) {
  EXPECT_EQ(a.at(0), "quillmere-batch");
  a.erase(a.begin());
  return a;
}

}  // namespace

// What the command line carries reads back as the same run: every setting of
// the option table (a setting whose getter reads the wrong field fails here),
// a duration to the last bit, the report choices that differ from the defaults.
TEST(CommandLine, ReadsBackAsTheSameRun) {
  std::vector<batch::RunOptions> cases(4);
  cases[1].Settings = SimSettings{700, 150, 9, 280, 279, 9999, 1, 1, 0, 0, 0};
  cases[1].Seed = 4294967295u;
  cases[1].DurationS = 1234.5678901234567;
  cases[1].PanelWidth = 1311;
  cases[2].DurationS = 0.025 * 3;  // not a short decimal in binary
  cases[2].WarmupS = 0.05;
  cases[2].TolerancesMm = {0.5, 2, 10};
  cases[3].Items = 5000;
  cases[3].Seed = 0;
  cases[3].Settings.Profile = 1;
  for (const batch::RunOptions& o : cases) {
    const batch::CliOptions back = batch::ParseArgs(WithoutProgram(batch::CommandArgs(o)));
    for (const batch::IntSetting& s : batch::IntSettings()) EXPECT_EQ(s.Get(back.Run), s.Get(o)) << s.Name;
    if (o.DurationS) {
      ASSERT_TRUE(back.Run.DurationS);
      EXPECT_EQ(*back.Run.DurationS, *o.DurationS);
    }
    EXPECT_EQ(back.Run.Items, o.Items);
    EXPECT_EQ(back.Run.WarmupS, o.WarmupS);
    EXPECT_EQ(back.Run.TolerancesMm, o.TolerancesMm);
    // Set and Get of one setting meet.
    for (const batch::IntSetting& s : batch::IntSettings()) {
      batch::RunOptions x;
      s.Set(x, s.Max);
      EXPECT_EQ(s.Get(x), s.Max) << s.Name;
    }
  }
}

TEST(CommandLine, QuotesWhatTheShellWouldSplit) {
  EXPECT_EQ(batch::ShellLine({"quillmere-batch", "--duration", "1.5e-05", "--tolerance", "0.5,2"}),
            "quillmere-batch --duration 1.5e-05 --tolerance 0.5,2");
  EXPECT_EQ(batch::ShellLine({"a b", "it's", ""}), "'a b' 'it'\\''s' ''");
}

// The command the window copies repeats its run bit for bit: a tracking run
// on a line other than the start-up one, read back from the command line,
// lets every item leave at the same time and distance.
TEST(CommandLine, RepeatsATrackingRunBitForBit) {
  batch::RunOptions o;
  o.Settings = SimSettings{700, 150, 4, 280, 120, 45, 200, 30, 120, 60, 0, CorrectorKind::Tracking};
  o.Seed = 7;
  o.DurationS = 300;
  const std::vector<std::string> args = batch::CommandArgs(o);
  EXPECT_NE(std::find(args.begin(), args.end(), "tracking"), args.end());
  batch::RunOptions back = batch::ParseArgs(WithoutProgram(args)).Run;
  EXPECT_EQ(back.Settings.Corrector, CorrectorKind::Tracking);
  o.KeepItems = back.KeepItems = true;
  const batch::RunResult a = batch::Run(o), b = batch::Run(back);
  ASSERT_EQ(a.Items.size(), b.Items.size());
  ASSERT_GT(a.Items.size(), 100u);
  // Bit for bit, the items still on the line (no exit, NaN) included.
  const auto same = [](double x, double y) { return (std::isnan(x) && std::isnan(y)) || x == y; };
  for (std::size_t i = 0; i < a.Items.size(); ++i) {
    EXPECT_TRUE(same(a.Items[i].ExitMs, b.Items[i].ExitMs)) << "item " << i + 1;
    EXPECT_TRUE(same(a.Items[i].OutputMm, b.Items[i].OutputMm)) << "item " << i + 1;
  }
  // A draft run of the same line differs: the corrector really travelled.
  o.Settings.Corrector = CorrectorKind::Draft;
  EXPECT_NE(batch::Run(o).Sum.Output.Mean, a.Sum.Output.Mean);
}
