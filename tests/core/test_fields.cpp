#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sim/fields.h"
#include "text/num_text.h"

namespace {

/// The cells of a Markdown table row, trimmed; empty for any other line.
std::vector<std::string> Cells(const std::string& line) {
  std::vector<std::string> cells;
  if (line.rfind("|", 0) != 0) return cells;
  std::stringstream in(line.substr(1));
  std::string cell;
  while (std::getline(in, cell, '|')) {
    const auto b = cell.find_first_not_of(' ');
    const auto e = cell.find_last_not_of(' ');
    cells.push_back(b == std::string::npos ? std::string() : cell.substr(b, e - b + 1));
  }
  return cells;
}

// The README's table of the fields says what the table in the code does: the
// user reads the fallbacks and bounds there.
TEST(FieldTable, TheReadmeTableAgrees) {
  std::ifstream readme(QUILLMERE_SOURCE_DIR "/README.md");
  ASSERT_TRUE(readme) << "README.md not found";
  // The README's rows, in its order (the window's, group by group).
  const FieldId order[] = {FieldId::TimeRatio, FieldId::SpaceRatio, FieldId::NumRolls, FieldId::MeanD,
                           FieldId::VarD,      FieldId::InVel,      FieldId::OutDist,  FieldId::OutVel,
                           FieldId::MaxVel,    FieldId::MaxAcc};
  std::vector<std::vector<std::string>> rows;
  bool inTable = false;
  for (std::string line; std::getline(readme, line);) {
    const std::vector<std::string> c = Cells(line);
    if (!c.empty() && c[0] == "Field" && c.size() > 3 && c[2] == "Fallback") {
      inTable = true;
      continue;
    }
    if (!inTable) continue;
    if (c.empty()) break;
    if (c[0].rfind("---", 0) == 0) continue;
    rows.push_back(c);
  }
  ASSERT_EQ(rows.size(), std::size(order));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const EntryField& f = FieldOf(order[i]);
    SCOPED_TRACE(rows[i][0]);
    ASSERT_GE(rows[i].size(), 4u);
    EXPECT_EQ(rows[i][2], numtext::IntToText(f.Fallback)) << f.Name;
    const std::string hi = f.Id == FieldId::VarD ? "mean - 1" : numtext::IntToText(f.Bounds.Max);
    EXPECT_EQ(rows[i][3], numtext::IntToText(f.Bounds.Min) + " to " + hi) << f.Name;
  }
}

}  // namespace
