/*
 * Checks how a sweep is split into parts and put together again. One test reads the K/N text into
 * a shard, and another asks for every grid index which shard owns it. The merge tests share
 * helpers that build the rows of a sweep and cut them into part files with InShard, so the
 * expected text of a merge is simply the header and all rows in order. The refusal test damages
 * one such set of files in many ways and expects a MergeError and no output.
 */
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "batch/shard.h"

TEST(Shard, ReadsKOfN) {
  struct Case {
    const char* text;
    bool ok;
    std::size_t k, n;
  };
  // K counts from 1 and may equal N, so 8/8 is read while 0/8 and 9/8 are not. Signs, trailing
  // characters and a missing side or slash are refused as well.
  const Case cases[] = {{"1/1", true, 1, 1},  {"3/8", true, 3, 8},   {"8/8", true, 8, 8},  {"0/8", false, 0, 0},
                        {"9/8", false, 0, 0}, {"1/0", false, 0, 0},  {"-1/8", false, 0, 0}, {"+1/8", false, 0, 0},
                        {"1/8x", false, 0, 0}, {"18", false, 0, 0},  {"/8", false, 0, 0},  {"1/", false, 0, 0},
                        {"1/1000001", false, 0, 0}, {"", false, 0, 0}};
  for (const Case& c : cases) {
    const auto s = batch::ParseShard(c.text);
    EXPECT_EQ(s.has_value(), c.ok) << c.text;
    // A wrong verdict is already reported above without ending the test, so the values are
    // compared only where there is a shard and numbers to expect.
    if (s && c.ok) {
      EXPECT_EQ(s->K, c.k);
      EXPECT_EQ(s->N, c.n);
    }
  }
}

TEST(Shard, PartsCoverTheGridOnceAndEvenly) {
  // With 40 parts, four of the five totals leave some parts without an index, which must still
  // count as even.
  for (std::size_t n : {1u, 2u, 3u, 7u, 40u}) {
    for (std::size_t total : {0u, 1u, 5u, 39u, 100u}) {
      // Counts the parts that claim each index: 0 at the end is a gap, 2 an overlap.
      std::vector<int> owners(total, 0);
      std::size_t smallest = total, largest = 0;
      for (std::size_t k = 1; k <= n; ++k) {
        std::size_t size = 0;
        for (std::size_t i = 0; i < total; ++i)
          if (batch::InShard(i, {k, n})) {
            ++owners[i];
            ++size;
          }
        smallest = std::min(smallest, size);
        largest = std::max(largest, size);
      }
      for (std::size_t i = 0; i < total; ++i) EXPECT_EQ(owners[i], 1) << "index " << i << " of " << total << " in " << n;
      // Sizes may differ by one at most, as 5 indices in 3 parts give 2, 2 and 1. They are
      // unsigned, so the inner minimum keeps the subtraction from wrapping.
      EXPECT_LE(largest - std::min(smallest, largest), 1u);
    }
  }
}

namespace {

const std::string kHeader = "combination,max_acc_m_min_s,status,skip_reason,err_rms_mm\n";

/// The rows of a whole sweep of `total` combinations, some with quoted text.
std::vector<std::string> Rows(std::size_t total) {
  // Row 1 is "1,10,ok,,1.5". Every fourth row is skipped and carries a comma inside quotes, so it
  // has five fields only to a reader that respects the quotes.
  std::vector<std::string> rows;
  for (std::size_t i = 1; i <= total; ++i)
    rows.push_back(std::to_string(i) + "," + std::to_string(10 * i) +
                   (i % 4 == 0 ? ",skipped,\"--var-dist: 300 is outside 0 to 299 mm, below the mean\",\n"
                               : ",ok,," + std::to_string(i) + ".5\n"));
  return rows;
}

// InShard takes indices from 0 while combinations count from 1: part 2/3 of ten rows holds
// rows[1], rows[4] and rows[7], which are combinations 2, 5 and 8. The identity lines get the row
// count of the whole sweep, not of this part.
std::string Part(const std::vector<std::string>& rows, batch::Shard s) {
  std::string t = batch::ShardIdentityLines({"quillmere-batch 0.3", s, "max-acc=10:100:10", rows.size(), "rolls=1"}) +
                  kHeader;
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (batch::InShard(i, s)) t += rows[i];
  return t;
}

std::string Merge(const std::vector<batch::ShardFile>& files) {
  std::ostringstream out;
  batch::MergeShards(files, out);
  return out.str();
}

}  // namespace

TEST(Shard, MergedPartsAreTheWholeFileInAnyOrder) {
  // One row in three or four parts leaves parts with a header and no rows; nine rows split evenly
  // in three, ten do not.
  for (std::size_t total : {1u, 9u, 10u}) {
    const std::vector<std::string> rows = Rows(total);
    std::string whole = kHeader;
    for (const std::string& r : rows) whole += r;
    for (std::size_t n : {1u, 3u, 4u}) {
      std::vector<batch::ShardFile> parts;
      // The parts go in last first, so the merge has to order them itself. The unsigned k stops at
      // 0 and never wraps.
      for (std::size_t k = n; k >= 1; --k) parts.push_back({"part" + std::to_string(k), Part(rows, {k, n})});
      EXPECT_EQ(Merge(parts), whole) << total << " rows in " << n << " parts";
    }
  }
}

