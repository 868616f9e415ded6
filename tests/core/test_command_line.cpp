#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "batch/command_line.h"
#include "batch/options.h"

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
