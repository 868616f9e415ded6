#include "batch/shard.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <utility>

namespace batch {

namespace {

std::optional<std::size_t> Whole(std::string_view t) {
  std::size_t v = 0;
  if (t.empty() || t.front() == '+' || t.front() == '-') return std::nullopt;
  const auto res = std::from_chars(t.data(), t.data() + t.size(), v);
  if (res.ec != std::errc{} || res.ptr != t.data() + t.size()) return std::nullopt;
  return v;
}

}  // namespace

std::optional<Shard> ParseShard(std::string_view text) {
  const auto slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const auto k = Whole(text.substr(0, slash));
  const auto n = Whole(text.substr(slash + 1));
  if (!k || !n || *k < 1 || *n > kMaxShards || *k > *n) return std::nullopt;
  return Shard{*k, *n};
}

void MergeShards(const std::vector<ShardFile>& files, std::ostream& out) {
  if (files.empty()) throw MergeError("no files to merge");
  std::string header;
  // Combination number, file, and the line as it stands.
  struct Row {
    std::size_t Number;
    std::size_t File;
    std::string_view Line;
  };
  std::vector<Row> rows;
  for (std::size_t f = 0; f < files.size(); ++f) {
    const std::string& name = files[f].Name;
    const std::string_view text = files[f].Text;
    if (text.empty()) throw MergeError(name + ": empty file");
    if (text.back() != '\n') throw MergeError(name + ": the last line is cut short (no line end)");
    std::size_t pos = 0, lineNo = 0;
    while (pos < text.size()) {
      const std::size_t end = text.find('\n', pos);
      const std::string_view line = text.substr(pos, end - pos + 1);  // with its line end
      pos = end + 1;
      ++lineNo;
      if (lineNo == 1) {
        const std::string first = std::string(kCombinationColumn) + ",";
        if (line.rfind(first, 0) != 0)
          throw MergeError(name + ":1: not a sweep file (the first column is not " + kCombinationColumn + ")");
        if (f == 0)
          header = std::string(line);
        else if (line != header)
          throw MergeError(name + ":1: the columns differ from those of " + files.front().Name);
        continue;
      }
      const auto comma = line.find(',');
      const auto number = comma == std::string_view::npos ? std::nullopt : Whole(line.substr(0, comma));
      if (!number || *number == 0)
        throw MergeError(name + ":" + std::to_string(lineNo) + ": the row does not start with its combination number");
      rows.push_back({*number, f, line});
    }
  }
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.Number < b.Number; });
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i > 0 && rows[i].Number == rows[i - 1].Number)
      throw MergeError("combination " + std::to_string(rows[i].Number) + " is in both " +
                       files.at(rows[i - 1].File).Name + " and " + files.at(rows[i].File).Name);
    if (rows[i].Number != i + 1)
      throw MergeError("combination " + std::to_string(i + 1) + " is in none of the files (is a part missing?)");
  }
  out << header;
  for (const Row& r : rows) out << r.Line;
}

}  // namespace batch
