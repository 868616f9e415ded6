#include "batch/trace.h"

#include <cctype>

#include "batch/parse.h"

namespace batch {

namespace {

/// The start of a line too long to quote whole.
std::string Start(std::string_view text) {
  constexpr std::size_t kQuoted = 40;
  return text.size() <= kQuoted ? Quote(text) : Quote(text.substr(0, kQuoted)) + "...";
}

}  // namespace

std::vector<std::int32_t> ReadTrace(std::istream& in, const std::string& name, std::size_t maxLineBytes) {
  constexpr std::int64_t kMaxMm = 999999;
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
    const auto v = ParseInt(text);
    if (!v || *v < 1 || *v > kMaxMm)
      throw UsageError(name + ":" + std::to_string(lineNo) + ": " + Start(text) +
                       " is not a distance in whole mm from 1 to " + std::to_string(kMaxMm));
    out.push_back(static_cast<std::int32_t>(*v));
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
  return out;
}

}  // namespace batch
