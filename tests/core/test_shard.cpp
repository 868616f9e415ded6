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
  const Case cases[] = {{"1/1", true, 1, 1},  {"3/8", true, 3, 8},   {"8/8", true, 8, 8},  {"0/8", false, 0, 0},
                        {"9/8", false, 0, 0}, {"1/0", false, 0, 0},  {"-1/8", false, 0, 0}, {"+1/8", false, 0, 0},
                        {"1/8x", false, 0, 0}, {"18", false, 0, 0},  {"/8", false, 0, 0},  {"1/", false, 0, 0},
                        {"1/1000001", false, 0, 0}, {"", false, 0, 0}};
  for (const Case& c : cases) {
    const auto s = batch::ParseShard(c.text);
    EXPECT_EQ(s.has_value(), c.ok) << c.text;
    if (s && c.ok) {
      EXPECT_EQ(s->K, c.k);
      EXPECT_EQ(s->N, c.n);
    }
  }
}

TEST(Shard, PartsCoverTheGridOnceAndEvenly) {
  for (std::size_t n : {1u, 2u, 3u, 7u, 40u}) {
    for (std::size_t total : {0u, 1u, 5u, 39u, 100u}) {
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
      EXPECT_LE(largest - std::min(smallest, largest), 1u);
    }
  }
}

namespace {

const std::string kHeader = "combination,max_acc_m_min_s,status,skip_reason,err_rms_mm\n";

/// The rows of a whole sweep of `total` combinations, some with quoted text.
std::vector<std::string> Rows(std::size_t total) {
  std::vector<std::string> rows;
  for (std::size_t i = 1; i <= total; ++i)
    rows.push_back(std::to_string(i) + "," + std::to_string(10 * i) +
                   (i % 4 == 0 ? ",skipped,\"--var-dist: 300 is outside 0 to 299 mm, below the mean\",\n"
                               : ",ok,," + std::to_string(i) + ".5\n"));
  return rows;
}

std::string Part(const std::vector<std::string>& rows, batch::Shard s) {
  std::string t = kHeader;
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
  for (std::size_t total : {1u, 9u, 10u}) {
    const std::vector<std::string> rows = Rows(total);
    std::string whole = kHeader;
    for (const std::string& r : rows) whole += r;
    for (std::size_t n : {1u, 3u, 4u}) {
      std::vector<batch::ShardFile> parts;
      for (std::size_t k = n; k >= 1; --k) parts.push_back({"part" + std::to_string(k), Part(rows, {k, n})});
      EXPECT_EQ(Merge(parts), whole) << total << " rows in " << n << " parts";
    }
  }
}

TEST(Shard, MergeRefusesWhatIsNotTheWholeSweep) {
  const std::vector<std::string> rows = Rows(10);
  const std::string p1 = Part(rows, {1, 3}), p2 = Part(rows, {2, 3}), p3 = Part(rows, {3, 3});
  std::string otherHeader = p2;
  otherHeader.replace(0, kHeader.size(), "combination,max_vel_m_min,status,skip_reason,err_rms_mm\n");
  struct Case {
    const char* what;
    std::vector<batch::ShardFile> files;
    const char* message;
  };
  const Case cases[] = {
      {"a part missing", {{"a", p1}, {"c", p3}}, "combination 2 is in none of the files"},
      {"a part twice", {{"a", p1}, {"b", p2}, {"b2", p2}, {"c", p3}}, "combination 2 is in both b and b2"},
      {"other columns", {{"a", p1}, {"b", otherHeader}, {"c", p3}}, "b:1: the columns differ from those of a"},
      {"cut short", {{"a", p1}, {"b", p2.substr(0, p2.size() - 3)}, {"c", p3}}, "b: the last line is cut short"},
      {"empty", {{"a", p1}, {"b", ""}, {"c", p3}}, "b: empty file"},
      {"not a sweep", {{"a", "item,entry_time_s\n1,0.025\n"}}, "a:1: not a sweep file"},
      {"no number", {{"a", p1}, {"b", p2 + "x,1,ok,,1\n"}, {"c", p3}}, "b:5: the row does not start with its"},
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
    EXPECT_TRUE(out.str().empty());
  }
}
