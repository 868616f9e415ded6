/*
 * Splits a sweep into K/N parts by name and joins the parts' CSV files again. MergeShards has
 * ReadPart check each file against its own identity lines, then compares identities and headers
 * with those of the first file, then checks that each part number turns up once. Only after that
 * are the rows sorted by combination number and written, so a MergeError leaves the stream
 * untouched. Rows stay views into the callers' file texts, which must not change during the merge.
 */
#include "batch/shard.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <utility>

namespace batch {

namespace {

// Accepts only text that is a number to its last character: "12x" stops from_chars early and a
// value too large for size_t sets ec, and both give nullopt. Leading zeros pass, so "007" is 7;
// ReadPart checks for them itself.
std::optional<std::size_t> Whole(std::string_view t) {
  std::size_t v = 0;
  if (t.empty() || t.front() == '+' || t.front() == '-') return std::nullopt;
  const auto res = std::from_chars(t.data(), t.data() + t.size(), v);
  if (res.ec != std::errc{} || res.ptr != t.data() + t.size()) return std::nullopt;
  return v;
}

}  // namespace

std::optional<Shard> ParseShard(std::string_view text) {
  // Splits at the first slash; "1/2/3" leaves "2/3" for Whole, which refuses it.
  const auto slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const auto k = Whole(text.substr(0, slash));
  const auto n = Whole(text.substr(slash + 1));
  // K >= 1 and K <= N also keep N above zero, which the modulo in InShard needs. The cap on N
  // bounds the table MergeShards allocates from it.
  if (!k || !n || *k < 1 || *n > kMaxShards || *k > *n) return std::nullopt;
  return Shard{*k, *n};
}

std::string ShardIdentityLines(const ShardIdentity& id) {
  return "# program: " + id.Program + "\n# part: " + std::to_string(id.Part.K) + "/" + std::to_string(id.Part.N) +
         "\n# grid: " + id.Grid + "\n# combinations: " + std::to_string(id.Combinations) +
         "\n# settings: " + id.Settings + "\n";
}

namespace {

// ReadPart takes the values by their place in this list, so its order must match the lines
// ShardIdentityLines writes.
constexpr const char* kIdentityKeys[] = {"program", "part", "grid", "combinations", "settings"};

/// One CSV record from `pos` on, with its line end; a quoted field may hold
/// line ends. `fields` is set to its number of fields; false when the text ends
/// before the record does.
bool NextRecord(std::string_view text, std::size_t& pos, std::string_view& record, std::size_t& fields,
                std::size_t& lines) {
  bool quoted = false;
  fields = 1;
  lines = 1;
  for (std::size_t i = pos; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      // A doubled quote inside a quoted field flips the state twice and so leaves it unchanged: in
      // "a""b,c" the comma still counts as quoted.
      quoted = !quoted;
    } else if (c == ',' && !quoted) {
      ++fields;
    } else if (c == '\n') {
      if (!quoted) {
        record = text.substr(pos, i - pos + 1);
        // Moves only on success; after a false return `pos` and `record` are as before.
        pos = i + 1;
        return true;
      }
      // A line end within quotes does not end the record but is counted, so line numbers in later
      // messages stay right.
      ++lines;
    }
  }
  return false;
}

// Header is a copy, but each Record points into ShardFile::Text and is valid only as long as that
// text.
struct Part {
  ShardIdentity Id;
  std::string Header;
  struct Row {
    std::size_t Number;
    std::string_view Record;
  };
  std::vector<Row> Rows;
};

Part ReadPart(const ShardFile& file) {
  const std::string& name = file.Name;
  const std::string_view text = file.Text;
  if (text.empty()) throw MergeError(name + ": empty file");
  if (text.back() != '\n') throw MergeError(name + ": the last line is cut short (no line end)");
  Part p;
  std::size_t pos = 0, lineNo = 0;
  // The identity lines, in their order.
  std::string values[std::size(kIdentityKeys)];
  for (std::size_t k = 0; k < std::size(kIdentityKeys); ++k) {
    // Past the last line this finds nothing and the line is empty, which matches no prefix. So
    // `end + 1` below is reached only with a real line end.
    const std::size_t end = text.find('\n', pos);
    const std::string_view line = text.substr(pos, end - pos);
    const std::string prefix = std::string("# ") + kIdentityKeys[k] + ": ";
    if (line.rfind(prefix, 0) != 0) {
      if (k == 0 && line.rfind(std::string(kCombinationColumn) + ",", 0) == 0)
        throw MergeError(name + ": not a part of a sweep: it has no lines that say which sweep and part it is "
                         "(those of --shard K/N); a whole sweep's file needs no merge");
      if (k == 0) throw MergeError(name + ":1: not a part of a sweep (it does not begin with \"# program: \")");
      throw MergeError(name + ":" + std::to_string(lineNo + 1) + ": \"" + prefix + "\" is missing");
    }
    values[k] = std::string(line.substr(prefix.size()));
    pos = end + 1;
    ++lineNo;
  }
  p.Id.Program = values[0];
  const auto part = ParseShard(values[1]);
  const auto combinations = Whole(values[3]);
  if (!part || !combinations || *combinations == 0)
    throw MergeError(name + ": the part or the count of combinations is not a number as --shard writes it");
  p.Id.Part = *part;
  p.Id.Grid = values[2];
  p.Id.Combinations = *combinations;
  p.Id.Settings = values[4];

  std::string_view record;
  std::size_t fields = 0, lines = 0, headerFields = 0;
  if (!NextRecord(text, pos, record, headerFields, lines) ||
      record.rfind(std::string(kCombinationColumn) + ",", 0) != 0)
    throw MergeError(name + ":" + std::to_string(lineNo + 1) + ": not a sweep file (the first column is not " +
                     kCombinationColumn + ")");
  ++lineNo;
  p.Header = std::string(record);
  // The part's rows are every N-th combination from the K-th on, in order.
  std::size_t expected = p.Id.Part.K;
  // Part 2/3 of 10 combinations must hold 2, 5 and 8; `expected` then stands at 11, beyond the
  // grid.
  while (pos < text.size()) {
    const std::size_t at = lineNo + 1;
    if (!NextRecord(text, pos, record, fields, lines))
      throw MergeError(name + ":" + std::to_string(at) + ": the row is cut short (a quote is not closed)");
    lineNo += lines;
    const std::string where = name + ":" + std::to_string(at) + ": ";
    const auto comma = record.find(',');
    const std::string_view digits = record.substr(0, comma);
    const auto number = comma == std::string_view::npos ? std::nullopt : Whole(digits);
    if (!number || *number == 0)
      throw MergeError(where + "the row does not start with its combination number");
    // A number such as "007" would pass as 7, yet its record is copied as it stands and would
    // differ from the whole sweep's file.
    if (std::to_string(*number) != digits)
      throw MergeError(where + "the combination number " + std::string(digits) + " is not written as the sweep "
                       "writes it (" + std::to_string(*number) + ")");
    if (fields != headerFields)
      throw MergeError(where + "the row has " + std::to_string(fields) + " fields, the header " +
                       std::to_string(headerFields));
    // InShard counts from 0, hence the - 1: combination 5 has index 4, and 4 % 3 = 1 puts it in
    // part 2/3.
    if (*number > p.Id.Combinations || !InShard(*number - 1, p.Id.Part))
      throw MergeError(where + "combination " + std::to_string(*number) + " is not in part " + values[1] + " of " +
                       std::to_string(p.Id.Combinations));
    if (*number != expected)
      throw MergeError(where + "combination " + std::to_string(*number) + " where part " + values[1] +
                       " has combination " + std::to_string(expected) +
                       (*number > expected ? " (a row is missing)" : " (a row is out of order or twice)"));
    p.Rows.push_back({*number, record});
    expected += p.Id.Part.N;
  }
  // Catches rows missing at the end, which the loop cannot see: part 2/3 of 10 with only 2 and 5
  // stops at 8. A part whose K exceeds the count of combinations is complete with no rows.
  if (expected <= p.Id.Combinations)
    throw MergeError(name + ": part " + values[1] + " ends before combination " + std::to_string(expected) + " of " +
                     std::to_string(p.Id.Combinations) + " (the file was cut short?)");
  return p;
}

}  // namespace