TEST(Shard, MergeRefusesWhatIsNotTheWholeSweep) {
  const std::vector<std::string> rows = Rows(10);
  const std::string p1 = Part(rows, {1, 3}), p2 = Part(rows, {2, 3}), p3 = Part(rows, {3, 3});
  const std::string identity2 = p2.substr(0, p2.find(kHeader));
  const std::string rows2 = p2.substr(identity2.size() + kHeader.size());
  // Works on a copy and changes the first match only. The searched text must occur, or replace
  // throws std::out_of_range.
  const auto replaced = [](std::string text, const std::string& from, const std::string& to) {
    return text.replace(text.find(from), from.size(), to);
  };
  const std::string lastRowOf2 = rows[7];  // combination 8
  struct Case {
    const char* what;
    std::vector<batch::ShardFile> files;
    // A fragment that the error text must contain, not the whole text.
    const char* message;
  };
  const Case cases[] = {
      {"a part missing", {{"a", p1}, {"c", p3}}, "part 2/3 is in none of the files"},
      {"the last part missing", {{"a", p1}, {"b", p2}}, "part 3/3 is in none of the files"},
      {"a part twice", {{"a", p1}, {"b", p2}, {"b2", p2}, {"c", p3}}, "part 2/3 is given twice: b and b2"},
      {"other columns", {{"a", p1}, {"b", replaced(p2, "max_acc_m_min_s", "max_vel_m_min")}, {"c", p3}},
       "b: the columns differ from those of a"},
      {"cut inside a line", {{"a", p1}, {"b", p2.substr(0, p2.size() - 3)}, {"c", p3}},
       "b: the last line is cut short"},
      {"cut after its last complete row", {{"a", p1}, {"b", replaced(p2, lastRowOf2, "")}, {"c", p3}},
       "b: part 2/3 ends before combination 8 of 10"},
      {"the header alone", {{"a", p1}, {"b", identity2 + kHeader}, {"c", p3}},
       "b: part 2/3 ends before combination 2 of 10"},
      {"a row missing inside", {{"a", p1}, {"b", replaced(p2, rows[4], "")}, {"c", p3}},
       "combination 8 where part 2/3 has combination 5 (a row is missing)"},
      {"a row out of its part", {{"a", p1}, {"b", p2 + rows[2]}, {"c", p3}}, "combination 3 is not in part 2/3"},
      {"a row of two fields", {{"a", p1}, {"b", replaced(p2, rows[4], "5,5\n")}, {"c", p3}},
       "b:8: the row has 2 fields, the header 5"},
      {"a number with a leading zero", {{"a", p1}, {"b", replaced(p2, rows[4], "0" + rows[4])}, {"c", p3}},
       "the combination number 05 is not written as the sweep writes it"},
      {"no number", {{"a", p1}, {"b", replaced(p2, rows[4], "x" + rows[4].substr(1))}, {"c", p3}},
       "b:8: the row does not start with its combination number"},
      {"another grid", {{"a", p1}, {"b", replaced(p2, "# grid: max-acc", "# grid: max-vel")}, {"c", p3}},
       "b: not a part of the same sweep as a: grid \"max-vel=10:100:10\" against \"max-acc=10:100:10\""},
      {"other settings", {{"a", p1}, {"b", replaced(p2, "# settings: rolls=1", "# settings: rolls=2")}, {"c", p3}},
       "b: not a part of the same sweep as a: settings \"rolls=2\" against \"rolls=1\""},
      {"another version", {{"a", p1}, {"b", replaced(p2, "batch 0.3", "batch 0.2")}, {"c", p3}},
       "b: not a part of the same sweep as a: program"},
      {"another count of parts", {{"a", p1}, {"b", Part(rows, {2, 4})}, {"c", p3}},
       "b: not a part of the same sweep as a: count of parts \"4\" against \"3\""},
      {"empty", {{"a", p1}, {"b", ""}, {"c", p3}}, "b: empty file"},
      {"not a sweep", {{"a", "item,entry_time_s\n1,0.025\n"}}, "a:1: not a part of a sweep"},
      {"a whole sweep's file", {{"a", kHeader + rows2}}, "a: not a part of a sweep: it has no lines that say"},
      {"nothing", {}, "no files to merge"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::ostringstream out;
    try {
      batch::MergeShards(c.files, out);
      ADD_FAILURE() << "merged";
    } catch (const batch::MergeError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    // A refused merge must leave the output untouched, even when the fault is in the last row of a
    // later file, so no row may be written before all files have passed.
    EXPECT_TRUE(out.str().empty());
  }
}
