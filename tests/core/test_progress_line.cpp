/*
 * Pins the exact progress text expected at a range of terminal widths, and the column count of 0
 * for descriptors with no terminal behind them.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>

#include "batch/progress_line.h"

TEST(ProgressLine, FitsTheTerminal) {
  struct Case {
    int columns;
    double fraction;
    const char* line;
  };
  // As width shrinks, the time left goes first, then the name, the elapsed time and the bar. At 17
  // columns the 16-character bar line still fits; at 16 only the percentage does.
  const Case cases[] = {
      {120, 0.5, "quillmere-batch [####################....................] 50%  10 s, about 10 s left"},
      {80, 0.5, "quillmere-batch [#################.................] 50%  10 s, about 10 s left"},
      {60, 0.5, "quillmere-batch [###############................] 50%  10 s"},
      {40, 0.5, "[#############..............] 50%  10 s"},
      {40, 1.0, "[##########################] 100%  10 s"},
      {17, 0.25, "[##........] 25%"},
      {16, 0.25, "25%"},
      {10, 0.25, "25%"},
      {3, 0.25, ""},
      {0, 0.25, ""},
  };
  for (const Case& c : cases) {
    const std::string line = batch::ProgressLine("quillmere-batch", c.fraction, 10, c.columns);
    EXPECT_EQ(line, c.line) << c.columns;
    // The line must stay strictly shorter than the width; max keeps the bound at 1 for zero
    // columns, where the empty line has size 0.
    EXPECT_LT(static_cast<int>(line.size()), std::max(c.columns, 1)) << c.columns;
  }
  // Nonsense in, a bar out.
  EXPECT_EQ(batch::ProgressLine("", -3, -1, 20), "[..............] 0%");
}

TEST(ProgressLine, NoTerminalNoColumns) {
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(batch::TerminalColumns(::fileno(f)), 0);
  std::fclose(f);
  EXPECT_EQ(batch::TerminalColumns(-1), 0);
}