void MergeShards(const std::vector<ShardFile>& files, std::ostream& out) {
  if (files.empty()) throw MergeError("no files to merge");
  std::vector<Part> parts;
  for (const ShardFile& f : files) parts.push_back(ReadPart(f));
  const Part& first = parts.front();
  const std::string& firstName = files.front().Name;
  // Maps a part number to the index of its file; files.size() means none yet. Entry 0 is unused,
  // as parts count from 1.
  std::vector<std::size_t> given(first.Id.Part.N + 1, files.size());
  for (std::size_t f = 0; f < parts.size(); ++f) {
    const ShardIdentity& id = parts[f].Id;
    const std::string& name = files[f].Name;
    const auto differ = [&](const char* what, const std::string& mine, const std::string& theirs) {
      if (mine != theirs)
        throw MergeError(name + ": not a part of the same sweep as " + firstName + ": " + what + " \"" + mine +
                         "\" against \"" + theirs + "\"");
    };
    differ("program", id.Program, first.Id.Program);
    differ("grid", id.Grid, first.Id.Grid);
    differ("count of combinations", std::to_string(id.Combinations), std::to_string(first.Id.Combinations));
    // Must come before the lookup in `given`, which is sized by the first file's N; with equal N,
    // every K fits.
    differ("count of parts", std::to_string(id.Part.N), std::to_string(first.Id.Part.N));
    differ("settings", id.Settings, first.Id.Settings);
    if (parts[f].Header != first.Header) throw MergeError(name + ": the columns differ from those of " + firstName);
    std::size_t& slot = given.at(id.Part.K);
    if (slot != files.size())
      throw MergeError("part " + std::to_string(id.Part.K) + "/" + std::to_string(id.Part.N) + " is given twice: " +
                       files.at(slot).Name + " and " + name);
    slot = f;
  }
  for (std::size_t k = 1; k <= first.Id.Part.N; ++k)
    if (given[k] == files.size())
      throw MergeError("part " + std::to_string(k) + "/" + std::to_string(first.Id.Part.N) +
                       " is in none of the files (is a part missing?)");
  // Every part holds exactly its share, so the rows are every combination once.
  std::vector<const Part::Row*> rows;
  // The pointers stay valid because `parts` and its rows no longer change.
  for (const Part& p : parts)
    for (const Part::Row& r : p.Rows) rows.push_back(&r);
  std::sort(rows.begin(), rows.end(), [](const Part::Row* a, const Part::Row* b) { return a->Number < b->Number; });
  // Header and records carry their own line ends, so none are added.
  out << first.Header;
  for (const Part::Row* r : rows) out << r->Record;
}

}  // namespace batch
