#include "batch/trace.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <optional>
#include <string_view>

#include "batch/parse.h"

namespace batch {

namespace {

std::string_view Trim(std::string_view t) {
  const auto b = t.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  return t.substr(b, t.find_last_not_of(" \t") - b + 1);
}

/// The start of a line too long to quote whole.
std::string Start(std::string_view text) {
  constexpr std::size_t kQuoted = 40;
  return text.size() <= kQuoted ? Quote(text) : Quote(text.substr(0, kQuoted)) + "...";
}

}  // namespace

std::vector<std::int32_t> ReadTrace(std::istream& in, const std::string& name, TraceMarks& marks,
                                    std::size_t maxLineBytes) {
  constexpr std::int64_t kMaxMm = 999999;
  constexpr double kMaxLengthMm = 1e6;
  const double kNone = std::numeric_limits<double>::quiet_NaN();
  marks = {};
  bool marked = false;
  std::vector<std::int32_t> out;
  std::size_t lineNo = 0;
  bool seenContent = false;
  auto line = [&](std::string_view text) {
    ++lineNo;
    if (lineNo == 1 && text.rfind("\xEF\xBB\xBF", 0) == 0) text.remove_prefix(3);
    const auto b = text.find_first_not_of(" \t");
    if (b == std::string_view::npos) return;
    const auto e = text.find_last_not_of(" \t");
    text = text.substr(b, e - b + 1);
    const bool first = !seenContent;
    seenContent = true;
    // A header names the column; anything that starts like a number is data, so
    // a typo in the first distance is not taken for a header.
    const unsigned char c0 = static_cast<unsigned char>(text.front());
    if (first && !std::isdigit(c0) && c0 != '+' && c0 != '-' && c0 != '.') return;
    const std::string at = name + ":" + std::to_string(lineNo) + ": ";
    const auto comma = text.find(',');
    std::string_view distance = text.substr(0, comma), second;
    if (comma != std::string_view::npos) {
      second = Trim(text.substr(comma + 1));
      distance = Trim(distance);
      if (second.find(',') != std::string_view::npos)
        throw UsageError(at + Start(text) + " has more than two columns (a distance and a length)");
    }
    const auto v = ParseInt(distance);
    if (!v || *v < 1 || *v > kMaxMm)
      throw UsageError(at + Start(comma == std::string_view::npos ? text : distance) +
                       " is not a distance in whole mm from 1 to " + std::to_string(kMaxMm));
    double lengthMm = kNone;
    bool empty = false;
    if (comma != std::string_view::npos) {
      bool tooLarge = false;
      const auto len = second == "missing" ? std::optional<double>() : ParseReal(second, &tooLarge);
      empty = second == "missing";
      if (!empty && (!len || tooLarge || !(*len >= 0) || *len > kMaxLengthMm))
        throw UsageError(at + Start(second) + " is neither a length in mm from 0 to 1000000 nor missing");
      if (len) lengthMm = *len;
      if (!marked) {
        // The lines before gave distances alone.
        marks.LengthsMm.assign(out.size(), kNone);
        marks.Empty.assign(out.size(), 0);
        marked = true;
      }
    }
    out.push_back(static_cast<std::int32_t>(*v));
    if (marked) {
      marks.LengthsMm.push_back(lengthMm);
      marks.Empty.push_back(empty ? 1 : 0);
    }
  };
  // Lines end in LF, CR LF or a lone CR (old Mac files): a CR ends a line
  // unless an LF follows it. No line is kept past its cap, so a file of one
  // huge line costs no memory.
  std::string current;
  bool afterCr = false;
  char buf[1 << 16];
  while (in.read(buf, sizeof buf) || in.gcount() > 0) {
    const auto n = static_cast<std::size_t>(in.gcount());
    for (std::size_t i = 0; i < n; ++i) {
      const char c = buf[i];
      if (c == '\n' && afterCr) {
        afterCr = false;
        continue;
      }
      afterCr = c == '\r';
      if (c == '\n' || c == '\r') {
        line(current);
        current.clear();
      } else if (current.size() < maxLineBytes) {
        current += c;
      } else {
        throw UsageError(name + ":" + std::to_string(lineNo + 1) + ": the line is longer than " +
                         std::to_string(maxLineBytes) + " bytes (it begins " + Start(current) + ")");
      }
    }
    if (in.eof()) break;
  }
  if (!current.empty()) line(current);
  if (in.bad()) throw UsageError(name + ": read error after line " + std::to_string(lineNo));
  if (out.empty()) throw UsageError(name + ": no distances in the file");
  if (!marks.Empty.empty() && std::all_of(marks.Empty.begin(), marks.Empty.end(), [](std::uint8_t e) { return e != 0; }))
    throw UsageError(name + ": every place is missing, so no item follows the first");
  return out;
}

}  // namespace batch
