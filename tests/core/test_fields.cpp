#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sim/fields.h"
#include "tests/support/batch_cli.h"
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
    if (!c.empty() && c[0] == "Field" && c.size() > 3 && c[2] == "Text that is no number gives") {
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

/// The help text of one option: from "  --NAME " to the next option, its lines
/// joined by single spaces.
std::string OptionHelp(const std::string& usage, const std::string& option) {
  const std::size_t at = usage.find("  --" + option + " ");
  if (at == std::string::npos) return {};
  std::size_t end = usage.find("\n  --", at + 1);
  std::istringstream words(usage.substr(at, end == std::string::npos ? std::string::npos : end - at));
  std::string text, w;
  while (words >> w) text += (text.empty() ? "" : " ") + w;
  return text;
}

// The README's start-up table is what the window starts with and what the
// batch tool's --help says: its values, its ranges and its units.
TEST(FieldTable, TheReadmeStartUpValuesAreTheWindowsAndTheRangesThoseOfTheHelp) {
  std::ifstream readme(QUILLMERE_SOURCE_DIR "/README.md");
  ASSERT_TRUE(readme) << "README.md not found";
  const batchtest::CliRun help = batchtest::RunCli({"--help"});
  ASSERT_EQ(help.status, 0);
  std::size_t rows = 0;
  bool inTable = false;
  for (std::string line; std::getline(readme, line);) {
    const std::vector<std::string> c = Cells(line);
    if (!c.empty() && c.size() > 3 && c[0] == "Field" && c[2] == "Start-up value") {
      inTable = true;
      continue;
    }
    if (!inTable) continue;
    if (c.empty()) break;
    if (c[0].rfind("---", 0) == 0) continue;
    SCOPED_TRACE(line);
    ASSERT_GE(c.size(), 4u);
    ASSERT_TRUE(c[1].size() > 4 && c[1].rfind("`--", 0) == 0);
    const std::string option = c[1].substr(3, c[1].size() - 4);
    const EntryField* field = nullptr;
    for (const EntryField& f : kFields)
      if (option == f.Option) field = &f;
    ASSERT_NE(field, nullptr);
    const std::string unit = *field->Unit ? std::string(" ") + field->Unit : "";
    EXPECT_EQ(c[2], numtext::IntToText(field->Initial) + unit);
    const std::string text = OptionHelp(help.out, option);
    EXPECT_NE(text.find("(" + numtext::IntToText(field->Initial) + ")"), std::string::npos) << text;
    EXPECT_NE(text.find(", " + c[3] + " ("), std::string::npos) << text;
    ++rows;
  }
  EXPECT_EQ(rows, kFieldCount);
}

}  // namespace
